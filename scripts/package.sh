#!/usr/bin/env bash
# Builds the release binary in build-release/ and makes the Debian package
# corvane_<version>_<arch>.deb with CPack, in the repository root (or in
# $CORVANE_PACKAGE_DIR). Installs what is missing first, as the other scripts do.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVANE_RELEASE_BUILD_DIR:-$ROOT/build-release}"
OUT="${CORVANE_PACKAGE_DIR:-$ROOT}"

"$ROOT/scripts/setup.sh"

# Debian's hardening flags (fortified functions, read-only relocations, bind
# now, stack protector); their -g is harmless since the package is stripped.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS=$CXXFLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" \
  -DCORVANE_DEV_ENV=OFF \
  -DCORVANE_BUILD_TESTS=OFF \
  "${launcher[@]}" >/dev/null
# Only what the package holds: not the tests, benchmarks or build tools.
cmake --build "$BUILD" -j "$(nproc)" --target corvane corvane_install_data

mkdir -p "$OUT"
(cd "$BUILD" && cpack -G DEB -B "$BUILD/package" >/dev/null)
deb="$(ls -t "$BUILD"/package/corvane_*.deb | head -n 1)"
cp "$deb" "$OUT/"
echo "$OUT/$(basename "$deb")"
