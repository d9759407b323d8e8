// A local gophermap's layout: each item line, in order, has its link, and an
// item without a host links to an absolute, clean local path (one that a
// menu line of another kind cannot shift onto the next item's place).
#include <cstdint>
#include <string>
#include <string_view>

#include "fixtures/test_util.hpp"
#include "local/local.hpp"
#include "oracle.hpp"
#include "text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view map(reinterpret_cast<const char*>(data), size);
  // A directory that does not exist: no linked directory holds a map.
  const Document doc = local::LayOutGophermap(std::string(map), "/nonexistent-mf-fuzz/hole/gophermap");
  std::size_t item = 0;
  for (std::string_view line : fixture::Split(map, '\n')) {
    line = text::Trim(line, "\r\n");
    if (line == ".") break;
    const auto fields = fixture::Split(line, '\t');
    if (line.starts_with('#') || fields.size() < 2 || fields[0].empty() || fields[0][0] == 'i') continue;
    fuzz::Check(item < doc.Links.size(), "a map item without a link", map);
    const std::string link = doc.Links[item++];
    const std::string_view host = fields.size() > 2 ? fields[2] : "";
    // Without a selector, the name is the selector.
    const std::string_view selector = fields[1].empty() ? fields[0].substr(1) : fields[1];
    if (!host.empty() || (fields[0][0] == 'h' && text::ToUpper(selector.substr(0, 4)) == "URL:")) continue;
    fuzz::Check(link.starts_with('/') && local::CleanPath(link) == link,
                "a map item without a host links to no clean local path", map);
  }
  fuzz::Check(item == doc.Links.size(), "a link without a map item", map);
  return 0;
}
