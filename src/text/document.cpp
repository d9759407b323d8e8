#include "text/document.hpp"

LinkList::LinkList(std::initializer_list<std::string_view> links) {
  for (std::string_view l : links) push_back(l);
}

LinkList::LinkList(const std::vector<std::string>& links) {
  std::size_t bytes = 0;
  for (const std::string& l : links) bytes += l.size();
  reserve(links.size(), bytes);
  for (const std::string& l : links) push_back(l);
}

std::vector<std::string> LinkList::ToVector() const { return {begin(), end()}; }

bool operator==(const LinkList& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
