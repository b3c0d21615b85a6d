#include "site_check/site_facts.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <array>
#include <regex>
#include <utility>
#include <vector>

namespace corvane::site_check {
namespace {

// Listing categories to schema.org types, tested in order against the
// category in lower case: more specific words come before the words they
// contain ("fast food" before "food", "car rental" before "car").
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kCategoryTypes{{
    {"bakery", "Bakery"},
    {"pastry", "Bakery"},
    {"boulangerie", "Bakery"},
    {"coffee", "CafeOrCoffeeShop"},
    {"cafe", "CafeOrCoffeeShop"},
    {"café", "CafeOrCoffeeShop"},
    {"ice cream", "IceCreamShop"},
    {"fast food", "FastFoodRestaurant"},
    {"restaurant", "Restaurant"},
    {"pizzeria", "Restaurant"},
    {"bistro", "Restaurant"},
    {"bar", "BarOrPub"},
    {"pub", "BarOrPub"},
    {"dentist", "Dentist"},
    {"dental", "Dentist"},
    {"pharmacy", "Pharmacy"},
    {"veterinar", "VeterinaryCare"},
    {"doctor", "Physician"},
    {"clinic", "MedicalClinic"},
    {"car rental", "AutoRental"},
    {"rent a car", "AutoRental"},
    {"car hire", "AutoRental"},
    {"car repair", "AutoRepair"},
    {"mechanic", "AutoRepair"},
    {"car dealer", "AutoDealer"},
    {"hostel", "Hostel"},
    {"hotel", "Hotel"},
    {"guest house", "BedAndBreakfast"},
    {"hair", "HairSalon"},
    {"barber", "HairSalon"},
    {"nail", "NailSalon"},
    {"beauty", "BeautySalon"},
    {"spa", "DaySpa"},
    {"gym", "ExerciseGym"},
    {"fitness", "ExerciseGym"},
    {"lawyer", "Attorney"},
    {"attorney", "Attorney"},
    {"real estate", "RealEstateAgent"},
    {"travel agency", "TravelAgency"},
    {"florist", "Florist"},
    {"plumber", "Plumber"},
    {"electrician", "Electrician"},
    {"grocery", "GroceryStore"},
    {"supermarket", "GroceryStore"},
}};

// Portfolio crafts to the job title a Person carries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCraftTitles{{
    {"portfolio", "Freelance creative professional"},
    {"video-editor", "Video editor"},
    {"graphic-designer", "Graphic designer"},
    {"web-developer", "Web developer"},
}};

constexpr std::array<std::string_view, 7> kDays{"Monday", "Tuesday", "Wednesday", "Thursday",
                                                "Friday", "Saturday", "Sunday"};

// A text member of the record, trimmed; empty when absent or not text.
std::string text_of(const Json& record, std::string_view name) {
    auto it = record.find(name);
    if (it == record.end() || !it->is_string()) return {};
    return trim(it->get<std::string>());
}

bool has_number(const Json& record, std::string_view name) {
    auto it = record.find(name);
    return it != record.end() && it->is_number();
}

std::vector<std::string> texts_of(const Json& record, std::string_view name) {
    std::vector<std::string> out;
    auto it = record.find(name);
    if (it == record.end() || !it->is_array()) return out;
    for (const Json& item : *it)
        if (item.is_string() && !trim(item.get<std::string>()).empty()) out.push_back(trim(item.get<std::string>()));
    return out;
}

std::string kind_of(const Json& record) { return text_of(record, "kind"); }

bool is_portfolio(const Json& record) {
    const std::string kind = kind_of(record);
    return std::any_of(kCraftTitles.begin(), kCraftTitles.end(), [&](const auto& row) { return row.first == kind; });
}

// A picture address as a page outside the site can use it: site paths
// ("/uploads/a.jpg") are made absolute once the live address is known.
std::string absolute(const std::string& address, const std::string& live_url) {
    if (!address.empty() && address.front() == '/' && (address.size() < 2 || address[1] != '/') && !live_url.empty())
        return live_url + address;
    return address;
}

// The first picture of the record: its gallery's first, else its logo.
std::string first_picture(const Json& record) {
    auto images = texts_of(record, "images");
    if (!images.empty()) return images.front();
    return text_of(record, "logo");
}

