#!/usr/bin/env python3
"""Checks that every object of the library uses only the instructions of its
instruction-set level (see scripts/check_isa_levels.sh).

    check_isa_levels.py BUILD_DIR

BUILD_DIR is a configured and built tree (it holds compile_commands.json and
uxq_isa_levels.json, both written by CMake). The objects of libuxq.so are the
ones of the OBJECT libraries uxq_<subsystem>_objects (the baseline: x86-64,
SSE2) and uxq_<subsystem>_<level>_objects (one level of
cmake/UxqSubsystem.cmake each); the frame source's objects are baseline too.

For each object:
  1. its compile command carries exactly its level's -m flags (a baseline
     object none, and no -march);
  2. its disassembly has no instruction beyond its level: a baseline object
     no VEX or EVEX encoding (vzeroupper included), nothing of SSE3 and later
     (the 0F38 and 0F3A opcode maps, SSE3's own instructions, POPCNT, LZCNT,
     CMPXCHG16B); an AVX2 object no EVEX encoding; the AVX-512 objects no
     AVX-512 extension other than F, BW, DQ and VL, VNNI only in the VNNI
     level; no object XOP;
  3. no function that is visible outside its object (an inline function, a
     template instance, a global) is defined in objects of two levels, where
     the linker would keep one copy for callers of both.

Exits 1 naming the object, the function and the instruction of every fault.
"""
import json
import os
import re
import shlex
import subprocess
import sys
from collections import defaultdict

OBJDUMP = os.environ.get("OBJDUMP", "objdump")
NM = os.environ.get("NM", "nm")

# Flags that choose instructions: any of them on a command is compared with
# the level's own list.
ISA_FLAG = re.compile(r"^-m(avx|sse|ssse|fma|bmi|f16c|popcnt|lzcnt|movbe|vpclmul|pclmul|aes|vaes|gfni|sha|adx|xop|fma4|amx|cx16)")

# Mnemonics of AVX-512 extensions outside F, BW, DQ and VL (CD, ER, PF,
# VBMI, VBMI2, IFMA, BITALG, VPOPCNTDQ, BF16, FP16, VP2INTERSECT, 4FMAPS,
# 4VNNIW), with the crypto and carry-less extensions of that generation.
BEYOND_AVX512 = re.compile(
    r"^(vpconflict|vplzcnt|vpbroadcastm|vexp2|vrcp28|vrsqrt28|vgatherpf|vscatterpf|"
    r"vpermb|vpermi2b|vpermt2b|vpmultishiftqb|vpcompress[bw]|vpexpand[bw]|vpshld|vpshrd|"
    r"vpmadd52|vpopcnt|vpshufbitqmb|vcvtne2ps2bf16|vcvtneps2bf16|vdpbf16ps|vp2intersect|"
    r"v4f|vp4dpwssd|vgf2p8|vaes|vpclmul|vfc?maddc|vfc?mulc|(?!vcvtps2ph$)v\S+(ph|sh)$)"
)
VNNI = re.compile(r"^(\{vex\}\s*)?vpdp(bu|ws)sds?$")
# Beyond AVX2 with FMA, BMI1 and BMI2 on VEX: F16C, AVX-VNNI, AES, PCLMUL,
# GFNI, LZCNT (ABM) and the like.
BEYOND_AVX2 = re.compile(r"^(vcvtph2ps|vcvtps2ph|vaes|vpclmul|vgf2p8|lzcnt|\{vex\})")
SSE3_AND_LATER = re.compile(
    r"^(addsubp[sd]|haddp[sd]|hsubp[sd]|lddqu|movddup|movshdup|movsldup|fisttp|monitor|mwait|"
    r"popcnt|lzcnt|cmpxchg16b)$"
)
LEGACY_PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}


def encoding(raw):
    """'vex', 'evex', 'xop', 'map0f38', 'map0f3a' or 'legacy' for the bytes of
    one 64-bit instruction."""
    i = 0
    while i < len(raw) and raw[i] in LEGACY_PREFIXES:
        i += 1
    if i >= len(raw):
        return "legacy"
    b = raw[i]
    if b in (0xC4, 0xC5):  # LES/LDS do not exist in 64-bit mode
        return "vex"
    if b == 0x62:  # BOUND does not exist in 64-bit mode
        return "evex"
    if b == 0x8F and i + 1 < len(raw) and (raw[i + 1] & 0x1F) >= 8:
        return "xop"
    if 0x40 <= b <= 0x4F:  # REX
        i += 1
    if i + 1 < len(raw) and raw[i] == 0x0F and raw[i + 1] in (0x38, 0x3A):
        return "map0f38" if raw[i + 1] == 0x38 else "map0f3a"
    return "legacy"


