// Placeholder implementations; the real ones replace these.
#include "text/text.hpp"

namespace text {
std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }
std::string QuoteRune(std::int64_t c) { return "'" + std::string(1, static_cast<char>(c)) + "'"; }
bool IsPrint(char32_t c) { return c >= 32 && c != 127; }
std::size_t CountRunes(std::string_view s) { return s.size(); }
std::string_view CutRunes(std::string_view s, std::size_t n) { return s.substr(0, n); }
std::string Pad(std::string_view s, int width, int precision, bool left) {
  std::string out(precision >= 0 ? s.substr(0, static_cast<std::size_t>(precision)) : s);
  if (width < 0) { width = -width; left = true; }
  while (static_cast<int>(out.size()) < width) { if (left) out += ' '; else out.insert(out.begin(), ' '); }
  return out;
}
std::string Fit(std::string_view s, int n) { return Pad(s, n, n, true); }
std::string FitRight(std::string_view s, int n) { return Pad(s, n, n, false); }
char32_t DecodeRune(std::string_view s, std::size_t i, std::size_t& len) { len = 1; return static_cast<unsigned char>(s[i]); }
void AppendRune(std::string& out, char32_t c) { out += static_cast<char>(c); }
std::string Visible(std::string_view s) { return std::string(s); }
std::string_view Trim(std::string_view s, std::string_view set) {
  while (!s.empty() && set.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && set.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}
std::string_view TrimSpace(std::string_view s) { return Trim(s, " \t\r\n\v\f"); }
std::string ToUpper(std::string_view s) { std::string o(s); for (auto& c : o) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32); return o; }
std::string ToLower(std::string_view s) { std::string o(s); for (auto& c : o) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32); return o; }
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out; std::size_t i = 0;
  if (from.empty()) return std::string(s);
  while (true) { auto j = s.find(from, i); if (j == std::string_view::npos) break; out.append(s.substr(i, j - i)); out.append(to); i = j + from.size(); }
  out.append(s.substr(i)); return out;
}
}  // namespace text
