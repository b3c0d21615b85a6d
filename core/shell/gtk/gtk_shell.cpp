// The only code that includes GTK and WebKit. Everything here runs on the GTK
// thread, except what `run_on_gtk` is handed from other threads.
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/caret_blink.hpp"
#include "shell/gtk/page_check.hpp"

#include "platform/child.hpp"
#include "app/startup.hpp"
#include "base/exit_hooks.hpp"
#include "base/logging.hpp"
#include "base/tasks.hpp"
#include "commands/handlers.hpp"
#include "commands/registry.hpp"
#include "projects/picture_import.hpp"
#include "platform/graphics.hpp"
#include "platform/process_env.hpp"
#include "platform/random.hpp"
#include "shell/bridge.hpp"
#include "shell/embedded_ui.hpp"
#include "shell/picked_files.hpp"
#include "window_icons.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace {

constexpr const char* kTarget = "corvane_lib::shell";
constexpr const char* kProductName = "Corvane";
constexpr const char* kApplicationId = "com.corvane.desktop";
constexpr const char* kMainLabel = "main";
constexpr int kDefaultWidth = 1440, kDefaultHeight = 900, kMinWidth = 1024, kMinHeight = 680;
// Whether `choose_web_painting` had WebKit paint on the CPU, for the log
// and the web process's memory limit.
bool painting_on_cpu = false;

// The memory the window's web process is meant to stay well under; see
// where the web context is made. Painting on the CPU the process holds about
// half as much (130 against 260 MiB anonymous after a generation), so under
// 1 GiB WebKit's thresholds were never reached and a long session kept the
// 60–69 MiB it had grown by; under 512 MiB it kept 22–51, with the chat
// changes as fast. Painting through OpenGL the process is the larger one
// and keeps 1 GiB: under 512 MiB it would sit past the strict threshold,
// where compiled code is thrown away at every look.
unsigned web_process_memory_limit_mib() { return painting_on_cpu ? 512 : 1024; }

// The application claimed on the session bus by `hand_over_to_running_instance`
// before the core started; the shell runs it. Touched on the main thread only.
GApplication* claimed_application = nullptr;

// The single-instance claim is a plain GApplication rather than a
// GtkApplication: registering a GtkApplication also looks for a session
// manager and, without one, waits for the desktop portal's properties, a
// synchronous round trip of some 40 ms on every start that Corvane uses
// nothing of (no session inhibit, no exported menus). What GtkApplication did
// for the hand-over, this class does: the second launch passes its startup
// notification id, and the running window is raised with it, so that the
// window manager's focus-stealing prevention lets it come to the front.
constexpr const char* kStartupIdKey = "desktop-startup-id";

struct CorvaneApplication {
    GApplication parent;
};
struct CorvaneApplicationClass {
    GApplicationClass parent_class;
};

// The startup id of the launch that the last activation came from; read by
// the activation that follows it on the same (main) thread.
std::string pending_startup_id;

std::string this_launch_startup_id() {
#ifdef GDK_WINDOWING_X11
    // GDK takes DESKTOP_STARTUP_ID out of the environment when it opens the
    // display, and keeps it on the display.
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        const char* id = gdk_x11_display_get_startup_notification_id(display);
        if (id && *id) return id;
    }
#endif
    const char* id = g_getenv("DESKTOP_STARTUP_ID");
    return id ? id : "";
}

GApplicationClass* corvane_application_parent_class = nullptr;

GType corvane_application_get_type() {
    static GType type = 0;
    if (type == 0) {
        type = g_type_register_static_simple(
            G_TYPE_APPLICATION, "CorvaneApplication", sizeof(CorvaneApplicationClass),
            [](gpointer klass, gpointer) {
                corvane_application_parent_class = G_APPLICATION_CLASS(g_type_class_peek_parent(klass));
                auto* app_class = G_APPLICATION_CLASS(klass);
                app_class->add_platform_data = [](GApplication* app, GVariantBuilder* builder) {
                    corvane_application_parent_class->add_platform_data(app, builder);
                    if (const std::string id = this_launch_startup_id(); !id.empty())
                        g_variant_builder_add(builder, "{sv}", kStartupIdKey, g_variant_new_string(id.c_str()));
                };
                app_class->before_emit = [](GApplication* app, GVariant* platform_data) {
                    const char* id = nullptr;
                    pending_startup_id = g_variant_lookup(platform_data, kStartupIdKey, "&s", &id) ? id : "";
                    corvane_application_parent_class->before_emit(app, platform_data);
                };
            },
            sizeof(CorvaneApplication), nullptr, GTypeFlags(0));
    }
    return type;
}

// The program's names, set once: GLib warns when the application name is set
// a second time, and both the single-instance check and the shell need them.
void name_the_program() {
    static bool named = false;
    if (std::exchange(named, true)) return;
    g_set_prgname(kApplicationId);
    g_set_application_name(kProductName);
}

GApplication* new_application(GApplicationFlags flags) {
    return G_APPLICATION(g_object_new(corvane_application_get_type(), "application-id", kApplicationId, "flags",
                                      flags, nullptr));
}

// A desktop matches a window to Corvane's desktop entry by its application
// id, which GtkApplication's windows carry on X11; the windows here are plain
// toplevels (see CorvaneApplication), so they carry it themselves. On Wayland
// the program name, which is the application id, is the window's app id.
void mark_as_application_window(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                         GdkWindow* gdk_window = gtk_widget_get_window(w);
                         if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
                             gdk_x11_window_set_utf8_property(gdk_window, "_GTK_APPLICATION_ID", kApplicationId);
                     }),
                     nullptr);
#else
    (void)window;
#endif
}