// One time of day in "8", "8:30", "8 AM", "08:30 pm" or "20:00" form, as
// "HH:MM"; nothing when it is not a time.
std::optional<std::string> clock_time(const std::string& text) {
    static const std::regex time_re(R"(^\s*(\d{1,2})(?:[:.h](\d{2}))?\s*([AaPp]\.?[Mm]\.?)?\s*$)");
    std::smatch m;
    if (!std::regex_match(text, m, time_re)) return std::nullopt;
    int hour = std::stoi(m[1].str());
    const int minute = m[2].matched ? std::stoi(m[2].str()) : 0;
    if (m[3].matched) {
        if (hour < 1 || hour > 12) return std::nullopt;
        const bool pm = m[3].str()[0] == 'p' || m[3].str()[0] == 'P';
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 24 || minute > 59 || (hour == 24 && minute != 0)) return std::nullopt;
    if (hour == 24) return std::string("23:59");
    // Room for any two ints, although both are in range here: the compiler
    // cannot see the checks above and would warn of a cut-off otherwise.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", hour, minute);
    return std::string(buffer);
}

// The opening hours of one day as opening and closing times: "8:00 AM – 6:00 PM",
// "08:00-12:00, 14:00-18:00", "Open 24 hours". Nothing for "Closed" or for a
// text that is not a list of ranges, so no time is ever guessed. A range
// whose first time lacks AM/PM takes the second's ("9 – 5 PM" is 9 AM only
// when that keeps it in order, which is how people write it).
std::vector<std::pair<std::string, std::string>> day_ranges(const std::string& hours) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string lower = ascii_lower(trim(hours));
    if (lower.find("24 hours") != std::string::npos || lower == "24/7" || lower == "open 24h") {
        out.emplace_back("00:00", "23:59");
        return out;
    }
    static const std::regex range_re(R"(([^,;–—-]+?)\s*(?:–|—|-|to)\s*([^,;–—-]+))");
    static const std::regex meridiem_re(R"([AaPp]\.?[Mm]\.?\s*$)");
    std::string rest = hours;
    std::smatch m;
    std::string scanned;
    while (std::regex_search(rest, m, range_re)) {
        scanned += m.prefix().str();
        std::string first = m[1].str(), second = m[2].str();
        std::smatch meridiem;
        if (!std::regex_search(first, meridiem_re) && std::regex_search(second, meridiem, meridiem_re)) {
            auto opens = clock_time(first + " " + meridiem.str());
            auto closes = clock_time(second);
            if (opens && closes && *opens > *closes) first = trim(first) + " AM";
            else first = trim(first) + " " + meridiem.str();
        }
        auto opens = clock_time(first);
        auto closes = clock_time(second);
        if (!opens || !closes) return {};
        out.emplace_back(*opens, *closes);
        rest = m.suffix().str();
    }
    // Anything but separators left over means the text said more than times.
    for (char c : scanned + rest)
        if (c != ',' && c != ';' && c != ' ') return {};
    return out;
}

Json opening_hours(const Json& record) {
    Json days = Json::array();
    auto it = record.find("openingHours");
    if (it == record.end() || !it->is_object()) return days;
    for (const auto& [key, value] : it->items()) {
        if (!value.is_string()) continue;
        const std::string day_key = ascii_lower(trim(key));
        auto day = std::find_if(kDays.begin(), kDays.end(), [&](std::string_view d) {
            const std::string name = ascii_lower(std::string(d));
            return day_key == name || (day_key.size() >= 3 && name.starts_with(day_key));
        });
        if (day == kDays.end()) continue;
        for (auto& [opens, closes] : day_ranges(value.get<std::string>())) {
            Json entry = Json::object();
            entry["@type"] = "OpeningHoursSpecification";
            entry["dayOfWeek"] = "https://schema.org/" + std::string(*day);
            entry["opens"] = opens;
            entry["closes"] = closes;
            days.push_back(std::move(entry));
        }
    }
    return days;
}

Json same_as(const Json& record) {
    Json links = Json::array();
    auto it = record.find("socialLinks");
    if (it == record.end() || !it->is_object()) return links;
    for (const auto& [key, value] : it->items())
        if (value.is_string() && !trim(value.get<std::string>()).empty()) links.push_back(trim(value.get<std::string>()));
    return links;
}

