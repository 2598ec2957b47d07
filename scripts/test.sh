#!/usr/bin/env bash
# Builds and runs the test suite: a normal build; then installs it into a
# temporary prefix and builds two consumers against the installed files
# (scripts/install_test.sh); runs the kernel tests on an emulated CPU without
# AVX (scripts/qemu_check.sh); checks that every object of the library holds
# only instructions of its instruction-set level, in the normal build and in
# a clang build of the library (scripts/check_isa_levels.sh); runs the
# kernel, scoring and end-to-end tests in builds with -march=x86-64-v3 (GCC
# and clang), whose pinned payloads and scores must not change; runs every
# test again in a build with AddressSanitizer and UndefinedBehaviorSanitizer
# that halts on the first error, and the score, kernel, end-to-end and frame
# source tests in such a build with clang; the threaded tests in a
# ThreadSanitizer build. Then runs every fuzz target briefly, all at once,
# when clang is available (scripts/fuzz.sh runs them longer).
#
# Compilers: GCC (the system's c++) for the normal build, the install test
# and qemu check (which use it), the -march=x86-64-v3 GCC build, the
# sanitizer and ThreadSanitizer builds; clang 14 for the instruction-set
# check's second build, the -march=x86-64-v3 clang build, the clang
# sanitizer build and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "== normal build =="
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

echo "== install test =="
./scripts/install_test.sh build/test

echo "== kernels on a CPU without AVX (qemu) =="
./scripts/qemu_check.sh build/test

echo "== instruction-set levels: GCC build, clang build of the library =="
# Each object's instructions against its level (baseline x86-64 outside the
# kernels' own objects); clang uses instructions more freely than GCC.
./scripts/check_isa_levels.sh build/test
cmake -S . -B build/isa-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DUXQ_BUILD_TESTS=OFF -DUXQ_BUILD_BENCH=OFF -DUXQ_BUILD_EXAMPLES=OFF
cmake --build build/isa-clang -j "$jobs" --target uxq
./scripts/check_isa_levels.sh build/isa-clang

echo "== -march=x86-64-v3 builds (GCC, clang) =="
# The whole project compiled for x86-64-v3 (AVX2, FMA) by each compiler:
# every kernel path, both scores and the pinned end-to-end payloads and
# scores must give the same bits as the baseline build (-ffp-contract=off
# keeps compilers from fusing multiply-adds). Needs a CPU that runs
# x86-64-v3 code.
v3_tests='^(SearchKernels|CompareKernels|Levels/|ChannelSums|SearchAccumulator|CompareAccumulator|SearchFingerprints|CompareFingerprints|PublicInterface|EveryLevel/ScoresAllocateNothing)'
if /lib64/ld-linux-x86-64.so.2 --help 2>/dev/null | grep -q 'x86-64-v3 (supported'; then
  for compiler in gcc clang; do
    if [ "$compiler" = gcc ]; then cc=gcc; cxx=g++; else cc=clang-14; cxx=clang++-14; fi
    cmake -S . -B "build/march-v3-$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_C_FLAGS=-march=x86-64-v3 -DCMAKE_CXX_FLAGS=-march=x86-64-v3 \
      -DUXQ_BUILD_BENCH=OFF -DUXQ_BUILD_EXAMPLES=OFF
    cmake --build "build/march-v3-$compiler" -j "$jobs" --target \
      tests_common tests_search tests_compare api_end_to_end_test scores_allocation_test
    ctest --test-dir "build/march-v3-$compiler" --output-on-failure --no-tests=error -j "$jobs" -R "$v3_tests"
  done
else
  echo "this CPU cannot run x86-64-v3 code: skipped"
fi

echo "== sanitizer build =="
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DUXQ_SANITIZE=ON -DUXQ_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== clang sanitizer build =="
# AddressSanitizer and UBSan with clang: the shared libraries link without
# --no-undefined there (clang leaves the runtime to the program). The tests
# of the programs built: search and compare (accumulators, kernels, scores,
# exports), the allocation test, the end-to-end tests and the frame
# source's tests.
cmake -S . -B build/asan-clang -DCMAKE_BUILD_TYPE=Debug -DUXQ_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DUXQ_BUILD_BENCH=OFF -DUXQ_BUILD_EXAMPLES=OFF
cmake --build build/asan-clang -j "$jobs" --target \
  uxq tests_search tests_compare scores_allocation_test api_end_to_end_test tests_framesource
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan-clang --output-on-failure --no-tests=error -j "$jobs" \
    -R '^(Search|Compare|Levels/(Search|Compare)|Sizes/QuadrantSplit|EveryLevel/ScoresAllocateNothing|ScoresAllocateNothingCounter|PublicInterface|FrameSource|Widths/Conversion|ConversionScaler|Formats/LosslessVideo)' \
    -E '_NOT_BUILT$|^(SearchExtraction|SearchRecords|CompareExtraction|CompareImages)'

echo "== thread sanitizer build =="
# Only the tests that call the library from several threads at once; any
# race that ThreadSanitizer sees fails them.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUXQ_SANITIZE=thread \
  -DUXQ_BUILD_BENCH=OFF -DUXQ_BUILD_EXAMPLES=OFF
cmake --build build/tsan -j "$jobs" --target concurrency_test tests_imagecompare
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$jobs" -R '^(Concurrency|ConcurrentCompareImages)\.'

if [ -x scripts/fuzz.sh ] && command -v clang++-14 >/dev/null 2>&1; then
  ./scripts/fuzz.sh --parallel all 30
fi

echo "All tests passed."
