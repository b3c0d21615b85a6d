#include "shell/gtk/caret_blink.hpp"

#include "base/logging.hpp"

#include <climits>
#include <string>
#include <vector>

namespace corvane {

namespace {

// One state for the process: GtkSettings is process-wide, and WebKit hands
// its blink setting to every web process it runs.
struct BlinkState {
    bool installed = false;
    bool enabled = false;   // the desktop wants a blinking caret with a timeout
    bool paused = false;    // blinking is off because of the timeout
    bool applying = false;  // our own change of the setting is being notified
    guint timeout_seconds = 0;
    guint timer = 0;
    guint refocus_timer = 0;        // hands the focus back to the views after a pause
    std::vector<GtkWidget*> views;  // the web views of the watched windows
};

BlinkState& state() {
    static BlinkState s;
    return s;
}

void set_blink(bool on) {
    auto& s = state();
    s.applying = true;
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", on ? TRUE : FALSE, nullptr);
    s.applying = false;
}

struct DesktopBlink {
    gboolean blink = FALSE;
    gint timeout = 0;
};

DesktopBlink read_desktop_settings() {
    DesktopBlink d;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &d.blink, "gtk-cursor-blink-timeout", &d.timeout,
                 nullptr);
    return d;
}

void follow_desktop_settings(DesktopBlink d) {
    auto& s = state();
    // GTK's own "never stop" value is INT_MAX; a timeout of zero or less
    // would stop the caret before the user could see it move, so neither
    // is followed.
    s.enabled = d.blink && d.timeout > 0 && d.timeout < INT_MAX;
    s.timeout_seconds = s.enabled ? static_cast<guint>(d.timeout) : 0;
}

void send_focus_change(GtkWidget* view, bool in) {
    GdkWindow* window = gtk_widget_get_window(view);
    if (window == nullptr) return;
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.in = in ? TRUE : FALSE;
    event->focus_change.window = GDK_WINDOW(g_object_ref(window));
    gtk_widget_send_focus_change(view, event);
    gdk_event_free(event);  // releases the window reference as well
}

// Gives the focus back to every view that is its active window's focus
// widget but lacks the focus: after a pause, the views that pause_blinking
// took it from.
void refocus_views() {
    for (GtkWidget* view : state().views) {
        GtkWidget* toplevel = gtk_widget_get_toplevel(view);
        if (GTK_IS_WINDOW(toplevel) && gtk_window_is_active(GTK_WINDOW(toplevel)) && gtk_widget_is_focus(view) &&
            !gtk_widget_has_focus(view)) {
            send_focus_change(view, true);
            log_debug("corvane_lib::shell", "caret focus returned to the view");
        }
    }
}

gboolean on_refocus_timer(gpointer) {
    state().refocus_timer = 0;
    refocus_views();
    return G_SOURCE_REMOVE;
}

// Input while the views wait for their focus gives it back at once.
void finish_refocus_now() {
    auto& s = state();
    if (s.refocus_timer == 0) return;
    g_source_remove(s.refocus_timer);
    s.refocus_timer = 0;
    refocus_views();
}

gboolean pause_blinking(gpointer) {
    auto& s = state();
    s.timer = 0;
    s.paused = true;
    log_debug("corvane_lib::shell", "caret blink paused");
    set_blink(false);
    // WebKit applies the blink setting cleanly only when a caret starts: a
    // caret that is blinking when the setting goes off can keep asking for
    // a rendering update every frame instead of coming to rest (in about
    // half of the launches measured, some 30 ms of CPU a second in each
    // process, with the caret drawn solid). A caret starts afresh when its view
    // gets the focus back, so each focused view loses it and regains it
    // once the web process has had time to receive the setting; the two
    // changes must not fall in the same main-loop turn, or WebKit folds
    // them into no change at all. The page sees its window blur and focus
    // again, as when the user switches windows; the focused element keeps
    // the focus.
    bool sent = false;
    for (GtkWidget* view : s.views) {
        if (!gtk_widget_has_focus(view)) continue;
        send_focus_change(view, false);
        sent = true;
    }
    if (sent && s.refocus_timer == 0) s.refocus_timer = g_timeout_add(200, on_refocus_timer, nullptr);
    return G_SOURCE_REMOVE;
}

// Called on every key press and click, before WebKit sees the event, so the
// page receives the blink setting ahead of the caret move the event causes
// and the caret blinks again from that move on.
void restart_timer() {
    auto& s = state();
    finish_refocus_now();
    if (!s.enabled) return;
    if (s.paused) {
        s.paused = false;
        set_blink(true);
    }
    if (s.timer != 0) g_source_remove(s.timer);
    s.timer = g_timeout_add_seconds(s.timeout_seconds, pause_blinking, nullptr);
    log_debug("corvane_lib::shell", "caret blink timeout started");
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer) {
    restart_timer();
    return FALSE;  // the event goes on to the web view
}

void on_setting_changed(GObject*, GParamSpec*, gpointer) {
    auto& s = state();
    if (s.applying) return;
    const DesktopBlink desktop = read_desktop_settings();
    const auto [blink, timeout] = desktop;
    log_debug("corvane_lib::shell", "caret blink settings notified: blink " + std::to_string(blink) + ", timeout " +
                                        std::to_string(timeout) + (s.paused ? ", paused" : ""));
    const bool same_timeout = s.enabled && timeout == static_cast<gint>(s.timeout_seconds);
    // GTK sends these notifications when it reads its settings anew, not
    // only when they change, and WebKit's own reading of them can set them
    // off as well. The same choice stated again must neither start the
    // timeout over (the caret would blink on long after the last input) nor
    // set the setting once more (each set is another notification).
    if (s.paused && !blink) return;  // our pause is still in force
    if (same_timeout && blink) {
        if (s.paused) set_blink(false);  // the desktop's value came back: pause again
        return;
    }
    // The desktop changed the blink settings: its new choice wins, and the
    // timeout starts again from it.
    s.paused = false;
    if (s.timer != 0) {
        g_source_remove(s.timer);
        s.timer = 0;
    }
    follow_desktop_settings(desktop);
    restart_timer();
}

}  // namespace

void follow_caret_blink_timeout(GtkWidget* window) {
    auto& s = state();
    if (!s.installed) {
        s.installed = true;
        GtkSettings* settings = gtk_settings_get_default();
        if (settings == nullptr) return;
        follow_desktop_settings(read_desktop_settings());
        g_signal_connect(settings, "notify::gtk-cursor-blink", G_CALLBACK(on_setting_changed), nullptr);
        g_signal_connect(settings, "notify::gtk-cursor-blink-timeout", G_CALLBACK(on_setting_changed), nullptr);
        restart_timer();
    }
    // Key presses reach the window first, which hands them to the focused
    // view; clicks go to the view under the pointer and reach the window
    // only when the view leaves them, so those are watched on the view.
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_input), nullptr);
    GtkWidget* view = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    g_signal_connect(view != nullptr ? view : window, "button-press-event", G_CALLBACK(on_input), nullptr);
    if (view != nullptr) {
        s.views.push_back(view);
        // A view that goes away leaves the list, so no pause touches it.
        g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer) {
                             auto& views = state().views;
                             std::erase(views, gone);
                         }),
                         nullptr);
    }
}

}  // namespace corvane