def level_faults(level, mnemonic, enc):
    """What is wrong with one instruction in an object of `level`, or None."""
    if enc == "xop":
        return "XOP encoding (AMD only)"
    if level == "baseline":
        if enc == "vex":
            return "VEX encoding (AVX and later) in baseline code"
        if enc == "evex":
            return "EVEX encoding (AVX-512) in baseline code"
        if enc in ("map0f38", "map0f3a"):
            return "SSSE3/SSE4 opcode map in baseline code"
        if SSE3_AND_LATER.match(mnemonic):
            return "beyond x86-64 baseline (SSE2)"
        return None
    if level == "avx2":
        if enc == "evex":
            return "EVEX encoding (AVX-512) at the AVX2 level"
        if BEYOND_AVX2.match(mnemonic) or VNNI.match(mnemonic):
            return "beyond AVX2, FMA, BMI1 and BMI2"
        return None
    # avx512, avx512vnni
    if VNNI.match(mnemonic):
        return None if level == "avx512vnni" else "AVX-512 VNNI at the AVX-512 (BW) level"
    if BEYOND_AVX512.match(mnemonic):
        return "AVX-512 extension beyond F, BW, DQ, VL" + (" and VNNI" if level == "avx512vnni" else "")
    return None


def disassemble(path):
    """Yields (function, mnemonic, raw bytes, text) for each instruction."""
    out = subprocess.run([OBJDUMP, "-d", "-C", "-w", "--insn-width=16", path],
                         check=True, capture_output=True, text=True).stdout
    function = "?"
    label = re.compile(r"^[0-9a-f]+ <(.*)>:$")
    insn = re.compile(r"^\s*[0-9a-f]+:\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$")
    for line in out.splitlines():
        m = label.match(line)
        if m:
            function = m.group(1)
            continue
        m = insn.match(line)
        if not m:
            continue
        text = m.group(2).strip()
        if not text:
            continue
        raw = bytes(int(x, 16) for x in m.group(1).split())
        words = text.split()
        # Prefixes that objdump prints as words of their own.
        while len(words) > 1 and words[0] in ("rep", "repz", "repnz", "repe", "repne", "lock",
                                              "data16", "addr32", "notrack", "bnd", "cs", "ds", "es",
                                              "ss", "fs", "gs", "rex", "rex.W", "{vex}", "{evex}"):
            words = words[1:]
        mnemonic = words[0]
        if text.startswith("{vex}"):
            mnemonic = "{vex} " + mnemonic
        yield function, mnemonic, raw, text


def visible_functions(path):
    """Functions defined in the object that the linker can see (global and weak)."""
    out = subprocess.run([NM, "--defined-only", path], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in ("T", "W", "i"):
            names.add(parts[2])
    return names


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    with open(os.path.join(build, "uxq_isa_levels.json")) as f:
        levels = json.load(f)

    object_dir = re.compile(r"(?:^|/)(uxq_([a-z0-9_]+?)(?:_(" + "|".join(map(re.escape, levels)) +
                            r"))?_objects|Tarnwicker_Frame_Source)\.dir/")
    objects = []  # (path, level, arguments)
    for entry in commands:
        args = entry.get("arguments") or shlex.split(entry["command"])
        output = entry.get("output")
        if output is None and "-o" in args:
            output = args[args.index("-o") + 1]
        if output is None:
            continue
        path = os.path.normpath(os.path.join(entry["directory"], output))
        m = object_dir.search(path)
        if not m:
            continue
        objects.append((path, m.group(3) or "baseline", args))
    if not objects:
        print(f"check_isa_levels: no library objects in {build}/compile_commands.json", file=sys.stderr)
        return 1

    faults = []
    counts = defaultdict(int)
    definers = defaultdict(list)  # visible function -> [(level, object)]
    for path, level, args in sorted(objects):
        rel = os.path.relpath(path, build)
        counts[level] += 1
        if not os.path.exists(path):
            faults.append(f"{rel}: not built")
            continue
        flags = [a for a in args if ISA_FLAG.match(a)]
        want = [] if level == "baseline" else levels[level]
        if sorted(flags) != sorted(want):
            faults.append(f"{rel}: compiled with {' '.join(flags) or 'no instruction-set flags'}, "
                          f"level {level} wants {' '.join(want) or 'none'}")
        march = [a for a in args if a.startswith("-march=") and a not in ("-march=x86-64",)]
        if march:
            faults.append(f"{rel}: compiled with {' '.join(march)}; the library's objects take "
                          "their instruction sets from their level only")
        seen = set()
        for function, mnemonic, raw, text in disassemble(path):
            why = level_faults(level, mnemonic, encoding(raw))
            if why and (function, mnemonic) not in seen:
                seen.add((function, mnemonic))
                faults.append(f"{rel} (level {level}): function {function}: '{text}': {why}")
        for name in visible_functions(path):
            definers[name].append((level, rel))

    shared = {n: d for n, d in definers.items() if len({lvl for lvl, _ in d}) > 1}
    names = demangle(sorted(shared))
    for name in sorted(shared):
        where = ", ".join(f"{obj} ({lvl})" for lvl, obj in shared[name])
        faults.append(f"function {names.get(name, name)} is defined in objects of different levels: "
                      f"{where}; the linker keeps one copy for all of them")

    summary = ", ".join(f"{counts[k]} {k}" for k in sorted(counts))
    if faults:
        for f in faults:
            print("check_isa_levels: " + f, file=sys.stderr)
        print(f"check_isa_levels: FAILED, {len(faults)} fault(s) in {build} ({summary} objects)",
              file=sys.stderr)
        return 1
    print(f"check_isa_levels: {build}: every object within its level ({summary} objects)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
