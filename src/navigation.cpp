// Placeholder implementations; the real ones replace these.
#include "client.hpp"

// The bodies here are empty: a call returns at once, changes no client state and, being void,
// tells its caller nothing.
void client::Visit(const std::string&) {}
void client::handleGopher(const Url&) {}
void client::handleFinger(const Url&) {}
void client::handleLocal(const Url&) {}
void client::handleTelnet(const Url&) {}
void client::goToURL(const std::string&) {}
void client::goToLink(const std::string&) {}
void client::SetHeaderUrl() {}
void client::showPage(const Url&, std::string, std::vector<std::string>) {}
