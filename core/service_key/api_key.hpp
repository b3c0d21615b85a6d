#pragma once
// core/service_key/: the AI service key. Checking its shape, storing it, and
// its status.

#include "base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct AppState;

// Account details read from the token's payload. Each member is the claim's
// trimmed text, or nothing when the claim is absent, not a string or blank.
struct ApiKeyAccount {
    std::optional<std::string> uid;  // `uid`, else `sub`
    std::optional<std::string> name;
    std::optional<std::string> phone;
    std::optional<std::string> role;
    std::optional<std::string> label;

    Json to_json() const;
    bool operator==(const ApiKeyAccount&) const = default;
};

// What the shape check reads from a key: the header's `alg`, the `exp` claim
// and the account. The signature is never verified.
struct ParsedKey {
    std::string algorithm;
    std::optional<int64_t> expires_at;
    std::optional<ApiKeyAccount> account;  // nothing when the payload is not a JSON object
};

// The record all three key commands answer with. It never holds the key
// itself, only the short hint, so it is safe to hand to the interface.
struct ApiKeyStatus {
    bool configured = false;
    std::optional<std::string> hint;
    std::optional<std::string> algorithm;
    std::optional<int64_t> expires_at;
    std::optional<ApiKeyAccount> account;

    // Every member is written, null when absent, in the declared order.
    Json to_json() const;
};

// Removes every Unicode white-space character from anywhere in the text, then
// strips double quotes, single quotes and backquotes from both ends.
std::string normalise_key(std::string_view pasted);

// Checks that the normalised key looks like a JSON Web Token and reads its
// header and payload; the error is a validation error saying what is wrong.
Result<ParsedKey> check_key_shape(std::string_view normalised);

// "set" for keys of at most 20 characters, else the first 8 characters, an
// ellipsis and the last 8. Counts characters, not bytes.
std::string key_hint(std::string_view normalised);

// The status of a stored key (or of none). A key that fails the shape check
// (a hand-edited file) is still configured, with no token details.
ApiKeyStatus describe_key(const std::optional<std::string>& stored);

// The key file holds one token of a few hundred bytes; a file larger than
// this is not read, and a key whose file would be larger is not stored, so
// that whatever is stored can be loaded again.
inline constexpr size_t kMaxKeyFileBytes = 64 * 1024;

// The key stored in api-key.json, trimmed; nothing when the file is absent,
// unreadable, malformed or holds no key. No shape check is made here.
std::optional<std::string> load_stored_key(const std::filesystem::path& data_dir);

// The three commands. Each holds the key lock only to copy or replace the
// value; the file is written before memory changes, so a failed write leaves
// both as they were. Clearing fails only when a key file exists and cannot
// be deleted; the key is forgotten in memory even then.
ApiKeyStatus api_key_status(AppState& state);
Result<ApiKeyStatus> api_key_set(AppState& state, std::string_view pasted);
Result<ApiKeyStatus> api_key_clear(AppState& state);

// A copy of the stored key for one outgoing request, taken under the key lock.
std::optional<std::string> copy_stored_key(AppState& state);

}  // namespace corvane
