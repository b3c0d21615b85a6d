// Drags files from a small GTK window of its own onto a point of the X
// screen and drops them there, as a file manager would: the drag source
// offers the files as text/uri-list, and the pointer is moved and its
// button pressed and released through the XTEST extension, so the target
// sees a real XDND drag from another client. The window test of dropped
// pictures uses it; WebDriver cannot drag files from the desktop.
//
//   test_drag_files [--hold=MS] X Y FILE...
// --hold keeps the drag over the target that long before the drop (for a
// screenshot of the target's highlight); 800 ms by default.
// Exits 0 once the drop is done, 1 when the drag failed or took too long.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Drag {
    GtkWidget* window = nullptr;
    std::vector<std::string> uris;
    int from_x = 0, from_y = 0, to_x = 0, to_y = 0;
    int step = 0;
    int hold_steps = 20;
    int result = 1;
};

constexpr int kSteps = 30;

Display* display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void move_to(int x, int y) {
    XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
    XFlush(display());
}

// One step of the pointer's way from the source to the target, then a
// pause over the target (WebKit asks for the data while it moves), then
// the release.
gboolean next_step(gpointer data) {
    auto* drag = static_cast<Drag*>(data);
    if (drag->step == 0) {
        move_to(drag->from_x, drag->from_y);
        XTestFakeButtonEvent(display(), 1, True, CurrentTime);
        XFlush(display());
    } else if (drag->step <= kSteps) {
        const int s = drag->step;
        move_to(drag->from_x + (drag->to_x - drag->from_x) * s / kSteps,
                drag->from_y + (drag->to_y - drag->from_y) * s / kSteps);
    } else if (drag->step <= kSteps + drag->hold_steps) {
        // A little wobble over the target keeps the motion events coming.
        move_to(drag->to_x + (drag->step % 2), drag->to_y);
    } else {
        XTestFakeButtonEvent(display(), 1, False, CurrentTime);
        XFlush(display());
        return G_SOURCE_REMOVE;
    }
    ++drag->step;
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Drag drag;
    if (argc > 1 && g_str_has_prefix(argv[1], "--hold=")) {
        drag.hold_steps = std::max(1, std::atoi(argv[1] + 7) / 40);
        ++argv;
        --argc;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: test_drag_files X Y FILE...\n");
        return 2;
    }
    drag.to_x = std::atoi(argv[1]);
    drag.to_y = std::atoi(argv[2]);
    for (int i = 3; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (uri == nullptr) {
            std::fprintf(stderr, "test_drag_files: %s is not an absolute path\n", argv[i]);
            return 2;
        }
        drag.uris.emplace_back(uri);
        g_free(uri);
    }

    drag.window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(drag.window), 120, 120);
    gtk_window_move(GTK_WINDOW(drag.window), 0, 0);
    drag.from_x = 60;
    drag.from_y = 60;
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("photos"));
    gtk_container_add(GTK_CONTAINER(drag.window), box);
    static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer d) {
                         auto* drag = static_cast<Drag*>(d);
                         std::vector<gchar*> list;
                         for (auto& uri : drag->uris) list.push_back(uri.data());
                         list.push_back(nullptr);
                         gtk_selection_data_set_uris(data, list.data());
                     }),
                     &drag);
    g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer d) {
                         auto* drag = static_cast<Drag*>(d);
                         if (drag->result == 1) drag->result = 0;
                         g_timeout_add(200, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
                     }),
                     &drag);
    g_signal_connect(box, "drag-failed",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer d) -> gboolean {
                         std::fprintf(stderr, "test_drag_files: the drag failed (%d)\n", static_cast<int>(result));
                         static_cast<Drag*>(d)->result = 3;
                         return FALSE;
                     }),
                     &drag);
    gtk_widget_show_all(drag.window);
    // Started once the window is surely mapped; the whole drag takes about
    // two seconds, and a drop that never ends gives up after fifteen.
    g_timeout_add(500, [](gpointer d) -> gboolean {
        g_timeout_add(40, next_step, d);
        return G_SOURCE_REMOVE;
    }, &drag);
    g_timeout_add_seconds(15 + drag.hold_steps / 25, [](gpointer d) -> gboolean {
        std::fprintf(stderr, "test_drag_files: the drop did not end\n");
        static_cast<Drag*>(d)->result = 1;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, &drag);
    gtk_main();
    return drag.result;
}
