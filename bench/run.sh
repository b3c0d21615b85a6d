#!/usr/bin/env bash
# Runs every Corvane benchmark once and prints the figures as a table.
# Usage: bench/run.sh [--reps 5] [--idle 5] [--n 2000] [--json FILE] ...
# (all options are passed to bench/bench.mjs; BUILD_DIR picks the build).
# It does not build: the binaries come from an earlier
#   ninja -C build -j2 corvane bench_empty_window bench_pictures bench_xclick bench_xkeys
# because a second ninja in the same build folder would race the one the
# developer may already be running.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD_DIR="${BUILD_DIR:-$HERE/../build}"

for f in "$BUILD_DIR/corvane" "$BUILD_DIR/bench_empty_window" "$BUILD_DIR/bench_pictures"; do
  if [[ ! -x "$f" ]]; then
    echo "missing $f: run 'ninja -C $BUILD_DIR -j2 corvane bench_empty_window bench_pictures' first" >&2
    exit 2
  fi
done
for tool in xvfb-run node /usr/bin/WebKitWebDriver; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

# One X server for the whole run, so that its start-up is not counted in any
# launch; the screen is large enough for the app's 1440x900 window.
exec xvfb-run -a -s "-screen 0 1600x1000x24" \
  node "$HERE/bench.mjs" --build-dir "$BUILD_DIR" "$@"
