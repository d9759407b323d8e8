#pragma once
// The history: twenty pages by value with a cursor on the page shown.
#include <array>
#include <string_view>

#include "core/page.hpp"
#include "text/result.hpp"

// Lines of the current page from its scroll position to the end, without copying.
struct LinesView {
  const WrappedLines* lines = nullptr;
  std::size_t first = 0;
  std::size_t size() const { return lines ? lines->size() - first : 0; }
  std::string_view operator[](std::size_t i) const { return (*lines)[first + i]; }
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
