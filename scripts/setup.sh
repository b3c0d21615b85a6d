#!/usr/bin/env bash
# Installs what building, running and testing Corvane need, on Debian 12.
# Every step checks first, so a second run does no work.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PNPM_VERSION="12.28.0"

APT_PACKAGES=(
  g++ cmake ninja-build pkg-config git ca-certificates
  libwebkit2gtk-4.1-dev libboost1.81-dev libboost-filesystem1.81-dev libboost-url1.81-dev
  libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev libbrotli-dev libspdlog-dev libicu-dev libgit2-dev
  libgtest-dev xvfb xauth webkit2gtk-driver imagemagick sqlite3 procps locales
  # Pictures made ready for the web on import; the command-line tool makes
  # the camera-like test pictures of the end-to-end tests.
  libvips-dev libvips-tools
  # The batch-write benchmark's floor: the same core with its flushes off.
  eatmydata
  # The include-rule check of the test command.
  python3
  # The fuzz targets of the test command: clang with libFuzzer's runtime.
  clang libclang-rt-14-dev
  # The icons drawn at build time; the checks of the installed tree and of the
  # Debian package; the session bus and X tools of the single-instance test.
  librsvg2-bin desktop-file-utils appstream dpkg-dev lintian dbus x11-utils
  # Clicks and keys through the X server, for the test and benchmark that
  # pick pictures in the real file chooser.
  libxtst-dev
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# Debian 12's own Node.js (18) is enough; a newer one already installed is kept.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# A pinned pnpm, the package manager that projects prefer.
if [ "$(pnpm --version 2>/dev/null || true)" != "$PNPM_VERSION" ]; then
  echo "setup: installing pnpm $PNPM_VERSION"
  as_root npm install -g --no-fund --no-audit "pnpm@$PNPM_VERSION"
fi

# The UI's packages, reinstalled only when the lock file changed.
STAMP="$ROOT/ui/node_modules/.corvane-lock-stamp"
LOCK_SUM="$(sha256sum "$ROOT/ui/package-lock.json" | cut -d' ' -f1)"
if [ ! -f "$STAMP" ] || [ "$(cat "$STAMP")" != "$LOCK_SUM" ]; then
  echo "setup: npm ci in ui/"
  (cd "$ROOT/ui" && npm ci --no-fund --no-audit)
  echo "$LOCK_SUM" > "$STAMP"
fi

# The end-to-end tests' own packages (none besides Node's standard library
# today; kept as a step so adding one needs no new install path).
