/**
 * A message's text as the chat shows it. An answer lists the files it
 * wrote as "• path" lines (that is how it is stored and read back), and the
 * chat also shows those files as chips under it; the lines that only repeat
 * a chip are left out of the text, with the blank line before them.
 */
export function shownContent(content: string, files: readonly string[] | undefined): string {
  if (files === undefined || files.length === 0) return content;
  const chips = new Set(files);
  const kept = content.split("\n").filter((line) => !(line.startsWith("• ") && chips.has(line.slice(2))));
  while (kept.length > 1 && (kept.at(-1) ?? "").trim() === "") kept.pop();
  return kept.join("\n");
}
