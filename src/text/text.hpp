#pragma once
// Text helpers shared by every module: quoting for messages, fitting text to a
// number of terminal columns, and UTF-8 decoding.
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// A double-quoted literal with backslash escapes ("%q" of a text): \a \b \f \n
// \r \t \v \\ \" ; other non-printable ASCII and invalid UTF-8 bytes as \xhh;
// non-printable code points as \uhhhh or \Uhhhhhhhh; printable ones kept.
std::string Quote(std::string_view s);

// A single-quoted character literal ("%q" of a character or a number): '\r',
// '\x03', 'é', '\''. Values that are no valid code point print as U+FFFD.
std::string QuoteRune(std::int64_t c);

// Unicode printability: letters, marks, numbers, punctuation, symbols and the
// ASCII space.
bool IsPrint(char32_t c);

// Unicode white space: tab, LF, VT, FF, CR, space, NEL, NBSP and the other
// Zs, line and paragraph separators.
bool IsSpace(char32_t c);

// Number of code points in s (each malformed byte counts as one).
std::size_t CountRunes(std::string_view s);

// The first n code points of s (all of s when it is shorter).
std::string_view CutRunes(std::string_view s, std::size_t n);

// The columns a terminal draws a code point in: two for East Asian Wide and
// Fullwidth characters and emoji shown as pictures, none for combining marks
// and other zero-width characters, one for everything else. Each code point
// is measured on its own, as terminals lay them out: a joined emoji sequence
// takes the columns of all its parts. Every code point below U+00A0 counts
// one: controls reach the screen only inside escape sequences, whose length
// the screen counts apart.
int RuneWidth(char32_t c);

// Whether s holds a zero width joiner or an emoji skin-tone modifier: some
// terminals draw such a sequence as one glyph, in fewer columns than its
// parts (never more).
bool HasJoinedGlyphs(std::string_view s);

// Columns of s (a malformed byte counts one, like the U+FFFD shown for it).
std::size_t Columns(std::string_view s);

// The longest start of s that takes at most n columns, with the zero-width
// code points right after it, which belong to its last character. A wide
// character that would end past column n is left out whole.
std::string_view CutColumns(std::string_view s, std::size_t n);

// "%-*.*s" with width and precision n, in columns: cut to n columns, pad with
// blanks on the right to exactly n. A negative n means width |n|,
// left-aligned, and no cut.
std::string Fit(std::string_view s, int n);

// The general "%-*.*s" / "%*.*s" in columns: precision < 0 means no cut,
// width < 0 means left-aligned with width |width|. A wide character cut at the
// precision leaves its column to the padding.
std::string Pad(std::string_view s, int width, int precision, bool left);

// Decodes one code point at s[i]; sets len to the bytes used. A malformed byte
// (also an overlong form, a surrogate or a value above U+10FFFF) yields U+FFFD
// with len 1; at or past the end of s the result is U+FFFD with len 0.
char32_t DecodeRune(std::string_view s, std::size_t i, std::size_t& len);

// Appends the UTF-8 encoding of c (U+FFFD for a surrogate or a value above
// U+10FFFF).
void AppendRune(std::string& out, char32_t c);

// Outside text for the message line and the title bar: every C0 control but
// tab, DEL, and every C1 control becomes one visible character (U+FFFD for an
// escape, the matching control picture or U+FFFD otherwise), so no server can
// steer the terminal through a message. Invalid UTF-8 bytes become U+FFFD.
std::string Visible(std::string_view s);

// The format characters that draw nothing but change how the text around
// them reads: the bidirectional embeddings, overrides, isolates and marks
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the zero-width
// ones (U+180E, U+200B-U+200D, U+2060-U+2064, U+FEFF).
bool IsHiddenFormat(char32_t c);

// An address as the browser shows it: each hidden format character is written
// as its UTF-8 bytes percent-encoded ("%E2%80%AE"), so what is shown reads in
// the order it will be requested. Everything else is unchanged.
std::string VisibleAddress(std::string_view s);

// Trims the code points of set from both ends.
std::string_view Trim(std::string_view s, std::string_view set);

// Unicode white space at both ends (space, tab, LF, VT, FF, CR, NEL, NBSP and
// the other Zs/line/paragraph separators).
std::string_view TrimSpace(std::string_view s);

// An ASCII letter: the byte that ends an escape sequence.
inline bool IsAsciiLetter(unsigned char c) { return (c | 0x20u) - 'a' < 26u; }

// ASCII letters only: the program compares scheme names, setting values and
// host names this way, and other bytes pass through unchanged.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

// Replaces every occurrence of from by to; an empty from matches before every
// code point and at the end.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

}  // namespace text
