#!/usr/bin/env bash
# Sets up, builds and runs the demo full screen (needs a display).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set); the demo needs a screen to open its window." >&2
  exit 2
fi
scripts/setup.sh
scripts/build.sh --target TrellumeEngine
# The demo opens its music and character relative to the working directory.
cd build/run
exec ../TrellumeEngine
