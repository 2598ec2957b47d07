#!/usr/bin/env bash
# Builds and runs the test suite: a normal build; then installs it into a
# temporary prefix and builds two consumers against the installed files
# (scripts/install_test.sh); runs the kernel tests on an emulated CPU without
# AVX (scripts/qemu_check.sh); runs every test again in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer that halts on the first
# error, and the threaded tests in a ThreadSanitizer build. Then runs every
# fuzz target briefly, all at once, when clang is available (scripts/fuzz.sh
# runs them longer).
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

echo "== sanitizer build =="
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DUXQ_SANITIZE=ON -DUXQ_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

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
