// Types keys through the X server's XTEST extension, as a keyboard does, so
// that GTK's own dialogs (the file chooser, which a page under WebDriver
// never gets) see them. Each argument is one step:
//
//   bench_xkeys key:ctrl+l type:/tmp/photos/ key:Return sleep:300 key:ctrl+a key:Return
//
// `key:` presses one key with its modifiers (names as X spells them:
// Return, Tab, ctrl, shift, alt), `type:` types text of the keyboard's
// first two levels (ASCII), `sleep:` waits that many milliseconds, and
// `move:X,Y` moves the pointer there: without a window manager the keys go
// to the window under the pointer.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

KeyCode code_of(Display* display, const std::string& name) {
    std::string x = name;
    if (x == "ctrl") x = "Control_L";
    else if (x == "shift") x = "Shift_L";
    else if (x == "alt") x = "Alt_L";
    const KeySym sym = XStringToKeysym(x.c_str());
    if (sym == NoSymbol) return 0;
    return XKeysymToKeycode(display, sym);
}

void tap(Display* display, const std::vector<KeyCode>& held, KeyCode key) {
    for (KeyCode k : held) XTestFakeKeyEvent(display, k, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    for (auto k = held.rbegin(); k != held.rend(); ++k) XTestFakeKeyEvent(display, *k, False, CurrentTime);
    XSync(display, False);
    // A few milliseconds between keys, so that each is its own event for
    // the toolkit's input method.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_xkeys key:NAME[+NAME] | type:TEXT | sleep:MS | move:X,Y ...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench_xkeys: no X display\n");
        return 1;
    }
    const KeyCode shift = code_of(display, "shift");
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        if (step.starts_with("sleep:")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(step.c_str() + 6)));
        } else if (step.starts_with("move:")) {
            const int x = std::atoi(step.c_str() + 5);
            const size_t comma = step.find(',');
            const int y = comma == std::string::npos ? 0 : std::atoi(step.c_str() + comma + 1);
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            XSync(display, False);
        } else if (step.starts_with("key:")) {
            std::vector<std::string> names;
            std::string rest = step.substr(4);
            for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus > 0; rest = rest.substr(plus + 1))
                names.push_back(rest.substr(0, plus));
            names.push_back(rest);
            std::vector<KeyCode> held;
            for (size_t n = 0; n + 1 < names.size(); ++n) held.push_back(code_of(display, names[n]));
            const KeyCode key = code_of(display, names.back());
            if (key == 0) {
                std::fprintf(stderr, "bench_xkeys: no key %s\n", names.back().c_str());
                return 1;
            }
            tap(display, held, key);
        } else if (step.starts_with("type:")) {
            for (unsigned char c : step.substr(5)) {
                const KeySym sym = static_cast<KeySym>(c);
                const KeyCode key = XKeysymToKeycode(display, sym);
                if (key == 0) {
                    std::fprintf(stderr, "bench_xkeys: no key types '%c'\n", c);
                    return 1;
                }
                // The character on the key's second level needs shift.
                const bool shifted = XkbKeycodeToKeysym(display, key, 0, 0) != sym;
                tap(display, shifted ? std::vector<KeyCode>{shift} : std::vector<KeyCode>{}, key);
            }
        } else {
            std::fprintf(stderr, "bench_xkeys: unknown step %s\n", step.c_str());
            return 2;
        }
    }
    XCloseDisplay(display);
    return 0;
}
