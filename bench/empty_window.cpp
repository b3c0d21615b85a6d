// The floor for the start-up and memory benchmarks: a bare WebKitGTK window
// with a one-line page. It prints "loaded <ms>" (milliseconds since the
// process started) when its first page has finished loading; with
// --exit-after-load it quits then, otherwise it stays open.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
double process_ms() {
    // CLOCK_MONOTONIC since boot minus the process start time would need
    // /proc; the launcher measures wall time instead, so report our own view.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
bool g_exit_after_load = false;
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--exit-after-load") == 0) g_exit_after_load = true;
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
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
    webkit_web_view_load_html(view, "<!doctype html><title>empty</title><p>empty</p>", "about:blank");
    gtk_main();
    return 0;
}
