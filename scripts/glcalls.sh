#!/usr/bin/env bash
# Records every GL call, with its arguments, of bench/frame_calls (start-up, resizes, 28 frames
# across the show and the debug views) with apitrace, and writes the dump with pointer values
# masked, so two builds that should draw alike can be compared with diff:
#   scripts/glcalls.sh BUILD_DIR OUT.txt
# Needs the apitrace package (apt-get install apitrace) and a display (xvfb-run -a does).
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(realpath -m "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trace="$work/calls.trace"
cmake --build "$build" --target frame_calls >/dev/null
# Software GL, one thread, so nothing but the engine decides the calls.
(cd "$build/run" && SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 \
  apitrace trace --api gl --output "$trace" "$build/frame_calls" >/dev/null)
# Pointers (mapped buffers, client memory) differ per run; the rest is the engine's doing.
# Every call, the ones apitrace hides by default included; the bytes of every blob (buffer
# and texture data, shader sources, writes through mapped buffers) follow as checksums.
(cd "$work" && apitrace dump --verbose --blobs --color=never "$trace") | sed -E 's/0x[0-9a-f]{6,}/PTR/g' >"$out"
(cd "$work" && find . -name 'blob_*' -print0 | sort -z | xargs -0 -r sha1sum) >>"$out"
echo "$(grep -cE '^[0-9]+ ' "$out") calls in $out"
