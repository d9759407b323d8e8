// Gemini and web handlers: not built yet, so their schemes are refused.
#include "client.hpp"
#include "text/text.hpp"

void client::handleGemini(const Url& u) {
  SetMessage(text::Quote(u.Scheme) + " is not a supported protocol", true);
  DrawMessage();
}

void client::handleWeb(const Url& u) {
  SetMessage(text::Quote(u.Scheme) + " is not a supported protocol", true);
  DrawMessage();
}
