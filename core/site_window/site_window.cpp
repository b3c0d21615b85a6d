/*
 * Opens outside sites in a separate web window and contacts likely ones in advance so that a later
 * visit starts faster. Text from a caller passes through check_site_address first, and the
 * resulting SiteAddress feeds two paths: the window is given the address as typed, while the HTTP
 * client is given the parsed form. The window path runs synchronously through the shell and
 * reports errors to its caller. The prewarm path runs as a detached coroutine whose outcome goes
 * no further than the debug log.
 */
#include "site_window/site_window.hpp"

#include "base/logging.hpp"
#include "base/tasks.hpp"
#include "base/text.hpp"
#include "http/url.hpp"

#include <variant>

namespace corvane {

namespace asio = boost::asio;

namespace {

constexpr const char* kBrowserTarget = "corvane_lib::commands::browser";

// Plain ES5 so that it runs in any page. The layer is put into the document
// even before the body exists (the script runs at document start), and it is
// removed on the first load or pageshow (a page restored from the
// back-forward cache fires no fresh load), or after 20 seconds so that a page
// with a hanging sub-resource is not covered for good.
constexpr const char* kLoadingOverlay = R"JS((function () {
  var id = "__cvn_site_loading";
  if (document.getElementById(id)) return;
  var layer = document.createElement("div");
  layer.id = id;
  layer.style.cssText = "position:fixed;inset:0;z-index:2147483647;display:flex;flex-direction:column;" +
    "align-items:center;justify-content:center;gap:14px;background:#0b0d12;color:#e6e8ee;" +
    "font:14px/1.5 system-ui,-apple-system,Segoe UI,Roboto,sans-serif";
  var style = document.createElement("style");
  style.textContent = "@keyframes __cvn_spin{to{transform:rotate(360deg)}}";
  var spinner = document.createElement("div");
  spinner.style.cssText = "width:26px;height:26px;border-radius:50%;border:2px solid rgba(230,232,238,0.2);" +
    "border-top-color:#6d8cff;animation:__cvn_spin 0.8s linear infinite";
  var label = document.createElement("div");
  label.textContent = "Loading website\u2026";
  var hint = document.createElement("div");
  hint.style.cssText = "font-size:12px;color:#8b93a7;max-width:32ch;text-align:center";
  hint.textContent = "The first visit to a site can take a few seconds while its address is looked up.";
  layer.appendChild(style);
  layer.appendChild(spinner);
  layer.appendChild(label);
  layer.appendChild(hint);
  var removed = false;
  var timer;
  function remove() {
    if (removed) return;
    removed = true;
    window.removeEventListener("load", remove);
    window.removeEventListener("pageshow", remove);
    clearTimeout(timer);
    if (layer.parentNode) layer.parentNode.removeChild(layer);
  }
  var root = document.body || document.documentElement;
  if (root) {
    root.appendChild(layer);
  } else {
    // Before the parser has made the root element there is nothing to hold
    // the layer; it goes in as soon as there is.
    var watcher = new MutationObserver(function () {
      var r = document.body || document.documentElement;
      if (!r) return;
      watcher.disconnect();
      if (!removed) r.appendChild(layer);
    });
    watcher.observe(document, { childList: true, subtree: true });
  }
  window.addEventListener("load", remove);
  window.addEventListener("pageshow", remove);
  timer = setTimeout(remove, 20000);
})();
)JS";

}  // namespace

// The string is built on the first call and lives until the process ends, so callers may keep the
// reference. C++ makes the initialisation of a local static thread-safe.
const std::string& loading_overlay_script() {
    static const std::string script = kLoadingOverlay;
    return script;
}