// Every window gets the application's icon: the installed theme's when there
// is one (an icon theme may restyle it), else the copies built into the
// binary, so that a build run from its folder has its icon too. Loading the
// theme and decoding the copies takes some 10 ms, so the shell does it once
// the page has started loading, while the web process is still starting up;
// the windows open by then get the icon as well.
void install_window_icon() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme && gtk_icon_theme_has_icon(theme, kApplicationId)) {
        gtk_window_set_default_icon_name(kApplicationId);
        for (GList* w = toplevels; w; w = w->next) gtk_window_set_icon_name(GTK_WINDOW(w->data), kApplicationId);
        g_list_free(toplevels);
        return;
    }
    GList* pixbufs = nullptr;
    for (const auto& png : window_icons::kPngs) {
        GInputStream* stream = g_memory_input_stream_new_from_data(png.data, static_cast<gssize>(png.size), nullptr);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
        g_object_unref(stream);
        if (pixbuf) {
            pixbufs = g_list_append(pixbufs, pixbuf);
        } else {
            log_warn(kTarget, std::string("a built-in window icon could not be read: ") +
                                  (error ? error->message : "unknown reason"));
        }
        if (error) g_error_free(error);
    }
    if (pixbufs) {
        gtk_window_set_default_icon_list(pixbufs);
        for (GList* w = toplevels; w; w = w->next) gtk_window_set_icon_list(GTK_WINDOW(w->data), pixbufs);
    }
    g_list_free_full(pixbufs, g_object_unref);
    g_list_free(toplevels);
}

// Commands answered on the GTK thread, without the two thread hops to the
// worker pool and back. Each only copies a small value out of memory under
// a lock that nobody holds across blocking work (the key lock, the preview
// table and a preview's record), never touches a file, the database, a
// child process or the network, and never suspends. Every other command
// runs on the pool, so that nothing it waits for can stall the window.
constexpr std::array<std::string_view, 2> kAnsweredOnGtkThread = {"api_key_status", "get_dev_server_state"};

