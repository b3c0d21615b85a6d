#include "http/url.hpp"

#include "base/text.hpp"
#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>

#include <unicode/uidna.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace corvane {

namespace {

struct SpecialScheme {
    std::string_view name;
    uint16_t default_port;
};

// The schemes whose URLs have a host and a tuple origin. `file` is special in
// the WHATWG sense too, but without host rules that matter here: it is read
// loosely like any other scheme and refused by the callers.
constexpr std::array<SpecialScheme, 5> kSpecialSchemes = {{
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
    {"ftp", 21},
}};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    return ascii_lower(c) - 'a' + 10;
}

// Removes leading and trailing C0 controls and spaces, and every tab and line
// break inside, as the WHATWG parser does before it reads anything.
std::string clean_input(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    std::string out;
    out.reserve(e - b);
    for (char c : text.substr(b, e - b))
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

// Percent-encodes what RFC 3986 does not allow in a component, keeping
// existing escapes; a "%" that starts no escape is itself encoded so that the
// result always parses. `extra` lists the ASCII characters to encode besides
// controls, space, DEL and every non-ASCII byte.
std::string encode_component(std::string_view text, std::string_view extra) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        bool encode = c <= 0x20 || c >= 0x7F || extra.find(static_cast<char>(c)) != std::string_view::npos;
        if (c == '%') encode = !(i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]));
        if (encode) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// One part of a WHATWG IPv4 address: decimal, octal with a leading zero, or
// hexadecimal after "0x". Values are capped so that huge inputs stay failures.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : s) {
        int digit = 0;
        if (radix == 16 && is_hex(c)) digit = hex_value(c);
        else if (radix == 10 && is_digit(c)) digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        else return std::nullopt;
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
        if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;  // already too large for any part
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view host) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

bool ends_in_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    const size_t count = numbers.size();
    if (numbers.back() >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Domain to ASCII by UTS #46 with the WHATWG options: no STD3 rules, no
// hyphen checks, no DNS length checks, bidi and joiner checks on.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    struct Closer {
        void operator()(UIDNA* p) const { uidna_close(p); }
    };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, Closer> idna(uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status));
    if (U_FAILURE(status)) return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(static_cast<size_t>(n));
        info = UIDNA_INFO_INITIALIZER;
        n = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
}

bool is_forbidden_domain_char(unsigned char c) {
    return c <= 0x20 || c == 0x7F || std::strchr("#%/:<>?@[\\]^|", c) != nullptr;
}

std::variant<std::string, std::string> parse_host(std::string_view input) {
    using Host = std::variant<std::string, std::string>;
    auto fail = [](const char* reason) { return Host(std::in_place_index<1>, reason); };
    if (input.empty()) return fail("empty host");
    if (input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return fail("invalid IPv6 address");
        auto address = boost::urls::parse_ipv6_address(input.substr(1, input.size() - 2));
        if (!address) return fail("invalid IPv6 address");
        return Host(std::in_place_index<0>, "[" + address->to_string() + "]");
    }
    std::string domain = percent_decode(input);
    bool ascii = true;
    for (unsigned char c : domain) ascii = ascii && c < 0x80;
    bool has_ace = false;
    for (auto label : split_dots(domain))
        has_ace = has_ace || (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
                              label[2] == '-' && label[3] == '-');
    std::string host;
    if (ascii && !has_ace) {
        host.reserve(domain.size());
        for (char c : domain) host.push_back(ascii_lower(c));
    } else {
        auto converted = domain_to_ascii(domain);
        if (!converted) return fail("invalid international domain name");
        host = std::move(*converted);
    }
    if (host.empty()) return fail("empty host");
    for (unsigned char c : host)
        if (is_forbidden_domain_char(c)) return fail("invalid domain character");
    if (ends_in_number(host)) {
        auto v4 = parse_ipv4(host);
        if (!v4) return fail("invalid IPv4 address");
        return Host(std::in_place_index<0>, *v4);
    }
    return Host(std::in_place_index<0>, host);
}

