#!/usr/bin/env bash
# Builds everything (installing what is missing first) and runs every test:
# the core's GoogleTest suites (also in a second build under AddressSanitizer
# and UndefinedBehaviorSanitizer), the libFuzzer targets for a bounded time,
# the UI's Vitest suites, the end-to-end tests
# of the real window under Xvfb, which this script starts itself, and the
# checks of the installed tree and of the Debian package.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The build installs what is missing first, python3 for the include check
# among it.
"$ROOT/scripts/build.sh"

echo "== include rules"
python3 "$ROOT/scripts/check-layers.py"

echo "== core tests"
(cd "$ROOT/build" && ctest --output-on-failure -j "$(nproc)" --timeout 300)

echo "== core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
"$ROOT/scripts/sanitize.sh"

echo "== fuzzing the readers of outside input"
"$ROOT/scripts/fuzz.sh"

echo "== ui tests"
(cd "$ROOT/ui" && npm test --silent)

echo "== end-to-end tests (Xvfb)"
mkdir -p "$ROOT/tests/artifacts"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  node --test --test-concurrency=1 "$ROOT"/tests/e2e/*.test.mjs

# The installed tree (a temporary prefix) and the Debian package; the package
# test makes a release build in build-release/ and takes a few minutes the
# first time.
echo "== installed tree and Debian package"
node --test --test-concurrency=1 "$ROOT"/tests/install/*.test.mjs
echo "== all tests passed"
