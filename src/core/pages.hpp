#pragma once
// The history: twenty pages by value with a cursor on the page shown.
#include <array>
#include <string_view>

#include "core/page.hpp"
#include "text/result.hpp"

// Lines of the current page from its scroll position to the end, without
// copying; the first rows (those a frame shows) are found in one pass.
struct LinesView {
  LinesView() = default;
  LinesView(const WrappedLines* l, std::size_t from, std::size_t rows) : lines(l), first(from) {
    shown.reserve(rows);
    lines->ForEach(first, rows, [this](std::size_t, std::string_view line) { shown.push_back(line); });
  }
  const WrappedLines* lines = nullptr;
  std::size_t first = 0;
  std::size_t size() const { return lines ? lines->size() - first : 0; }
  std::string_view operator[](std::size_t i) const {
    return i < shown.size() ? shown[i] : (*lines)[first + i];
  }

 private:
  std::vector<std::string_view> shown;
};

struct Pages {
  static constexpr int Capacity = 20;
  int Position = -1;
  int Length = 0;
  std::array<Page, Capacity> History;

  void Add(Page pg);
  int PositionAfterAdd() const;  // the Position that Add will leave
  Status NavigateHistory(int qty);
  LinesView Render(int termHeight, int termWidth, bool color, bool inverse = false);

  Page* Current();  // nullptr while the history is empty
};
