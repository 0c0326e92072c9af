#!/usr/bin/env bash
# Sets up, builds and runs every test twice: in the release build (build/) and in the
# sanitizer build (build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer; leak
# suppressions for outside libraries only, tools/sanitizers/lsan.supp). Starts Xvfb when
# there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# A new warning fails the test command (a user's build with scripts/run.sh only shows it).
TRELLUME_WERROR=ON scripts/build.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELLUME_SANITIZE=ON -DTRELLUME_WERROR=ON >/dev/null
cmake --build build-asan
# Tests need no sound device: SDL's dummy driver keeps the music's clock running silently.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
run_suites() {
  local status=0
  echo "== tests in build"
  (cd build && ctest --output-on-failure -j "$(nproc)") || status=1
  echo "== tests in build-asan"
  (cd build-asan && ctest --output-on-failure -j "$(nproc)") || status=1
  return "$status"
}
if [ -z "${DISPLAY:-}" ]; then
  # xvfb-run is a sh script, which drops exported bash functions: pass the definition.
  # -noreset: a server that resets when its last client leaves refuses the next test's
  # connection now and then, and a start without a display is an error, not a fallback.
  exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" bash -c "$(declare -f run_suites); run_suites"
fi
run_suites
