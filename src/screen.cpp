// Placeholder implementations; the real ones replace these.
#include "client.hpp"

void client::Draw() {}
std::string client::Compose() { return ""; }
// Replaces any earlier text and error flag together; nothing is printed here.
void client::SetMessage(const std::string& msg, bool isError) { Message = msg; MessageIsErr = isError; }
void client::ClearMessage() { Message.clear(); MessageIsErr = false; }
// Returns the stored text unchanged, whether or not it is an error.
std::string client::RenderMessage() const { return Message; }
void client::DrawMessage() {}
void client::ClearMessageLine() {}
void client::SetPercentRead() {}
void client::GetSizeOnce() {}
void client::GetSize() { for (;;) {} }
