#!/usr/bin/env bash
# Builds everything (installing what is missing first) and runs every test:
# the core's GoogleTest suites, the UI's Vitest suites and the end-to-end
# tests of the real window under Xvfb, which this script starts itself.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
echo "== include rules"
python3 "$ROOT/scripts/check-layers.py"

"$ROOT/scripts/build.sh"

echo "== core tests"
(cd "$ROOT/build" && ctest --output-on-failure -j "$(nproc)" --timeout 300)

echo "== ui tests"
(cd "$ROOT/ui" && npm test --silent)

echo "== end-to-end tests (Xvfb)"
mkdir -p "$ROOT/tests/artifacts"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  node --test --test-concurrency=1 "$ROOT"/tests/e2e/*.test.mjs
echo "== all tests passed"
