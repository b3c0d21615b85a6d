import { Check, ChevronRight, Copy, FileCode2, FileImage, Folder, FolderOpen, RefreshCw, Search } from "lucide-react";
import { memo, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useText } from "../../../i18n/lookup";
import { Hint } from "../../../ui/Hint";
import { buttonStyles } from "../../../ui/styles";
import { isEditableText } from "../store/files";
import { countFiles, fileCountKey, filterTree, focusRows, formatFileSize, isFolderOpen, rowIndent, treeKey, type TreeEntry } from "./fileTree";
import { studioActions, useStudioPick } from "./useStudio";

/**
 * The file panel: a filter, the project's tree and the file count. Clicking
 * an editable file opens it in the code tab; pictures and other binary
 * files are shown for reference only.
 */
export function FilePanel({ onOpenFile, onRefreshed }: { onOpenFile(path: string): void; onRefreshed(): void }) {
  const { t, locale, number } = useText();
  const { tree, openPath, projectId, stage } = useStudioPick((state) => ({
    tree: state.tree as TreeEntry[],
    openPath: state.openPath,
    projectId: state.projectId,
    stage: state.stage,
  }));
  const [filter, setFilter] = useState("");
  const [toggled, setToggled] = useState<ReadonlyMap<string, boolean>>(new Map());
  const filtering = filter.trim() !== "";
  const shown = useMemo(() => filterTree(tree, filter), [tree, filter]);
  const total = useMemo(() => countFiles(tree), [tree]);
  const refreshing = stage === "installing" || stage === "building";

  const toggle = (path: string, open: boolean) =>
    setToggled((previous) => {
      const next = new Map(previous);
      next.set(path, !open);
      return next;
    });

  // The tree is one Tab stop, as a tree view is: the row last focused (or
  // the open file, or the first row) takes the Tab, and the arrow keys move
  // between rows.
  const treeRef = useRef<HTMLDivElement>(null);
  const [focused, setFocused] = useState<string | null>(null);
  const rows = useMemo(() => focusRows(shown, { filtering, openPath, toggled }, isEditableText), [shown, filtering, openPath, toggled]);
  const tabStop = rows.find((row) => row.path === focused)?.path ?? rows.find((row) => row.path === openPath)?.path ?? rows[0]?.path ?? null;
  const onTreeKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const from = (event.target as HTMLElement).closest<HTMLElement>("[data-row-path]")?.dataset.rowPath;
    if (from === undefined) return;
    const action = treeKey(rows, from, event.key);
    if (action === null) return;
    event.preventDefault();
    if ("toggle" in action) toggle(action.toggle, !action.open);
    else {
      setFocused(action.focus);
      treeRef.current?.querySelector<HTMLElement>(`[data-row-path="${CSS.escape(action.focus)}"]`)?.focus();
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col bg-surface-sunken">
      <div className="flex items-center gap-1 border-b border-border p-2">
        <div className="flex min-w-0 flex-1 items-center gap-1.5 rounded border border-input bg-background px-2 focus-within:ring-2 focus-within:ring-ring">
          <Search aria-hidden className="size-3.5 shrink-0 text-muted-foreground" />
          <input
            type="search"
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
            placeholder={t("studio.files.placeholder")}
            aria-label={t("studio.files.filterAria")}
            className="min-w-0 flex-1 bg-transparent py-1 text-xs outline-none placeholder:text-muted-foreground"
          />
        </div>
        <Hint label={t("studio.files.refreshAria")}>
          <button
            type="button"
            className={buttonStyles.icon}
            aria-label={t("studio.files.refreshAria")}
            disabled={refreshing || projectId === null}
            onClick={() => {
              if (projectId === null) return;
              void studioActions().loadProject(projectId);
              onRefreshed();
            }}
          >
            <RefreshCw aria-hidden className={`size-3.5 ${refreshing ? "animate-spin" : ""}`} />
          </button>
        </Hint>
      </div>
      <div
        ref={treeRef}
        role="tree"
        aria-label={t("studio.aria.projectFiles")}
        className="min-h-0 flex-1 overflow-auto py-1 text-[13px]"
        dir="ltr"
        onKeyDown={onTreeKey}
        onFocus={(event) => {
          const path = (event.target as HTMLElement).dataset.rowPath;
          if (path !== undefined) setFocused(path);
        }}
      >
        {shown.length === 0 ? (
          <p dir="auto" className="px-3 py-4 text-xs text-muted-foreground">
            {t(filtering ? "studio.files.noMatches" : "studio.files.empty")}
          </p>
        ) : (
          <TreeLevel
            entries={shown}
            depth={0}
            state={{ filtering, openPath, toggled, tabStop }}
            onToggle={toggle}
            onOpenFile={onOpenFile}
            locale={locale}
          />
        )}
      </div>
      <p className="border-t border-border px-3 py-1.5 text-xs text-muted-foreground" aria-live="polite">
        {t(fileCountKey(locale, total), { count: number(total) })}
      </p>
    </div>
  );
}

