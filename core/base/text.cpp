#include "base/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace corvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence that starts at `i`, or 0; `bad_end`
// is then where the maximal invalid subpart ends (at least i + 1).
size_t sequence_length(std::string_view s, size_t i, size_t& bad_end) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    bad_end = i + 1;
    if (c < 0x80) return 1;
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (size_t k = i + 1; k < i + len; ++k) {
        const unsigned char lower = k == i + 1 ? lo : 0x80;
        const unsigned char upper = k == i + 1 ? hi : 0xBF;
        if (k >= s.size() || byte(k) < lower || byte(k) > upper) {
            bad_end = k;
            return 0;
        }
    }
    return len;
}

constexpr std::array<std::string_view, 25> kWhiteSpace = {
    " ",            "\t",           "\n",           "\v",           "\f",           "\r",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// The width of the white-space character that ends just before `end`, or 0.
size_t white_space_width_before(std::string_view text, size_t end) {
    for (auto space : kWhiteSpace)
        if (end >= space.size() && text.substr(end - space.size(), space.size()) == space) return space.size();
    return 0;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool is_valid_utf8(std::string_view text) {
    size_t bad_end = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t len = sequence_length(text, i, bad_end);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

size_t utf8_length(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t bad_end = 0;
    for (size_t i = 0; i < bytes.size();) {
        if (const size_t len = sequence_length(bytes, i, bad_end)) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += kReplacement;
            i = bad_end;
        }
    }
    return out;
}

size_t white_space_width(std::string_view text, size_t pos) {
    if (pos >= text.size()) return 0;
    // The ASCII white space is the six one-byte entries of the table, and
    // every other entry starts with a byte of 0x80 or above, so an ASCII
    // byte is settled without the search. Base64 text of a picture is
    // millions of such bytes, and searching the table for each one made the
    // import of a 5 MB photo take seconds.
    if (const unsigned char c = static_cast<unsigned char>(text[pos]); c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
    for (auto space : kWhiteSpace)
        if (text.substr(pos, space.size()) == space) return space.size();
    return 0;
}

std::string trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e)
        if (size_t w = white_space_width(text, b)) b += w;
        else break;
    while (e > b)
        if (size_t w = white_space_width_before(text, e)) e -= w;
        else break;
    return std::string(text.substr(b, e - b));
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string unicode_lower(std::string_view text) {
    // Nearly every name is ASCII, whose lower case needs no Unicode tables;
    // ICU's conversions cost three allocations a call, which showed in the
    // sorted listing of large folders.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return ascii_lower(text);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string slug(std::string_view text) {
    std::string out;
    bool in_run = false;
    for (char c : text) {
        if (!is_ascii_alnum(c)) {
            in_run = true;
            continue;
        }
        // A run of other characters becomes one dash, except at the start.
        if (in_run && !out.empty()) out.push_back('-');
        in_run = false;
        out.push_back(ascii_lower(c));
    }
    if (out.empty()) return "project";
    if (out.size() > 64) out.resize(64);
    return out;
}

}  // namespace corvane