void put_text(Json& out, const char* name, const std::string& value) {
    if (!value.empty()) out[name] = value;
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Collapses white space and cuts a text at a word boundary to at most
// `limit` characters (code points), with an ellipsis when cut.
std::string shortened(const std::string& text, size_t limit) {
    std::string flat;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            space = !flat.empty();
            continue;
        }
        if (space) flat += ' ';
        space = false;
        flat += c;
    }
    size_t count = 0, cut = std::string::npos, last_space = std::string::npos;
    for (size_t i = 0; i < flat.size(); ++i) {
        if ((static_cast<unsigned char>(flat[i]) & 0xC0) == 0x80) continue;
        if (count == limit - 1) {
            cut = i;
            break;
        }
        if (flat[i] == ' ') last_space = i;
        ++count;
    }
    if (cut == std::string::npos) return flat;
    return flat.substr(0, last_space != std::string::npos && last_space > limit / 2 ? last_space : cut) + "…";
}

std::string craft_title(const Json& record) {
    const std::string kind = kind_of(record);
    for (const auto& [craft, title] : kCraftTitles)
        if (craft == kind) return std::string(title);
    return {};
}

std::string page_title(const Json& record) {
    const std::string name = text_of(record, "name");
    std::string second;
    if (is_portfolio(record)) second = text_of(record, "headline").empty() ? craft_title(record) : text_of(record, "headline");
    else if (kind_of(record) == "ecommerce") second = text_of(record, "tagline").empty() ? text_of(record, "category") : text_of(record, "tagline");
    else second = text_of(record, "category");
    if (second.empty() || second == name) return shortened(name, 70);
    return shortened(name + " · " + second, 70);
}

// The description: the record's own words where it has them (a shop's
// tagline or story, a portfolio's headline and biography), else the facts of
// a listed business joined in the order a visitor looks for them.
std::string page_description(const Json& record) {
    std::vector<std::string> parts;
    if (is_portfolio(record)) {
        for (const char* name : {"headline", "about", "location"}) parts.push_back(text_of(record, name));
    } else if (kind_of(record) == "ecommerce") {
        for (const char* name : {"tagline", "about", "address"}) parts.push_back(text_of(record, name));
    } else {
        parts.push_back(text_of(record, "name"));
        for (const char* name : {"category", "address", "phone"}) parts.push_back(text_of(record, name));
    }
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += " · ";
        joined += part;
    }
    return shortened(joined, 160);
}

bool has_arabic_letters(std::string_view text) {
    // U+0600 to U+06FF and U+0750 to U+077F are D8–DB and DD xx in UTF-8.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xD8 && c <= 0xDB) return true;
        if (c == 0xDD && static_cast<unsigned char>(text[i + 1]) < 0xC0) return true;
    }
    return false;
}

// The page's language: Arabic when the record's own name or address is
// written in Arabic letters, else the language the page already declares
// when that is a well-formed tag, else English.
std::string page_language(const Json& record, const std::string& declared) {
    for (const char* name : {"name", "address", "tagline", "headline", "location"})
        if (has_arabic_letters(text_of(record, name))) return "ar";
    static const std::regex tag_re(R"(^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$)");
    if (std::regex_match(declared, tag_re)) return declared;
    return "en";
}

// Elements the region stands for, wherever the AI put them in the head.
const std::array<std::regex, 5>& replaced_elements() {
    static const std::array<std::regex, 5> patterns{
        std::regex(R"(\s*<title\b[^>]*>[\s\S]*?</title\s*>)", std::regex::icase),
        std::regex(R"(\s*<meta\b[^>]*\bname\s*=\s*["']?description["']?[^>]*>)", std::regex::icase),
        std::regex(R"(\s*<meta\b[^>]*\bproperty\s*=\s*["']?og:[^>]*>)", std::regex::icase),
        std::regex(R"(\s*<link\b[^>]*\brel\s*=\s*["']?canonical["']?[^>]*>)", std::regex::icase),
        std::regex(R"(\s*<script\b[^>]*\btype\s*=\s*["']?application/ld\+json["']?[^>]*>[\s\S]*?</script\s*>)",
                   std::regex::icase),
    };
    return patterns;
}

// Removes every region, with the white space before it. A begin marker
// without its end marker is removed alone, so nothing after it is lost.
std::string remove_regions(std::string_view html) {
    std::string out(html);
    for (;;) {
        const size_t begin = out.find(kRegionBegin);
        if (begin == std::string::npos) break;
        size_t start = begin;
        while (start > 0 && (out[start - 1] == ' ' || out[start - 1] == '\t' || out[start - 1] == '\n' || out[start - 1] == '\r'))
            --start;
        const size_t end = out.find(kRegionEnd, begin);
        const size_t stop = end == std::string::npos ? begin + kRegionBegin.size() : end + kRegionEnd.size();
        out.erase(start, stop - start);
    }
    // An end marker left behind by a hand edit goes too.
    for (size_t at; (at = out.find(kRegionEnd)) != std::string::npos;) out.erase(at, kRegionEnd.size());
    return out;
}

}  // namespace

