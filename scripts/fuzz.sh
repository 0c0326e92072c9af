#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs them for a given time.
#   scripts/fuzz.sh TARGETS|all SECONDS     TARGETS: comma list of fbx cache obj image mp3;
#                                           all of them run in parallel
#   FUZZ_JOBS=N scripts/fuzz.sh ...         N processes per target sharing one corpus
#   scripts/fuzz.sh check TARGET            replays the findings at normal priority: on a busy
#                                           machine most timeouts and slow units are only waits
# Each target starts from a seed corpus: the project's own small files, a few real files made by
# other tools (assimp-testmodels) and the regression corpus tests/corpus/TARGET. Findings land in
# build-fuzz/findings/TARGET; once fixed, add each to tests/corpus/TARGET (the unit tests replay
# it). Runs at the lowest priority, FUZZ_JOBS (default 1) processes per target. Needs clang-14 and libfuzzer-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
TARGETS=(fbx cache obj image mp3)
[ $# -eq 2 ] || { echo "usage: $0 TARGETS|all SECONDS | check TARGET   (targets: ${TARGETS[*]})" >&2; exit 2; }
WHICH=$1
SECONDS_EACH=$2
JOBS=${FUZZ_JOBS:-1}
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}

# max_len bounds one input; malloc_limit_mb and rss_limit_mb make an allocation out of
# proportion to it a finding.
declare -A MAX_LEN=([fbx]=131072 [cache]=16384 [obj]=65536 [image]=16384 [mp3]=16384)
declare -A MALLOC_MB=([fbx]=1100 [cache]=256 [obj]=256 [image]=256 [mp3]=256)