// What RFC 3986 refuses in a path (beyond controls, space and non-ASCII),
// and the WHATWG query set with the same additions.
constexpr std::string_view kPathExtra = "\"<>`{}[]^|\\";
constexpr std::string_view kQueryExtra = "\"<>`{}[]^|\\'";
constexpr std::string_view kUserinfoExtra = "\"<>`{}[]^|\\/:;=@";

}  // namespace

std::string WebUrl::origin() const {
    if (!special()) return "null";
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

std::variant<WebUrl, std::string> parse_web_url(std::string_view raw) {
    using Parsed = std::variant<WebUrl, std::string>;
    auto fail = [](std::string reason) { return Parsed(std::in_place_index<1>, std::move(reason)); };
    const std::string text = clean_input(raw);

    // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    size_t colon = 0;
    if (text.empty() || !is_alpha(text[0])) return fail("relative URL without a base");
    while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                   text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (colon == text.size() || text[colon] != ':') return fail("relative URL without a base");

    WebUrl url;
    for (size_t i = 0; i < colon; ++i) url.scheme.push_back(ascii_lower(text[i]));
    const SpecialScheme* special = nullptr;
    for (const auto& s : kSpecialSchemes)
        if (s.name == url.scheme) special = &s;
    std::string_view rest = std::string_view(text).substr(colon + 1);

    if (!special) {
        // Not a scheme the relay can use: only the scheme is needed to refuse
        // it, and such URLs never take part in origins.
        url.href = text;
        return url;
    }

    // Special URLs ignore any run of slashes or backslashes before the
    // authority, and treat a backslash as a slash.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    const size_t authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view remainder = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);

    std::string userinfo;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view credentials = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        const size_t sep = credentials.find(':');
        userinfo = encode_component(credentials.substr(0, sep), kUserinfoExtra);
        if (sep != std::string_view::npos) {
            std::string password = encode_component(credentials.substr(sep + 1), kUserinfoExtra);
            if (!password.empty()) userinfo += ":" + password;
        }
    }

    // The port starts at the first colon outside an IPv6 literal's brackets.
    std::string_view host_text = authority;
    std::optional<std::string_view> port_text;
    {
        bool in_brackets = false;
        for (size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[') in_brackets = true;
            else if (authority[i] == ']') in_brackets = false;
            else if (authority[i] == ':' && !in_brackets) {
                host_text = authority.substr(0, i);
                port_text = authority.substr(i + 1);
                break;
            }
        }
    }
    auto host = parse_host(host_text);
    if (host.index() == 1) return fail(std::get<1>(host));
    url.host = std::get<0>(std::move(host));
    if (port_text && !port_text->empty()) {
        uint32_t port = 0;
        for (char c : *port_text) {
            if (!is_digit(c)) return fail("invalid port number");
            port = port * 10 + static_cast<uint32_t>(c - '0');
            if (port > 65535) return fail("invalid port number");
        }
        if (port != special->default_port) url.port = static_cast<uint16_t>(port);
    }

    std::string_view path_text = remainder.substr(0, remainder.find_first_of("?#"));
    std::string path(path_text);
    for (char& c : path)
        if (c == '\\') c = '/';
    path = encode_component(path, kPathExtra);
    if (path.empty()) path = "/";
    std::optional<std::string> query;
    if (size_t q = remainder.find('?'); q != std::string_view::npos && q < remainder.find('#')) {
        std::string_view query_text = remainder.substr(q + 1);
        query = encode_component(query_text.substr(0, query_text.find('#')), kQueryExtra);
    }

    url.href = url.scheme + "://" + (userinfo.empty() ? "" : userinfo + "@") + url.host +
               (url.port ? ":" + std::to_string(*url.port) : "") + path + (query ? "?" + *query : "");
    // The client must read the same host and port that the origin names; a
    // strict RFC 3986 parse of what it will be given makes sure of that.
    auto check = boost::urls::parse_absolute_uri(url.href);
    if (!check) return fail(check.error().message());
    if (check->encoded_host() != url.host) return fail("invalid domain character");
    return url;
}

}  // namespace corvane