std::string schema_type_for(const Json& record) {
    if (!record.is_object()) return "LocalBusiness";
    if (is_portfolio(record)) return "Person";
    if (kind_of(record) == "ecommerce") return "Store";
    const std::string category = ascii_lower(text_of(record, "category"));
    if (category.empty()) return "LocalBusiness";
    // Words are matched at a word start ("hairdresser" is a hair salon);
    // the short words that begin longer ones must also end there, so "bar"
    // does not find "barber" and "spa" does not find "spanish".
    for (const auto& [word, type] : kCategoryTypes) {
        const bool whole_word = word.size() <= 3;
        for (size_t at = category.find(word); at != std::string::npos; at = category.find(word, at + 1)) {
            const bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(category[at - 1]));
            const size_t after = at + word.size();
            const bool ends = after == category.size() || !std::isalpha(static_cast<unsigned char>(category[after])) ||
                              (category[after] == 's' && (after + 1 == category.size() || !std::isalpha(static_cast<unsigned char>(category[after + 1]))));
            if (starts && (ends || !whole_word)) return std::string(type);
        }
    }
    return "LocalBusiness";
}

Json structured_data(const SiteFactsInput& input) {
    const Json& record = input.record;
    Json out = Json::object();
    if (!record.is_object() || text_of(record, "name").empty()) return out;
    out["@context"] = "https://schema.org";
    out["@type"] = schema_type_for(record);
    out["name"] = text_of(record, "name");
    const bool person = is_portfolio(record);
    if (person) {
        put_text(out, "jobTitle", craft_title(record));
        put_text(out, "description", text_of(record, "headline"));
    } else if (kind_of(record) == "ecommerce") {
        put_text(out, "description", text_of(record, "tagline"));
    }
    // The site's own address: the live one once deployed, else the
    // business's website when it has one of its own.
    put_text(out, "url", input.live_url.empty() ? text_of(record, "website") : input.live_url);
    put_text(out, "telephone", text_of(record, "phone"));
    put_text(out, "email", text_of(record, "email"));
    const std::string picture = first_picture(record);
    if (!picture.empty()) out["image"] = absolute(picture, input.live_url);
    if (!person && !text_of(record, "logo").empty()) out["logo"] = absolute(text_of(record, "logo"), input.live_url);
    const std::string address = text_of(record, person ? "location" : "address");
    if (!address.empty()) {
        Json postal = Json::object();
        postal["@type"] = "PostalAddress";
        postal[person ? "addressLocality" : "streetAddress"] = address;
        out[person ? "homeLocation" : "address"] = person ? Json{{"@type", "Place"}, {"address", postal}} : postal;
    }
    if (!person && has_number(record, "latitude") && has_number(record, "longitude")) {
        Json geo = Json::object();
        geo["@type"] = "GeoCoordinates";
        geo["latitude"] = record["latitude"];
        geo["longitude"] = record["longitude"];
        out["geo"] = std::move(geo);
    }
    if (!person) {
        Json hours = opening_hours(record);
        if (!hours.empty()) out["openingHoursSpecification"] = std::move(hours);
    }
    if (person) {
        Json offers = Json::array();
        for (const auto& service : texts_of(record, "services"))
            offers.push_back(Json{{"@type", "Offer"}, {"itemOffered", Json{{"@type", "Service"}, {"name", service}}}});
        if (!offers.empty()) out["makesOffer"] = std::move(offers);
        Json skills = Json::array();
        for (const auto& skill : texts_of(record, "skills")) skills.push_back(skill);
        if (!skills.empty()) out["knowsAbout"] = std::move(skills);
    }
    Json links = same_as(record);
    if (!links.empty()) out["sameAs"] = std::move(links);
    return out;
}