if [ "$WHICH" = check ]; then
  t=$2
  status=0
  for f in "$BUILD/findings/$t"/*; do
    [ -f "$f" ] || continue
    if out=$( { /usr/bin/time -f "%U s CPU, %M KB" timeout 120 "$BUILD/fuzz_$t" -rss_limit_mb=2560 -malloc_limit_mb="${MALLOC_MB[$t]}" "$f" >/dev/null; } 2>&1 ); then
      echo "passes ($(echo "$out" | tail -n1)): $f"
    else
      echo "FAILS: $f"; echo "$out" | grep -E "ERROR|SUMMARY|runtime error" | head -n3; status=1
    fi
  done
  exit $status
fi
ASSETS=/usr/share/assimp/models

if [ "$WHICH" = all ]; then
  run=("${TARGETS[@]}")
else
  IFS=, read -ra run <<<"$WHICH"
  for t in "${run[@]}"; do
    printf '%s\n' "${TARGETS[@]}" | grep -qx "$t" || { echo "unknown target $t" >&2; exit 2; }
  done
fi

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTRELLUME_FUZZ=ON >/dev/null
fi
cmake --build "$BUILD" --target fuzz_seeds $(printf 'fuzz_%s ' "${run[@]}")
# The runs use copies, so that a rebuild during a run leaves them alone.
mkdir -p "$BUILD/bin"
for t in "${run[@]}"; do cp "$BUILD/fuzz_$t" "$BUILD/bin/fuzz_$t.new" && mv "$BUILD/bin/fuzz_$t.new" "$BUILD/bin/fuzz_$t"; done
rm -rf "$BUILD/seeds-made"
"$BUILD/fuzz_seeds" "$BUILD/seeds-made"

GEN=$BUILD/generated
# Copies the files that exist into a seed folder.
seed() {
  local dir=$1; shift
  local f
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$dir/" || true; done
}


pids=()
for t in "${run[@]}"; do
  seeds=$BUILD/seeds/$t corpus=$BUILD/corpus/$t findings=$BUILD/findings/$t
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus" "$findings"
  [ -d "$BUILD/seeds-made/$t" ] && cp "$BUILD/seeds-made/$t"/* "$seeds/"
  case $t in
    fbx)
      seed "$seeds" "$GEN/robot.FBX" "$ASSETS"/FBX/box.fbx "$ASSETS"/FBX/phong_cube.fbx \
        "$ASSETS"/FBX/boxWithCompressedCTypeArray.FBX "$ASSETS"/FBX/maxPbrMaterial_metalRough.fbx \
        "$ASSETS"/FBX/embedded_ascii/box.FBX "$ASSETS"/FBX/huesitos.fbx "$ASSETS"/FBX/global_settings.fbx \
        "$ROOT"/tests/data/*.fbx ;;
    obj)
      seed "$seeds" "$GEN/objects/room.obj" "$ASSETS"/OBJ/box.obj "$ASSETS"/OBJ/concave_polygon.obj \
        "$ASSETS"/OBJ/number_formats.obj "$ASSETS"/OBJ/cube_usemtl.obj "$ASSETS"/OBJ/testmixed.obj \
        "$ASSETS"/OBJ/point_cloud.obj "$ASSETS"/OBJ/cube_with_vertexcolors.obj ;;
    image)
      # Real pictures up to max_len only: decoding is the slow part.
      seed "$seeds" $(find "$ASSETS" -size -16k \( -iname '*.png' -o -iname '*.jpg' \) | sort | head -12) ;;
    cache)
      # Maya's own caches in the target's form: a mode byte (2 one file, 3 one file per frame),
      # the description, a zero byte and a data file (libFuzzer cuts the longer ones to max_len).
      for d in "$ROOT"/tests/data/caches/*/; do
        name=$(basename "$d")
        data=$(ls "$d"cache.mc "$d"cache.mcx "$d"cacheFrame*.mc "$d"cacheFrame*.mcx 2>/dev/null | head -n1 || true)
        mode='\002'; case $data in *cacheFrame*) mode='\003' ;; esac
        { printf "$mode"; cat "$d/cache.xml"; printf '\000'; cat "$data"; } >"$seeds/maya-$name"
      done ;;
    mp3)
      # The first frames of the generated music.
      [ -f "$GEN/zemplo4.mp3" ] && head -c 16384 "$GEN/zemplo4.mp3" >"$seeds/zemplo4-start.mp3" ;;
  esac
  [ -d "$ROOT/tests/corpus/$t" ] && cp "$ROOT/tests/corpus/$t"/* "$seeds/" 2>/dev/null || true
  echo "fuzz_$t: $(ls "$seeds" | wc -l) seeds, $SECONDS_EACH s, $JOBS process(es), logs $BUILD/fuzz_$t.*.log"
  rm -f "$BUILD/fuzz_$t".*log
  # A finding ends a libFuzzer run: start it again (same corpus) for the time left. The timeout
  # is wall time, so it is generous: at the lowest priority on a busy machine an input can wait
  # for a core far longer than it runs (scripts/fuzz.sh check tells the two apart). Processes of
  # one target share its corpus folder and pick up each other's finds from it.
  for j in $(seq 1 "$JOBS"); do
    (
      end=$((SECONDS + SECONDS_EACH))
      log=$BUILD/fuzz_$t.$j.log
      : >"$log"
      while [ $SECONDS -lt $end ]; do
        nice -n 19 "$BUILD/bin/fuzz_$t" "$corpus" "$seeds" -max_total_time=$((end - SECONDS)) -timeout=120 \
          -max_len="${MAX_LEN[$t]}" -malloc_limit_mb="${MALLOC_MB[$t]}" -rss_limit_mb=2560 \
          -artifact_prefix="$findings/" -print_final_stats=1 >>"$log" 2>&1 && break
      done
    ) &
    pids+=($!)
  done
done
status=0
wait "${pids[@]}" || true
for t in "${run[@]}"; do
  [ -z "$(ls "$BUILD/findings/$t")" ] || status=1
  runs=$(cat "$BUILD/fuzz_$t".*.log | grep -o 'stat::number_of_executed_units: [0-9]*' | awk '{n += $2} END {print n + 0}')
  echo "fuzz_$t: $runs executions; findings: $(ls "$BUILD/findings/$t" | wc -l) (in $BUILD/findings/$t)"
done
exit $status
