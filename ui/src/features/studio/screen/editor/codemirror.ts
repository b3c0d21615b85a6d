// The syntax-highlighting editor. This module is only ever loaded through a
// dynamic import, so CodeMirror and its language packages become a chunk of
// their own that the other screens never download or parse.

import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { css } from "@codemirror/lang-css";
import { html } from "@codemirror/lang-html";
import { javascript } from "@codemirror/lang-javascript";
import { json } from "@codemirror/lang-json";
import { markdown } from "@codemirror/lang-markdown";
import { xml } from "@codemirror/lang-xml";
import { yaml } from "@codemirror/lang-yaml";
import {
  bracketMatching,
  foldGutter,
  foldKeymap,
  HighlightStyle,
  indentOnInput,
  indentUnit,
  syntaxHighlighting,
} from "@codemirror/language";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
} from "@codemirror/view";
import { tags } from "@lezer/highlight";
import { SAVE_COMMAND, type EditorLanguage } from "../editorRules";
import { restingCursor } from "./restingCursor";

export interface EditorOptions {
  parent: HTMLElement;
  doc: string;
  language: EditorLanguage;
  dark: boolean;
  /** Called with the whole text after every change the user makes. */
  onChange(text: string): void;
  /** Called by the save command with the editor's text. */
  onSave(text: string): void;
  /** Labels the editing surface for assistive technology. */
  ariaLabel: string;
}

export interface EditorHandle {
  /** Replaces the whole text without reporting a change (a new file, or a discard). */
  setDoc(text: string): void;
  setLanguage(language: EditorLanguage): void;
  setDark(dark: boolean): void;
  /** Runs a registered command by its name; false when there is none of that name. */
  runCommand(name: string): boolean;
  focus(): void;
  destroy(): void;
}

export function languageExtension(language: EditorLanguage): Extension {
  switch (language) {
    case "javascript":
      return javascript();
    case "jsx":
      return javascript({ jsx: true });
    case "typescript":
      return javascript({ typescript: true });
    case "tsx":
      return javascript({ jsx: true, typescript: true });
    case "json":
      return json();
    case "css":
      return css();
    case "html":
      return html();
    case "markdown":
      return markdown();
    case "xml":
      return xml();
    case "yaml":
      return yaml();
    case "text":
      return [];
  }
}

// The editor's chrome takes the interface's colour tokens, so it follows the
// theme without a palette of its own; only the syntax colours differ.
const chrome = (dark: boolean) =>
  EditorView.theme(
    {
      "&": {
        height: "100%",
        fontSize: "12.5px",
        backgroundColor: "hsl(var(--surface-raised))",
        color: "hsl(var(--foreground))",
      },
      "&.cm-focused": { outline: "none" },
      ".cm-scroller": {
        fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Consolas, "Liberation Mono", monospace',
        lineHeight: "1.6",
      },
      ".cm-content": { padding: "12px 0", caretColor: "hsl(var(--foreground))" },
      ".cm-cursor, .cm-dropCursor": { borderLeftColor: "hsl(var(--foreground))" },
      ".cm-gutters": {
        backgroundColor: "hsl(var(--surface-raised))",
        color: "hsl(var(--muted-foreground))",
        borderRight: "1px solid hsl(var(--border))",
      },
      ".cm-activeLine": { backgroundColor: "hsl(var(--accent) / 0.55)" },
      ".cm-activeLineGutter": { backgroundColor: "hsl(var(--accent) / 0.55)", color: "hsl(var(--foreground))" },
      "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection": {
        backgroundColor: dark ? "hsl(230 40% 32%)" : "hsl(230 70% 86%)",
      },
      ".cm-matchingBracket": { backgroundColor: "hsl(var(--accent))", outline: "1px solid hsl(var(--ring) / 0.5)" },
      ".cm-searchMatch": { backgroundColor: "hsl(var(--warning) / 0.25)" },
      ".cm-panels": { backgroundColor: "hsl(var(--surface-sunken))", color: "hsl(var(--foreground))" },
      ".cm-foldPlaceholder": { backgroundColor: "hsl(var(--secondary))", border: "none", color: "hsl(var(--muted-foreground))" },
    },
    { dark },
  );

