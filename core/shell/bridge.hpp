#pragma once
// core/shell/: the window shell. The command bridge, the embedded interface
// files, and gtk/ (the only GTK/WebKit code).

#include "base/error.hpp"
#include "shell/picked_files.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// The page origin whose top-level pages may use the bridge.
inline constexpr std::string_view kAppOrigin = "corvane://app";
inline constexpr std::string_view kAppUrl = "corvane://app/";

bool is_app_uri(std::string_view uri);

// The service addresses the core resolved at start (environment, then the
// development .env, then the defaults). The relay attaches the service key
// only for these origins, so the interface must send its requests to exactly
// these addresses.
struct ServiceAddresses {
    std::string ai_url;
    std::string maps_url;
    // Where to get a subscription key; empty when none is set.
    std::string key_url;
};

// The script injected at document start into the top frame of the app's own
// pages. It holds the per-launch secret in a closure and exposes
// window.__CORVANE__ {invoke, listen, importFile, readDropped, lastDrop, openExternal, services}, where services
// is {geminiApiUrl, googleMapsScraperUrl, keyUrl} as the core resolved them.
std::string bridge_script(std::string_view secret, const ServiceAddresses& services = {});

// One message from the page, checked: a command call or an opener request.
struct BridgeCall {
    std::string command;
    Json args;
};
struct BridgeOpen {
    std::string url;
};
// A picture to import from the file the user chose for the page, named by
// what the page knows of the File it holds. The core answers null when no
// chosen file matches, and the page then sends the bytes themselves.
struct BridgeImportChosen {
    std::string project_id;
    std::string path;
    PickedFileFacts file;
};
// A file dropped onto the window, named by the `file:` URI the drop listed,
// for which WebKit gave the page no File. The core answers with the file's
// name, size, date and bytes when it was dropped or chosen in this launch
// and is unchanged since, so the page can hold it as a File; the page's
// later import of that File is read from disk (BridgeImportChosen).
struct BridgeReadDropped {
    std::string uri;
};
// The files of the latest drop onto the window, as `file:` URIs, which the
// page cannot read off the drop: WebKitGTK hands the page's drop handler
// an empty text/uri-list for files. Answered once per drop.
struct BridgeLastDrop {};
struct BridgeRefusal {
    std::string text;
};
using BridgeMessage = std::variant<BridgeCall, BridgeOpen, BridgeImportChosen, BridgeReadDropped, BridgeLastDrop,
                                   BridgeRefusal>;

// Reads a message posted by the page. Anything but a well-formed message
// carrying the right secret is refused.
BridgeMessage read_bridge_message(std::string_view text, std::string_view secret);

// The binary road for file data: the app's own page POSTs a file as the
// request body to this path of the app's scheme, with the project and the
// picture's path in the query and the per-launch secret in a header, and
// gets the same answer text as a bridge call. Only pictures travel this way.
inline constexpr std::string_view kImportPath = "/__corvane/import";
inline constexpr std::string_view kSecretHeader = "X-Corvane-Secret";

// One import request as the scheme handler sees it. `page_uri` is the
// top-level page of the view that sent it (empty when the view is not one
// of the app's own windows); the headers are empty when absent.
struct ImportRequestFacts {
    std::string method;
    std::string page_uri;
    std::string origin;
    std::string secret;
};

// Why an import request is refused, or nothing when it may proceed: the
// same guard as the command bridge (the app's own top-level page, the
// per-launch secret), plus the origin that a browser sets on every POST, so
// a frame of another origin is refused even before the secret is compared.
std::optional<std::string> refuse_import_request(const ImportRequestFacts& request, std::string_view secret);

// Whether the page may ask the system to open this address.
bool is_openable_address(std::string_view url);

// Whether two absolute http(s) addresses have the same origin (scheme, host
// and port, a missing port being the scheme's own). The site check's hidden
// view shows only pages of the origin it was asked to check.
bool same_web_origin(std::string_view a, std::string_view b);

// The function body that delivers every event to the page. Its text is the
// same for each event, so the page compiles it once: a script written per
// event would be a new program each time, and the web process keeps a
// little of every program it has compiled (about 2.5 KiB each), which a
// session of builds and previews, thousands of output events, adds up.
// The event's name and payload come as the arguments `name` and `payload`.
inline constexpr std::string_view kEventFunctionBody =
    "window.__corvaneEmit__ && window.__corvaneEmit__(name, JSON.parse(payload));";

// The payload of one event as the JSON text that body parses, ASCII-escaped:
// the text travels as a GVariant string, which must be valid UTF-8, and
// U+2028 and U+2029 stay escaped.
std::string event_payload_text(const Json& payload);

// The answer text handed back to the page's promise.
std::string bridge_answer(bool ok, const Json& value);
// The same answer around a value already written as compact JSON text.
std::string bridge_answer_text(bool ok, std::string_view value_text);

}  // namespace corvane
