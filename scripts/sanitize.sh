#!/usr/bin/env bash
# Builds the core and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs the core's tests there.
# Every report ends the process that met it, so it fails its test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$ROOT/build-asan/build.ninja" ]; then
  cmake -S "$ROOT" -B "$ROOT/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCORVANE_SANITIZE=address,undefined
fi
cmake --build "$ROOT/build-asan" --target corvane corvane_tests corvane_gtk_tests -j "$(nproc)"
# Leak checking is off: LeakSanitizer's tracer itself crashes at exit once
# libvips has started its worker threads (signal 11 in the tracer, after the
# test passed). Memory errors and undefined behaviour are still reported.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$ROOT/build-asan" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