// The one way onto the GTK thread: the callback is owned by the main loop
// source and freed after it runs (or if the loop never runs it).
void run_on_gtk(std::function<void()> fn) {
    auto* owned = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            catch_all("a task on the GTK thread", [&] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `fn` on the GTK thread and waits for its result. Only worker threads
// call this; the GTK thread itself never waits for a worker.
template <typename T>
T call_on_gtk(std::function<T()> fn) {
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    // An exception travels back to the waiting worker instead of leaving it
    // waiting for ever.
    run_on_gtk([promise, fn = std::move(fn)] {
        try {
            promise->set_value(fn());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future.get();
}

class GtkShell;

// One window that shows the app's own pages and owns a command bridge.
struct AppView {
    GtkShell* shell = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
};

class GtkShell final : public Shell {
public:
    GtkShell(std::shared_ptr<AppState> state, ShellOptions options)
        : state_(std::move(state)),
          options_(options),
          secret_(platform::random_hex(32)),
          dispatcher_(std::make_unique<Dispatcher>(state_, *this, build_command_table(), worker_thread_count())) {}

    int run();

    // Shell interface, callable from any thread.
    void emit(std::string_view event, const Json& payload) override {
        std::string name(event);
        std::string text = event_payload_text(payload);
        run_on_gtk([this, name = std::move(name), text = std::move(text)] {
            for (const auto& [view, app] : app_views_) {
                // Events go only to windows that show the app's own pages.
                const char* uri = webkit_web_view_get_uri(view);
                if (!uri || !is_app_uri(uri)) continue;
                GVariantDict arguments;
                g_variant_dict_init(&arguments, nullptr);
                g_variant_dict_insert(&arguments, "name", "s", name.c_str());
                g_variant_dict_insert(&arguments, "payload", "s", text.c_str());
                GVariant* packed = g_variant_ref_sink(g_variant_dict_end(&arguments));
                webkit_web_view_call_async_javascript_function(view, kEventFunctionBody.data(),
                                                               static_cast<gssize>(kEventFunctionBody.size()), packed,
                                                               nullptr, nullptr, nullptr, nullptr, nullptr);
                g_variant_unref(packed);
            }
        });
    }

    Result<void> show_web_window(const WebWindowOptions& options) override {
        return call_on_gtk<Result<void>>([this, options] { return show_web_window_now(options); });
    }

    void close_window(const std::string& label) override {
        run_on_gtk([this, label] {
            auto it = windows_.find(label);
            if (it != windows_.end()) gtk_widget_destroy(it->second);
        });
    }

    Result<void> open_external(const std::string& uri) override {
        return call_on_gtk<Result<void>>([uri] { return open_external_now(uri); });
    }

    void check_page(const PageCheckRequest& request, std::function<void(Result<Json>)> done) override {
        run_on_gtk([this, request, done = std::move(done)]() mutable {
            check_page_on_gtk(context_, request, std::move(done));
        });
    }

private:
    static Result<void> open_external_now(const std::string& uri);
    Result<void> show_web_window_now(const WebWindowOptions& options);
    void activate(GApplication* app);
    WebKitWebView* create_app_window(bool automation);
    void on_bridge_message(AppView* app, JSCValue* value, WebKitScriptMessageReply* reply);
    void import_chosen(BridgeImportChosen request, WebKitScriptMessageReply* reply, JSCContext* js);
    bool choose_files(WebKitWebView* view, WebKitFileChooserRequest* request);
    void read_dropped(BridgeReadDropped request, WebKitScriptMessageReply* reply, JSCContext* js);
    void follow_drops(WebKitWebView* view);
    void drag_listed(GdkDragContext* context, std::vector<std::filesystem::path> paths);
    void drag_dropped(GdkDragContext* context);
    void register_window(const std::string& label, GtkWidget* window);

    // GLib and WebKit call these from C: each catches every exception, so
    // none unwinds through C code.
    static void on_app_scheme(WebKitURISchemeRequest* request, gpointer shell);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data);
    static void serve_app_page(WebKitURISchemeRequest* request);
    static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  GtkShell* shell);

    // A command's answer on its way from a worker to the page.
    struct PendingAnswer {
        WebKitScriptMessageReply* reply;
        JSCContext* js;
        std::string text;
    };
    struct Upload;
    bool take_import_request(WebKitURISchemeRequest* request);
    static void read_upload(Upload* upload);
    static void import_upload(Upload* upload);
    void finish_upload(Upload* upload, int status, const std::string& answer);
    void queue_answer(PendingAnswer answer);
    void deliver_answers();
    void deliver(PendingAnswer& answer);
    bool answer_on_gtk_thread(const std::string& command, Json& args, WebKitScriptMessageReply* reply, JSCContext* js);

    std::shared_ptr<AppState> state_;
    ShellOptions options_;
    const std::string secret_;  // per launch; only the app's top frame receives it
    std::unique_ptr<Dispatcher> dispatcher_;
    // The commands of kAnsweredOnGtkThread, run by an executor the GTK thread
    // drives itself for the moment of the call.
    CommandTable gtk_thread_commands_ = build_command_table();
    boost::asio::io_context gtk_thread_io_;
    // Answers that workers have finished, delivered by one main-loop task per
    // batch rather than one each: in a burst the GTK thread wakes once for
    // many answers.
    std::mutex answers_mutex_;
    std::vector<PendingAnswer> answers_;
    GApplication* app_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    // Both maps are touched on the GTK thread only.
    std::map<WebKitWebView*, std::unique_ptr<AppView>> app_views_;
    std::map<std::string, GtkWidget*> windows_;
    // The files the user chose for the app's pages in this launch.
    PickedFiles picked_;
    // The local files of the drag over an app view now, and whether it was
    // dropped: WebKit asks for the drag's data while it moves, before the
    // user lets go, and only a drop makes them the user's choice. Touched
    // on the GTK thread only; the context is held so that a later drag at
    // the same address is never taken for this one.
    GdkDragContext* drag_ = nullptr;
    std::vector<std::filesystem::path> dragged_;
    bool drag_dropped_ = false;
    // The files of the latest drop, until the page asks for them.
    std::vector<std::filesystem::path> last_drop_;
};

void GtkShell::on_app_scheme(WebKitURISchemeRequest* request, gpointer shell) {
    try {
        if (static_cast<GtkShell*>(shell)->take_import_request(request)) return;
        serve_app_page(request);
    } catch (...) {
        log_caught_exception("serving an application page", std::current_exception());
        GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "The application files could not be read.");
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
    }
}

gboolean GtkShell::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
    try {
        return decide_policy(view, decision, type, static_cast<GtkShell*>(data));
    } catch (...) {
        // A navigation that could not be judged is refused.
        log_caught_exception("deciding a navigation", std::current_exception());
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

void GtkShell::serve_app_page(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GError* error = nullptr;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, &error);
    if (!parsed || g_strcmp0(g_uri_get_host(parsed), "app") != 0) {
        if (error) g_error_free(error);
        if (parsed) g_uri_unref(parsed);
        GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not an application address.");
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
        return;
    }
    char* path = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
    g_uri_unref(parsed);
    std::string request_path = path ? path : "";
    g_free(path);

    auto resolved = resolve_asset(std::span(embedded::kAssets, embedded::kAssetCount), request_path);
    for (const auto& line : resolved.fallback_log) log_debug(kTarget, line);
    std::optional<std::string> body;
    if (resolved.asset) body = decompress_asset(*resolved.asset);
    if (!body) {
        GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The application files are missing.");
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
        return;
    }
    auto* owned = new std::string(std::move(*body));
    const gsize size = owned->size();
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), size, [](gpointer d) { delete static_cast<std::string*>(d); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    std::string mime = resolved.asset->mime;
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean GtkShell::decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 GtkShell* shell) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            std::string_view u = uri ? uri : "";
            // Frames may show web pages (the preview is one); which page the
            // main frame may show is decided on its response below.
            if (is_app_uri(u) || u.starts_with("http://") || u.starts_with("https://") || u == "about:blank" ||
                u == "about:srcdoc")
                return FALSE;
            log_warn(kTarget, "blocked a navigation to " + std::string(u));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // The app opens outside addresses through its opener, never as
            // new windows of its own.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(rd)) return FALSE;
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(rd));
            if (uri && is_app_uri(uri)) return FALSE;
            // The main window shows only the app's own pages: the bridge and
            // its events are for them alone.
            log_warn(kTarget, std::string("blocked a top-level page outside the app: ") + (uri ? uri : ""));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default: return FALSE;
    }
}

void GtkShell::on_bridge_message(AppView* app, JSCValue* value, WebKitScriptMessageReply* reply) {
    // Layer three of three (after navigation policy and the per-launch
    // secret): the view's top-level page must be one of the app's own.
    const char* uri = webkit_web_view_get_uri(app->view);
    if (!uri || !is_app_uri(uri) || !jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "This page may not call Corvane's commands.");
        return;
    }
    char* raw = jsc_value_to_string(value);
    BridgeMessage message = read_bridge_message(raw ? raw : "", secret_);
    g_free(raw);

    if (auto* refusal = std::get_if<BridgeRefusal>(&message)) {
        webkit_script_message_reply_return_error_message(reply, refusal->text.c_str());
        return;
    }
    JSCContext* js = jsc_value_get_context(value);
    auto answer = [js](WebKitScriptMessageReply* r, const std::string& text) {
        JSCValue* v = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(r, v);
        g_object_unref(v);
    };
    if (auto* open = std::get_if<BridgeOpen>(&message)) {
        if (!is_openable_address(open->url)) {
            answer(reply, bridge_answer(false, "Only web, mail and telephone addresses can be opened."));
            return;
        }
        auto result = open_external_now(open->url);
        answer(reply, result ? bridge_answer(true, nullptr) : bridge_answer(false, result.error().message()));
        return;
    }
    if (std::holds_alternative<BridgeLastDrop>(message)) {
        Json uris = Json::array();
        for (const auto& path : std::exchange(last_drop_, {})) {
            gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
            if (uri) uris.push_back(uri);
            g_free(uri);
        }
        answer(reply, bridge_answer(true, uris));
        return;
    }
    if (auto* dropped = std::get_if<BridgeReadDropped>(&message)) {
        webkit_script_message_reply_ref(reply);
        g_object_ref(js);
        read_dropped(std::move(*dropped), reply, js);
        return;
    }
    if (auto* chosen = std::get_if<BridgeImportChosen>(&message)) {
        webkit_script_message_reply_ref(reply);
        g_object_ref(js);
        import_chosen(std::move(*chosen), reply, js);
        return;
    }
    auto& call = std::get<BridgeCall>(message);
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    if (answer_on_gtk_thread(call.command, call.args, reply, js)) return;
    dispatcher_->dispatch(std::move(call.command), std::move(call.args), [this, reply, js](CommandReply outcome) {
        bool ok = false;
        std::string value = reply_to_text(std::move(outcome), ok);
        queue_answer({reply, js, bridge_answer_text(ok, value)});
    });
}

