#!/usr/bin/env bash
# Plays the show: installs what is missing, builds the program and its data,
# and runs it from the repository root (where Data/ is). Arguments go to vantor,
# e.g. `scripts/play.sh --windowed --scale 2`.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vantor

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ $# -eq 0 ]; then
  # Nowhere to show it: record it instead, to watch on another machine.
  mkdir -p out
  echo "play: no display here, so the show is recorded to out/vantor.mp4 instead." >&2
  ./build/vantor --record out/vantor.mp4
  echo "play: the recording is at $(pwd)/out/vantor.mp4" >&2
  exit 0
fi
exec ./build/vantor "$@"
