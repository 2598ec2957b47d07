#!/usr/bin/env bash
# Builds the fingerprint file fuzz target with clang 14 in build/fuzz and runs
# it for the given number of seconds (default 60) on a seed corpus that the
# library's own writers make afresh. Exits non-zero when the fuzzer finds a
# fault; the input that caused it is left in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "fuzz.sh: clang++-14 is not installed" >&2
  exit 1
fi

build=build/fuzz
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DUXQ_BUILD_FUZZ=ON -DUXQ_BUILD_BENCH=OFF -DUXQ_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target fingerprint_fuzz fingerprint_fuzz_seeds -j "$jobs"

root=$(cd "$build" && pwd)
rm -rf "$root/seeds" "$root/work"
mkdir -p "$root/seeds" "$root/corpus" "$root/work" "$root/artifacts"
"$root/tests/fuzz/fingerprint_fuzz_seeds" "$root/seeds"

# The target writes its scratch files into the current directory.
cd "$root/work"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$root/tests/fuzz/fingerprint_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$root/artifacts/" \
  "$root/corpus" "$root/seeds"
