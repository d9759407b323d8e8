// Saving documents: not built yet.
#include "client.hpp"

// Both arguments are ignored; no file is written, and an error message is stored instead.
void client::saveFile(const Url&, const std::string&) {
  SetMessage("Saving documents is not available yet", true);
  DrawMessage();
}

void client::saveFileFromData(const std::string&, const std::string&) {
  SetMessage("Saving documents is not available yet", true);
  DrawMessage();
}
