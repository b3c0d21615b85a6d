#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang, AddressSanitizer) and
# runs each for a bounded time from its seed corpus in fuzz/corpus/. A crash,
# a sanitizer report or a leak fails the run; the input that caused it is
# saved under tests/artifacts/fuzz/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${CORVANE_FUZZ_SECONDS:-20}"
if [ ! -f "$ROOT/build-fuzz/build.ninja" ]; then
  cmake -S "$ROOT" -B "$ROOT/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF
fi
cmake --build "$ROOT/build-fuzz" --target corvane_fuzz_targets -j "$(nproc)"

ARTIFACTS="$ROOT/tests/artifacts/fuzz"
mkdir -p "$ARTIFACTS"
failed=()
for source in "$ROOT"/fuzz/*.cpp; do
  name="$(basename "$source" .cpp)"
  # New inputs the fuzzer finds go to a scratch folder, so the seeds in the
  # repository stay as they are.
  scratch="$(mktemp -d)"
  echo "fuzz: $name for ${SECONDS_EACH}s"
  if ! "$ROOT/build-fuzz/fuzz_$name" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$ARTIFACTS/$name-" "$scratch" "$ROOT/fuzz/corpus/$name" >"$ARTIFACTS/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$ARTIFACTS/$name.log"
  fi
  rm -rf "$scratch"
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs and logs in tests/artifacts/fuzz/)"
  exit 1
fi
echo "fuzz: every target ran ${SECONDS_EACH}s without a finding"