std::string script_safe_json(const Json& value) {
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

std::string head_region(const SiteFactsInput& input) {
    const Json& record = input.record;
    const std::string indent = "    ";
    std::string out = indent + std::string(kRegionBegin) + "\n";
    if (record.is_object() && !text_of(record, "name").empty()) {
        const std::string title = page_title(record);
        const std::string description = page_description(record);
        out += indent + "<title>" + escape_html(title) + "</title>\n";
        if (!description.empty())
            out += indent + "<meta name=\"description\" content=\"" + escape_html(description) + "\" />\n";
        if (!input.live_url.empty())
            out += indent + "<link rel=\"canonical\" href=\"" + escape_html(input.live_url + "/") + "\" />\n";
        out += indent + "<meta property=\"og:type\" content=\"" + std::string(is_portfolio(record) ? "profile" : "website") + "\" />\n";
        out += indent + "<meta property=\"og:title\" content=\"" + escape_html(title) + "\" />\n";
        if (!description.empty())
            out += indent + "<meta property=\"og:description\" content=\"" + escape_html(description) + "\" />\n";
        out += indent + "<meta property=\"og:site_name\" content=\"" + escape_html(text_of(record, "name")) + "\" />\n";
        if (!input.live_url.empty())
            out += indent + "<meta property=\"og:url\" content=\"" + escape_html(input.live_url + "/") + "\" />\n";
        const std::string picture = first_picture(record);
        if (!picture.empty())
            out += indent + "<meta property=\"og:image\" content=\"" + escape_html(absolute(picture, input.live_url)) + "\" />\n";
        std::string json = script_safe_json(structured_data(input));
        std::string indented;
        for (char c : json) {
            indented += c;
            if (c == '\n') indented += indent;
        }
        out += indent + "<script type=\"application/ld+json\">\n" + indent + indented + "\n" + indent + "</script>\n";
    }
    out += indent + std::string(kRegionEnd);
    return out;
}

std::string without_site_facts(std::string_view html) { return remove_regions(html); }

std::string apply_site_facts(std::string_view html, const SiteFactsInput& input) {
    std::string out = remove_regions(html);

    static const std::regex head_open(R"(<head\b[^>]*>)", std::regex::icase);
    static const std::regex head_close(R"(</head\s*>)", std::regex::icase);
    static const std::regex html_open(R"(<html\b[^>]*>)", std::regex::icase);
    static const std::regex charset(R"(<meta\b[^>]*\bcharset\s*=[^>]*>)", std::regex::icase);
    std::smatch m;

    // Without a head, one is made: right after <html>, else at the start.
    if (!std::regex_search(out, m, head_open)) {
        if (std::regex_search(out, m, html_open)) {
            const size_t at = static_cast<size_t>(m.position(0) + m.length(0));
            out.insert(at, "\n  <head>\n  </head>");
        } else {
            out.insert(0, "<head>\n</head>\n");
        }
        std::regex_search(out, m, head_open);
    }
    const size_t head_start = static_cast<size_t>(m.position(0) + m.length(0));
    std::smatch close;
    std::string after_open = out.substr(head_start);
    size_t head_end = out.size();
    if (std::regex_search(after_open, close, head_close)) head_end = head_start + static_cast<size_t>(close.position(0));

    // The AI's own copies of what the region holds are removed from the head.
    std::string head = out.substr(head_start, head_end - head_start);
    for (const auto& pattern : replaced_elements()) head = std::regex_replace(head, pattern, "");

    // The region goes after the character set declaration, which must stay
    // within the first bytes of the file, else first in the head.
    std::string region = "\n" + head_region(input);
    std::smatch cs;
    if (std::regex_search(head, cs, charset)) head.insert(static_cast<size_t>(cs.position(0) + cs.length(0)), region);
    else head.insert(0, region);
    out = out.substr(0, head_start) + head + out.substr(head_end);

    // The page's language on the html element.
    if (std::regex_search(out, m, html_open)) {
        static const std::regex lang_attr(R"re(\slang\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re", std::regex::icase);
        std::string tag = m.str(0);
        std::smatch lang;
        std::string declared;
        if (std::regex_search(tag, lang, lang_attr))
            declared = lang[1].matched ? lang[1].str() : lang[2].matched ? lang[2].str() : lang[3].str();
        const std::string language = page_language(input.record, declared);
        std::string new_tag = std::regex_replace(tag, lang_attr, "");
        new_tag.insert(5, " lang=\"" + language + "\"");
        out.replace(static_cast<size_t>(m.position(0)), tag.size(), new_tag);
    }
    return out;
}

std::string robots_txt(std::string_view live_url) {
    std::string out = "User-agent: *\nAllow: /\n";
    if (!live_url.empty()) out += "\nSitemap: " + std::string(live_url) + "/sitemap.xml\n";
    return out;
}

std::optional<std::string> sitemap_xml(std::string_view live_url) {
    if (live_url.empty()) return std::nullopt;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
           "  <url>\n    <loc>" +
           escape_html(std::string(live_url) + "/") + "</loc>\n  </url>\n</urlset>\n";
}

}  // namespace corvane::site_check
