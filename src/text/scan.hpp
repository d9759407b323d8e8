#pragma once
// Byte-level UTF-8 scanning for the page wrapper: how much of a text is
// ordinary (printable ASCII and well-formed UTF-8 other than C1 controls), and
// where long stretches of it are known clean so they can be measured a word at
// a time. Columns are those of RuneWidth.
#include <cstddef>
#include <string_view>
#include <vector>

namespace text {

// One escape sequence, read from its ESC as ECMA-48 writes them: a control
// sequence (ESC "[", parameter and intermediate bytes, a final byte from 0x40
// to 0x7E); a control string (ESC "]", "P", "X", "^" or "_", up to a BEL or
// ESC "\\"); any other ESC with its intermediate bytes (0x20 to 0x2F) and one
// final byte (0x30 to 0x7E). No sequence goes past a line feed, and one that
// meets a byte it cannot hold ends before it: that byte (a line feed, another
// ESC, a control or a character) is read as text again.
struct Escape {
  std::size_t len;  // bytes from the ESC on that belong to the sequence
  // ESC "[" digits and semicolons "m": the colour and attribute sequences the
  // "color" theme lets through.
  bool sgr;
};
Escape ReadEscape(std::string_view s);

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Byte length of the well-formed multi-byte UTF-8 sequence at s (n bytes
// available), or 0: no overlong forms, surrogates or values past U+10FFFF.
std::size_t Utf8Length(const unsigned char* s, std::size_t n);

// Printable ASCII and well-formed UTF-8 other than C1 controls: text copied as
// it is. Measures the run of it at the start of s (n bytes) that fits in room
// columns, with the zero-width characters after it; sets cols to the columns
// it takes and returns its byte length.
std::size_t OrdinaryRun(const unsigned char* s, std::size_t n, std::size_t room,
                        std::size_t& cols);

// The columns of the ordinary character at the start of s (n bytes, s[0] at
// least a blank), with its byte length in len; -1 when s starts with a
// malformed byte or a C1 control, with len the bytes its one U+FFFD stands for.
int OrdinaryWidth(const unsigned char* s, std::size_t n, std::size_t& len);

// Clean text is judged per block of 1 << kCleanBlockShift bytes, so a
// malformed byte, a C1 control or a character of other than one column costs
// only the decoding of its own block.
constexpr unsigned kCleanBlockShift = 12;

// For each block of text: when every byte in it belongs to well-formed UTF-8,
// no code point is a C1 control and every character takes one column, the
// offset where the run of such blocks it lies in ends (cut back to a
// character boundary); 0 for any other block.
// Within such a run every byte from 0x80 up is text to copy.
std::vector<std::size_t> CleanRunEnds(std::string_view text);

// OrdinaryRun for text known to be clean (s up to n lies within one run that
// CleanRunEnds reported): counts columns as the bytes
// that do not continue a character, one column each.
std::size_t CleanRun(const unsigned char* s, std::size_t n, std::size_t room, std::size_t& cols);

}  // namespace text
