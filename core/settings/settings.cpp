#include "settings/settings.hpp"

#include "base/bounded_json.hpp"
#include "base/files.hpp"
#include "base/time.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <system_error>

namespace corvane::settings {

namespace {

namespace fs = std::filesystem;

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
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::optional<std::string> check_templates(const Json& templates) {
    if (!templates.is_object()) return "`sendTemplates` must be an object of one text per language";
    for (const auto& [locale, text] : templates.items()) {
        if (!known_locale(locale)) return "`sendTemplates` has no language “" + locale + "” (en or ar)";
        const std::string where = "the " + locale + " message template";
        if (!text.is_string()) return where + " must be text";
        const auto& value = text.get_ref<const std::string&>();
        if (blank(value)) return where + " is empty (remove it to go back to the default)";
        if (code_points(value) > kMaxTemplateChars)
            return where + " is longer than " + std::to_string(kMaxTemplateChars) + " characters";
    }
    return std::nullopt;
}

fs::path settings_file(const fs::path& data_dir) { return data_dir / kSettingsFileName; }

CoreError damaged(const fs::path& file, std::string_view reason) {
    return CoreError::filesystem("The settings could not be read: " + display_path(file) + " is not a settings file (" +
                                 std::string(reason) + ")");
}

// The stored settings, nothing when there is no file, or why the file is not
// one. `unreadable` tells a file that is there but cannot be used (kept aside
// before a write) from a failure to reach it at all.
struct Stored {
    std::optional<Json> settings;
    std::optional<CoreError> failure;
    bool unreadable = false;
};

Stored load(const fs::path& data_dir) {
    const fs::path file = settings_file(data_dir);
    std::string text;
    if (auto ec = platform::read_regular_file(file, text, {.max_bytes = kMaxSettingsFileBytes})) {
        if (ec == std::errc::no_such_file_or_directory) return {};
        const bool content = ec == make_error_code(FileRefusal::TooLarge) || ec == make_error_code(FileRefusal::NotRegularFile);
        return {.settings = std::nullopt, .failure = could_not_read(file, ec), .unreadable = content};
    }
    auto parsed = parse_bounded_json(text);
    if (auto* reason = std::get_if<std::string>(&parsed))
        return {.settings = std::nullopt, .failure = damaged(file, *reason), .unreadable = true};
    Json settings = std::get<Json>(std::move(parsed));
    if (auto reason = check_settings(settings))
        return {.settings = std::nullopt, .failure = damaged(file, *reason), .unreadable = true};
    return {.settings = std::move(settings), .failure = std::nullopt, .unreadable = false};
}

// Keeps a damaged settings file under a name of its own, so that new
// settings never write over what may still be read by hand.
Result<void> keep_damaged(const fs::path& data_dir) {
    std::string stamp = now_rfc3339();
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    const fs::path kept = data_dir / ("settings.damaged-" + stamp + ".json");
    std::error_code ec;
    fs::rename(settings_file(data_dir), kept, ec);
    if (ec) return could_not_write(kept, ec);
    if (auto flushed = platform::flush_folder(data_dir)) return could_not_write(data_dir, flushed);
    return {};
}

}  // namespace

std::optional<std::string> check_settings(const Json& settings) {
    if (!settings.is_object()) return "the settings are not an object";
    if (auto templates = settings.find("sendTemplates"); templates != settings.end())
        if (auto reason = check_templates(*templates)) return reason;
    return std::nullopt;
}

Result<Json> read_settings(const fs::path& data_dir) {
    Stored stored = load(data_dir);
    if (stored.failure) return *stored.failure;
    return stored.settings ? std::move(*stored.settings) : Json::object();
}

Result<Json> update_settings(const fs::path& data_dir, const Json& patch) {
    if (!patch.is_object()) return CoreError::validation("The settings were not changed: the changes are not an object");
    for (const auto& [name, value] : patch.items())
        if (!known_member(name)) return CoreError::validation("The settings were not changed: there is no setting “" + name + "”");
    Stored stored = load(data_dir);
    if (stored.failure && !stored.unreadable) return *stored.failure;
    Json settings = stored.settings ? std::move(*stored.settings) : Json::object();
    settings.merge_patch(patch);
    if (auto reason = check_settings(settings)) return CoreError::validation("The settings were not changed: " + *reason);
    if (stored.unreadable) {
        if (auto kept = keep_damaged(data_dir); !kept) return kept.error();
    }
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) return could_not_create(data_dir, ec);
    const fs::path file = settings_file(data_dir);
    if (auto e = platform::replace_file_contents(file, settings.dump(1), platform::FileAccess::Default,
                                                 platform::Durability::FileAndFolder))
        return could_not_write(file, e);
    return settings;
}

}  // namespace corvane::settings
