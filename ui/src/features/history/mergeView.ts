// The diff view of one file, built on CodeMirror's merge package. Like the
// code editor, this module is only ever loaded through a dynamic import, so
// the merge package is a chunk that the studio fetches when the History
// panel first shows a diff.

import { MergeView, unifiedMergeView } from "@codemirror/merge";
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView, lineNumbers } from "@codemirror/view";
import { languageExtension, themeFor } from "../studio/screen/editor/codemirror";
import { editorLanguage } from "../studio/screen/editorRules";

export type DiffLayout = "split" | "unified";

export interface DiffOptions {
  parent: HTMLElement;
  path: string;
  before: string;
  after: string;
  layout: DiffLayout;
  dark: boolean;
  /** Labels the two sides for assistive technology. */
  beforeLabel: string;
  afterLabel: string;
}

export interface DiffHandle {
  destroy(): void;
}

// Long stretches without changes fold away, so a two-line change in a file
// of thousands of lines shows as a few lines and draws at once.
const COLLAPSE = { margin: 3, minSize: 6 };

function readOnly(path: string, dark: boolean, label: string): Extension {
  return [
    lineNumbers(),
    EditorState.readOnly.of(true),
    EditorView.editable.of(false),
    // Read-only code is not editable, so it would have no tab stop; the
    // keyboard must still reach it to scroll a long diff.
    EditorView.contentAttributes.of({ "aria-label": label, tabindex: "0" }),
    languageExtension(editorLanguage(path)),
    themeFor(dark),
  ];
}

/** Shows the two texts of `path` in `parent`, side by side or as one text with the changes marked. */
export function showDiff(options: DiffOptions): DiffHandle {
  const { parent, path, before, after, dark } = options;
  if (options.layout === "split") {
    const view = new MergeView({
      parent,
      a: { doc: before, extensions: readOnly(path, dark, options.beforeLabel) },
      b: { doc: after, extensions: readOnly(path, dark, options.afterLabel) },
      collapseUnchanged: COLLAPSE,
      gutter: true,
    });
    return { destroy: () => view.destroy() };
  }
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: after,
      extensions: [
        readOnly(path, dark, options.afterLabel),
        unifiedMergeView({ original: before, mergeControls: false, gutter: true, collapseUnchanged: COLLAPSE }),
      ],
    }),
  });
  return { destroy: () => view.destroy() };
}
