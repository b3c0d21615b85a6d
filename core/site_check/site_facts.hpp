#pragma once
// core/site_check/: what Corvane itself writes into a generated site from the
// verified business record — the head of index.html (title, description,
// Open Graph, canonical address, one schema.org JSON-LD block, the page's
// language) and the search-engine files robots.txt and sitemap.xml. The AI
// never writes these: they are taken from the record alone, so a page can
// only tell a search engine what the record holds.
//
// Everything here is plain text in, text out; the projects area decides
// when to apply it and writes the files.

#include "base/error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::site_check {

// The comments that mark the region Corvane owns in index.html's head. The
// interface removes this region from the sources it shows the AI, and every
// write of index.html puts it back.
inline constexpr std::string_view kRegionBegin =
    "<!-- corvane:site-facts:begin (written by Corvane from the business record; edits here are replaced) -->";
inline constexpr std::string_view kRegionEnd = "<!-- corvane:site-facts:end -->";

struct SiteFactsInput {
    // The project's `business` member: a BusinessRecord, ShopRecord or
    // PortfolioRecord. Anything that is not an object gives no facts.
    Json record;
    // The live address once the site has been deployed ("https://x.vercel.app"),
    // without a trailing slash; empty before the first deploy.
    std::string live_url;
};

// The schema.org type of a record: the most specific type its category
// names for a listed business (LocalBusiness when none matches), Store for a
// shop and Person for a portfolio.
std::string schema_type_for(const Json& record);

// The JSON-LD object for a record: only members the record holds.
Json structured_data(const SiteFactsInput& input);

// The JSON-LD object as the text of a script element: "<", ">" and "&" are
// written as \u escapes, so no value can close the element or open a comment.
std::string script_safe_json(const Json& value);

// The region's text (markers included), indented for a head element.
std::string head_region(const SiteFactsInput& input);

// index.html with the region put in place: a previous region, and any title,
// description, Open Graph, canonical or JSON-LD element that the AI wrote in
// the head, are removed first, so applying twice gives the same text. The
// <html> element gets the page's language. Text that has no <head> gets one.
std::string apply_site_facts(std::string_view html, const SiteFactsInput& input);

// index.html without Corvane's region, which the AI is not asked to edit.
std::string without_site_facts(std::string_view html);

// robots.txt: every crawler allowed, and the sitemap's address once the live
// address is known.
std::string robots_txt(std::string_view live_url);

// sitemap.xml for the one-page site at the live address; nothing before it
// is known.
std::optional<std::string> sitemap_xml(std::string_view live_url);

}  // namespace corvane::site_check
