#include "service_key/api_key.hpp"

#include "state/app_state.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "base/bounded_json.hpp"

#include <unicode/utf8.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace corvane {

namespace {

constexpr std::string_view kKeyFileName = "api-key.json";

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

bool is_base64url_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Base64url without padding: six bits per character, a byte out whenever
// eight or more bits have gathered, left-over bits dropped. The caller has
// already checked the alphabet, so every character has a value.
std::string decode_base64url(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        uint32_t v = 0;
        if (c >= 'A' && c <= 'Z') v = static_cast<uint32_t>(c - 'A');
        else if (c >= 'a' && c <= 'z') v = static_cast<uint32_t>(c - 'a' + 26);
        else if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0' + 52);
        else if (c == '-') v = 62;
        else v = 63;
        bits = (bits << 6) | v;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string count_word(size_t count) {
    if (count == 1) return "one";
    if (count == 2) return "two";
    return std::to_string(count);
}

std::optional<int64_t> parse_decimal_i64(std::string_view text) {
    std::string trimmed = trim(text);
    std::string_view s = trimmed;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    // Parsing the digits with the sign in front keeps INT64_MIN in range.
    std::string signed_digits = (negative ? "-" : "") + std::string(s);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
    if (ec != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> read_expiry(const Json& payload) {
    auto it = payload.find("exp");
    if (it == payload.end()) return std::nullopt;
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
    if (it->is_number_unsigned()) {
        uint64_t v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (it->is_string()) return parse_decimal_i64(it->get<std::string>());
    return std::nullopt;
}

std::optional<std::string> read_claim(const Json& payload, const char* name) {
    auto it = payload.find(name);
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    std::string text = trim(it->get<std::string>());
    if (text.empty()) return std::nullopt;
    return text;
}

ApiKeyAccount read_account(const Json& payload) {
    ApiKeyAccount account;
    account.uid = read_claim(payload, "uid");
    if (!account.uid) account.uid = read_claim(payload, "sub");
    account.name = read_claim(payload, "name");
    account.phone = read_claim(payload, "phone");
    account.role = read_claim(payload, "role");
    account.label = read_claim(payload, "label");
    return account;
}

Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

CoreError store_failure(const std::error_code& ec) {
    return CoreError::filesystem("The key could not be stored: " + describe(ec));
}

}  // namespace

Json ApiKeyAccount::to_json() const {
    Json j = Json::object();
    j["uid"] = optional_json(uid);
    j["name"] = optional_json(name);
    j["phone"] = optional_json(phone);
    j["role"] = optional_json(role);
    j["label"] = optional_json(label);
    return j;
}

Json ApiKeyStatus::to_json() const {
    Json j = Json::object();
    j["configured"] = configured;
    j["hint"] = optional_json(hint);
    j["algorithm"] = optional_json(algorithm);
    j["expiresAt"] = expires_at ? Json(*expires_at) : Json(nullptr);
    j["account"] = account ? account->to_json() : Json(nullptr);
    return j;
}

std::string normalise_key(std::string_view pasted) {
    // Every Unicode white-space character goes, wherever it stands: a key
    // copied across several lines or with a no-break space becomes one piece.
    std::string joined;
    joined.reserve(pasted.size());
    // Bytes that are not UTF-8 are kept as they are; they fail the character
    // rule of the shape check later.
    for (size_t i = 0; i < pasted.size();) {
        if (size_t w = white_space_width(pasted, i)) {
            i += w;
            continue;
        }
        joined += pasted[i++];
    }
    std::string_view s = joined;
    while (!s.empty() && is_quote(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_quote(s.back())) s.remove_suffix(1);
    return std::string(s);
}

Result<ParsedKey> check_key_shape(std::string_view key) {
    if (key.empty()) return CoreError::validation("Paste your subscription key first.");

    std::vector<std::string_view> sections;
    size_t start = 0;
    while (true) {
        size_t dot = key.find('.', start);
        sections.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (sections.size() != 3)
        return CoreError::validation(
            "That is not a subscription key. A JWT has three parts separated by dots, and this has " +
            count_word(sections.size()) + ".");

    for (std::string_view section : sections) {
        if (section.empty())
            return CoreError::validation(
                "That key has an empty section, which usually means part of it was cut off when it was copied.");
        for (char c : section)
            if (!is_base64url_char(c))
                return CoreError::validation(
                    "That key contains characters a JWT cannot contain. Copy it again without adding spaces or "
                    "quotes.");
    }

    const Json header = parse_bounded_json_or_discarded(decode_base64url(sections[0]));
    auto alg = header.is_object() ? header.find("alg") : header.end();
    if (!header.is_object() || alg == header.end() || !alg->is_string())
        return CoreError::validation(
            "The first part of that key is not a JSON header, so it is not a JWT. Check that you copied the whole "
            "key.");

    ParsedKey parsed;
    parsed.algorithm = alg->get<std::string>();
    // A payload that is not JSON does not make the key unusable; the key is
    // accepted without expiry or account.
    const Json payload = parse_bounded_json_or_discarded(decode_base64url(sections[1]));
    if (payload.is_object()) {
        parsed.expires_at = read_expiry(payload);
        parsed.account = read_account(payload);
    }
    return parsed;
}

std::string key_hint(std::string_view key) {
    // Boundaries of the characters, so that the hint never cuts one apart.
    std::vector<size_t> starts;
    const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
    const int32_t length = static_cast<int32_t>(key.size());
    int32_t i = 0;
    while (i < length) {
        starts.push_back(static_cast<size_t>(i));
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
    }
    if (starts.size() <= 20) return "set";
    const size_t head_end = starts[8];
    const size_t tail_start = starts[starts.size() - 8];
    return std::string(key.substr(0, head_end)) + "\u2026" + std::string(key.substr(tail_start));
}

ApiKeyStatus describe_key(const std::optional<std::string>& stored) {
    ApiKeyStatus status;
    if (!stored) return status;
    const std::string key = normalise_key(*stored);
    status.configured = true;
    status.hint = key_hint(key);
    if (auto parsed = check_key_shape(key)) {
        status.algorithm = parsed->algorithm;
        status.expires_at = parsed->expires_at;
        status.account = parsed->account;
    }
    return status;
}

std::optional<std::string> load_stored_key(const std::filesystem::path& data_dir) {
    // The file holds one key of a few hundred bytes. A pipe, a device or an
    // endless file in its place must neither hang the start nor fill the
    // memory; such a file means no key, as a damaged one does.
    std::string text;
    if (platform::read_regular_file(data_dir / kKeyFileName, text,
                                    {.max_bytes = kMaxKeyFileBytes, .final_link = platform::FinalLink::Follow}))
        return std::nullopt;
    Json j = parse_bounded_json_or_discarded(text);
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("key");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    std::string key = trim(it->get<std::string>());
    if (key.empty()) return std::nullopt;
    return key;
}

ApiKeyStatus api_key_status(AppState& state) { return describe_key(copy_stored_key(state)); }

Result<ApiKeyStatus> api_key_set(AppState& state, std::string_view pasted) {
    std::string key = normalise_key(pasted);
    auto parsed = check_key_shape(key);
    if (!parsed) return parsed.error();

    const auto& dir = state.config.data_dir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return store_failure(ec);
    Json file = Json::object();
    file["key"] = key;
    const std::string text = file.dump(2);
    if (text.size() > kMaxKeyFileBytes)
        return CoreError::validation("That is too long to be a subscription key. Check that you copied only the key.");
    // Owner-only from creation on: the key is a credential, and the file is
    // replaced whole so a reader never sees half a key.
    std::lock_guard store(state.api_key_store);
    if (auto e = platform::replace_file_contents(dir / kKeyFileName, text, platform::FileAccess::OwnerOnly))
        return store_failure(e);

    ApiKeyStatus status = describe_key(key);
    state.api_key.set(std::move(key));
    return status;
}

Result<ApiKeyStatus> api_key_clear(AppState& state) {
    // A missing file is fine: there is nothing to forget. Any other failure
    // leaves the credential on disk, where the next start would load it again,
    // so it is reported rather than answered as a clean removal. The key is
    // forgotten in memory either way, as the user asked.
    std::error_code ec;
    {
        std::lock_guard store(state.api_key_store);
        std::filesystem::remove(state.config.data_dir / kKeyFileName, ec);
        state.api_key.set(std::nullopt);
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        return CoreError::filesystem("The key could not be removed: " + describe(ec));
    return describe_key(std::nullopt);
}

std::optional<std::string> copy_stored_key(AppState& state) { return state.api_key.get(); }

}  // namespace corvane
