/*
 * Turns the text printed by the Vercel tool and npm into values for the deployment services and
 * sentences for the user. Nothing here runs a process or keeps state between calls; text comes in
 * and a new result goes out. The readers cut the text into lines or pull JSON objects out of the
 * surrounding noise, then take the first piece that passes their filters, so both the order of the
 * filters and the order of the input decide the answer. vercel_deploy gives failed runs to
 * explain_vercel_failure with standard error first, and a successful deploy to find_deployment
 * with standard output first.
 */
#include "deploy/vercel_text.hpp"

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/bounded_json.hpp"

#include <array>

namespace corvane {

namespace {

// The returned views point into `text`, which must outlive them. Text ending in a newline gives a
// last empty line, and empty text gives one empty line, so callers have to skip empties
// themselves.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// `white_space_width` gives the byte length of the white space at `i`, or 0, so a space of several
// bytes is stepped over whole. Runs of white space produce no empty words.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0, start = 0;
    while (i < line.size()) {
        if (size_t w = white_space_width(line, i)) {
            if (i > start) words.push_back(line.substr(start, i - start));
            i += w;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < line.size()) words.push_back(line.substr(start));
    return words;
}

std::string strip_leading(std::string text, char c) {
    size_t n = 0;
    while (n < text.size() && text[n] == c) ++n;
    return text.substr(n);
}

// A line as both readers of the tool's notices see it: trimmed, without the
// leading ">" marks of the tool's notices, trimmed again.
std::string notice_text(std::string_view line) { return trim(strip_leading(trim(line), '>')); }

// Plain range checks do not depend on the locale and accept bytes above 0x7F, which `std::isalnum`
// must not be given as a negative `char`.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A member of another type counts as absent, so a numeric id gives none instead of making `get`
// throw.
std::optional<std::string> text_member(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> first_text_member(const Json& object, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto text = text_member(object, name)) return text;
    return std::nullopt;
}

}  // namespace

// Returns the whole first line that starts with a digit. For "Vercel CLI 1.2.3" followed by
// "1.2.3", the banner is passed over and the second line is the answer.
std::optional<std::string> version_from_output(std::string_view out) {
    for (auto line : split_lines(out)) {
        std::string text = trim(line);
        if (!text.empty() && text.front() >= '0' && text.front() <= '9') return text;
    }
    return std::nullopt;
}

// Whatever line survives the filters is taken as the account, so a notice must be filtered before
// the final return. The first survivor wins, which makes the order of the joined outputs matter.
std::optional<std::string> account_from_output(std::string_view out_then_err) {
    for (auto line : split_lines(out_then_err)) {
        std::string text = notice_text(line);
        if (text.empty()) continue;
        if (text.find("Logged out") != std::string::npos || text.find("not logged in") != std::string::npos) continue;
        if (text.starts_with("Vercel CLI")) continue;
        if (text.size() >= 4 && text.starts_with("Run ")) continue;
        return text;
    }
    return std::nullopt;
}

std::optional<std::string> find_device_url(std::string_view line) {
    const size_t marker = line.find(kVercelDeviceMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    // The last "https://" that ends at or before the marker starts the address.
    size_t start = 0;
    const std::string_view before = line.substr(0, marker);
    // `rfind` takes the scheme nearest to the marker, so an unrelated address earlier on the same
    // line is not joined to this one.
    if (size_t scheme = before.rfind("https://"); scheme != std::string_view::npos) start = scheme;
    size_t end = start;
    while (end < line.size()) {
        const char c = line[end];
        if (c == '"' || c == '\'' || c == ')' || c == '>' || white_space_width(line, end)) break;
        ++end;
    }
    std::string address(line.substr(start, end - start));
    // A full stop, comma or semicolon here belongs to the sentence around the address, not to the
    // address. The loop also removes several in a row.
    while (!address.empty() && (address.back() == '.' || address.back() == ',' || address.back() == ';'))
        address.pop_back();
    // The marker alone is not enough: an address without the code parameter is not reported as a
    // sign-in address.
    if (address.find("user_code=") == std::string::npos) return std::nullopt;
    return address;
}

// Scans once, counting braces, and returns the outermost objects in the order they appear. Objects
// inside a top-level array come back one by one, because brackets are not counted.
std::vector<Json> extract_json_objects(std::string_view text) {
    std::vector<Json> objects;
    int depth = 0;
    bool in_string = false, escaped = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Strings are tracked inside a candidate only: outside one the text
        // is a banner or a progress line, where a lone quote must not hide
        // the JSON that follows it.
        if (depth > 0 && in_string) {
            // An escaped character never ends the string. In `"a\"}"` the inner quote is skipped,
            // so the brace after it stays text and is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"' && depth > 0) {
            in_string = true;
        } else if (c == '{') {
            if (depth == 0) start = i;
            ++depth;
        } else if (c == '}' && depth > 0) {
            // For `{"a":{}}` the depth runs 1, 2, 1, 0, and only the last step cuts out a
            // candidate, so the inner object is not listed separately. A balanced span that does
            // not parse to an object is dropped and the scan goes on behind it.
            if (--depth == 0) {
                Json parsed = parse_bounded_json_or_discarded(text.substr(start, i - start + 1));
                if (parsed.is_object()) objects.push_back(std::move(parsed));
            }
        }
    }
    return objects;
}

Json VercelScope::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["slug"] = slug;
    j["name"] = name;
    j["current"] = current;
    return j;
}

