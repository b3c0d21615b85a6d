// What Corvane writes into a site from its record: the schema.org type by
// category, JSON-LD members present only when the record holds them and
// equal to it, the head region's escaping, and the region's application to
// index.html (idempotent, replacing what the AI wrote, surviving odd input).
#include "site_check/site_facts.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace corvane;
using namespace corvane::site_check;

namespace {

// Has no `kind`, which the schema tests treat as a local business. Two pictures and two social
// links let the tests tell "first one taken" from "all taken", and the opening hours mix readable
// and unreadable entries on purpose.
Json listing() {
    return Json::parse(R"({
      "name": "Café Sidi Bou", "raw": {}, "category": "Coffee shop", "rating": 4.6, "reviewCount": 120,
      "address": "12 Rue des Oliviers, Tunis", "phone": "+216 71 000 000", "website": "https://cafe.example",
      "latitude": 36.87, "longitude": 10.34, "images": ["https://img.example/1.jpg", "https://img.example/2.jpg"],
      "socialLinks": {"instagram": "https://instagram.com/cafe", "facebook": "https://facebook.com/cafe"},
      "openingHours": {"Monday": "8:00 AM – 6:00 PM", "Tuesday": "08:00-12:00, 14:00-18:00",
                       "Sunday": "Closed", "Holidays": "9 AM – 1 PM", "Friday": "Ask us"}
    })");
}

// Its pictures are site-relative paths and it has no `website`, so the address members depend on
// the live address passed beside the record.
Json shop() {
    return Json::parse(R"({
      "kind": "ecommerce", "name": "Nour Ceramics", "category": "Pottery", "tagline": "Hand-made bowls",
      "email": "hi@nour.example", "logo": "/uploads/logo.png", "images": ["/uploads/hero-1.jpg"],
      "socialLinks": {"instagram": "https://instagram.com/nour"}
    })");
}

// Uses the fields of a person's record: the member table expects `headline`, `location`,
// `services` and `skills` to surface as `jobTitle`, `homeLocation`, `makesOffer` and `knowsAbout`.
Json portfolio() {
    return Json::parse(R"({
      "kind": "video-editor", "name": "Sami B.", "headline": "Documentary editor", "location": "Sfax",
      "services": ["Editing", "Colour"], "skills": ["DaVinci Resolve"], "email": "sami@example.org",
      "images": ["/uploads/portrait.jpg"], "socialLinks": {"youtube": "https://youtube.com/@sami"}
    })");
}

// Keeps the order of iteration, so comparing the result with a list checks the order of members as
// well as their presence. An object without members gives an empty list.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// The JSON-LD text of a page, unescaped by a real JSON parser.
Json json_ld_in(const std::string& html) {
    // `[\s\S]` is used because `.` does not cross line breaks, and the lazy `*?` stops at the
    // first closing tag. A raw `</script>` inside a JSON string would therefore cut the text short
    // and make the parse fail, which is what a browser would suffer too.
    static const std::regex script(R"(<script type="application/ld\+json">([\s\S]*?)</script>)");
    std::smatch m;
    // An ASSERT macro returns void and cannot be used in a function that returns a value. After a
    // miss the group is empty, so the parse below throws and the test still ends there.
    EXPECT_TRUE(std::regex_search(html, m, script)) << html;
    return Json::parse(m[1].str());
}

}  // namespace

