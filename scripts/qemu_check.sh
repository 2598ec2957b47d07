#!/usr/bin/env bash
# Runs the channel-sums kernel test and the search and compare tests under
# qemu-x86_64 emulating a CPU without AVX (Nehalem): the library must run
# there, detect no AVX2 or AVX-512, and pick its portable kernels. (QEMU's
# user-mode emulation executes AVX2 instructions even for such a model, so the
# check reads what the library detected and chose rather than waiting for an
# illegal-instruction fault.)
#
# Usage: scripts/qemu_check.sh [BUILD_DIR]   (default build/test, built already)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/test}
cpu=Nehalem

if ! command -v qemu-x86_64 >/dev/null 2>&1; then
  echo "qemu-x86_64 not found (Debian package qemu-user; scripts/deps.sh installs it)" >&2
  exit 1
fi
for program in tests_common tests_search tests_compare; do
  if [ ! -x "$build/tests/$program" ]; then
    echo "$build/tests/$program is missing: build the tests first" >&2
    exit 1
  fi
done

run() {
  echo "-- qemu-x86_64 -cpu $cpu $*"
  qemu-x86_64 -cpu "$cpu" "$@"
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
run "$build/tests/tests_common" | tee "$log"
if ! grep -q "^detected CPU features: 0x0 .*channel sums: portable$" "$log"; then
  echo "FAILED: on $cpu the library must detect no AVX2/AVX-512 and choose the portable kernels" >&2
  exit 1
fi
# The whole search and compare suites: accumulators, kernels (levels the
# emulated CPU lacks are skipped) and scoring against the plain references.
run "$build/tests/tests_search" --gtest_brief=1
run "$build/tests/tests_compare" --gtest_brief=1
echo "qemu check on $cpu: passed"