void GtkShell::import_chosen(BridgeImportChosen request, WebKitScriptMessageReply* reply, JSCContext* js) {
    auto picked = picked_.find(request.file);
    if (!picked) {
        // Not a file the user chose here (one set by a test driver, or
        // chosen before a restart): the page sends its bytes instead.
        log_debug(kTarget, "a picture goes by its bytes: " + picked.error().message());
        queue_answer({reply, js, bridge_answer(true, nullptr)});
        return;
    }
    log_debug(kTarget, "a chosen picture is read from disk");
    boost::asio::post(dispatcher_->pool(), [this, reply, js, request = std::move(request), file = std::move(*picked)] {
        std::string answer;
        catch_all("importing a chosen picture", [&] {
            CommandReply outcome = import_project_asset_from_chosen(*state_, request.project_id, request.path, file.name,
                                                                    file.path, file.stamp);
            bool ok = false;
            std::string value = reply_to_text(std::move(outcome), ok);
            answer = bridge_answer_text(ok, value);
        });
        if (answer.empty())
            answer = bridge_answer(false, CoreError::unknown("The picture could not be imported.").to_json());
        queue_answer({reply, js, std::move(answer)});
    });
}

// ---- Files the user chooses for the page ---------------------------------------
// The shell shows the file chooser itself, rather than leaving it to
// WebKit, so that it knows which paths the user chose: the page gets its
// File objects as usual, and the core may read those very files from disk
// when the page imports them (see shell/picked_files.hpp).

bool GtkShell::choose_files(WebKitWebView* view, WebKitFileChooserRequest* request) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    // GTK's own words, in the user's language.
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(g_dgettext("gtk30", multiple ? "Select Files" : "Select a File"),
                                    gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);

    struct Choosing {
        GtkShell* shell;
        WebKitFileChooserRequest* request;
    };
    auto* choosing = new Choosing{this, WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         std::unique_ptr<Choosing> c(static_cast<Choosing*>(data));
                         catch_all("answering the file chooser", [&] {
                             GSList* names = response == GTK_RESPONSE_ACCEPT
                                                 ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog))
                                                 : nullptr;
                             if (names == nullptr) {
                                 webkit_file_chooser_request_cancel(c->request);
                                 return;
                             }
                             std::vector<std::filesystem::path> paths;
                             std::vector<const gchar*> argv;
                             for (GSList* n = names; n; n = n->next) {
                                 paths.emplace_back(static_cast<const char*>(n->data));
                                 argv.push_back(static_cast<const gchar*>(n->data));
                             }
                             argv.push_back(nullptr);
                             // Remembered before the page gets the files, so
                             // that an import it starts at once finds them.
                             c->shell->picked_.remember(paths);
                             webkit_file_chooser_request_select_files(c->request, argv.data());
                             g_slist_free_full(names, g_free);
                         });
                         g_object_unref(c->request);
                         g_object_unref(dialog);
                     }),
                     choosing);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return true;
}

// ---- Files the user drops onto the window ---------------------------------------
// WebKitGTK gives a page no File for files dropped from the desktop, only
// their text/uri-list. The shell reads that list itself, before WebKit's
// own handler, and remembers the dropped files as it remembers chosen ones;
// the page then asks for each by its URI (BridgeReadDropped).

void GtkShell::follow_drops(WebKitWebView* view) {
    // Both handlers run before WebKit's class handlers and leave the drop
    // to them.
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                    guint, gpointer shell) {
                         catch_all("reading a drop", [&] {
                             gchar** uris = gtk_selection_data_get_uris(data);
                             if (uris == nullptr) return;
                             std::vector<std::filesystem::path> paths;
                             for (gchar** uri = uris; *uri; ++uri)
                                 if (auto path = path_of_file_uri(*uri)) paths.push_back(std::move(*path));
                             g_strfreev(uris);
                             static_cast<GtkShell*>(shell)->drag_listed(context, std::move(paths));
                         });
                     }),
                     this);
    g_signal_connect(view, "drag-drop",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer shell) -> gboolean {
                         catch_all("following a drop", [&] { static_cast<GtkShell*>(shell)->drag_dropped(context); });
                         return FALSE;
                     }),
                     this);
}

void GtkShell::drag_listed(GdkDragContext* context, std::vector<std::filesystem::path> paths) {
    if (context != drag_) {
        if (drag_) g_object_unref(drag_);
        drag_ = GDK_DRAG_CONTEXT(g_object_ref(context));
        drag_dropped_ = false;
        dragged_.clear();
    }
    // Data that arrives after the drop (a slow source) is the dropped data.
    if (drag_dropped_) {
        picked_.remember(paths);
        last_drop_ = paths;
        log_debug(kTarget, "remembered " + std::to_string(paths.size()) + " dropped files");
        return;
    }
    dragged_ = std::move(paths);
}

void GtkShell::drag_dropped(GdkDragContext* context) {
    if (context != drag_) {
        if (drag_) g_object_unref(drag_);
        drag_ = GDK_DRAG_CONTEXT(g_object_ref(context));
        dragged_.clear();
    }
    drag_dropped_ = true;
    last_drop_ = dragged_;
    if (dragged_.empty()) return;
    picked_.remember(dragged_);
    log_debug(kTarget, "remembered " + std::to_string(dragged_.size()) + " dropped files");
    dragged_.clear();
}

