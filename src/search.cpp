// Search queries: not built yet.
#include "client.hpp"

void client::search(const std::string&, const std::string&, const std::string&) {
  SetMessage("Searching is not available yet", true);
  DrawMessage();
}
