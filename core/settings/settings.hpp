#pragma once
// core/settings/: the user's settings that belong to the application rather
// than to one window: one small file in the data folder. The web view's own
// storage keeps only the interface language and theme, which must be known
// before the core answers.

#include "base/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::settings {

// The file in the data folder that holds the settings. It is always replaced
// whole through a temporary file and a rename, with the folder flushed, so a
// crash leaves the previous settings or the new ones, never a mix.
inline constexpr std::string_view kSettingsFileName = "settings.json";

// Settings are a few short texts; a file larger than this is not read.
inline constexpr std::size_t kMaxSettingsFileBytes = 256 * 1024;

// The longest message template kept, in characters (code points): a message
// to a business owner is a few sentences, and a much longer text is a paste
// gone wrong rather than a message.
inline constexpr std::size_t kMaxTemplateChars = 2000;

// The interface languages a message template may be kept for.
inline constexpr std::string_view kTemplateLocales[] = {"en", "ar"};

// Checks settings as a whole: an object whose `sendTemplates`, when present,
// is an object mapping each interface language to its message template, a
// non-blank text of at most kMaxTemplateChars characters. Members the core
// does not know (written by a later version) are left unchecked and kept.
// The reason says which member is wrong.
std::optional<std::string> check_settings(const Json& settings);

// The stored settings, or an empty object when there are none. A file that
// is not settings (damaged from outside, or cut short by a failing disk) is
// an error that says so; the file is left as it is.
Result<Json> read_settings(const std::filesystem::path& data_dir);

// Applies `patch` to the stored settings as a JSON merge patch (RFC 7386: a
// member set to null is removed, objects are merged member by member),
// checks the result and stores it, answering what is now stored. The patch
// may only name members this core knows, so a misspelt name is refused
// rather than kept. A stored file that cannot be read as settings is first
// kept beside it under a name of its own ("settings.damaged-{time}.json"),
// and the patch is applied to empty settings, so that nothing stored is lost.
Result<Json> update_settings(const std::filesystem::path& data_dir, const Json& patch);

}  // namespace corvane::settings