void GtkShell::read_dropped(BridgeReadDropped request, WebKitScriptMessageReply* reply, JSCContext* js) {
    // A refusal is an answer, not a failure: the page shows it in the
    // user's language, by its reason, beside the picture slot.
    const auto refuse = [this, reply, js](const char* reason, const std::string& name) {
        queue_answer({reply, js, bridge_answer(true, Json{{"refused", reason}, {"name", name}})});
    };
    auto path = path_of_file_uri(request.uri);
    if (!path) {
        refuse("notFile", request.uri);
        return;
    }
    auto found = picked_.find_path(*path);
    if (!found) {
        refuse(found.error().kind() == ErrorKind::NotFound ? "notDropped" : "changed", path->filename().string());
        return;
    }
    if (found->stamp.size > kMaxAssetBytes) {
        // With its size, which the page's message gives in megabytes.
        queue_answer({reply, js, bridge_answer(true, Json{{"refused", "tooLarge"}, {"name", found->name},
                                                          {"size", found->stamp.size}})});
        return;
    }
    boost::asio::post(dispatcher_->pool(), [this, reply, js, path = *path, file = std::move(*found)] {
        std::string answer;
        catch_all("reading a dropped picture", [&] {
            std::string bytes;
            platform::ReadOptions options;
            options.max_bytes = kMaxAssetBytes;
            options.final_link = platform::FinalLink::Follow;
            const std::error_code ec = platform::read_regular_file(file.path, bytes, options);
            // Read, then looked at again: a file that changed while it was
            // read is not handed over as the one the user dropped.
            if (ec || bytes.size() != file.stamp.size || !picked_.find_path(path)) {
                answer = bridge_answer(true, Json{{"refused", "changed"}, {"name", file.name}});
                return;
            }
            gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
            bytes.clear();
            bytes.shrink_to_fit();
            Json value = {{"name", file.name},
                          {"size", file.stamp.size},
                          {"lastModified", file.stamp.modified_seconds * 1000 + file.stamp.modified_nanoseconds / 1'000'000},
                          {"base64", base64}};
            g_free(base64);
            answer = bridge_answer(true, value);
        });
        if (answer.empty()) answer = bridge_answer(false, CoreError::unknown("The dropped file could not be read.").to_json());
        queue_answer({reply, js, std::move(answer)});
    });
}

bool GtkShell::answer_on_gtk_thread(const std::string& command, Json& args, WebKitScriptMessageReply* reply,
                                    JSCContext* js) {
    if (std::find(kAnsweredOnGtkThread.begin(), kAnsweredOnGtkThread.end(), command) == kAnsweredOnGtkThread.end())
        return false;
    const CommandHandler* handler = gtk_thread_commands_.find(command);
    if (handler == nullptr) return false;
    PendingAnswer pending{reply, js, {}};
    boost::asio::co_spawn(gtk_thread_io_, (*handler)(CommandContext{state_, *this}, Args(command, std::move(args))),
                          [&pending, &command](std::exception_ptr ex, CommandReply outcome) {
                              if (ex) {
                                  log_error("corvane_lib::commands", "command " + command + " failed unexpectedly: " +
                                                                         describe_exception(ex));
                                  outcome = CoreError::unknown("The command " + command + " failed unexpectedly.");
                              }
                              bool ok = false;
                              std::string value = reply_to_text(std::move(outcome), ok);
                              pending.text = bridge_answer_text(ok, value);
                          });
    // The command never suspends, so this returns once it has answered.
    gtk_thread_io_.run();
    gtk_thread_io_.restart();
    deliver(pending);
    return true;
}

// ---- The binary road for pictures ------------------------------------------------
// A picture's bytes come as the body of a POST to the app's scheme and go
// to a temporary file outside every project, read in slices on the GTK
// thread as they arrive; the import itself (checks, libvips, the write)
// then runs on the worker pool, and the answer goes back as the response.

namespace {

// A photo of 6 MB comes in six reads of this size, each a turn of the main
// loop; smaller slices only add turns.
constexpr gsize kUploadSlice = 1024 * 1024;

std::string header_value(SoupMessageHeaders* headers, const char* name) {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

void finish_with_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
    auto* owned = new std::string(text);
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer d) { delete static_cast<std::string*>(d); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

// One picture on its way in. Owned by the chain of reads, then by the
// worker, then by the GTK thread again until the response is sent.
struct GtkShell::Upload {
    GtkShell* shell = nullptr;
    WebKitURISchemeRequest* request = nullptr;  // a reference of our own
    GInputStream* body = nullptr;
    GFile* file = nullptr;
    GFileIOStream* io = nullptr;
    std::string project_id;
    std::string path;
    std::uint64_t received = 0;
    std::vector<char> slice = std::vector<char>(kUploadSlice);

    ~Upload() {
        if (io) g_object_unref(io);
        if (file) {
            g_file_delete(file, nullptr, nullptr);
            g_object_unref(file);
        }
        if (body) g_object_unref(body);
        if (request) g_object_unref(request);
    }
};

bool GtkShell::take_import_request(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
    if (!parsed) return false;
    const bool ours =
        g_strcmp0(g_uri_get_host(parsed), "app") == 0 && g_strcmp0(g_uri_get_path(parsed), kImportPath.data()) == 0;
    if (!ours) {
        g_uri_unref(parsed);
        return false;
    }
    auto upload = std::make_unique<Upload>();
    upload->shell = this;
    upload->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    if (const char* query = g_uri_get_query(parsed)) {
        if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
            const auto param = [&](const char* name) {
                const char* v = static_cast<const char*>(g_hash_table_lookup(params, name));
                return std::string(v ? v : "");
            };
            upload->project_id = param("projectId");
            upload->path = param("path");
            g_hash_table_unref(params);
        }
    }
    g_uri_unref(parsed);

    // The same guard as the bridge: the request must come from a view of
    // the main window (site windows and the hidden views share the scheme
    // but are not app views) showing one of the app's pages, with the secret
    // that only that page's top frame holds.
    ImportRequestFacts facts;
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) facts.method = method;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (view && app_views_.contains(view))
        if (const char* page = webkit_web_view_get_uri(view)) facts.page_uri = page;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    facts.origin = header_value(headers, "Origin");
    facts.secret = header_value(headers, kSecretHeader.data());
    if (auto refused = refuse_import_request(facts, secret_)) {
        log_warn(kTarget, "refused a picture sent from " + (facts.origin.empty() ? std::string("a page") : facts.origin));
        finish_with_text(request, 403, bridge_answer(false, *refused));
        return true;
    }

