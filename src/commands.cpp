// Command execution (stubs until the command executor lands).
#include "client.hpp"

// Acts on the two address types alone: a typed word goes to goToURL, and a number to goToLink,
// still as text. Every other type falls through both tests and also returns Ok.
Status client::routeCommandInput(const cmdparse::Command& com) {
  if (com.Type == cmdparse::GoURL) goToURL(com.Target);
  if (com.Type == cmdparse::GoLink) goToLink(com.Target);
  return Ok();
}
void client::simpleCommand(const std::string&) {}
void client::doCommand(const std::string&, const std::vector<std::string>&) {}
void client::doCommandAs(const std::string&, std::vector<std::string>) {}
void client::doLinkCommand(const std::string&, const std::string&) {}
void client::doLinkCommandAs(const std::string&, const std::string&, const std::vector<std::string>&) {}
void client::displayConfigValue(const std::string&) {}
