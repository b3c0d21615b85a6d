// The names of the core's command table, as the core's build writes them
// (build/generated/command_names.json, in registration order).
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
export const CORE_NAMES_FILE = join(process.env.CORVANE_BUILD_DIR ?? join(ROOT, "build"), "generated", "command_names.json");

export function readCoreCommandNames() {
  if (!existsSync(CORE_NAMES_FILE)) {
    throw new Error(
      `${CORE_NAMES_FILE} is missing: build the core first (scripts/build.sh, or cmake --build build), ` +
        "which writes the names of its command table there.",
    );
  }
  return JSON.parse(readFileSync(CORE_NAMES_FILE, "utf8"));
}