TEST(SchemaType, FollowsTheCategoryThenTheKind) {
    struct Row {
        const char* name;
        Json record;
        const char* type;
    };
    // Several rows pin precedence and word limits. "Fast food restaurant" also contains
    // "restaurant", so the narrower type has to win; "Barber" begins with "bar" and "Spanish" with
    // "spa", yet neither may match, while the plural "bars" must. A kind of `ecommerce` outranks
    // the category, so a shop in "Bakery" is a Store, and a value that is not an object falls back
    // instead of failing.
    const Row rows[] = {
        {"bakery", {{"name", "x"}, {"category", "Bakery"}}, "Bakery"},
        {"restaurant", {{"name", "x"}, {"category", "Tunisian restaurant"}}, "Restaurant"},
        {"fast food before food", {{"name", "x"}, {"category", "Fast food restaurant"}}, "FastFoodRestaurant"},
        {"cafe", {{"name", "x"}, {"category", "Cafe"}}, "CafeOrCoffeeShop"},
        {"dentist", {{"name", "x"}, {"category", "Dental clinic"}}, "Dentist"},
        {"car rental", {{"name", "x"}, {"category", "Car rental agency"}}, "AutoRental"},
        {"hotel", {{"name", "x"}, {"category", "Hotel"}}, "Hotel"},
        {"hairdresser", {{"name", "x"}, {"category", "Hairdresser"}}, "HairSalon"},
        {"barber is not a bar", {{"name", "x"}, {"category", "Barber shop"}}, "HairSalon"},
        {"spanish is not a spa", {{"name", "x"}, {"category", "Spanish school"}}, "LocalBusiness"},
        {"plural bars", {{"name", "x"}, {"category", "Wine bars"}}, "BarOrPub"},
        {"unknown category", {{"name", "x"}, {"category", "Travel agency, Tours"}}, "TravelAgency"},
        {"no category", {{"name", "x"}}, "LocalBusiness"},
        {"nothing matches", {{"name", "x"}, {"category", "Notary"}}, "LocalBusiness"},
        {"shop", {{"name", "x"}, {"kind", "ecommerce"}, {"category", "Bakery"}}, "Store"},
        {"portfolio", {{"name", "x"}, {"kind", "graphic-designer"}}, "Person"},
        {"not an object", Json::array(), "LocalBusiness"},
    };
    for (const auto& row : rows) EXPECT_EQ(schema_type_for(row.record), row.type) << row.name;
}