const lightSyntax = HighlightStyle.define([
  { tag: [tags.keyword, tags.modifier, tags.operatorKeyword], color: "#7c3aed" },
  { tag: [tags.string, tags.special(tags.string), tags.regexp], color: "#0f766e" },
  { tag: [tags.number, tags.bool, tags.null, tags.atom], color: "#b45309" },
  { tag: [tags.comment, tags.lineComment, tags.blockComment], color: "#78716c", fontStyle: "italic" },
  { tag: [tags.typeName, tags.className, tags.namespace], color: "#1d4ed8" },
  { tag: [tags.tagName, tags.heading], color: "#be123c", fontWeight: "600" },
  { tag: [tags.attributeName, tags.propertyName], color: "#9a3412" },
  { tag: [tags.function(tags.variableName), tags.function(tags.propertyName)], color: "#1e40af" },
  { tag: tags.definition(tags.variableName), color: "#0e7490" },
  { tag: [tags.link, tags.url], color: "#1d4ed8", textDecoration: "underline" },
  { tag: tags.invalid, color: "#dc2626" },
]);

const darkSyntax = HighlightStyle.define([
  { tag: [tags.keyword, tags.modifier, tags.operatorKeyword], color: "#c4b5fd" },
  { tag: [tags.string, tags.special(tags.string), tags.regexp], color: "#5eead4" },
  { tag: [tags.number, tags.bool, tags.null, tags.atom], color: "#fcd34d" },
  { tag: [tags.comment, tags.lineComment, tags.blockComment], color: "#a8a29e", fontStyle: "italic" },
  { tag: [tags.typeName, tags.className, tags.namespace], color: "#93c5fd" },
  { tag: [tags.tagName, tags.heading], color: "#fda4af", fontWeight: "600" },
  { tag: [tags.attributeName, tags.propertyName], color: "#fdba74" },
  { tag: [tags.function(tags.variableName), tags.function(tags.propertyName)], color: "#a5b4fc" },
  { tag: tags.definition(tags.variableName), color: "#67e8f9" },
  { tag: [tags.link, tags.url], color: "#93c5fd", textDecoration: "underline" },
  { tag: tags.invalid, color: "#f87171" },
]);

export const themeFor = (dark: boolean): Extension => [chrome(dark), syntaxHighlighting(dark ? darkSyntax : lightSyntax)];

/** Makes the editor inside `parent`. */
export function createEditor(options: EditorOptions): EditorHandle {
  const language = new Compartment();
  const theme = new Compartment();
  // Replacing the text from outside must not read as the user's change.
  let applyingOutside = false;
  let view: EditorView;

  const commands: Record<string, () => boolean> = {
    [SAVE_COMMAND]: () => {
      options.onSave(view.state.doc.toString());
      return true;
    },
  };

  view = new EditorView({
    parent: options.parent,
    state: EditorState.create({
      doc: options.doc,
      extensions: [
        lineNumbers(),
        highlightActiveLineGutter(),
        highlightSpecialChars(),
        history(),
        foldGutter(),
        drawSelection(),
        restingCursor(),
        indentOnInput(),
        bracketMatching(),
        highlightActiveLine(),
        highlightSelectionMatches(),
        EditorState.tabSize.of(2),
        indentUnit.of("  "),
        keymap.of([
          // "Mod" is Cmd on an Apple keyboard and Ctrl elsewhere.
          { key: "Mod-s", run: () => commands[SAVE_COMMAND]!(), preventDefault: true },
          ...defaultKeymap,
          ...historyKeymap,
          ...searchKeymap,
          ...foldKeymap,
          indentWithTab,
        ]),
        // The explicit tab stop says what contenteditable already implies, so
        // that tools which judge whether the scrolling code area can be
        // reached by keyboard see that it can.
        EditorView.contentAttributes.of({ "aria-label": options.ariaLabel, tabindex: "0", spellcheck: "false", autocorrect: "off", autocapitalize: "off" }),
        language.of(languageExtension(options.language)),
        theme.of(themeFor(options.dark)),
        EditorView.updateListener.of((update) => {
          if (update.docChanged && !applyingOutside) options.onChange(update.state.doc.toString());
        }),
      ],
    }),
  });

  return {
    setDoc(text) {
      if (view.state.doc.toString() === text) return;
      applyingOutside = true;
      try {
        view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
      } finally {
        applyingOutside = false;
      }
    },
    setLanguage(next) {
      view.dispatch({ effects: language.reconfigure(languageExtension(next)) });
    },
    setDark(dark) {
      view.dispatch({ effects: theme.reconfigure(themeFor(dark)) });
    },
    runCommand(name) {
      const command = commands[name];
      return command === undefined ? false : command();
    },
    focus() {
      view.focus();
    },
    destroy() {
      view.destroy();
    },
  };
}