interface LevelProps {
  entries: readonly TreeEntry[];
  depth: number;
  state: { filtering: boolean; openPath: string | null; toggled: ReadonlyMap<string, boolean>; tabStop: string | null };
  onToggle(path: string, open: boolean): void;
  onOpenFile(path: string): void;
  locale: "en" | "ar";
}

const TreeLevel = memo(function TreeLevel({ entries, depth, state, onToggle, onOpenFile, locale }: LevelProps) {
  return (
    <>
      {entries.map((entry) =>
        entry.type === "directory" ? (
          <FolderRow key={entry.path} entry={entry} depth={depth} state={state} onToggle={onToggle} onOpenFile={onOpenFile} locale={locale} />
        ) : (
          <FileRow
            key={entry.path}
            entry={entry}
            depth={depth}
            active={entry.path === state.openPath}
            tabStop={entry.path === state.tabStop}
            onOpenFile={onOpenFile}
            locale={locale}
          />
        ),
      )}
    </>
  );
});

function FolderRow({ entry, depth, state, onToggle, onOpenFile, locale }: Omit<LevelProps, "entries"> & { entry: TreeEntry }) {
  const open = isFolderOpen(entry.path, depth, state);
  const Icon = open ? FolderOpen : Folder;
  return (
    <div role="treeitem" aria-expanded={open} aria-selected={false}>
      <button
        type="button"
        data-row-path={entry.path}
        tabIndex={entry.path === state.tabStop ? 0 : -1}
        className="flex w-full items-center gap-1 py-[3px] pe-2 text-start text-foreground hover:bg-secondary focus-visible:bg-secondary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
        style={{ paddingInlineStart: rowIndent(depth) }}
        onClick={() => onToggle(entry.path, open)}
      >
        <ChevronRight aria-hidden className={`size-3.5 shrink-0 text-muted-foreground transition-transform ${open ? "rotate-90" : ""}`} />
        <Icon aria-hidden className="size-3.5 shrink-0 text-accent-ink" />
        <span className="truncate">{entry.name}</span>
      </button>
      {open && (
        <div role="group">
          <TreeLevel entries={entry.children ?? []} depth={depth + 1} state={state} onToggle={onToggle} onOpenFile={onOpenFile} locale={locale} />
        </div>
      )}
    </div>
  );
}

function FileRow({
  entry,
  depth,
  active,
  tabStop,
  onOpenFile,
  locale,
}: {
  entry: TreeEntry;
  depth: number;
  active: boolean;
  tabStop: boolean;
  onOpenFile(path: string): void;
  locale: "en" | "ar";
}) {
  const { t } = useText();
  const [copied, setCopied] = useState(false);
  const editable = isEditableText(entry.path);
  // The chevron's width keeps file names in line with folder names.
  const indent = rowIndent(depth) + 18;
  if (!editable) {
    return (
      <div
        role="treeitem"
        aria-selected={false}
        aria-disabled
        className="group flex items-center gap-1 py-[3px] pe-2 text-muted-foreground/70"
        style={{ paddingInlineStart: indent }}
        title={t("studio.files.previewOnly")}
      >
        <FileImage aria-hidden className="size-3.5 shrink-0" />
        <span className="truncate">{entry.name}</span>
        <span className="ms-auto hidden shrink-0 text-[11px] group-hover:inline" dir="auto">
          {t("studio.files.previewOnly")}
        </span>
      </div>
    );
  }
  return (
    <div
      role="treeitem"
      aria-selected={active}
      className={`group flex items-center ${active ? "bg-accent text-accent-foreground" : "hover:bg-secondary"}`}
    >
      <button
        type="button"
        data-path={entry.path}
        data-row-path={entry.path}
        tabIndex={tabStop ? 0 : -1}
        className="flex min-w-0 flex-1 items-center gap-1 py-[3px] text-start focus-visible:bg-secondary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
        style={{ paddingInlineStart: indent }}
        onClick={() => onOpenFile(entry.path)}
      >
        <FileCode2 aria-hidden className="size-3.5 shrink-0 text-muted-foreground" />
        <span className="truncate">{entry.name}</span>
      </button>
      <span className="hidden shrink-0 items-center gap-1 pe-1 group-focus-within:flex group-hover:flex">
        {entry.size !== undefined && <span className="text-[11px] text-muted-foreground">{formatFileSize(locale, entry.size)}</span>}
        <button
          type="button"
          tabIndex={-1}
          className="inline-flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-background hover:text-foreground"
          aria-label={`${t("common.actions.copy")} ${entry.path}`}
          title={entry.path}
          onClick={() => {
            void navigator.clipboard?.writeText(entry.path).then(
              () => {
                setCopied(true);
                window.setTimeout(() => setCopied(false), 1600);
              },
              () => undefined,
            );
          }}
        >
          {copied ? <Check aria-hidden className="size-3 text-success" /> : <Copy aria-hidden className="size-3" />}
        </button>
      </span>
    </div>
  );
}
