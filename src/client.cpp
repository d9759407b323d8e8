// Placeholder implementations; the real ones replace these.
#include "client.hpp"

namespace {
std::unique_ptr<client> theClient;
}

client::client(std::string name) : Options(defaultOptions()) { TopBar.title = std::move(name); }
std::unique_ptr<client> MakeClient(const std::string& name) { return std::make_unique<client>(name); }
// Needs a client installed through setClientForTest first, since the pointer starts out null.
client& TheClient() { return *theClient; }
// The client held before is destroyed here, which ends any reference TheClient gave out.
void setClientForTest(std::unique_ptr<client> c) { theClient = std::move(c); }
void client::StartBackgroundVisit(const std::string& url) { Visit(url); }
void client::WaitForBackground() {}
void client::WaitForSize() {}
