// Internationalised host names through libidn2, opened the first time a name
// needs it: nearly every host is ASCII, and linked directly the library (with
// the Unicode library under it) would cost every start its loading.
#include <idn2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "sys/sys.hpp"
#include "uri/uri.hpp"

namespace uri {

namespace {

struct Idna {
  decltype(&::idn2_lookup_u8) lookup = nullptr;
  decltype(&::idn2_strerror) strerror = nullptr;
  decltype(&::idn2_free) free = nullptr;
  std::string error;  // why it could not be opened; empty when it was
};

Idna openIdna() {
  Idna l;
  sys::Library lib = sys::OpenLibrary({"libidn2.so.0"});
  sys::FindFunction(lib, "idn2_lookup_u8", l.lookup);
  sys::FindFunction(lib, "idn2_strerror", l.strerror);
  sys::FindFunction(lib, "idn2_free", l.free);
  l.error = std::move(lib.error);
  return l;
}

// Opened once, by whichever task needs it first; never closed.
const Idna& idna() {
  static const Idna* const library = new Idna(openIdna());
  return *library;
}

}  // namespace

Result<std::string> AsciiHost(std::string_view host) {
  if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(host);
  }
  if (host.find('\0') != std::string_view::npos) return Err("the name holds a NUL byte");
  const Idna& l = idna();
  if (!l.error.empty()) return Err(l.error);
  const std::string name(host);
  std::uint8_t* out = nullptr;
  // Mapped as lookups map names (upper case to lower, compatibility forms
  // to their base), then each label checked and encoded.
  const int rc = l.lookup(reinterpret_cast<const std::uint8_t*>(name.c_str()), &out,
                          IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) return Err(l.strerror(rc));
  std::string ascii(reinterpret_cast<const char*>(out));
  l.free(out);
  // A name of characters the mapping drops (a soft hyphen) names no host.
  if (ascii.empty()) return Err("the name maps to nothing");
  // The mapping can make characters no host holds of others (a no-break
  // space becomes a space, a fullwidth solidus a "/"), which would change
  // what the address says.
  if (ascii.find_first_of(" \"#%/:<>?@[\\]^|\x7F") != std::string::npos ||
      std::any_of(ascii.begin(), ascii.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return Err("the name maps to a character no host name holds");
  }
  return ascii;
}

}  // namespace uri
