#pragma once
// Byte-level UTF-8 scanning for the page wrapper: how much of a text is
// ordinary (printable ASCII and well-formed UTF-8 other than C1 controls), and
// where long stretches of it are known clean so they can be measured a word at
// a time. Every code point counts as one column here.
#include <cstddef>
#include <string_view>
#include <vector>

namespace text {

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Byte length of the well-formed multi-byte UTF-8 sequence at s (n bytes
// available), or 0: no overlong forms, surrogates or values past U+10FFFF.
std::size_t Utf8Length(const unsigned char* s, std::size_t n);

// Printable ASCII and well-formed UTF-8 other than C1 controls: text copied as
// it is. Measures the run of it at the start of s (n bytes) that fits in room
// columns; sets cols to the columns it takes and returns its byte length.
std::size_t OrdinaryRun(const unsigned char* s, std::size_t n, std::size_t room,
                        std::size_t& cols);

// Clean text is judged per block of 1 << kCleanBlockShift bytes, so a
// malformed byte or C1 control costs only the decoding of its own block.
constexpr unsigned kCleanBlockShift = 12;

// For each block of text: when every byte in it belongs to well-formed UTF-8
// and no code point is a C1 control, the offset where the run of such blocks
// it lies in ends (cut back to a character boundary); 0 for any other block.
// Within such a run every byte from 0x80 up is text to copy.
std::vector<std::size_t> CleanRunEnds(std::string_view text);

// OrdinaryRun for text known to be clean (s up to n lies within one run that
// CleanRunEnds reported): counts columns eight bytes at a time as the bytes
// that do not continue a character.
std::size_t CleanRun(const unsigned char* s, std::size_t n, std::size_t room, std::size_t& cols);

}  // namespace text
