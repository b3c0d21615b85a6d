#include "shell/gtk/page_check.hpp"

#include "base/json.hpp"
#include "base/tasks.hpp"
#include "shell/bridge.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

// The script world the check runs in: it shares the page's document but not
// its globals, so the page's own code can neither see axe nor replace what
// the measurements call.
constexpr const char* kWorld = "corvane-site-check";

// The measurements, as the body of an async function. The page is given time
// to render first: a generated site is a React page whose content appears
// after the load event, and whose pictures and fonts load after that.
constexpr const char* kCheckBody = R"js(
const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const began = performance.now();
const root = document.getElementById("root") || document.body;
while (performance.now() - began < 4000 && (!root || root.children.length === 0)) await settle(25);
await settle(60);
const loading = [...document.images].filter((img) => !img.complete);
await Promise.race([
  Promise.all(loading.map((img) => new Promise((resolve) => {
    img.addEventListener("load", resolve, { once: true });
    img.addEventListener("error", resolve, { once: true });
  }))),
  settle(3000),
]);
if (document.fonts && document.fonts.ready) await Promise.race([document.fonts.ready, settle(1500)]);

const axeResult = await axe.run(document, { resultTypes: ["violations"] });
const violations = axeResult.violations.map((rule) => ({
  id: rule.id,
  impact: rule.impact || null,
  help: rule.help,
  helpUrl: rule.helpUrl,
  nodes: rule.nodes.slice(0, 5).map((node) => ({
    target: node.target.map(String).join(" "),
    html: String(node.html || "").slice(0, 300),
  })),
  nodeCount: rule.nodes.length,
}));

const pictures = [...document.images].map((img) => {
  const box = img.getBoundingClientRect();
  return {
    src: String(img.currentSrc || img.src || "").slice(0, 500),
    alt: img.hasAttribute("alt") ? img.getAttribute("alt") : null,
    naturalWidth: img.naturalWidth,
    naturalHeight: img.naturalHeight,
    shownWidth: Math.round(box.width),
    shownHeight: Math.round(box.height),
  };
});

const structuredData = [...document.querySelectorAll('script[type="application/ld+json"]')].map((script) => {
  try {
    const value = JSON.parse(script.textContent || "");
    return { valid: true, type: value && typeof value === "object" ? value["@type"] || null : null };
  } catch (error) {
    return { valid: false, type: null };
  }
});
const description = document.querySelector('meta[name="description"]');
const search = {
  title: document.title || "",
  description: description ? description.getAttribute("content") || "" : "",
  mainHeadings: document.querySelectorAll("h1").length,
  lang: document.documentElement.getAttribute("lang") || "",
  structuredData,
};

const resources = performance.getEntriesByType("resource").map((entry) => ({
  url: entry.name.slice(0, 500),
  initiator: entry.initiatorType,
  bytes: entry.decodedBodySize || entry.encodedBodySize || entry.transferSize || 0,
}));

return JSON.stringify({ url: location.href, violations, pictures, search, resources });
)js";

struct PageCheck {
    std::function<void(Result<Json>)> done;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = nullptr;
    guint timer = 0;
    bool finished = false;
    // Callbacks still to come from WebKit; the check is freed when it has
    // finished and none is left, since each holds a pointer to it.
    int outstanding = 0;
    std::optional<Result<Json>> answer;
    int timeout_seconds = 0;
    // The address asked for: the view shows pages of its origin only.
    std::string url;
};

const std::string& axe_source() {
    static const std::string source = [] {
        for (size_t i = 0; i < axe_assets::kAssetCount; ++i)
            if (std::string_view(axe_assets::kAssets[i].path) == "axe.min.js")
                if (auto text = decompress_asset(axe_assets::kAssets[i])) return *text;
        return std::string();
    }();
    return source;
}

void release_if_done(PageCheck* check) {
    if (!check->finished || check->outstanding > 0) return;
    auto done = std::move(check->done);
    auto answer = std::move(*check->answer);
    g_clear_object(&check->cancellable);
    delete check;
    done(std::move(answer));
}

// Ends the check once: the view goes at once (stopping whatever the page
// still does), and the answer is delivered when WebKit has returned every
// callback it owes.
void finish(PageCheck* check, Result<Json> answer) {
    if (check->finished) return;
    check->finished = true;
    check->answer = std::move(answer);
    if (check->timer) g_source_remove(check->timer);
    check->timer = 0;
    g_cancellable_cancel(check->cancellable);
    if (check->view) g_signal_handlers_disconnect_by_data(check->view, check);
    if (check->window) gtk_widget_destroy(check->window);
    check->window = nullptr;
    check->view = nullptr;
    release_if_done(check);
}

std::string error_text(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    return text;
}

