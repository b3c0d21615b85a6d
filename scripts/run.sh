#!/usr/bin/env bash
# Builds Corvane (installing what is missing first) and starts it.
# The program is built as a Release (optimised, without debug information)
# in build-run/, next to the development and test build in build/. It still reads the
# checkout's .env, as the README describes for a source tree.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
if [ ! -f "$ROOT/build-run/build.ninja" ]; then
  cmake -S "$ROOT" -B "$ROOT/build-run" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_DEV_ENV=ON
fi
cmake --build "$ROOT/build-run" -j "$(nproc)" --target corvane
exec "$ROOT/build-run/corvane" "$@"
