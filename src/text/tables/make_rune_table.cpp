// Writes, to standard output, the C++ table behind text::RuneWidth and
// text::IsPrint: for every code point, the columns a terminal gives it and
// whether it is printable, as the Unicode library this program is built
// beside reports them. The program itself then needs no library at run time.
//
// A code point's entry is its width (0, 1 or 2) in the low two bits and 4
// when it is printable. The code points are taken 256 at a time; a block
// that repeats an earlier one (most of the unassigned planes) is kept once.
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint32_t maxRune = 0x10FFFF;
constexpr std::uint32_t blockSize = 256;

bool surrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Up to U+02FF every character takes one column, as do the code points
// that are no characters.
int width(std::uint32_t c) {
  if (c < 0x300 || surrogate(c)) return 1;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
}

bool printable(std::uint32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  if (surrogate(c)) return false;
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

}  // namespace

int main() {
  using Block = std::array<std::uint8_t, blockSize>;
  std::vector<Block> blocks;
  std::vector<std::size_t> index;
  for (std::uint32_t first = 0; first <= maxRune; first += blockSize) {
    Block block;
    for (std::uint32_t k = 0; k < blockSize; ++k) {
      const int w = width(first + k);
      if (w < 0 || w > 2) {
        std::fprintf(stderr, "U+%04X has width %d\n", static_cast<unsigned>(first + k), w);
        return 1;
      }
      block[k] = static_cast<std::uint8_t>(w | (printable(first + k) ? 4 : 0));
    }
    const auto same = std::find(blocks.begin(), blocks.end(), block);
    index.push_back(static_cast<std::size_t>(same - blocks.begin()));
    if (same == blocks.end()) blocks.push_back(block);
  }
  std::printf("// Made by make_rune_table from utf8proc %s (Unicode %s) while building.\n",
              utf8proc_version(), utf8proc_unicode_version());
  std::printf("constexpr unsigned runeBlockShift = 8;\n");
  std::printf("constexpr std::uint16_t runeBlocks[%zu] = {", index.size());
  for (std::size_t i = 0; i < index.size(); ++i)
    std::printf("%s%zu,", i % 24 == 0 ? "\n" : "", index[i]);
  std::printf("\n};\nconstexpr std::uint8_t runeEntries[%zu] = {", blocks.size() * blockSize);
  std::size_t n = 0;
  for (const auto& block : blocks)
    for (std::uint8_t e : block) std::printf("%s%u,", n++ % 40 == 0 ? "\n" : "", e);
  std::printf("\n};\n");
  return 0;
}
