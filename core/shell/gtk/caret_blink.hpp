#pragma once

#include <gtk/gtk.h>

namespace corvane {

// Makes the text caret of the web views stop blinking once the user has left
// the keyboard and mouse alone for the desktop's blink timeout
// (gtk-cursor-blink-timeout, ten seconds unless the desktop says otherwise),
// as every native GTK text field does; the next key press or click in any of
// the windows passed here starts it again. WebKit follows gtk-cursor-blink
// but not the timeout, and each blink repaints and composites the whole page,
// which without a GPU costs tens of milliseconds of CPU a second for as long
// as a text field keeps the focus (the key dialog's field has it at start).
// At the pause each focused view loses the focus and regains it 200 ms
// later, so that WebKit's caret starts again without blinking (see
// pause_blinking). Nothing changes when the desktop has blinking off or no
// timeout.
void follow_caret_blink_timeout(GtkWidget* window);

}  // namespace corvane
