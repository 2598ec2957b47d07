#!/usr/bin/env bash
# Installs the library into a temporary prefix and builds and runs the small
# C program tests/install/consumer.c against it twice: once through the CMake
# package (find_package(uxq)), once through pkg-config. Neither run sets
# LD_LIBRARY_PATH: the programs must find libuxq.so, and libuxq.so the frame
# source, on their own.
#
#     scripts/install_test.sh [BUILD-DIR]     (default build/test)
#
# Builds BUILD-DIR first when it has not been built.
set -euo pipefail
cd "$(dirname "$0")/.."
unset LD_LIBRARY_PATH

build=${1:-build/test}
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUXQ_BUILD_TESTS=OFF -DUXQ_BUILD_BENCH=OFF -DUXQ_BUILD_EXAMPLES=OFF >/dev/null
fi
cmake --build "$build" --target uxq Tarnwicker_Frame_Source -j "$jobs" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A prefix other than the one the build was configured with.
prefix="$work/prefix"

echo "== install into $prefix =="
cmake --install "$build" --prefix "$prefix" >/dev/null
# A 3-second video for the consumer to read through the frame source.
ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 \
  -t 3 -c:v ffv1 "$work/clip.mkv"
expected_ms=3000

echo "== consumer through find_package(uxq) =="
cmake -S tests/install -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer" "$work/clip.mkv" "$expected_ms"

echo "== consumer through pkg-config =="
pcfile=$(find "$prefix" -name uxq.pc)
export PKG_CONFIG_PATH="$(dirname "$pcfile")"
libdir=$(pkg-config --variable=libdir uxq)
# shellcheck disable=SC2046 # pkg-config's output is a list of flags
cc -std=c11 -o "$work/pkg-config-consumer" tests/install/consumer.c \
  $(pkg-config --cflags --libs uxq) -Wl,-rpath,"$libdir"
"$work/pkg-config-consumer" "$work/clip.mkv" "$expected_ms"

echo "install test passed"
