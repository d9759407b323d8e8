#pragma once
// The history: twenty pages by value with a cursor on the page shown.
#include <array>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

#include "core/page.hpp"
#include "text/result.hpp"

// The rows a frame shows of the current page, from its scroll position on
// (fewer at the page's end): found in one pass and copied, as a line that
// shows its start is composed when it is read.
struct LinesView {
  LinesView() = default;
  LinesView(const WrappedLines* lines, std::size_t from, std::size_t rows) {
    ends.reserve(rows);
    lines->ForEach(from, rows, [this](std::size_t, std::string_view line) {
      text.append(line);
      ends.push_back(text.size());
    });
  }
  std::size_t size() const { return ends.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t at = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(at, ends[i] - at);
  }

 private:
  std::string text;
  std::vector<std::size_t> ends;  // where each row copied ends in text
};

class Pages {
 public:
  static constexpr int Capacity = 20;

  void Add(Page pg);
  int PositionAfterAdd() const;  // the Position that Add will leave
  Status NavigateHistory(int qty);
  // Runs visit so that the page it adds takes the slot of the page shown and
  // the pages forward of it are kept; a visit that adds nothing leaves the
  // cursor on the page shown.
  void ReloadInPlace(const std::function<void()>& visit);
  LinesView Render(int termHeight, int termWidth, bool color, bool inverse = false);

  Page* Current();  // nullptr while the history is empty
  int Position() const { return position_; }  // -1 while the history is empty
  int Length() const { return length_; }

 private:
  int position_ = -1;
  int length_ = 0;
  std::array<Page, Capacity> history_;
};