    GError* error = nullptr;
    upload->file = g_file_new_tmp("corvane-picture-XXXXXX", &upload->io, &error);
    if (!upload->file) {
        const std::string cause = error ? error->message : "no temporary file";
        if (error) g_error_free(error);
        finish_with_text(request, 500,
                         bridge_answer(false, CoreError::filesystem("The image could not be saved: " + cause).to_json()));
        return true;
    }
    // A request without a body is an empty picture, which the import
    // refuses with its own message.
    upload->body = webkit_uri_scheme_request_get_http_body(request);
    if (!upload->body) import_upload(upload.release());
    else read_upload(upload.release());
    return true;
}

void GtkShell::read_upload(Upload* upload) {
    g_input_stream_read_async(
        upload->body, upload->slice.data(), upload->slice.size(), G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* u = static_cast<Upload*>(data);
            catch_all("receiving a picture", [&] {
                GError* error = nullptr;
                const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
                if (n < 0) {
                    const std::string cause = error ? error->message : "the page stopped sending";
                    if (error) g_error_free(error);
                    u->shell->finish_upload(u, 500, bridge_answer(false, CoreError::validation(
                                                                             "The image data could not be read.")
                                                                             .to_json()));
                    log_warn(kTarget, "a picture's body could not be read: " + cause);
                    return;
                }
                if (n > 0) {
                    // Beyond the limit the bytes are only counted, so that the
                    // message names the picture's real size.
                    const std::uint64_t before = u->received;
                    u->received += static_cast<std::uint64_t>(n);
                    if (before < kMaxAssetBytes) {
                        const gsize keep =
                            static_cast<gsize>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), kMaxAssetBytes + 1 - before));
                        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(u->io));
                        if (!g_output_stream_write_all(out, u->slice.data(), keep, nullptr, nullptr, &error)) {
                            const std::string cause = error ? error->message : "unknown reason";
                            if (error) g_error_free(error);
                            u->shell->finish_upload(
                                u, 500,
                                bridge_answer(false, CoreError::filesystem("The image could not be saved: " + cause).to_json()));
                            return;
                        }
                    }
                    read_upload(u);
                    return;
                }
                import_upload(u);
            });
        },
        upload);
}

void GtkShell::import_upload(Upload* u) {
    // The whole body is in: the import runs on a worker, and the file is
    // removed when the upload is done with.
    g_io_stream_close(G_IO_STREAM(u->io), nullptr, nullptr);
    char* file_path = g_file_get_path(u->file);
    std::filesystem::path file = file_path ? file_path : "";
    g_free(file_path);
    GtkShell* shell = u->shell;
    boost::asio::post(shell->dispatcher_->pool(), [shell, u, file] {
        std::string answer;
        catch_all("importing a picture", [&] {
            CommandReply reply =
                import_project_asset_from_file(*shell->state_, u->project_id, u->path, file, u->received);
            bool ok = false;
            std::string value = reply_to_text(std::move(reply), ok);
            answer = bridge_answer_text(ok, value);
        });
        if (answer.empty())
            answer = bridge_answer(false, CoreError::unknown("The picture could not be imported.").to_json());
        run_on_gtk([shell, u, answer = std::move(answer)] { shell->finish_upload(u, 200, answer); });
    });
}

void GtkShell::finish_upload(Upload* upload, int status, const std::string& answer) {
    std::unique_ptr<Upload> owned(upload);
    finish_with_text(upload->request, status, answer);
}

void GtkShell::queue_answer(PendingAnswer answer) {
    bool first = false;
    {
        std::lock_guard lock(answers_mutex_);
        first = answers_.empty();
        answers_.push_back(std::move(answer));
    }
    // Only the answer that finds the queue empty schedules its delivery; the
    // ones that follow before it runs ride along.
    if (first) run_on_gtk([this] { deliver_answers(); });
}

void GtkShell::deliver_answers() {
    std::vector<PendingAnswer> batch;
    {
        std::lock_guard lock(answers_mutex_);
        batch.swap(answers_);
    }
    for (auto& answer : batch) deliver(answer);
}

void GtkShell::deliver(PendingAnswer& pending) {
    JSCValue* v = jsc_value_new_string(pending.js, pending.text.c_str());
    webkit_script_message_reply_return_value(pending.reply, v);
    g_object_unref(v);
    // The start-up benchmark watches for this line.
    static bool first = true;
    if (std::exchange(first, false)) log_info(kTarget, "first command answered");
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.js);
}

Result<void> GtkShell::open_external_now(const std::string& target) {
    // Folders arrive as paths; the system opener wants a file: address.
    std::string uri = target;
    if (!target.empty() && target.front() == '/') {
        gchar* file_uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
        if (!file_uri) return CoreError::unknown("the path cannot be written as an address");
        uri = file_uri;
        g_free(file_uri);
    }
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string reason = error ? error->message : "no application handles it";
    if (error) g_error_free(error);
    // Without a desktop's handler registry, xdg-open still knows the user's
    // choices; it gets the address as one argument, never through a shell.
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(uri.c_str()), nullptr};
    GError* spawn_error = nullptr;
    if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &spawn_error)) return {};
    if (spawn_error) g_error_free(spawn_error);
    return CoreError::unknown(reason);
}

