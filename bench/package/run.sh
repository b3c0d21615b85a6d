#!/usr/bin/env bash
# The Debian package's figures: its size on disk and installed, and the
# start-up of the packaged release binary against the empty WebKitGTK window
# (the start-up section of bench/run.sh, run on the binary from the package).
# Usage: bench/package/run.sh [--deb FILE] [options of bench/run.sh]
# Without --deb it makes the package with scripts/package.sh first.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
RELEASE="${CORVANE_RELEASE_BUILD_DIR:-$ROOT/build-release}"

deb=""
if [[ "${1:-}" == "--deb" ]]; then deb="$2"; shift 2; fi
if [[ -z "$deb" ]]; then
  deb="$(CORVANE_PACKAGE_DIR="$RELEASE/bench-package" "$ROOT/scripts/package.sh" | tail -n 1)"
fi
# The floor is built the same way as the package's binary: release flags.
cmake --build "$RELEASE" -j "$(nproc)" --target bench_empty_window >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"

kib() { du -k --apparent-size -s "$1" | cut -f1; }
installed_kib="$(dpkg-deb --field "$deb" Installed-Size)"
deb_kib=$(( $(stat -c %s "$deb") / 1024 ))
binary_kib="$(kib "$work/root/usr/bin/corvane")"
share_kib="$(kib "$work/root/usr/share")"
webkit_kib="$(dpkg-query -W -f='${Installed-Size}' libwebkit2gtk-4.1-0 2>/dev/null || echo 0)"

echo "package: $(basename "$deb")"
printf '%-44s %10s\n' "figure" "KiB"
printf '%-44s %10s\n' ".deb file (xz)" "$deb_kib"
printf '%-44s %10s\n' "Installed-Size" "$installed_kib"
printf '%-44s %10s\n' "  usr/bin/corvane (stripped, UI inside)" "$binary_kib"
printf '%-44s %10s\n' "  usr/share (icons, entry, metadata, docs)" "$share_kib"
if [[ "$webkit_kib" -gt 0 ]]; then
  printf '%-44s %10s   ratio %s\n' "libwebkit2gtk-4.1-0 Installed-Size" "$webkit_kib" \
    "$(awk -v a="$installed_kib" -v b="$webkit_kib" 'BEGIN { printf "%.3f", a / b }')"
fi
echo

# bench/run.sh takes a folder holding corvane and bench_empty_window.
mkdir -p "$work/bin"
ln -s "$work/root/usr/bin/corvane" "$work/bin/corvane"
ln -s "$RELEASE/bench_empty_window" "$work/bin/bench_empty_window"
BUILD_DIR="$work/bin" "$ROOT/bench/run.sh" --only startup "$@"
