#!/usr/bin/env bash
# Builds the benchmarks in Release (no -march: the library picks its kernels
# at run time), runs every benchmark program with interleaved repetitions and
# prints one table of median ratios against the speed targets.
#
#   scripts/bench.sh [REPETITIONS]     (default 5)
#
# The extraction benchmark makes its own test videos with ffmpeg (a 30-second
# 1280x720 H.264 file, decoded by the library and by the ffmpeg command in
# the same interleaved run, and a two-hour 64x36 file for the peak memory).
# Rows whose benchmark is not built print "missing"; paths that this CPU
# cannot run print "skipped".
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=${1:-5}
jobs=$(nproc 2>/dev/null || echo 2)
build=build/bench
results=$build/results

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DUXQ_BUILD_BENCH=ON \
  -DUXQ_BUILD_TESTS=OFF -DUXQ_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -rf "$results"
mkdir -p "$results"

# run NAME FILTER REPETITIONS: one program's benchmarks that match FILTER, as
# JSON in $results/NAME.json; nothing when the program is not built.
run() {
  local program=$build/bench/$1
  if [ ! -x "$program" ]; then
    echo "bench.sh: $1 is not built" >&2
    return 0
  fi
  echo "bench.sh: running $1 ($2)" >&2
  "$program" --benchmark_filter="$2" --benchmark_repetitions="$3" \
    --benchmark_enable_random_interleaving=true --benchmark_format=json \
    --benchmark_out="$results/$4.json" --benchmark_out_format=json </dev/null >/dev/null
}

run bench_accumulate '^(read_floor|search_process|compare_process)/' "$repetitions" accumulate
run bench_search '^search_search/' "$repetitions" search
run bench_compare '^compare_compare/' "$repetitions" compare
run bench_extraction '^extract_search/(library|ffmpeg)/' "$repetitions" extraction
run bench_extraction '^extract_search/peak_memory/' 1 peak_memory

model=$(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)
echo
echo "Measured on: ${model:-unknown CPU}, $jobs cores; $repetitions interleaved repetitions, medians."
echo

python3 - "$results" <<'PYTHON'
import json, os, re, statistics, sys

results = sys.argv[1]
times = {}       # benchmark name -> list of real times in ns
skipped = set()  # benchmarks that ran but skipped themselves
counters = {}    # benchmark name -> counters of its last run
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
for entry in sorted(os.listdir(results)):
    with open(os.path.join(results, entry)) as f:
        data = json.load(f)
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration":
            continue
        # "name/iterations:1/real_time" and the like -> "name"
        name = "/".join(p for p in b.get("run_name", b["name"]).split("/")
                        if ":" not in p and p != "real_time")
        if b.get("error_occurred"):
            skipped.add(name)
            continue
        times.setdefault(name, []).append(b["real_time"] * scale.get(b.get("time_unit", "ns"), 1.0))
        counters[name] = b

def median(name):
    return statistics.median(times[name]) if name in times else None

def state(*names):
    for n in names:
        if n not in times:
            return "skipped" if n in skipped else "missing"
    return None

rows = []
def ratio_row(operation, work, path, numerator, denominator, target, at_most, unit):
    missing = state(numerator, denominator)
    if missing:
        rows.append((operation, work, path, missing, f"{'<=' if at_most else '>='} {target} {unit}", "-"))
        return
    value = median(numerator) / median(denominator)
    met = value <= target if at_most else value >= target
    rows.append((operation, work, path, f"{value:.2f} {unit}",
                 f"{'<=' if at_most else '>='} {target} {unit}", "met" if met else "NOT met"))

for op, prefix, floor_target, plain_target, portable_target in (
        ("UXQSearch_Process", "search_process", 1.2, 16, 6),
        ("UXQCompare_Process", "compare_process", 1.3, 14, 5)):
    for work in ("1920x1080", "1280x720"):
        plain = f"{prefix}/plain/{work}"
        ratio_row(op, work, "avx2", f"{prefix}/avx2/{work}", f"read_floor/{work}", floor_target, True, "x read floor")
        ratio_row(op, work, "avx2", plain, f"{prefix}/avx2/{work}", plain_target, False, "x plain")
        if f"{prefix}/avx512/{work}" in times:
            ratio_row(op, work, "avx512", f"{prefix}/avx512/{work}", f"read_floor/{work}", floor_target, True, "x read floor")
            ratio_row(op, work, "avx512", plain, f"{prefix}/avx512/{work}", plain_target, False, "x plain")
        ratio_row(op, work, "portable", plain, f"{prefix}/portable/{work}", portable_target, False, "x plain")

for work, avx512_target in (("random", 12), ("video", 14)):
    plain = f"search_search/plain/{work}"
    ratio_row("UXQSearch_Search", f"300 in 72,000 slots, {work}", "avx2", plain, f"search_search/avx2/{work}", 12, False, "x plain")
    ratio_row("UXQSearch_Search", f"300 in 72,000 slots, {work}", "avx512", plain, f"search_search/avx512/{work}", avx512_target, False, "x plain")
    ratio_row("UXQSearch_Search", f"300 in 72,000 slots, {work}", "portable", plain, f"search_search/portable/{work}", 4, False, "x plain")

plain = "compare_compare/plain/7200s_shift30"
for path, target in (("avx2", 14), ("avx512", 25), ("portable", 6)):
    ratio_row("UXQCompare_Compare", "2 x 7,200 s, maxShift 30", path, plain, f"compare_compare/{path}/7200s_shift30", target, False, "x plain")

ratio_row("UXQSearch_GetFingerprintForVideoFile", "30 s 1280x720 H.264", "best",
          "extract_search/library/720p30s", "extract_search/ffmpeg/720p30s", 0.75, True, "x ffmpeg")

peak = "extract_search/peak_memory/64x36_7200s"
peak_target = "<= 2 x payload (accumulator + copy)"
missing = state(peak)
if missing:
    rows.append(("peak memory of an extraction", "7,200 s 64x36, 1 fps", "best", missing, peak_target, "-"))
else:
    c = counters[peak]
    # The extraction holds two payload-sized arrays at its peak: the
    # accumulator's, allocated once for the whole duration, and the copy it
    # hands to the caller. What the two-hour file adds to the peak over a
    # one-minute one must stay within that (1 MiB allowed for the
    # allocator's rounding); anything kept per frame would exceed it.
    extra = c["peak_growth_7200s_kB"] - c["peak_growth_60s_kB"]
    payload = c["payload_7200s_kB"] - c["payload_60s_kB"]
    rows.append(("peak memory of an extraction", "7,200 s 64x36, 1 fps", "best",
                 f"+{c['peak_growth_7200s_kB'] / 1024:.1f} MiB (1 min: +{c['peak_growth_60s_kB'] / 1024:.1f}); payload {c['payload_7200s_kB'] / 1024:.1f} MiB",
                 peak_target, "met" if extra <= 2 * payload + 1024 else "NOT met"))

header = ("operation", "work", "path", "measured", "target", "result")
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
def line(r):
    return "| " + " | ".join(str(v).ljust(w) for v, w in zip(r, widths)) + " |"
print(line(header))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
PYTHON
