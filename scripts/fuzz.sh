#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 in build/fuzz and runs them.
#
#   scripts/fuzz.sh TARGET SECONDS   one target for SECONDS seconds
#   scripts/fuzz.sh all SECONDS      every target, one after another
#   scripts/fuzz.sh --parallel all SECONDS
#                                    every target at the same time
#   scripts/fuzz.sh SECONDS          the fingerprint target (older form)
#
# Targets: fingerprint (the fingerprint file readers), payload (search and
# compare scores against the plain references), accumulate (both
# accumulators against the plain references), extraction (both extractions
# on mutated video files).
#
# Each target starts from its seeds (made afresh: fingerprint files from the
# library's own writers, tiny videos from scripts/make_fuzz_videos.sh), the
# inputs it found before (build/fuzz/corpus/TARGET) and the kept regression
# inputs (tests/fuzz/regressions/TARGET), all of which are run first. Exits
# non-zero when a target finds a fault; the input that caused it is left in
# build/fuzz/artifacts/ and the target's output in build/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(fingerprint payload accumulate extraction)

usage() {
  echo "usage: $0 [--parallel] TARGET|all SECONDS   (targets: ${all_targets[*]})" >&2
  echo "       $0 SECONDS" >&2
  exit 2
}

parallel=0
if [ "${1:-}" = "--parallel" ]; then
  parallel=1
  shift
fi
case $# in
  1) targets=(fingerprint); seconds=$1 ;;
  2) if [ "$1" = all ]; then targets=("${all_targets[@]}"); else targets=("$1"); fi
     seconds=$2 ;;
  *) usage ;;
esac
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then usage; fi
for t in "${targets[@]}"; do
  case " ${all_targets[*]} " in *" $t "*) ;; *) echo "fuzz.sh: no target '$t'" >&2; usage ;; esac
done
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "fuzz.sh: clang++-14 is not installed" >&2
  exit 1
fi

build=build/fuzz
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DUXQ_BUILD_FUZZ=ON -DUXQ_BUILD_BENCH=OFF -DUXQ_BUILD_EXAMPLES=OFF >/dev/null
programs=()
for t in "${targets[@]}"; do
  programs+=("${t}_fuzz")
  if [ "$t" = fingerprint ]; then programs+=(fingerprint_fuzz_seeds); fi
done
root=$(cd "$build" && pwd)
regressions=$(pwd)/tests/fuzz/regressions
mkdir -p "$root/artifacts" "$root/logs"

# Seeds made afresh for the targets that have them; the videos while the
# programs build.
fresh_seeds() { rm -rf "$root/seeds/$1" && mkdir -p "$root/seeds/$1"; }
videos=
for t in "${targets[@]}"; do
  if [ "$t" = extraction ]; then
    fresh_seeds extraction
    ./scripts/make_fuzz_videos.sh "$root/seeds/extraction" &
    videos=$!
  fi
done
cmake --build "$build" --target "${programs[@]}" -j "$jobs"
if [ -n "$videos" ]; then wait "$videos"; fi
for t in "${targets[@]}"; do
  if [ "$t" = fingerprint ]; then
    fresh_seeds fingerprint
    "$root/tests/fuzz/fingerprint_fuzz_seeds" "$root/seeds/fingerprint"
  fi
  mkdir -p "$root/seeds/$t"
done

# Runs one target for $seconds; its output goes to stdout.
run_target() {
  local target=$1
  local options=(-timeout=10 -rss_limit_mb=2048)
  case $target in
    fingerprint) options+=(-max_len=8192) ;;
    payload) options+=(-max_len=16384) ;;
    accumulate) options+=(-max_len=32768) ;;
    # Decoding under AddressSanitizer is slow; the seeds are up to about 11 KB.
    extraction) options+=(-max_len=16384 -timeout=30 -rss_limit_mb=3072) ;;
  esac
  local dirs=("$root/corpus/$target" "$root/seeds/$target")
  if [ -d "$regressions/$target" ]; then dirs+=("$regressions/$target"); fi
  mkdir -p "$root/corpus/$target" "$root/work/$target"
  # The targets write their scratch files into the current directory.
  (cd "$root/work/$target" &&
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$root/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" "${options[@]}" \
      -print_final_stats=1 -artifact_prefix="$root/artifacts/$target-" "${dirs[@]}")
}

if [ "$parallel" -eq 0 ]; then
  for t in "${targets[@]}"; do
    echo "== fuzzing $t for $seconds s =="
    run_target "$t" 2>&1 | tee "$root/logs/$t.log"
  done
  exit 0
fi

echo "== fuzzing ${targets[*]} for $seconds s, at the same time (logs in $root/logs) =="
pids=()
for t in "${targets[@]}"; do
  run_target "$t" >"$root/logs/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -E '^Done [0-9]+ runs' "$root/logs/$t.log" || echo done)"
  else
    failed=1
    echo "$t: FAILED; the end of its output:" >&2
    tail -n 60 "$root/logs/$t.log" >&2
  fi
done
exit "$failed"