void on_measured(GObject* source, GAsyncResult* result, gpointer data) {
    auto* check = static_cast<PageCheck*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    catch_all("reading the site check's measurements", [&] {
        if (check->finished) return;
        if (!value) {
            finish(check, CoreError::unknown("The site check could not run in the page: " + error_text(error)));
            return;
        }
        char* text = jsc_value_to_string(value);
        std::string json = text ? text : "";
        g_free(text);
        auto parsed = parse_json(json);
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            finish(check, CoreError::unknown("The site check's measurements could not be read: " + *reason));
            return;
        }
        finish(check, std::get<Json>(std::move(parsed)));
    });
    if (value) g_object_unref(value);
    g_clear_error(&error);
    // Counted down only now, so that a finish above never frees the check
    // while this callback still uses it.
    --check->outstanding;
    release_if_done(check);
}

void on_axe_loaded(GObject* source, GAsyncResult* result, gpointer data) {
    auto* check = static_cast<PageCheck*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    catch_all("starting the site check", [&] {
        if (check->finished) return;
        if (!value) {
            finish(check, CoreError::unknown("The accessibility checker could not be loaded into the page: " +
                                             error_text(error)));
            return;
        }
        ++check->outstanding;
        webkit_web_view_call_async_javascript_function(check->view, kCheckBody, -1, nullptr, kWorld, nullptr,
                                                       check->cancellable, on_measured, check);
    });
    if (value) g_object_unref(value);
    g_clear_error(&error);
    // Counted down only now, so that a finish above never frees the check
    // while this callback still uses it.
    --check->outstanding;
    release_if_done(check);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* check = static_cast<PageCheck*>(data);
    if (event != WEBKIT_LOAD_FINISHED || check->finished) return;
    // Only the first finished load is checked; a page that navigates on its
    // own is measured where it first landed.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), check);
    const std::string& source = axe_source();
    if (source.empty()) {
        finish(check, CoreError::unknown("The accessibility checker is missing from this build of Corvane."));
        return;
    }
    ++check->outstanding;
    webkit_web_view_evaluate_javascript(view, source.data(), static_cast<gssize>(source.size()), kWorld, nullptr,
                                        check->cancellable, on_axe_loaded, check);
}

// The checked page runs code that the AI wrote, and nobody sees this view:
// a page that sends it to another site (a frame-busting line, a redirect)
// would have that site measured in its place and running unseen. Pages of
// other origins are refused when their answer arrives, the only point at
// which WebKit says whether a navigation is the view's own page or a frame
// inside it (an embedded map is a frame and stays); new windows never open.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* check = static_cast<PageCheck*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (uri && same_web_origin(uri, check->url)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* check = static_cast<PageCheck*>(data);
    // A navigation away that the policy above refused leaves the checked
    // page in place; the check goes on with it.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    catch_all("a failed site check load", [&] {
        finish(check, CoreError::network("The preview page could not be loaded for the site check: " +
                                         error_text(error) + " (" + std::string(uri ? uri : "") + ")"));
    });
    return TRUE;
}

gboolean on_timeout(gpointer data) {
    auto* check = static_cast<PageCheck*>(data);
    check->timer = 0;
    catch_all("a site check past its time", [&] {
        finish(check, CoreError::process("The site check did not finish within " +
                                         std::to_string(check->timeout_seconds) + " seconds."));
    });
    return G_SOURCE_REMOVE;
}

}  // namespace

void check_page_on_gtk(WebKitWebContext* context, const PageCheckRequest& request,
                       std::function<void(Result<Json>)> done) {
    auto* check = new PageCheck{.done = std::move(done), .url = request.url};
    check->cancellable = g_cancellable_new();
    check->timeout_seconds = static_cast<int>((request.timeout.count() + 999) / 1000);

    // Its own content manager with no handler: the checked page runs code
    // that the AI wrote and must not reach the command bridge.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    check->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(check->view);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    // An offscreen window lays the page out at a desktop size, so that
    // contrast, sizes and visibility are what a visitor would get.
    check->window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(check->window), request.width, request.height);
    gtk_widget_set_size_request(GTK_WIDGET(check->view), request.width, request.height);
    gtk_container_add(GTK_CONTAINER(check->window), GTK_WIDGET(check->view));
    gtk_widget_show_all(check->window);

    g_signal_connect(check->view, "load-changed", G_CALLBACK(on_load_changed), check);
    g_signal_connect(check->view, "load-failed", G_CALLBACK(on_load_failed), check);
    g_signal_connect(check->view, "decide-policy", G_CALLBACK(on_decide_policy), check);
    check->timer = g_timeout_add(static_cast<guint>(request.timeout.count()), on_timeout, check);
    webkit_web_view_load_uri(check->view, request.url.c_str());
}

}  // namespace corvane
