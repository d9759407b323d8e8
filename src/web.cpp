// Web addresses: not built yet, so the scheme is refused.
#include "client.hpp"
#include "text/text.hpp"

void client::handleWeb(const Url& u) {
  SetMessage(text::Quote(u.Scheme) + " is not a supported protocol", true);
  DrawMessage();
}
