#!/usr/bin/env bash
# Times the stand-in asset generator: the whole set, then the music alone, with the given
# thread count (default 8), into a scratch directory. Goal: the whole set under ~20 s on 8 cores.
#
# Measured on the shared 8-core build machine (Release build):
#   whole set, 8 threads   5.1 s wall, 24 s CPU (the music is the critical path: 5.1 s)
#   music only, 8 threads  5.3 s wall
#   music only, 2 threads  9.5 s wall
# The music's rendering is spread over the threads; its effects and the MP3 encoder (LAME,
# about 2.6 s for 362 s of stereo) run in order on two threads, which bounds the wall time.
set -euo pipefail
BUILD=${1:-build}
THREADS=${2:-8}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
echo "== whole set, $THREADS threads"
time "$BUILD/assetgen" "$OUT/all" --threads "$THREADS" --timing
echo "== music only, $THREADS threads"
time "$BUILD/assetgen" "$OUT/music" --threads "$THREADS" --only-music
