#!/usr/bin/env bash
# Plays the show: installs what is missing, builds the program and its data,
# and runs it from the repository root (where Data/ is). Arguments go to vantor,
# e.g. `scripts/play.sh --windowed --scale 2`.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vantor

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "play: no display here; the show runs headless (nothing to see) until it ends." >&2
fi
exec ./build/vantor "$@"
