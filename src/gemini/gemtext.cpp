// Gemtext: link lines become numbered entries; every other line is kept.
#include <cstdio>

#include "gemini/gemini.hpp"
#include "text/text.hpp"

namespace gemini {

namespace {

constexpr std::string_view lineEnds = "\r\n";
constexpr std::string_view linkSpace = "\r\n\t \a";

void appendLink(std::string& out, std::string_view line, std::string_view rootUrl,
                std::string_view currentUrl, std::vector<std::string>& links) {
  std::string_view rest = text::Trim(line.substr(2), linkSpace);
  std::string_view target = rest;
  std::string_view label = rest;
  std::size_t gap = rest.find_first_of(" \t");
  if (gap != std::string_view::npos) {
    target = text::Trim(rest.substr(0, gap), linkSpace);
    label = text::Trim(rest.substr(gap), linkSpace);
  }
  links.push_back(ResolveReference(target, rootUrl, currentUrl));
  char number[32];
  std::snprintf(number, sizeof number, "[%zu]", links.size());
  out += text::Pad(number, 5, -1, true);
  out += ' ';
  out += label;
}

}  // namespace

Document parseGemini(std::string_view b, std::string_view rootUrl, std::string_view currentUrl) {
  Document d;
  d.Text.reserve(b.size() + b.size() / 8);
  for (std::size_t start = 0;;) {
    std::size_t end = b.find('\n', start);
    std::string_view line = b.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.starts_with("=>") && text::CountRunes(line) > 3) {
      appendLink(d.Text, line, rootUrl, currentUrl, d.Links);
    } else {
      d.Text += text::Trim(line, lineEnds);
    }
    if (end == std::string_view::npos) break;
    d.Text += '\n';
    start = end + 1;
  }
  return d;
}

bool IsAbsoluteReference(std::string_view u) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto schemeChar = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
  if (u.empty() || !letter(u[0])) return false;
  std::size_t i = 1;
  while (i < u.size() && schemeChar(u[i])) ++i;
  return u.substr(i, 3) == "://";
}

std::string ResolveReference(std::string_view u, std::string_view root, std::string_view current) {
  return IsAbsoluteReference(u) ? std::string(u) : handleRelativeUrl(u, root, current);
}

std::string handleRelativeUrl(std::string_view u, std::string_view root, std::string_view current) {
  if (u.empty()) return std::string(u);
  if (u.front() == '/') return std::string(root) + std::string(u);
  std::size_t slash = current.rfind('/');
  if (slash == std::string_view::npos || slash <= 9) {
    return std::string(root) + "/" + std::string(u);
  }
  return std::string(current.substr(0, slash + 1)) + std::string(u);
}

}  // namespace gemini
