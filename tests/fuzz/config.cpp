// The configuration parser with the round trip: whatever a file holds, what
// it parses to can be written out again — settings as key=value lines, the
// bookmarks and the pinned certificates by the program's own writers — and
// that text parses to the same entries.
#include "config/config.hpp"
#include "core/bookmarks.hpp"
#include "gemini/gemini.hpp"
#include "oracle.hpp"

namespace {

bool storable(const config::KeyValue& kv) {
  return config::IsStorableKey(kv.Key) && config::IsStorableValue(kv.Value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  auto parsed = config::Parse(file);
  if (!parsed) return 0;
  const config::Config& c = *parsed;
  fuzz::Check(c.Bookmarks.Titles.size() == c.Bookmarks.Links.size(),
              "bookmark titles and addresses differ in number", file);

  std::string dump = "\n[SETTINGS]\n";
  for (const auto& kv : c.Settings) {
    fuzz::Check(storable(kv), "a setting read from a file cannot be written back", file);
    dump += kv.Key + "=" + kv.Value + "\n";
  }
  Bookmarks marks;
  for (std::size_t i = 0; i < c.Bookmarks.Links.size(); ++i) {
    auto added = marks.Add({c.Bookmarks.Links[i], c.Bookmarks.Titles[i]});
    fuzz::Check(added.has_value(), "a bookmark read from a file is refused", file);
  }
  dump += marks.IniDump();
  gemini::TofuDigest pins;
  for (const auto& kv : c.Certs) pins.Add(kv.Key, kv.Value);
  dump += pins.IniDump();

  auto again = config::Parse(dump);
  fuzz::Check(again.has_value(), "the written file does not parse", dump);
  fuzz::Check(again->Settings == c.Settings, "settings change in the round trip", dump);
  bool sameMarks = again->Bookmarks.Titles.size() == static_cast<std::size_t>(marks.Length()) &&
                   again->Bookmarks.Links.size() == static_cast<std::size_t>(marks.Length());
  for (std::size_t i = 0; sameMarks && i < again->Bookmarks.Titles.size(); ++i)
    sameMarks = again->Bookmarks.Titles[i] == marks.Title(i) && again->Bookmarks.Links[i] == marks.Link(i);
  fuzz::Check(sameMarks, "bookmarks change in the round trip", dump);
  // The store keeps one pin per host and leaves out what would not read back.
  for (const auto& kv : again->Certs) {
    auto it = pins.Pins().find(kv.Key);
    fuzz::Check(it != pins.Pins().end() && it->second == kv.Value,
                "a pin changes in the round trip", dump);
  }
  return 0;
}
