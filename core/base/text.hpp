#pragma once
// Text rules shared by the whole core: UTF-8 checking and lossy decoding,
// Unicode white space, ASCII and Unicode lower case, and the slug rule. Each
// rule lives here once, so a file name, a process's output and a pasted key
// are all treated the same way.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates
// or values past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 text.
size_t utf8_length(std::string_view text);

// Bytes as text: every maximal invalid sequence becomes one U+FFFD, the
// usual lossy decoding, so the JSON writer never meets bytes it cannot
// encode. File names and process output both decode this way.
std::string lossy_utf8(std::string_view bytes);

// The byte length of the Unicode white-space character (the White_Space
// property: ASCII tab to carriage return and space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) that starts at
// `pos`, or 0 when none does.
size_t white_space_width(std::string_view text, size_t pos);

// The text without Unicode white space at either end: a trimmed id or name
// must not keep a no-break space that looks like nothing on screen.
std::string trim(std::string_view text);

// A–Z to a–z, every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// Unicode lower case in the root locale, for ordering names as people read
// them.
std::string unicode_lower(std::string_view text);

// The slug rule: ASCII letters lowered and digits kept, every run of other
// characters one "-", none at either end; "project" when nothing is left;
// at most 64 bytes. Project ids and Vercel project names use it.
std::string slug(std::string_view text);

}  // namespace corvane
