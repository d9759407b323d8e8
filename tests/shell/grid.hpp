#pragma once
// A small terminal model for checking composed screens: it understands what
// the screen code writes (text, "\n", "\r", cursor moves, erase, SGR) and
// records anything else as a stray control so a test can insist on none.
#include <string>
#include <string_view>
#include <vector>

#include "text/text.hpp"

struct Cell {
  std::string ch = " ";
  bool reverse = false, dim = false, bold = false;
  int fg = 39, bg = 49;
  bool written = false;
};

class Grid {
 public:
  Grid(int rows, int cols) : rows_(rows), cols_(cols), cells_(rows, std::vector<Cell>(cols)) {}

  void Feed(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t len = 0;
      char32_t c = text::DecodeRune(s, i, len);
      if (len == 0) break;
      i += len;
      if (c == U'\033') {
        i = escape(s, i);
      } else if (c == U'\n') {
        newline();
      } else if (c == U'\r') {
        col_ = 0;
      } else if (c == U'\a') {
        ++Bells;
      } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
        ++StrayControls;
      } else {
        put(c);
      }
    }
  }

  const Cell& At(int row, int col) const { return cells_[row][col]; }
  std::string Row(int row) const {
    std::string out;
    for (const Cell& c : cells_[row]) out += c.ch;
    return out;
  }
  // Cells of the row that were written at least once.
  int WrittenCols(int row) const {
    int n = 0;
    for (const Cell& c : cells_[row]) n += c.written ? 1 : 0;
    return n;
  }
  int CursorRow() const { return row_; }

  int Bells = 0;
  int StrayControls = 0;
  int Overflows = 0;   // text written past the last column
  int Scrolls = 0;     // line feeds on the last row

 private:
  std::size_t escape(std::string_view s, std::size_t i) {
    if (i >= s.size() || s[i] != '[') {
      ++StrayControls;
      return i;
    }
    ++i;
    std::vector<int> params(1, -1);
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
      if (s[i] == ';') {
        params.push_back(-1);
      } else {
        int& p = params.back();
        p = (p < 0 ? 0 : p * 10) + (s[i] - '0');
      }
      ++i;
    }
    if (i >= s.size()) {
      ++StrayControls;
      return i;
    }
    char final = s[i++];
    auto arg = [&](std::size_t k, int dflt) { return k < params.size() && params[k] >= 0 ? params[k] : dflt; };
    switch (final) {
      case 'm': sgr(params); break;
      case 'H': row_ = clampRow(arg(0, 1) - 1); col_ = clampCol(arg(1, 1) - 1); break;
      case 'C': col_ = clampCol(col_ + arg(0, 1)); break;
      case 'D': col_ = clampCol(col_ - arg(0, 1)); break;
      case 'K':
        if (arg(0, 0) == 2) cells_[row_].assign(cols_, Cell{});
        break;
      default: ++StrayControls;
    }
    return i;
  }

  void sgr(const std::vector<int>& params) {
    for (int p : params) {
      if (p <= 0) attr_ = Cell{};
      else if (p == 1) attr_.bold = true;
      else if (p == 2) attr_.dim = true;
      else if (p == 7) attr_.reverse = true;
      else if (p == 22) attr_.bold = attr_.dim = false;
      else if (p == 27) attr_.reverse = false;
      else if (p >= 30 && p <= 39) attr_.fg = p;
      else if (p >= 40 && p <= 49) attr_.bg = p;
    }
  }

  void put(char32_t c) {
    if (col_ >= cols_) {
      ++Overflows;
      col_ = cols_ - 1;
    }
    Cell& cell = cells_[row_][col_];
    cell = attr_;
    cell.ch.clear();
    text::AppendRune(cell.ch, c);
    cell.written = true;
    ++col_;
  }

  void newline() {
    col_ = 0;
    if (row_ + 1 < rows_) ++row_;
    else ++Scrolls;
  }

  int clampRow(int r) const { return r < 0 ? 0 : r >= rows_ ? rows_ - 1 : r; }
  // Automatic margins are off: the cursor never leaves the last column.
  int clampCol(int c) const { return c < 0 ? 0 : c >= cols_ ? cols_ - 1 : c; }

  int rows_, cols_;
  std::vector<std::vector<Cell>> cells_;
  int row_ = 0, col_ = 0;
  Cell attr_;
};