// The first object with a `teams` array settles the answer, even when that array is empty. The
// listed order is kept, and `choose_scope` relies on it when it takes the first current scope.
std::vector<VercelScope> scopes_from_output(std::string_view out) {
    std::vector<VercelScope> scopes;
    for (const Json& object : extract_json_objects(out)) {
        auto teams = object.find("teams");
        if (teams == object.end() || !teams->is_array()) continue;
        for (const Json& team : *teams) {
            if (!team.is_object()) continue;
            auto id = text_member(team, "id");
            auto slug = text_member(team, "slug");
            auto name = text_member(team, "name");
            // An entry lacking any of the three texts is skipped without giving up the rest of the
            // list.
            if (!id || !slug || !name) continue;
            auto current = team.find("current");
            // A `current` that is missing or not a boolean counts as false; the type is checked
            // before `get<bool>` is called.
            scopes.push_back({*id, *slug, *name, current != team.end() && current->is_boolean() && current->get<bool>()});
        }
        break;
    }
    return scopes;
}

// `vercel_deploy` passes this result to `link --project` and repeats it in its message about a
// name already in use, so the user sees the name that was really tried.
std::string vercel_project_name(std::string_view wished) { return slug(wished); }

// Returns the first line that explains something, with earlier texts taking precedence over later
// ones. "> ▲ Error: No access" loses its marks and its "Error:" label and becomes "Vercel rejected
// the deployment: No access".
std::string explain_vercel_failure(const std::vector<std::string_view>& texts) {
    // The signs the tool puts before its notices: ▲ > ! · ✕ ×.
    static constexpr std::array<std::string_view, 6> kSigns = {"\xE2\x96\xB2", ">", "!", "\xC2\xB7", "\xE2\x9C\x95",
                                                              "\xC3\x97"};
    for (auto text : texts) {
        for (auto line : split_lines(text)) {
            std::string s = notice_text(line);
            if (s.empty() || s.starts_with("Vercel CLI")) continue;
            std::string_view rest = s;
            // Repeats until a pass removes nothing, because signs can stand in any order: in "!▲
            // x" the first pass removes "!" after ▲ was already tried, and the second removes ▲.
            for (bool removed = true; removed;) {
                removed = false;
                for (auto sign : kSigns)
                    if (rest.starts_with(sign)) {
                        rest.remove_prefix(sign.size());
                        removed = true;
                    }
            }
            // `rest` looks into `s`; `trim` builds its new string before the assignment replaces
            // the old contents.
            s = trim(rest);
            if (s.empty()) continue;
            const char first = s.front();
            // Lines that open like JSON are pieces of the tool's `--json` output, not sentences
            // for a user.
            if (first == '{' || first == '}' || first == '[' || first == ']' || first == '"') continue;
            if (s.starts_with("Learn more")) continue;
            if (s.starts_with("Error:")) {
                s = trim(std::string_view(s).substr(6));
                // A bare "Error:" explains nothing, so the search moves on to the line after it.
                if (s.empty()) continue;
            }
            return "Vercel rejected the deployment: " + s;
        }
    }
    return "The deployment failed for an unknown reason.";
}

Json VercelDeployment::to_json() const {
    Json j = Json::object();
    j["url"] = url;
    // Absent values leave their key out instead of writing null.
    if (deployment_id) j["deploymentId"] = *deployment_id;
    if (project_id) j["projectId"] = *project_id;
    if (inspector_url) j["inspectorUrl"] = *inspector_url;
    return j;
}

// Reduces an address to scheme and host. Brackets, quotes or punctuation around it are cut off
// first, then everything from the first "/", "?" or "#", so "a.b/c?d" behind the scheme leaves
// "a.b". A host without a dot is refused.
std::optional<std::string> checked_deployment_address(std::string_view text) {
    std::string s = trim(text);
    size_t first = 0;
    while (first < s.size() && !is_ascii_alnum(s[first])) ++first;
    size_t last = s.size();
    while (last > first && !is_ascii_alnum(s[last - 1])) --last;
    std::string_view address = std::string_view(s).substr(first, last - first);
    constexpr std::string_view kScheme = "https://";
    if (!address.starts_with(kScheme)) return std::nullopt;
    std::string_view host = address.substr(kScheme.size());
    host = host.substr(0, host.find_first_of("/?#"));
    if (host.empty() || host.find('.') == std::string_view::npos) return std::nullopt;
    return std::string(kScheme) + std::string(host);
}

