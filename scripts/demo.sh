#!/usr/bin/env bash
# The main job: builds the library and runs the example that pushes frames of
# a long video and of a cut from it, then reports where the cut was found.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DUXQ_BUILD_TESTS=OFF -DUXQ_BUILD_BENCH=OFF
cmake --build build/demo -j "$jobs"

./build/demo/examples/find_clip_synthetic 47
