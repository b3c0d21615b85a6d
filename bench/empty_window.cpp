// The floor for the start-up and memory benchmarks: a bare WebKitGTK window
// with a one-line page. It prints "loaded <ms>" (milliseconds since the
// process started) when its first page has finished loading, and the page's
// console note of its first painted frame; with
// --exit-after-load it quits then, otherwise it stays open.
//
// With --bridge-floor it is also the floor for the command round trip: the
// page comes from a corvane:// scheme, gets a minimal window.__CORVANE__, and
// every call is answered at once on the GTK thread with an empty list, so a
// round trip costs only WebKit's own message passing and the JSON on both
// sides. With --bridge-floor --automation, WebKitWebDriver drives it the way
// it drives `corvane --automation`: the driver asks for the window and runs
// the benchmark's page scripts through the same kind of automation session,
// so the app and its floor are timed by one method and only the core differs.
//
// With --page DIR it shows DIR/index.html at corvane://app/ instead, every
// other address under it coming from DIR as well: the benchmark puts a static
// copy of the app's first screen there (its DOM and stylesheet, no script),
// so the memory of the same screen without its script can be measured.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {
double process_ms() {
    // CLOCK_MONOTONIC since boot minus the process start time would need
    // /proc; the launcher measures wall time instead, so report our own view.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
bool g_exit_after_load = false;
bool g_bridge_floor = false;
bool g_automation = false;
const char* g_page_dir = nullptr;

// The bridge a page sees, reduced to what a round trip needs: the same
// message shape (a JSON string) and the same answer shape as the app's, so
// the JSON work on the page side matches and only the core is missing.
constexpr const char* kFloorBridge = R"JS((function () {
  if (location.protocol !== "corvane:") return;
  var handler = window.webkit.messageHandlers.corvane;
  var post = handler.postMessage.bind(handler);
  var api = Object.freeze({
    invoke: function (cmd, args) {
      return post(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args })).then(function (text) {
        var answer = JSON.parse(text);
        if (answer.ok) return answer.value;
        throw answer.error;
      });
    }
  });
  Object.defineProperty(window, "__CORVANE__", { value: api });
})();)JS";

constexpr const char* kFloorPage = "<!doctype html><title>empty</title><p>empty</p>";

// The one-line page of a plain launch, with a note of its first painted
// frame on the console (which the window copies to standard output): the
// app's page notes the first frame of its interface the same way, from an
// animation frame, and the start-up benchmark times both lines.
constexpr const char* kFramePage =
    "<!doctype html><title>empty</title><p>empty</p>"
    "<script>requestAnimationFrame(() => console.info('empty window: first frame painted'))</script>";

void serve_floor_page(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kFloorPage, std::strlen(kFloorPage), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kFloorPage)), "text/html");
    g_object_unref(stream);
}

// Serves DIR/index.html for corvane://app/ and DIR/<path> for the rest. Only
// the benchmark's own folder is ever given, but a path that climbs out of it
// is still refused.
void serve_page_dir(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    gchar* contents = nullptr;
    gsize size = 0;
    const std::string file = std::string(g_page_dir) + path;
    if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &contents, &size, nullptr)) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto ends = [&](const char* suffix) { return g_str_has_suffix(path.c_str(), suffix); };
    const char* type = ends(".html") ? "text/html" : ends(".css") ? "text/css" : ends(".woff2") ? "font/woff2"
                                                                                                : "application/octet-stream";
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
    g_object_unref(stream);
}

gboolean answer_at_once(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), R"({"ok":true,"value":[]})");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exit-after-load") == 0) {
            g_exit_after_load = true;
        } else if (std::strcmp(argv[i], "--bridge-floor") == 0) {
            g_bridge_floor = true;
        } else if (std::strcmp(argv[i], "--automation") == 0) {
            g_automation = true;
        } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
            g_page_dir = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: bench_empty_window [--exit-after-load] [--bridge-floor] [--automation] [--page DIR]\n");
            return 2;
        }
    }
    gtk_init(nullptr, nullptr);
    if (g_automation && !g_bridge_floor) {
        std::fprintf(stderr, "--automation needs --bridge-floor\n");
        return 2;
    }
    if (g_page_dir && g_bridge_floor) {
        std::fprintf(stderr, "--page and --bridge-floor exclude each other\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);

    WebKitWebView* view = nullptr;
    if (g_bridge_floor) {
        WebKitWebContext* context = webkit_web_context_new();
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_web_context_register_uri_scheme(context, "corvane", serve_floor_page, nullptr, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                              "corvane");
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvane", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::corvane", G_CALLBACK(answer_at_once), nullptr);
        WebKitUserScript* bridge = webkit_user_script_new(kFloorBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, bridge);
        webkit_user_script_unref(bridge);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation", g_automation, nullptr));
        g_object_unref(content);
        if (g_automation) {
            // The driver starts a session and asks for a window; it gets the
            // one view, which it then navigates itself.
            webkit_web_context_set_automation_allowed(context, TRUE);
            g_signal_connect(context, "automation-started",
                             G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                                 WebKitApplicationInfo* info = webkit_application_info_new();
                                 webkit_application_info_set_name(info, "bench_empty_window");
                                 webkit_automation_session_set_application_info(session, info);
                                 webkit_application_info_unref(info);
                                 g_signal_connect(session, "create-web-view",
                                                  G_CALLBACK(+[](WebKitAutomationSession*, gpointer v) {
                                                      return static_cast<WebKitWebView*>(v);
                                                  }),
                                                  data);
                             }),
                             view);
        }
    } else if (g_page_dir) {
        // The app's scheme, registered as the app registers it, so that the
        // copy's stylesheet and fonts load as the app's own do.
        WebKitWebContext* context = webkit_web_context_new();
        webkit_web_context_register_uri_scheme(context, "corvane", serve_page_dir, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "corvane");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "corvane");
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    } else {
        view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         std::printf("loaded %.3f\n", process_ms());
                         std::fflush(stdout);
                         if (g_exit_after_load) gtk_main_quit();
                     }),
                     nullptr);
    gtk_widget_show_all(window);
    if (g_automation) {
        // The driver navigates the window once it has it.
    } else if (g_bridge_floor || g_page_dir) {
        webkit_web_view_load_uri(view, "corvane://app/");
    } else {
        webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
        webkit_web_view_load_html(view, kFramePage, "about:blank");
    }
    gtk_main();
    return 0;
}