// Tries JSON first, looking only at the first object and preferring its nested `deployment`. If
// that yields no usable address, the words of the text are searched.
std::optional<VercelDeployment> find_deployment(std::string_view text) {
    auto objects = extract_json_objects(text);
    if (!objects.empty()) {
        const Json& top = objects.front();
        auto nested = top.find("deployment");
        const Json& source = nested != top.end() && nested->is_object() ? *nested : top;
        // The first text among the address members decides; a text that is
        // not an address ends the JSON reading rather than trying the next.
        if (auto address = first_text_member(source, {"url", "alias", "productionUrl"})) {
            if (auto url = checked_deployment_address(*address)) {
                return VercelDeployment{*url, first_text_member(source, {"deploymentId", "id"}),
                                        first_text_member(source, {"projectId", "project"}),
                                        text_member(source, "inspectorUrl")};
            }
        }
    }
    for (auto line : split_lines(text)) {
        for (auto word : split_words(line)) {
            size_t b = 0, e = word.size();
            // Bytes outside visible ASCII are cut from both ends of a word, which removes a sign
            // such as ✕ or a control byte stuck to the address.
            auto printable = [](char c) { return c > 0x20 && c < 0x7F; };
            while (b < e && !printable(word[b])) ++b;
            while (e > b && !printable(word[e - 1])) --e;
            auto url = checked_deployment_address(word.substr(b, e - b));
            // Plain text can hold other addresses, so here the host must contain the deployment
            // domain; the JSON path has no such check. Only the address is known, so the ids stay
            // empty.
            if (url && url->find(kVercelDeploymentDomain) != std::string::npos) return VercelDeployment{*url, {}, {}, {}};
        }
    }
    return std::nullopt;
}

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (auto needle : needles)
        if (text.find(needle) != std::string_view::npos) return true;
    return false;
}

// npm marks its own error lines "npm ERR! " (npm 9 and older) or
// "npm error " (npm 10 and newer); the lines that only name the error code
// or point to the debug log explain nothing.
std::optional<std::string> first_npm_error_line(std::string_view output) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string line = trim(output.substr(start, end - start));
        start = end + 1;
        for (std::string_view marker : {"npm ERR!", "npm error"}) {
            if (!line.starts_with(marker)) continue;
            std::string rest = trim(std::string_view(line).substr(marker.size()));
            // The `break` leaves only the marker loop, so the next line is tried. "npm error code
            // E1" is passed over, while "npm error No space left" gives "No space left".
            if (rest.empty() || rest.starts_with("code ") || rest.starts_with("errno ") ||
                rest.starts_with("syscall ") || rest.starts_with("A complete log") || rest.starts_with("Log files"))
                break;
            return rest;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string npm_install_failure(std::string_view output, int exit_code) {
    constexpr std::string_view kPrefix = "The Vercel CLI could not be installed";
    // An npm that cannot run on this Node.js crashes before it does anything,
    // and its crash may mention anything; it is recognised first.
    if (contains_any(output, {"is known not to run on Node.js", "does not support Node.js", "SyntaxError",
                              "ERR_REQUIRE_ESM", "ERR_UNKNOWN_BUILTIN_MODULE"}))
        return std::string(kPrefix) +
               ": this npm does not run on the installed Node.js. Install Node.js 18 or newer, which brings an npm "
               "that matches it.";
    // The order of these checks decides when several codes appear: output with both EACCES and
    // ENOTFOUND is reported as a permission problem. The comparison is case-sensitive.
    if (contains_any(output, {"EACCES", "EPERM"}))
        return std::string(kPrefix) +
               ": npm was not allowed to write to the folder it installs into (permission denied).";
    if (contains_any(output, {"ETARGET", "E404", "404 Not Found"}))
        return std::string(kPrefix) + ": npm could not find the vercel package in the version it asked for.";
    if (contains_any(output, {"ENOTFOUND", "EAI_AGAIN", "ECONNREFUSED", "ECONNRESET", "ETIMEDOUT", "ENETUNREACH"}))
        return std::string(kPrefix) + ". Check your internet connection and try again.";
    if (auto line = first_npm_error_line(output)) return std::string(kPrefix) + ": npm reported \u201C" + *line + "\u201D.";
    // The exit code is named only when the output offered nothing better.
    return std::string(kPrefix) + ": npm ended with code " + std::to_string(exit_code) + ".";
}

std::string vercel_node_missing(std::string_view path_value) {
    std::string folders;
    size_t start = 0;
    // The `<=` is harmless at the end, since `end` becomes the size and the next `start` lies
    // beyond it. Empty entries are left out: "/a::/b" lists two folders.
    while (start <= path_value.size()) {
        size_t end = path_value.find(':', start);
        if (end == std::string_view::npos) end = path_value.size();
        // Each folder stands in quotes like any name taken from outside, so
        // that no folder's name can be read as part of the sentence.
        if (end > start) {
            if (!folders.empty()) folders += ", ";
            folders += "\u201C" + display_path(std::filesystem::path(path_value.substr(start, end - start))) + "\u201D";
        }
        start = end + 1;
    }
    if (folders.empty()) folders = "(no folders)";
    return "Node.js was not found for the Vercel CLI. Install Node.js, or start Corvane from a terminal where node "
           "runs. Folders searched: " +
           folders + ".";
}

}  // namespace corvane