void GtkShell::register_window(const std::string& label, GtkWidget* window) {
    windows_[label] = window;
    mark_as_application_window(window);
    follow_caret_blink_timeout(window);
    struct Closing {
        GtkShell* shell;
        std::string label;
    };
    g_signal_connect_data(
        window, "destroy",
        G_CALLBACK(+[](GtkWidget* w, gpointer data) {
            catch_all("closing a window", [&] {
                auto* c = static_cast<Closing*>(data);
                auto it = c->shell->windows_.find(c->label);
                if (it != c->shell->windows_.end() && it->second == w) c->shell->windows_.erase(it);
                for (auto a = c->shell->app_views_.begin(); a != c->shell->app_views_.end(); ++a)
                    if (a->second->window == w) {
                        c->shell->app_views_.erase(a);
                        break;
                    }
                // The application stops when its main window closes.
                if (c->label == kMainLabel) g_application_quit(c->shell->app_);
            });
        }),
        new Closing{this, label}, [](gpointer d, GClosure*) { delete static_cast<Closing*>(d); }, GConnectFlags(0));
}

WebKitWebView* GtkShell::create_app_window(bool automation) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvane", nullptr);
    const gchar* allow[] = {"corvane://app/*", nullptr};
    std::string script = bridge_script(secret_, {.ai_url = state_->config.ai_url, .maps_url = state_->config.maps_url, .key_url = state_->config.key_url});
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              content, "is-controlled-by-automation", automation, nullptr));
    g_object_unref(content);  // the view holds it

    auto app = std::make_unique<AppView>();
    app->shell = this;
    app->view = view;
    app->content = content;
    AppView* raw = app.get();
    g_signal_connect(content, "script-message-with-reply-received::corvane",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         auto* a = static_cast<AppView*>(data);
                         try {
                             a->shell->on_bridge_message(a, value, reply);
                         } catch (...) {
                             log_caught_exception("answering a bridge message", std::current_exception());
                             webkit_script_message_reply_return_error_message(reply, "The call could not be answered.");
                         }
                         return TRUE;
                     }),
                     raw);
    // With the shell's information log on, the page's console messages are
    // written to standard output too: among them the interface's own note
    // that its first render is done, which the start-up benchmark times.
    if (log_enabled(kTarget, LogLevel::Info))
        webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    follow_drops(view);
    g_signal_connect(view, "run-file-chooser",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitFileChooserRequest* request, gpointer data) -> gboolean {
                         // Left to WebKit's own chooser if it fails here.
                         return catch_all("showing the file chooser", false,
                                          [&] { return static_cast<GtkShell*>(data)->choose_files(v, request); });
                     }),
                     this);
    // The start-up benchmark puts this line in its timeline of a launch,
    // beside the page's own notes: WebKit's load event says when index.html
    // and its scripts are in, which is not yet when anything is painted.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         static bool first = true;
                         if (event == WEBKIT_LOAD_FINISHED && std::exchange(first, false))
                             log_info(kTarget, "first page loaded");
                     }),
                     nullptr);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                         catch_all("closing a web view",
                                   [&] { gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v))); });
                     }),
                     nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), kProductName);
    gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);
    GdkGeometry geometry{};
    geometry.min_width = kMinWidth;
    geometry.min_height = kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    app->window = window;
    app_views_[view] = std::move(app);
    register_window(kMainLabel, window);
    gtk_widget_show_all(window);
    return view;
}

Result<void> GtkShell::show_web_window_now(const WebWindowOptions& options) {
    if (auto it = windows_.find(options.label); it != windows_.end()) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->second));
        if (child && WEBKIT_IS_WEB_VIEW(child)) {
            auto* view = WEBKIT_WEB_VIEW(child);
            // The window's script covers the old page at once while the new
            // one loads; a page that refuses it simply stays uncovered.
            if (!options.init_script.empty())
                webkit_web_view_evaluate_javascript(view, options.init_script.c_str(),
                                                    static_cast<gssize>(options.init_script.size()), nullptr, nullptr,
                                                    nullptr, nullptr, nullptr);
            webkit_web_view_load_uri(view, options.url.c_str());
        }
        gtk_window_deiconify(GTK_WINDOW(it->second));
        gtk_widget_show(it->second);
        gtk_window_present(GTK_WINDOW(it->second));
        return {};
    }
    // Its own content manager and no message handler: pages shown here come
    // from outside and must never reach the commands. The view is not
    // related to any other view, which would share the main window's manager.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!options.init_script.empty()) {
        WebKitUserScript* s =
            webkit_user_script_new(options.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, s);
        webkit_user_script_unref(s);
    }
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (GdkRGBA colour; !options.background.empty() && gdk_rgba_parse(&colour, options.background.c_str())) {
        colour.alpha = 1.0;
        webkit_web_view_set_background_color(view, &colour);
    }
    // The minimum is the view's, so that it bounds the inner size.
    if (options.min_width > 0 && options.min_height > 0)
        gtk_widget_set_size_request(GTK_WIDGET(view), options.min_width, options.min_height);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    if (options.width > 0 && options.height > 0)
        gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    register_window(options.label, window);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, options.url.c_str());
    return {};
}

