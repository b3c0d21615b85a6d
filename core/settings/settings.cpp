/*
 * Reads and patches one JSON settings document in a data folder. An update runs in a fixed order:
 * the patch's names are checked, the stored document is loaded, the patch is merged in, the result
 * is checked, and only then is the disk changed. Checks answer with a reason text or nothing, and
 * update_settings turns that reason into a validation error.
 */
#include "settings/settings.hpp"

#include "state/json_document.hpp"

#include <algorithm>
#include <system_error>

namespace corvane::settings {

namespace {

namespace fs = std::filesystem;

// The top-level names a patch may carry. Only update_settings consults this list; check_settings
// lets other members pass.
constexpr std::string_view kKnownMembers[] = {"sendTemplates"};

bool known_member(std::string_view name) {
    return std::find(std::begin(kKnownMembers), std::end(kKnownMembers), name) != std::end(kKnownMembers);
}

bool known_locale(std::string_view locale) {
    return std::find(std::begin(kTemplateLocales), std::end(kTemplateLocales), locale) != std::end(kTemplateLocales);
}

// Counts code points rather than bytes, so that an Arabic template has the
// same room as an English one. The JSON library has already refused text
// that is not UTF-8.
std::size_t code_points(const std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so each byte of another form starts one
    // character. For "é", bytes C3 A9, C3 counts and A9 does not, giving 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool blank(const std::string& text) {
    // An empty text is blank too, since all_of holds for an empty range. Only these four
    // characters count as space.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::optional<std::string> check_templates(const Json& templates) {
    if (!templates.is_object()) return "`sendTemplates` must be an object of one text per language";
    for (const auto& [locale, text] : templates.items()) {
        if (!known_locale(locale)) return "`sendTemplates` has no language “" + locale + "” (en or ar)";
        const std::string where = "the " + locale + " message template";
        if (!text.is_string()) return where + " must be text";
        const auto& value = text.get_ref<const std::string&>();
        // A blank text is refused because going back to the default is done by removing the
        // member, which a patch does with null.
        if (blank(value)) return where + " is empty (remove it to go back to the default)";
        if (code_points(value) > kMaxTemplateChars)
            return where + " is longer than " + std::to_string(kMaxTemplateChars) + " characters";
    }
    return std::nullopt;
}

const state::DocumentKind kSettingsDocument{.file_name = kSettingsFileName,
                                             .damaged_stem = "settings",
                                             .read_failure = "The settings could not be read: ",
                                             .not_a = "a settings file",
                                             .max_bytes = kMaxSettingsFileBytes,
                                             .check = check_settings};

}  // namespace

// Members other than `sendTemplates` are not examined, so a stored file that holds them still
// passes, and an update carries them along.
std::optional<std::string> check_settings(const Json& settings) {
    if (!settings.is_object()) return "the settings are not an object";
    if (auto templates = settings.find("sendTemplates"); templates != settings.end())
        if (auto reason = check_templates(*templates)) return reason;
    return std::nullopt;
}

Result<Json> read_settings(const fs::path& data_dir) {
    state::StoredDocument stored = state::load_document(data_dir, kSettingsDocument);
    if (stored.failure) return *stored.failure;
    return stored.value ? std::move(*stored.value) : Json::object();
}

Result<Json> update_settings(const fs::path& data_dir, const Json& patch) {
    if (!patch.is_object()) return CoreError::validation("The settings were not changed: the changes are not an object");
    // Names are checked on the patch and not on the merged result, where a null for an unknown
    // name would have left no trace.
    for (const auto& [name, value] : patch.items())
        if (!known_member(name)) return CoreError::validation("The settings were not changed: there is no setting “" + name + "”");
    state::StoredDocument stored = state::load_document(data_dir, kSettingsDocument);
    if (stored.failure && !stored.unreadable) return *stored.failure;
    Json settings = stored.value ? std::move(*stored.value) : Json::object();
    // Merge patch semantics: objects merge member by member and null removes. `{"sendTemplates":
    // {"ar": null}}` drops the Arabic text and leaves the English one. The check has to follow the
    // merge, as it would refuse that null.
    settings.merge_patch(patch);
    if (auto reason = check_settings(settings)) return CoreError::validation("The settings were not changed: " + *reason);
    // Set aside only once the new settings have passed, so a refused patch leaves the damaged file
    // where it was.
    if (stored.unreadable) {
        if (auto kept = state::keep_damaged_document(data_dir, kSettingsDocument); !kept) return kept.error();
    }
    if (auto stored_now = state::store_document(data_dir, kSettingsDocument, settings.dump(1)); !stored_now)
        return stored_now.error();
    return settings;
}

}  // namespace corvane::settings
