/*
 * Turns the bytes of an HTTP body into UTF-8 text. decode_body_text settles the encoding: a byte
 * order mark comes first, then the charset parameter looked up in the label table, then UTF-8.
 * decode_as does the conversion, either with small tables held here or through ICU, where
 * malformed input is turned into U+FFFD by a callback. The encoding names in the label table, the
 * converter table and the branches of decode_as are matched as exact strings, so they have to
 * agree letter for letter. The tables are constant and each ICU converter lives for one call, so
 * no state is carried between calls.
 */
#include "http/body_text.hpp"

#include "base/text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <memory>

namespace corvane {

namespace {

struct Label {
    std::string_view label;
    // This is the name decode_as compares with, so a label whose encoding has neither a branch
    // there nor a row in kConverters would be decoded as UTF-8.
    std::string_view encoding;
};

// The WHATWG Encoding Standard's label table, every label in lower case.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "utf-8"}, {"unicode11utf8", "utf-8"}, {"unicode20utf8", "utf-8"}, {"utf-8", "utf-8"},
    {"utf8", "utf-8"}, {"x-unicode20utf8", "utf-8"},
    {"866", "ibm866"}, {"cp866", "ibm866"}, {"csibm866", "ibm866"}, {"ibm866", "ibm866"},
    {"csisolatin2", "iso-8859-2"}, {"iso-8859-2", "iso-8859-2"}, {"iso-ir-101", "iso-8859-2"},
    {"iso8859-2", "iso-8859-2"}, {"iso88592", "iso-8859-2"}, {"iso_8859-2", "iso-8859-2"},
    {"iso_8859-2:1987", "iso-8859-2"}, {"l2", "iso-8859-2"}, {"latin2", "iso-8859-2"},
    {"csisolatin3", "iso-8859-3"}, {"iso-8859-3", "iso-8859-3"}, {"iso-ir-109", "iso-8859-3"},
    {"iso8859-3", "iso-8859-3"}, {"iso88593", "iso-8859-3"}, {"iso_8859-3", "iso-8859-3"},
    {"iso_8859-3:1988", "iso-8859-3"}, {"l3", "iso-8859-3"}, {"latin3", "iso-8859-3"},
    {"csisolatin4", "iso-8859-4"}, {"iso-8859-4", "iso-8859-4"}, {"iso-ir-110", "iso-8859-4"},
    {"iso8859-4", "iso-8859-4"}, {"iso88594", "iso-8859-4"}, {"iso_8859-4", "iso-8859-4"},
    {"iso_8859-4:1988", "iso-8859-4"}, {"l4", "iso-8859-4"}, {"latin4", "iso-8859-4"},
    {"csisolatincyrillic", "iso-8859-5"}, {"cyrillic", "iso-8859-5"}, {"iso-8859-5", "iso-8859-5"},
    {"iso-ir-144", "iso-8859-5"}, {"iso8859-5", "iso-8859-5"}, {"iso88595", "iso-8859-5"},
    {"iso_8859-5", "iso-8859-5"}, {"iso_8859-5:1988", "iso-8859-5"},
    {"arabic", "iso-8859-6"}, {"asmo-708", "iso-8859-6"}, {"csiso88596e", "iso-8859-6"},
    {"csiso88596i", "iso-8859-6"}, {"csisolatinarabic", "iso-8859-6"}, {"ecma-114", "iso-8859-6"},
    {"iso-8859-6", "iso-8859-6"}, {"iso-8859-6-e", "iso-8859-6"}, {"iso-8859-6-i", "iso-8859-6"},
    {"iso-ir-127", "iso-8859-6"}, {"iso8859-6", "iso-8859-6"}, {"iso88596", "iso-8859-6"},
    {"iso_8859-6", "iso-8859-6"}, {"iso_8859-6:1987", "iso-8859-6"},
    {"csisolatingreek", "iso-8859-7"}, {"ecma-118", "iso-8859-7"}, {"elot_928", "iso-8859-7"},
    {"greek", "iso-8859-7"}, {"greek8", "iso-8859-7"}, {"iso-8859-7", "iso-8859-7"}, {"iso-ir-126", "iso-8859-7"},
    {"iso8859-7", "iso-8859-7"}, {"iso88597", "iso-8859-7"}, {"iso_8859-7", "iso-8859-7"},
    {"iso_8859-7:1987", "iso-8859-7"}, {"sun_eu_greek", "iso-8859-7"},
    {"csiso88598e", "iso-8859-8"}, {"csisolatinhebrew", "iso-8859-8"}, {"hebrew", "iso-8859-8"},
    {"iso-8859-8", "iso-8859-8"}, {"iso-8859-8-e", "iso-8859-8"}, {"iso-ir-138", "iso-8859-8"},
    {"iso8859-8", "iso-8859-8"}, {"iso88598", "iso-8859-8"}, {"iso_8859-8", "iso-8859-8"},
    {"iso_8859-8:1988", "iso-8859-8"}, {"visual", "iso-8859-8"},
    {"csiso88598i", "iso-8859-8-i"}, {"iso-8859-8-i", "iso-8859-8-i"}, {"logical", "iso-8859-8-i"},
    {"csisolatin6", "iso-8859-10"}, {"iso-8859-10", "iso-8859-10"}, {"iso-ir-157", "iso-8859-10"},
    {"iso8859-10", "iso-8859-10"}, {"iso885910", "iso-8859-10"}, {"l6", "iso-8859-10"}, {"latin6", "iso-8859-10"},
    {"iso-8859-13", "iso-8859-13"}, {"iso8859-13", "iso-8859-13"}, {"iso885913", "iso-8859-13"},
    {"iso-8859-14", "iso-8859-14"}, {"iso8859-14", "iso-8859-14"}, {"iso885914", "iso-8859-14"},
    {"csisolatin9", "iso-8859-15"}, {"iso-8859-15", "iso-8859-15"}, {"iso8859-15", "iso-8859-15"},
    {"iso885915", "iso-8859-15"}, {"iso_8859-15", "iso-8859-15"}, {"l9", "iso-8859-15"},
    {"iso-8859-16", "iso-8859-16"},
    {"cskoi8r", "koi8-r"}, {"koi", "koi8-r"}, {"koi8", "koi8-r"}, {"koi8-r", "koi8-r"}, {"koi8_r", "koi8-r"},
    {"koi8-ru", "koi8-u"}, {"koi8-u", "koi8-u"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"}, {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "gbk"}, {"csgb2312", "gbk"}, {"csiso58gb231280", "gbk"}, {"gb2312", "gbk"}, {"gb_2312", "gbk"},
    {"gb_2312-80", "gbk"}, {"gbk", "gbk"}, {"iso-ir-58", "gbk"}, {"x-gbk", "gbk"},
    {"gb18030", "gb18030"},
    {"big5", "big5"}, {"big5-hkscs", "big5"}, {"cn-big5", "big5"}, {"csbig5", "big5"}, {"x-x-big5", "big5"},
    {"cseucpkdfmtjapanese", "euc-jp"}, {"euc-jp", "euc-jp"}, {"x-euc-jp", "euc-jp"},
    {"csiso2022jp", "iso-2022-jp"}, {"iso-2022-jp", "iso-2022-jp"},
    {"csshiftjis", "shift_jis"}, {"ms932", "shift_jis"}, {"ms_kanji", "shift_jis"}, {"shift-jis", "shift_jis"},
    {"shift_jis", "shift_jis"}, {"sjis", "shift_jis"}, {"windows-31j", "shift_jis"}, {"x-sjis", "shift_jis"},
    {"cseuckr", "euc-kr"}, {"csksc56011987", "euc-kr"}, {"euc-kr", "euc-kr"}, {"iso-ir-149", "euc-kr"},
    {"korean", "euc-kr"}, {"ks_c_5601-1987", "euc-kr"}, {"ks_c_5601-1989", "euc-kr"}, {"ksc5601", "euc-kr"},
    {"ksc_5601", "euc-kr"}, {"windows-949", "euc-kr"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "utf-16be"}, {"utf-16be", "utf-16be"},
    {"csunicode", "utf-16le"}, {"iso-10646-ucs-2", "utf-16le"}, {"ucs-2", "utf-16le"}, {"unicode", "utf-16le"},
    {"unicodefeff", "utf-16le"}, {"utf-16", "utf-16le"}, {"utf-16le", "utf-16le"},
    {"x-user-defined", "x-user-defined"},
};

// The ICU converter behind each WHATWG encoding that is decoded through ICU.
// The WHATWG GBK decoder is the gb18030 decoder, and its Shift_JIS and
// EUC-KR are the Windows code pages 932 and 949.
struct Converter {
    std::string_view encoding;
    // Handed to ucnv_open as it stands. Several encodings may share one converter, as iso-8859-8
    // and iso-8859-8-i do.
    const char* icu_name;
};
// Four encodings of the label table have no row here: windows-1252, iso-8859-16, x-user-defined
// and replacement. decode_as deals with them before it searches this table.
constexpr Converter kConverters[] = {
    {"utf-8", "UTF-8"},
    {"ibm866", "IBM866"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"koi8-r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"macintosh", "macintosh"},
    {"windows-874", "windows-874"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"gbk", "gb18030"},
    {"gb18030", "gb18030"},
    {"big5", "Big5-HKSCS"},
    {"euc-jp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"shift_jis", "windows-31j"},
    {"euc-kr", "windows-949"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
};

// windows-1252 differs from Latin-1 only in 0x80 to 0x9F; the WHATWG index
// maps the five bytes that Windows leaves unassigned to the C1 controls. ICU's
// table leaves them unassigned, so this encoding is decoded here.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ISO-8859-16 from 0xA0 up (below that it is ASCII and the C1 controls). The
// ICU data that Linux distributions ship leaves this converter out.
constexpr std::array<char16_t, 96> kIso8859_16High = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF};

// Writes one code point as one, two or three bytes. There is no four-byte form, so cp must be at
// most 0xFFFF and not a surrogate; the two tables above and the 0xF780 range used by decode_as
// keep to that. For example 0x20AC becomes E2 82 AC: the top 4 bits give E2, the next 6 give 82
// and the last 6 give AC.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The white space allowed around MIME parameters. Unlike is_ascii_space it leaves out the form
// feed, which is trimmed from encoding labels only; merging the two would change what one of the
// parsers accepts.
bool is_http_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result is a view into the caller's buffer, so it must be copied if it is to outlive that
// buffer. Text made up of white space alone gives an empty view.
std::string_view trim_http_space(std::string_view s) {
    while (!s.empty() && is_http_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_http_space(s.back())) s.remove_suffix(1);
    return s;
}

// Every malformed or unmapped sequence becomes one U+FFFD; ICU's own
// substitute callback would write U+001A for some single-byte tables.
void to_replacement_character(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                              UConverterCallbackReason reason, UErrorCode* status) {
    // The test relies on the order of ICU's enumeration, in which unassigned, illegal and
    // irregular come first and the life-cycle reasons follow.
    if (reason > UCNV_IRREGULAR) return;  // reset, close and clone need no output
    static const UChar kReplacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    // ICU enters the callback with the error already set in status. Clearing it first marks the
    // sequence as handled; otherwise this write would do nothing and the conversion would stop at
    // the bad bytes.
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

// Lets unique_ptr close a converter, so every early return in decode_with_icu releases what it has
// opened.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Converts through UTF-16: the source converter fills the pivot buffer and the UTF-8 converter
// empties it into chunk, round after round. The answer is absent when a converter cannot be opened
// or ICU reports a real error; malformed input is no such error, because the callback replaces it.
std::optional<std::string> decode_with_icu(const char* icu_name, std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr source(ucnv_open(icu_name, &status));
    if (U_FAILURE(status)) return std::nullopt;
    ConverterPtr target(ucnv_open("UTF-8", &status));
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(source.get(), to_replacement_character, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;

    std::string out;
    // Only a first guess at the size. Cyrillic text in a single-byte encoding needs two bytes a
    // letter and makes the string grow past it.
    out.reserve(bytes.size() + bytes.size() / 2);
    std::array<UChar, 4096> pivot{};
    // These two pointers mark the UTF-16 units that were read but not yet written. They must live
    // outside the loop: when chunk fills up, the next round carries on from them, and resetting
    // them would lose text.
    UChar* pivot_source = pivot.data();
    UChar* pivot_target = pivot.data();
    std::array<char, 65536> chunk{};
    const char* src = bytes.data();
    const char* src_end = bytes.data() + bytes.size();
    bool first = true;
    while (true) {
        char* dst = chunk.data();
        // ICU functions return at once when status already holds an error, so the overflow of the
        // previous round has to be cleared.
        status = U_ZERO_ERROR;
        // ICU advances src and dst itself. The flush flag is true in every round because all the
        // input is present from the start, so a sequence cut off at the end counts as malformed
        // instead of being held back for more bytes.
        ucnv_convertEx(target.get(), source.get(), &dst, chunk.data() + chunk.size(), &src, src_end, pivot.data(),
                       &pivot_source, &pivot_target, pivot.data() + pivot.size(), first, /*flush=*/true, &status);
        // Only the first call may reset the converters. A reset in a later round would drop the
        // shift state of encodings such as ISO-2022-JP and any output still waiting inside them.
        first = false;
        out.append(chunk.data(), static_cast<size_t>(dst - chunk.data()));
        // A full chunk is the one reason to go round again. Output of 150,000 bytes takes at least
        // three rounds, since each gives at most 65,536.
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

}  // namespace

// The view returned points at a string literal in kLabels, not into the argument, so it stays
// valid after the label is gone. An empty label matches no entry.
std::optional<std::string_view> whatwg_encoding_for_label(std::string_view label) {
    while (!label.empty() && is_ascii_space(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_ascii_space(label.back())) label.remove_suffix(1);
    const std::string key = ascii_lower(label);
    for (const auto& entry : kLabels)
        if (entry.label == key) return entry.encoding;
    return std::nullopt;
}

// In `text/html; charset="utf-8"` the ";" is at 9, the name runs from 11 to 17, and the quoted
// value is read from 20 up to the closing quote at 25. A value without a ";" has no parameters and
// gives nothing.
std::optional<std::string> charset_parameter(std::string_view value) {
    // The WHATWG MIME type parameter loop: parameters follow the first ";",
    // names are compared in ASCII lower case, values may be quoted strings
    // (which can hold a ";"), and the first `charset` wins.
    size_t pos = value.find(';');
    while (pos != std::string_view::npos && pos < value.size()) {
        ++pos;  // past ";"
        while (pos < value.size() && is_http_space(value[pos])) ++pos;
        // White space before the "=" stays part of the name, so "charset =utf-8" does not count as
        // a charset.
        size_t name_end = pos;
        while (name_end < value.size() && value[name_end] != ';' && value[name_end] != '=') ++name_end;
        const std::string name = ascii_lower(value.substr(pos, name_end - pos));
        pos = name_end;
        if (pos >= value.size()) break;
        // A parameter without "=" is passed over. pos stays on the ";" because the next turn of
        // the loop steps past it.
        if (value[pos] == ';') continue;
        ++pos;  // past "="
        std::string param;
        if (pos < value.size() && value[pos] == '"') {
            ++pos;
            while (pos < value.size() && value[pos] != '"') {
                // A backslash gives way to the character after it, so \" puts a quote into the
                // value instead of ending it. A backslash that is the very last character is kept
                // as it is.
                if (value[pos] == '\\' && pos + 1 < value.size()) ++pos;
                param.push_back(value[pos++]);
            }
            // Anything between the closing quote and the next ";" is ignored. If the quote is
            // never closed, the value runs to the end of the text and this search finds nothing,
            // which ends the loop.
            pos = value.find(';', pos);
        } else {
            // pos may equal the length here, as in "a/b;charset=". Both find and substr accept
            // that and the value comes out empty.
            size_t end = value.find(';', pos);
            param = std::string(trim_http_space(value.substr(pos, end == std::string_view::npos ? end : end - pos)));
            pos = end;
        }
        // An empty value does not win: "a/b;charset=;charset=koi8-r" gives "koi8-r".
        if (name == "charset" && !param.empty()) return param;
    }
    return std::nullopt;
}

// Expects the exact lower-case names that whatwg_encoding_for_label returns. The encodings handled
// here come first, then the ICU table, then UTF-8 for whatever is left.
std::string decode_as(std::string_view encoding, std::string_view bytes) {
    // This comes before the replacement branch, so an empty body stays empty there too.
    if (bytes.empty()) return {};
    // Valid UTF-8 is copied without starting ICU. Invalid UTF-8 goes on to the converter table,
    // where the bad sequences are replaced.
    if (encoding == "utf-8" && is_valid_utf8(bytes)) return std::string(bytes);
    if (encoding == "windows-1252") {
        std::string out;
        out.reserve(bytes.size() * 2);
        for (unsigned char b : bytes) {
            // Byte 0x93 takes entry 0x13, which is 0x201C. Bytes outside this range are their own
            // code points, so 0xE9 becomes U+00E9, and no byte can fail.
            if (b >= 0x80 && b <= 0x9F) append_utf8(out, kWindows1252High[b - 0x80]);
            else append_utf8(out, b);
        }
        return out;
    }
    if (encoding == "iso-8859-16") {
        std::string out;
        out.reserve(bytes.size() * 2);
        // Byte 0xA4 takes entry 4, which is 0x20AC.
        for (unsigned char b : bytes) append_utf8(out, b >= 0xA0 ? kIso8859_16High[b - 0xA0] : b);
        return out;
    }
    if (encoding == "x-user-defined") {
        std::string out;
        out.reserve(bytes.size() * 3);
        // The upper half lands in the private use area: 0x80 becomes U+F780 and 0xFF becomes
        // U+F7FF. Each of these takes three bytes, which is why three times the input is reserved.
        for (unsigned char b : bytes) append_utf8(out, b < 0x80 ? b : 0xF780u + (b - 0x80u));
        return out;
    }
    // The replacement encoding stands for ones that are unsafe to decode: the
    // whole body becomes a single U+FFFD.
    if (encoding == "replacement") return "\uFFFD";
    // A row that matches but whose conversion fails does not end the function; the loop runs out
    // and the UTF-8 fallback below takes over.
    for (const auto& c : kConverters)
        if (c.encoding == encoding)
            if (auto text = decode_with_icu(c.icu_name, bytes)) return std::move(*text);
    // A converter that this ICU build lacks falls back to UTF-8.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    if (auto text = decode_with_icu("UTF-8", bytes)) return std::move(*text);
    // Reached only when ICU cannot convert even as UTF-8; the caller gets empty text, not an
    // error.
    return {};
}

// The byte order mark outranks the header: FF FE 41 00 sent with charset=latin1 is read as
// UTF-16LE and gives "A". The mark is cut off here so that it does not turn up in the text as
// U+FEFF. substr shortens itself to what is there, so bodies of zero or one byte need no check of
// their own.
std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return decode_as("utf-8", bytes.substr(3));
    if (bytes.substr(0, 2) == "\xFE\xFF") return decode_as("utf-16be", bytes.substr(2));
    if (bytes.substr(0, 2) == "\xFF\xFE") return decode_as("utf-16le", bytes.substr(2));
    // Replaced only when a charset is present and its label is known. The new value is a view into
    // the static label table, so it remains valid once the charset string has gone out of scope.
    std::string_view encoding = "utf-8";
    if (content_type)
        if (auto charset = charset_parameter(*content_type))
            if (auto known = whatwg_encoding_for_label(*charset)) encoding = *known;
    return decode_as(encoding, bytes);
}

}  // namespace corvane
