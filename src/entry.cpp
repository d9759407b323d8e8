#include "client.hpp"
void initClient() { setClientForTest(MakeClient("  ((( Marrowfern )))  ")); }
int main() { initClient(); return 0; }
