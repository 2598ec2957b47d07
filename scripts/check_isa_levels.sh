#!/usr/bin/env bash
# Checks that each object of the library holds only instructions of its
# instruction-set level: baseline x86-64 (SSE2) everywhere but in the
# kernels' own objects, which are compiled with exactly their level's flags
# (avx2, avx512, avx512vnni: cmake/UxqSubsystem.cmake). Reads each object's
# command from BUILD_DIR/compile_commands.json, disassembles the object with
# objdump and fails naming the object, the function and the instruction
# (scripts/check_isa_levels.py says what each level allows).
#
# Usage: scripts/check_isa_levels.sh BUILD_DIR   (configured and built; any
# compiler, no -march)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
for tool in python3 objdump nm c++filt; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check_isa_levels.sh: $tool not found (binutils, python3)" >&2
    exit 1
  fi
done
exec python3 scripts/check_isa_levels.py "$1"
