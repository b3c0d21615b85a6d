import { ImagePlus, X } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { useStore } from "zustand";
import { useText } from "../../i18n/lookup";
import { studioStore } from "../studio/store";
import { buttonStyles } from "../../ui/styles";
import { PICTURE_ACCEPT, addToSlot, formatPictureSize, type PictureMessage } from "./pictures";
import { usePictureDrop } from "./pictureDrop";

/**
 * The preview of one picture. Its object URL lives exactly as long as the
 * preview: it is released when the picture is removed or the form closes,
 * so previews never pin memory after they are gone.
 */
function PreviewImage({ file, alt, className }: { file: File; alt: string; className: string }) {
  const [url, setUrl] = useState<string>();
  useEffect(() => {
    const made = URL.createObjectURL(file);
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [file]);
  return url === undefined ? null : <img src={url} alt={alt} className={className} />;
}

/**
 * A picture's size: as chosen, and once the build has imported it, also as
 * stored for the web ("4.8 MB → 310 KB").
 */
export function PictureSize({ file }: { file: File }) {
  const stored = useStore(studioStore, (state) => state.storedPictures.get(file));
  const chosen = formatPictureSize(file.size);
  return (
    <span className="shrink-0 text-muted-foreground" dir="ltr" data-testid="picture-size">
      {stored === undefined ? chosen : `${formatPictureSize(stored.originalBytes)} → ${formatPictureSize(stored.storedBytes)}`}
    </span>
  );
}

// A key per file for the preview list; the same file object keeps its key.
const fileKeys = new WeakMap<File, number>();
let nextFileKey = 0;
function keyOf(file: File): number {
  let key = fileKeys.get(file);
  if (key === undefined) {
    nextFileKey += 1;
    key = nextFileKey;
    fileKeys.set(file, key);
  }
  return key;
}

function SlotMessages({ messages }: { messages: PictureMessage[] }) {
  const { t } = useText();
  if (messages.length === 0) return null;
  return (
    <ul className="space-y-1 text-xs text-destructive" data-testid="picture-messages">
      {messages.map((message, index) => (
        <li key={index}>
          <bdi>{t(message.key, message.params)}</bdi>
        </li>
      ))}
    </ul>
  );
}

/** The highlight of a slot while pictures are dragged over it. */
function DropHighlight({ over }: { over: boolean }) {
  const { t } = useText();
  if (!over) return null;
  return (
    <div
      aria-hidden
      data-testid="picture-drop-highlight"
      className="pointer-events-none absolute inset-0 z-10 flex items-center justify-center rounded-md border-2 border-dashed border-primary bg-background/95 text-sm font-medium text-primary"
    >
      {t("search.pictures.dropHere")}
    </div>
  );
}

const dropZoneClass = "relative -m-2 rounded-md p-2";

/** The hidden file chooser and the button that opens it. */
function Chooser({
  multiple,
  disabled,
  label,
  testId,
  onChosen,
}: {
  multiple: boolean;
  disabled: boolean;
  label: string;
  testId: string;
  onChosen(files: File[]): void;
}) {
  const input = useRef<HTMLInputElement>(null);
  // The input is visually hidden but still laid out; the relative wrapper
  // keeps it beside its button, so it never stretches the page.
  return (
    <span className="relative inline-flex">
      <input
        ref={input}
        type="file"
        className="sr-only"
        tabIndex={-1}
        aria-hidden
        accept={PICTURE_ACCEPT}
        multiple={multiple}
        disabled={disabled}
        data-testid={testId}
        onChange={(event) => {
          const chosen = [...(event.target.files ?? [])];
          // Emptying the chooser lets the same file be chosen again after it was removed.
          event.target.value = "";
          if (chosen.length > 0) onChosen(chosen);
        }}
      />
      <button type="button" className={buttonStyles.secondary} disabled={disabled} onClick={() => input.current?.click()}>
        <ImagePlus aria-hidden className="size-4" />
        {label}
      </button>
    </span>
  );
}

/**
 * A slot for up to `limit` pictures with previews, sizes and remove buttons.
 * Problems of the latest addition are shown under it and replace earlier
 * ones; a refused picture is not added.
 */
export function PictureSlot({
  files,
  limit,
  onChange,
  disabled = false,
  hint,
  testId,
}: {
  files: readonly File[];
  limit: number;
  onChange(files: File[]): void;
  disabled?: boolean;
  hint?: string;
  testId: string;
}) {
  const { t } = useText();
  const [messages, setMessages] = useState<PictureMessage[]>([]);
  const hintId = useId();
  const addLabel =
    files.length > 0
      ? limit > 1
        ? t("search.pictures.addMore")
        : t("search.pictures.chooseAnother")
      : limit > 1
        ? t("search.pictures.add")
        : t("search.pictures.addOne");
  const add = (chosen: File[], earlier: PictureMessage[] = []) => {
    const addition = addToSlot(files, chosen, limit);
    setMessages([...earlier, ...addition.messages]);
    onChange(addition.pictures);
  };
  const drop = usePictureDrop({ disabled, onDropped: (dropped, problems) => add(dropped, problems) });

  return (
    <div
      className={`space-y-3 ${dropZoneClass}`}
      data-testid={testId}
      aria-describedby={hint !== undefined ? hintId : undefined}
      {...drop.handlers}
    >
      <DropHighlight over={drop.over} />
      {files.length > 0 && (
        <ul className={limit > 1 ? "grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-4" : "flex"}>
          {files.map((file) => (
            <li key={keyOf(file)} className="relative w-full max-w-[12rem] overflow-hidden rounded border bg-surface-sunken">
              <div className="aspect-[4/3] w-full">
                <PreviewImage file={file} alt="" className="size-full object-cover" />
              </div>
              <div className="flex items-center gap-2 px-2 py-1.5 text-xs">
                <span className="min-w-0 flex-1 truncate" dir="auto" title={file.name}>
                  {file.name}
                </span>
                <PictureSize file={file} />
              </div>
              <button
                type="button"
                disabled={disabled}
                aria-label={t("search.pictures.removeAlt", { name: file.name })}
                className="absolute end-1.5 top-1.5 inline-flex size-7 items-center justify-center rounded-full bg-background/90 text-foreground shadow ring-1 ring-border hover:bg-secondary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50"
                onClick={() => {
                  setMessages([]);
                  onChange(files.filter((other) => other !== file));
                }}
              >
                <X aria-hidden className="size-4" />
              </button>
            </li>
          ))}
        </ul>
      )}
      <Chooser
        multiple={limit > 1}
        disabled={disabled}
        label={addLabel}
        testId={`${testId}-input`}
        onChosen={(chosen) => add(chosen)}
      />
      {hint !== undefined && (
        <p id={hintId} className="text-xs text-muted-foreground">
          {hint}
        </p>
      )}
      <SlotMessages messages={messages} />
    </div>
  );
}

/** The logo slot: a small tile, its change and remove buttons, and the file's name. */
export function LogoSlot({
  file,
  onChange,
  disabled = false,
  label,
  hint,
  testId,
}: {
  file: File | undefined;
  onChange(file: File | undefined): void;
  disabled?: boolean;
  label: string;
  hint: string;
  testId: string;
}) {
  const { t } = useText();
  const [messages, setMessages] = useState<PictureMessage[]>([]);
  const files = file === undefined ? [] : [file];
  const add = (chosen: File[], earlier: PictureMessage[] = []) => {
    const addition = addToSlot(files, chosen, 1);
    setMessages([...earlier, ...addition.messages]);
    onChange(addition.pictures[0]);
  };
  const drop = usePictureDrop({ disabled, onDropped: (dropped, problems) => add(dropped, problems) });
  return (
    <div className={`space-y-2 ${dropZoneClass}`} data-testid={testId} {...drop.handlers}>
      <DropHighlight over={drop.over} />
      <p className="text-sm font-medium">{label}</p>
      <div className="flex flex-wrap items-center gap-3">
        <div className="flex size-14 shrink-0 items-center justify-center overflow-hidden rounded border bg-surface-sunken">
          {file !== undefined ? (
            <PreviewImage file={file} alt={t("search.pictures.logoAlt")} className="size-full object-contain" />
          ) : (
            <ImagePlus aria-hidden className="size-5 text-muted-foreground" />
          )}
        </div>
        <Chooser
          multiple={false}
          disabled={disabled}
          label={file === undefined ? t("search.pictures.addLogo") : t("search.pictures.changeLogo")}
          testId={`${testId}-input`}
          onChosen={(chosen) => add(chosen)}
        />
        {file !== undefined && (
          <>
            <button
              type="button"
              className={buttonStyles.ghost}
              disabled={disabled}
              onClick={() => {
                setMessages([]);
                onChange(undefined);
              }}
            >
              {t("common.actions.remove")}
            </button>
            <span className="min-w-0 truncate text-xs text-muted-foreground" dir="auto">
              {file.name}
            </span>
          </>
        )}
      </div>
      <p className="text-xs text-muted-foreground">{hint}</p>
      <SlotMessages messages={messages} />
    </div>
  );
}
