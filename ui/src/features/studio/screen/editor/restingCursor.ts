// The editor draws its own cursor and blinks it with a CSS animation that
// never ends. Without a GPU every blink repaints and composites the page in
// software, which kept an idle studio with a focused editor at 110–170 ms of
// CPU a second. GTK's own text fields stop blinking once the user has left
// them alone for the desktop's blink timeout, and the shell does the same
// for the page's text fields; this does it for the editor's cursor, which
// then stays drawn, solid, until the next key, click or change.

import { EditorView, ViewPlugin, type PluginValue, type ViewUpdate } from "@codemirror/view";

/**
 * Two seconds under GTK's default `gtk-cursor-blink-timeout` (ten seconds),
 * after which the shell pauses the page's carets: it turns WebKit's blinking
 * off and takes the focus from the page and gives it back, which restarts
 * the caret at rest. When this editor changed its cursor's style around that
 * moment, WebKit went on redrawing the page every frame in about half of the
 * launches measured (some 100 ms of CPU a second); resting first, the editor
 * has made its last change before the shell's pause.
 */
export const CURSOR_REST_AFTER_MS = 8_000;

/** The class the editor carries while its cursor is at rest. */
export const RESTING_CLASS = "cm-cursor-resting";

class RestingCursor implements PluginValue {
  /** Read by the editor's attributes, which CodeMirror keeps itself. */
  resting = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  // Set while the window, not the user, has taken the focus from a resting
  // editor: when the shell pauses the carets it takes the focus from the
  // page and gives it back, and a user may switch windows and come back.
  // Neither is input, so the cursor stays at rest when the focus returns,
  // as the page's own carets do.
  private restingOverWindowBlur = false;

  constructor(
    private readonly view: EditorView,
    private readonly restAfterMs: number,
  ) {
    this.start();
  }

  update(update: ViewUpdate) {
    if (update.docChanged || update.selectionSet) {
      this.start();
    } else if (update.focusChanged) {
      if (!this.view.hasFocus && this.resting && !this.view.dom.ownerDocument.hasFocus()) {
        this.restingOverWindowBlur = true;
        clearTimeout(this.timer);
        this.timer = undefined;
      } else if (this.view.hasFocus && this.restingOverWindowBlur) {
        this.restingOverWindowBlur = false;
      } else {
        this.start();
      }
    }
  }

  /**
   * Blinks again and starts the timeout over, while the editor has the
   * focus. Called during an update, or followed by one.
   */
  start() {
    this.resting = false;
    this.restingOverWindowBlur = false;
    clearTimeout(this.timer);
    this.timer = undefined;
    if (!this.view.hasFocus) return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.resting = true;
      // An empty transaction, so that the editor takes the class.
      this.view.dispatch({});
    }, this.restAfterMs);
  }

  /** Input: blinks again at once. */
  wake() {
    const was = this.resting;
    this.start();
    if (was) this.view.dispatch({});
  }

  destroy() {
    clearTimeout(this.timer);
  }
}

/**
 * Stops the cursor's blinking after `restAfterMs` without a key, a click or
 * a change in a focused editor. CodeMirror restarts the animation by setting
 * its name on the layer's own style, so the rule has to win over that too.
 */
export function restingCursor(restAfterMs = CURSOR_REST_AFTER_MS) {
  const plugin = ViewPlugin.define((view) => new RestingCursor(view, restAfterMs), {
    eventHandlers: {
      keydown() {
        this.wake();
      },
      pointerdown() {
        this.wake();
      },
    },
  });
  return [
    plugin,
    EditorView.editorAttributes.of((view) => (view.plugin(plugin)?.resting ? { class: RESTING_CLASS } : null)),
    EditorView.baseTheme({
      [`&.cm-focused.${RESTING_CLASS} > .cm-scroller > .cm-cursorLayer`]: { animation: "none !important" },
    }),
  ];
}