void GtkShell::activate(GApplication* app) {
    if (context_) {
        // A later launch of Corvane handed over to this one: show the
        // window that already exists instead of opening another, with that
        // launch's startup id, which carries the time of the user's action.
        if (auto it = windows_.find(kMainLabel); it != windows_.end()) {
            gtk_window_deiconify(GTK_WINDOW(it->second));
            if (!pending_startup_id.empty()) gtk_window_set_startup_id(GTK_WINDOW(it->second), pending_startup_id.c_str());
            gtk_window_present(GTK_WINDOW(it->second));
        }
        pending_startup_id.clear();
        log_info(kTarget, "another launch raised the main window");
        return;
    }
    app_ = app;
    if (painting_on_cpu) log_info(kTarget, "no GPU for OpenGL: WebKit paints the pages with Skia on the CPU");
    // The application runs until its main window closes (or, under
    // automation, for as long as the driver's session needs it), not until
    // it has no window: the window is not there yet.
    g_application_hold(app);
    // The interface keeps its language and theme in local storage, so the
    // web view's data lives in the application data folder and survives
    // restarts.
    const auto web_data = state_->config.data_dir / "webview";
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", (web_data / "data").c_str(), "base-cache-directory", (web_data / "cache").c_str(),
        nullptr);
    // WebKit takes the machine's whole memory as the web process's limit, so
    // on a desktop its memory-pressure handler never acts and the process
    // keeps every cache and every page of compiled code it has filled: over
    // a session of generations, studio openings (each a new preview page)
    // and chat changes it grew by 140 MiB. With a limit (512 MiB or 1 GiB,
    // see `web_process_memory_limit_mib`) WebKit's usual fractions come into
    // play: above a third of it WebKit releases memory it can rebuild, above
    // a half it also collects garbage and throws compiled code away.
    // The process is never killed for its size (a kill threshold of 0). The
    // footprint is looked at every thirty seconds: looked at every five, it
    // cost the idle window 3.7 ms of CPU per second, against 0.1 now.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, web_process_memory_limit_mib());
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 0);
    webkit_memory_pressure_settings_set_poll_interval(memory, 30);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                               "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data_manager);
    webkit_web_context_register_uri_scheme(context_, "corvane", on_app_scheme, this, nullptr);
    // The window shows the app's own pages, which come from memory, and the
    // preview of a site under construction, whose files change with every
    // change: a browser's memory cache and back-forward cache would only
    // keep copies that are never asked for again.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "corvane");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "corvane");

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(
            context_, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                catch_all("starting an automation session", [&] {
                    WebKitApplicationInfo* info = webkit_application_info_new();
                    webkit_application_info_set_name(info, kProductName);
                    webkit_application_info_set_version(info, 0, 1, 0);
                    webkit_automation_session_set_application_info(session, info);
                    webkit_application_info_unref(info);
                    g_signal_connect(session, "create-web-view",
                                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                         return catch_all("opening a window for automation",
                                                          static_cast<WebKitWebView*>(nullptr), [&] {
                                                              return static_cast<GtkShell*>(d)->create_app_window(true);
                                                          });
                                     }),
                                     data);
                });
            }),
            this);
    } else {
        WebKitWebView* view = create_app_window(false);
        webkit_web_view_load_uri(view, std::string(kAppUrl).c_str());
    }

    install_window_icon();

    // The setup hook: the title once more (a failure is ignored), then the
    // template preparation, not awaited.
    if (auto it = windows_.find(kMainLabel); it != windows_.end())
        gtk_window_set_title(GTK_WINDOW(it->second), kProductName);
    run_setup_hook(*dispatcher_, state_);
}

int GtkShell::run() {
    GApplication* app = std::exchange(claimed_application, nullptr);
    if (!app) {
        // No claim was made (automation, or no display at the check): GTK
        // has not been started yet.
        if (!gtk_init_check(nullptr, nullptr)) {
            std::fprintf(stderr, "corvane: the display could not be opened\n");
            return 1;
        }
        app = new_application(G_APPLICATION_NON_UNIQUE);
    }
    g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* a, gpointer d) {
                         catch_all("starting the window", [&] { static_cast<GtkShell*>(d)->activate(a); });
                     }),
                     this);
    char* argv[] = {const_cast<char*>("corvane"), nullptr};
    int status = g_application_run(app, 1, argv);
    g_object_unref(app);
    return status;
}

}  // namespace

void choose_web_painting() {
    // WebKit paints a page's tiles with Skia, through OpenGL where it can.
    // Without a GPU that OpenGL is Mesa's llvmpipe, which draws on the CPU
    // as well but first compiles each kind of drawing into machine code with
    // LLVM and keeps the programs and its textures in the web process: 40 MiB
    // for the start screen alone. Skia's own CPU painter draws the same tiles
    // without them, and WebKit still composites the painted tiles with OpenGL.
    // A value the user has set is kept.
    if (platform::gpu_rendering_available(platform::process_env())) return;
    painting_on_cpu = platform::set_env_if_unset("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1") &&
                      platform::env_var("WEBKIT_SKIA_ENABLE_CPU_RENDERING") == "1";
}

bool hand_over_to_running_instance() {
    name_the_program();
    // Without a display no window can open; the core's own start-up failures
    // are reported first, so nothing is claimed then.
    if (!gtk_init_check(nullptr, nullptr)) return false;
    GApplication* app = new_application(GApplicationFlags(0));
    GError* error = nullptr;
    // Without a session bus this succeeds as a lone, non-unique application.
    if (!g_application_register(app, nullptr, &error)) {
        std::fprintf(stderr, "corvane: starting without the single-instance check: %s\n",
                     error ? error->message : "the application could not be registered");
        if (error) g_error_free(error);
        g_object_unref(app);
        return false;
    }
    if (!g_application_get_is_remote(app)) {
        claimed_application = app;
        return false;
    }
    // The running instance receives an activation (with this launch's
    // start-up notification id) and raises its window.
    g_application_activate(app);
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(app);
    return true;
}

int run_gtk_shell(std::shared_ptr<AppState> state, ShellOptions options) {
    name_the_program();
    auto shell = std::make_unique<GtkShell>(std::move(state), options);
    int status = shell->run();
    // Installs, builds and preview servers end with the window: nothing could
    // stop them afterwards, and a preview server would keep its port. Their
    // tasks are not waited for, so the worker pool is not joined either.
    end_all_children(std::chrono::seconds(3));
    // The database is checkpointed and closed while the logger still runs.
    run_orderly_exit_hooks(std::chrono::seconds(3));
    shutdown_logger();
    std::fflush(stderr);
    platform::exit_now(status);
}

}  // namespace corvane
