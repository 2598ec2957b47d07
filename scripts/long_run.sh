#!/usr/bin/env bash
# The long run: builds libuxq.so and tests/long_run.cpp in build/longrun,
# makes a small video (64x48, 2 s) with ffmpeg and runs both extractions of
# it ROUNDS times each (default 1000) in one process. Fails when a round
# gives other payloads than the first, or when the open descriptors or the
# threads after the last round differ from those after the first few, or
# resident memory grew by more than RSS_TOLERANCE_KIB (default 4096).
#
#   scripts/long_run.sh [ROUNDS [RSS_TOLERANCE_KIB]]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-1000}
tolerance=${2:-4096}
build=build/longrun
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DUXQ_BUILD_BENCH=OFF -DUXQ_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target long_run -j "$jobs"

video=$(cd "$build" && pwd)/long_run.mkv
ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=10 \
  -frames:v 20 -c:v ffv1 "$video"
"$build/tests/long_run" "$video" "$rounds" "$tolerance"
