// The address parser: any text either fails with one of its messages or
// gives a record whose canonical text parses back to the same record.
#include <array>

#include "address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<std::string_view, 4> schemes = {"gopher", "gemini", "http", "https"};
  fuzz::Input in(data, size);
  const std::string_view scheme = schemes[in.Byte() % schemes.size()];
  const std::string_view text = in.Rest();
  auto url = fuzz::ParseAddress(text, scheme);
  if (!url) {
    const std::string& e = url.error();
    fuzz::Check(e == "Invalid url, unable to parse" || e == "Invalid path, unable to parse" ||
                    e == "Invalid finger address" || e.starts_with("Invalid host name \""),
                "an address error the parser does not document", e);
    return 0;
  }
  fuzz::Check(!url->Scheme.empty(), "an address without a scheme", text);
  const bool gopher = url->Scheme == "gopher";
  fuzz::Check(gopher ? url->Mime.size() == 1 : url->Mime.empty() && !url->DownloadOnly,
              "an item type on a non-gopher address, or none on a gopher one", text);
  fuzz::CheckCanonical(*url);
  return 0;
}
