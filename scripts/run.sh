#!/usr/bin/env bash
# Builds Corvane (installing what is missing first) and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/build.sh"
exec "$ROOT/build/corvane" "$@"