// The parser returns either a URL or a string, and the string alternative means failure. Its
// content is dropped in favour of a message that quotes the trimmed input, so the user sees what
// was actually tried.
Result<SiteAddress> check_site_address(std::string_view text) {
    std::string trimmed = trim(text);
    auto parsed = parse_web_url(trimmed);
    if (std::holds_alternative<std::string>(parsed))
        return CoreError::validation("\u201C" + trimmed + "\u201D is not a valid address.");
    auto& url = std::get<WebUrl>(parsed);
    if (url.scheme != "http" && url.scheme != "https")
        return CoreError::validation("Only http and https addresses can be opened, not \u201C" + url.scheme + "\u201D.");
    // Both forms are kept because they differ: for an address ending in "#menu", text still
    // carries "#menu" for the window to scroll to, while href leaves it out, as a fragment is not
    // part of an HTTP request.
    return SiteAddress{trimmed, url.href};
}

Result<void> show_web_window(Shell& shell, std::string label, std::string title, const SiteAddress& address) {
    WebWindowOptions options;
    options.label = std::move(label);
    options.title = std::move(title);
    options.url = address.text;
    options.init_script = loading_overlay_script();
    options.width = 1100;
    options.height = 800;
    options.min_width = 480;
    options.min_height = 400;
    // Same colour as the overlay's background, so the window does not change colour when the
    // loading layer appears. Change the two together.
    options.background = "#0b0d12";
    return shell.show_web_window(options);
}

Result<void> open_site_window(Shell& shell, std::string_view url) {
    auto address = check_site_address(url);
    if (!address) return address.error();
    // Whatever error the shell reports, the caller receives this one fixed process error.
    if (!show_web_window(shell, kSiteWindowLabel, kSiteWindowTitle, *address))
        return CoreError::process("The website preview window could not be opened.");
    return {};
}

Result<void> close_site_window(Shell& shell) {
    // Only the site window: a sign-in in progress keeps its own window.
    shell.close_window(kSiteWindowLabel);
    return {};
}

void prewarm_site(asio::any_io_executor executor, std::shared_ptr<HttpClient> http, std::string_view url) {
    auto address = check_site_address(url);
    if (!address || !http) return;
    // The coroutine outlives this call, so it is handed its own SiteAddress and a share of the
    // client; the url view may already dangle by the time it runs.
    spawn_detached(executor, prewarm_address(std::move(http), std::move(address).value()), "prewarming a site");
}

// Parameters are taken by value so that the coroutine frame owns them across each co_await. The
// limit applies to each request separately, so with the default of 8000 ms a prewarm can take
// about 16 seconds when both requests time out.
asio::awaitable<void> prewarm_address(std::shared_ptr<HttpClient> http, SiteAddress address,
                                      std::chrono::milliseconds limit) {
    // No service key: the shared client attaches nothing by itself.
    HttpClientRequest head_request;
    head_request.method = "HEAD";
    head_request.url = address.href;
    head_request.timeout = limit;
    HttpOutcome head = co_await http->send(std::move(head_request));
    // Any response ends the prewarm, even a 404 or 405, because the status is only logged. The GET
    // below is reached only when HEAD produced no response at all.
    if (auto* response = std::get_if<HttpClientResponse>(&head)) {
        log_debug(kBrowserTarget, "prewarmed " + address.text + ": " + std::to_string(response->status));
        co_return;
    }
    log_debug(kBrowserTarget, "prewarm of " + address.text +
                                  " did not complete: " + std::get<HttpClientFailure>(head).description);
    // Some sites refuse HEAD; a GET for the first byte warms them as well.
    HttpClientRequest get_request;
    get_request.url = address.href;
    // Range bounds are inclusive, so 0-0 asks for exactly one byte. A server may ignore the header
    // and send the whole body, in which case the timeout still bounds the request.
    get_request.headers = {{"Range", "bytes=0-0"}};
    get_request.timeout = limit;
    HttpOutcome get = co_await http->send(std::move(get_request));
    if (auto* response = std::get_if<HttpClientResponse>(&get))
        log_debug(kBrowserTarget, "prewarmed " + address.text + " via GET: " + std::to_string(response->status));
}

}  // namespace corvane
