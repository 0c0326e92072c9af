#!/usr/bin/env bash
# Configures and builds into build/ (Release, Ninja). TRELLUME_WERROR=ON in the environment
# makes warnings errors (scripts/test.sh); any other build turns that off again.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELLUME_WERROR="${TRELLUME_WERROR:-OFF}" >/dev/null
cmake --build build "$@"
