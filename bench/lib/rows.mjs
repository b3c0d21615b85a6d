// Rows that a benchmark script hands to bench/run.sh's table: each row is
// [figure, corvane, reference, ratio, target, result], all strings, written
// as JSON to the file named by `--json` when the script was given one.
import { writeFileSync } from "node:fs";

export function jsonTarget(argv = process.argv) {
  const at = argv.indexOf("--json");
  return at === -1 ? null : argv[at + 1];
}

export const verdict = (met) => (met ? "ok" : "MISS");

export function writeRows(rows, notes = [], argv = process.argv) {
  const file = jsonTarget(argv);
  if (file !== null) writeFileSync(file, `${JSON.stringify({ rows, notes }, null, 2)}\n`);
}