TEST(StructuredData, HoldsOnlyWhatTheRecordHoldsAndEqualsIt) {
    struct Row {
        const char* name;
        Json record;
        std::string live_url;
        std::vector<std::string> members;
    };
    Json bare = Json{{"name", "Only A Name"}, {"raw", Json::object()}};
    // A full listing with fields removed, so any member missing from its result is due to the
    // erased fields alone.
    Json no_phone_no_hours = listing();
    no_phone_no_hours.erase("phone");
    no_phone_no_hours.erase("openingHours");
    no_phone_no_hours.erase("latitude");  // a position needs both numbers
    // The listing gets `url` from its own `website` although no live address is given; the
    // portfolio has neither and so has no `url`. The last row shows that a name is the
    // precondition for everything: a phone number alone yields no members, not even `@type`.
    const Row rows[] = {
        {"listing", listing(), "",
         {"@context", "@type", "name", "url", "telephone", "image", "address", "geo", "openingHoursSpecification",
          "sameAs"}},
        {"listing without phone, hours or full position", no_phone_no_hours, "",
         {"@context", "@type", "name", "url", "image", "address", "sameAs"}},
        {"only a name", bare, "", {"@context", "@type", "name"}},
        {"shop once deployed", shop(), "https://nour.vercel.app",
         {"@context", "@type", "name", "description", "url", "email", "image", "logo", "sameAs"}},
        {"portfolio", portfolio(), "",
         {"@context", "@type", "name", "jobTitle", "description", "email", "image", "homeLocation", "makesOffer",
          "knowsAbout", "sameAs"}},
        {"no name at all", Json{{"phone", "1"}}, "", {}},
    };
    for (const auto& row : rows) {
        const Json data = structured_data({row.record, row.live_url});
        EXPECT_EQ(keys(data), row.members) << row.name;
    }

    // No live address here, so `url` below must come from the record's `website`.
    const Json cafe = structured_data({listing(), ""});
    EXPECT_EQ(cafe["name"], "Café Sidi Bou");
    EXPECT_EQ(cafe["telephone"], "+216 71 000 000");
    EXPECT_EQ(cafe["address"]["streetAddress"], "12 Rue des Oliviers, Tunis");
    EXPECT_EQ(cafe["geo"]["latitude"], 36.87);
    EXPECT_EQ(cafe["geo"]["longitude"], 10.34);
    EXPECT_EQ(cafe["url"], "https://cafe.example");
    // The first of the two pictures, as a plain string and not a list.
    EXPECT_EQ(cafe["image"], "https://img.example/1.jpg");
    // Array comparison is ordered: the links must follow the record, Instagram before Facebook.
    EXPECT_EQ(cafe["sameAs"], Json::parse(R"(["https://instagram.com/cafe", "https://facebook.com/cafe"])"));
    // Monday's one range and Tuesday's two; Sunday is closed, "Holidays" is
    // no day and "Ask us" is no time, so none of those invents an entry.
    const Json hours = cafe["openingHoursSpecification"];
    // Must be an ASSERT: indexing a const array past its end is undefined, so the reads below need
    // the size proven first.
    ASSERT_EQ(hours.size(), 3u);
    EXPECT_EQ(hours[0]["dayOfWeek"], "https://schema.org/Monday");
    // "8:00 AM – 6:00 PM" becomes 24-hour text with two-digit hours: 8 is padded to 08:00 and 6 PM
    // is 6 + 12 = 18:00.
    EXPECT_EQ(hours[0]["opens"], "08:00");
    EXPECT_EQ(hours[0]["closes"], "18:00");
    // Index 1 is Tuesday's 08:00-12:00, so index 2 is the second half of the same day; a split day
    // becomes two entries, not one from 08:00 to 18:00.
    EXPECT_EQ(hours[2]["opens"], "14:00");
    EXPECT_EQ(hours[2]["closes"], "18:00");

    // Site pictures become absolute once the live address is known.
    const Json store = structured_data({shop(), "https://nour.vercel.app"});
    EXPECT_EQ(store["logo"], "https://nour.vercel.app/uploads/logo.png");
    EXPECT_EQ(store["url"], "https://nour.vercel.app");
    // Without a live address there is nothing to resolve against, so the path is passed through as
    // it stands.
    EXPECT_EQ(structured_data({shop(), ""})["image"], "/uploads/hero-1.jpg");
}

TEST(HeadRegion, EscapesNamesThatTryToLeaveTheirElement) {
    // The name carries both kinds of quotes, a closing script tag, a second script, an ampersand
    // and an unclosed comment opener. That opener has a `<` without a `>`, so if it leaked through
    // raw, the bracket count below would no longer balance.
    Json record{{"name", R"(Bob's "Best" </script><script>alert(1)</script> & <!-- Co)"},
                {"category", "Bakery"},
                {"address", "1 <b>Main</b> St"}};
    const std::string region = head_region({record, ""});
    // Exactly one script element opens and closes: the JSON-LD.
    EXPECT_EQ(std::count(region.begin(), region.end(), '<') - std::count(region.begin(), region.end(), '>'), 0);
    // Counts opening tags: `</script` does not contain `<script`, because of the slash.
    size_t scripts = 0;
    for (size_t at = region.find("<script"); at != std::string::npos; at = region.find("<script", at + 1)) ++scripts;
    EXPECT_EQ(scripts, 1u) << region;
    EXPECT_EQ(region.find("</script><script>"), std::string::npos);
    EXPECT_EQ(region.find("<!-- Co"), std::string::npos);
    // Element text uses HTML entities: `'` is `&#39;`, `"` is `&quot;`, `<` is `&lt;`.
    EXPECT_NE(region.find("<title>Bob&#39;s &quot;Best&quot; &lt;/script&gt;"), std::string::npos) << region;
    // In an attribute the quote matters most: a raw `"` before Best would end the `content` value
    // there.
    EXPECT_NE(region.find("content=\"Bob&#39;s &quot;Best&quot;"), std::string::npos) << region;
    // The JSON-LD still reads back to the record's exact name.
    EXPECT_EQ(json_ld_in(region)["name"], record["name"]);
    // Script content is not entity-decoded by browsers, so the JSON-LD has to be escaped within
    // JSON itself. Parsing must give the markup back unchanged.
    EXPECT_EQ(json_ld_in(region)["address"]["streetAddress"], "1 <b>Main</b> St");
}

TEST(ApplySiteFacts, ReplacesWhatTheAiWroteAndIsStable) {
    // Each invented fact contains "Wrong" or "555-0000", so two searches below cover the title,
    // description, `og:title` and JSON-LD. The stylesheet link and module script are there to be
    // kept.
    const std::string ai_page = R"(<!doctype html>
<html lang="fr">
  <head>
    <meta charset="UTF-8" />
    <title>Wrong Name</title>
    <meta name="description" content="Open 24/7, call 555-0000" />
    <meta property="og:title" content="Wrong" />
    <script type="application/ld+json">{"@type":"Restaurant","telephone":"555-0000"}</script>
    <link rel="stylesheet" href="/x.css" />
  </head>
  <body><div id="root"></div><script type="module" src="/src/main.jsx"></script></body>
</html>
)";
    const SiteFactsInput input{listing(), "https://cafe.vercel.app"};
    const std::string once = apply_site_facts(ai_page, input);
    // The second pass meets its own region and must neither duplicate it nor shift the whitespace
    // around it.
    EXPECT_EQ(apply_site_facts(once, input), once) << "applying twice changes nothing";
    EXPECT_EQ(once.find("Wrong"), std::string::npos) << once;
    EXPECT_EQ(once.find("555-0000"), std::string::npos) << once;
    EXPECT_NE(once.find("<link rel=\"stylesheet\" href=\"/x.css\" />"), std::string::npos);
    // Shows that removal is limited to JSON-LD scripts; losing this one would leave the page
    // without its application.
    EXPECT_NE(once.find("<script type=\"module\" src=\"/src/main.jsx\"></script>"), std::string::npos);
    EXPECT_NE(once.find("<html lang=\"fr\">"), std::string::npos) << "a page's own language stays";
    // The canonical address gains a trailing slash that the input lacks.
    EXPECT_NE(once.find("<link rel=\"canonical\" href=\"https://cafe.vercel.app/\" />"), std::string::npos);
    // The region comes right after the character set declaration.
    EXPECT_LT(once.find("charset"), once.find(kRegionBegin));
    EXPECT_EQ(json_ld_in(once)["telephone"], "+216 71 000 000");
    EXPECT_EQ(without_site_facts(once).find("corvane:site-facts"), std::string::npos);

    // A record in Arabic letters makes the page Arabic; a changed record
    // replaces the region rather than adding a second one.
    Json arabic = listing();
    arabic["name"] = "مخبز النور";
    // Starts from `once`, so a region with a canonical link already exists. With no live address
    // this time, the old link must vanish along with the old region.
    const std::string again = apply_site_facts(once, {arabic, ""});
    EXPECT_NE(again.find("<html lang=\"ar\">"), std::string::npos);
    // First and last position differ as soon as a second begin marker exists.
    EXPECT_EQ(again.find(kRegionBegin), again.rfind(kRegionBegin));
    EXPECT_EQ(again.find("canonical"), std::string::npos);
}

TEST(ApplySiteFacts, CopesWithPagesThatLackTheUsualParts) {
    struct Row {
        const char* name;
        std::string html;
        std::string must_keep;
    };
    // The upper-case row needs tag matching that ignores case, or the old title would survive. In
    // the unclosed-marker row, treating everything after the marker as the region would delete
    // "Kept".
    const Row rows[] = {
        {"no head", "<html><body><p>Hi</p></body></html>", "<p>Hi</p>"},
        {"no html either", "<p>Hi</p>", "<p>Hi</p>"},
        {"head with attributes, upper case", "<HTML><HEAD data-x=\"1\"><TITLE>Old</TITLE></HEAD><body>Hi</body></HTML>", "Hi"},
        {"a begin marker without its end", std::string("<html><head>") + std::string(kRegionBegin) + "<meta charset=\"utf-8\"></head><body>Kept</body></html>",
         "Kept"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        const std::string once = apply_site_facts(row.html, {listing(), ""});
        EXPECT_NE(once.find(row.must_keep), std::string::npos) << row.name << "\n" << once;
        EXPECT_EQ(apply_site_facts(once, {listing(), ""}), once) << row.name;
        // Even a page with no head must end up with a readable region, so a place for it has to be
        // made.
        EXPECT_EQ(json_ld_in(once)["name"], "Café Sidi Bou") << row.name;
        EXPECT_EQ(once.find(">Old<"), std::string::npos) << row.name;
    }
}

TEST(SearchEngineFiles, FollowTheLiveAddress) {
    // A Sitemap line needs an absolute address, so it is left out until there is one.
    EXPECT_EQ(robots_txt(""), "User-agent: *\nAllow: /\n");
    EXPECT_EQ(robots_txt("https://a.vercel.app"), "User-agent: *\nAllow: /\n\nSitemap: https://a.vercel.app/sitemap.xml\n");
    // For the same reason there is no sitemap at all, rather than one with an empty location.
    EXPECT_FALSE(sitemap_xml("").has_value());
    // XML needs `&` written as `&amp;`, so the query `x=1&y=2` must not appear raw in the
    // location.
    EXPECT_NE(sitemap_xml("https://a.vercel.app?x=1&y=2")->find("<loc>https://a.vercel.app?x=1&amp;y=2/</loc>"), std::string::npos);
}
