#!/usr/bin/env bash
# Measures what the search and compare scores say on real video. For every
# video in MEDIA_DIR it cuts one fragment and re-encodes it the ways users do
# (plain re-encode, lower bit rate, smaller size, lower frame rate, another
# codec, brighter, and combinations), then scores each fragment against its
# own video, against every other video and against a cellular-automaton
# video, and scores a few of FFmpeg's test sources against every video.
# Prints one row per pair, then the ranges by kind. The random test sources
# are seeded, so a second run prints the same rows.
#
#     ./scripts/measure_scores.sh MEDIA_DIR [MAX_SHIFT]     (MAX_SHIFT default 10)
#
# The fragment begins at a fifth of its video's length (at most second 10, so
# a compare with MAX_SHIFT 10 can line it up) and lasts up to 12 seconds.
# Videos shorter than 7 seconds are skipped. Everything is made in
# build/measure/; the raw rows are kept in build/measure/scores.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 MEDIA_DIR [MAX_SHIFT]" >&2
  exit 2
fi
media_dir=$1
max_shift=${2:-10}
if ! [[ "$max_shift" =~ ^[0-9]+$ ]]; then
  echo "MAX_SHIFT must be a whole number" >&2
  exit 2
fi

./scripts/deps.sh

out=build/measure
cmake -S . -B "$out/lib" -DCMAKE_BUILD_TYPE=Release -DUXQ_BUILD_TESTS=OFF -DUXQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$out/lib" -j "$(nproc 2>/dev/null || echo 2)" --target score_table >/dev/null
tool="$out/lib/examples/score_table"
variants="$out/variants"
mkdir -p "$variants"

ff() { ffmpeg -v error -y -nostdin -threads 2 "$@"; }

# How each fragment is re-encoded: kind, file extension, ffmpeg output options.
kinds=(
  "reencode   mp4 -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p"
  "bitrate    mp4 -c:v libx264 -preset veryfast -b:v 100k -pix_fmt yuv420p"
  "size       mp4 -vf scale=320:-2 -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p"
  "framerate  mp4 -vf fps=12 -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p"
  "codec      avi -c:v mpeg4 -q:v 8"
  "brightness mp4 -vf eq=brightness=0.1 -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p"
  "combined   mp4 -vf scale=320:-2,fps=15 -c:v libx264 -preset veryfast -b:v 150k -pix_fmt yuv420p"
  "all        avi -vf scale=320:-2,fps=15,eq=brightness=0.1 -c:v mpeg4 -q:v 12"
)

# The re-encoded fragments of one video, by its label.
fragments_of() {
  local kind name extension options
  for kind in "${kinds[@]}"; do
    read -r name extension options <<<"$kind"
    echo "$variants/${1}_${name}.$extension"
  done
}

videos=()    # the source videos (unchanged files)
labels=()    # their short names
starts=()    # the fragment's true start, in seconds
shopt -s nullglob
for file in "$media_dir"/*; do
  duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file" 2>/dev/null || true)
  [[ "$duration" =~ ^[0-9]+(\.[0-9]+)?$ ]] || continue
  seconds=${duration%.*}
  [ "$seconds" -ge 7 ] || continue
  start=$((seconds / 5)); [ "$start" -le 10 ] || start=10
  length=$((seconds - start - 1)); [ "$length" -le 12 ] || length=12
  label=$(basename "${file%.*}" | tr -c 'A-Za-z0-9\n' '_')
  echo "== $label: fragment from second $start, $length s ==" >&2
  for kind in "${kinds[@]}"; do
    read -r name extension options <<<"$kind"
    # shellcheck disable=SC2086  # the options are words on purpose
    ff -ss "$start" -i "$file" -t "$length" -an $options "$variants/${label}_${name}.$extension"
  done
  videos+=("$file"); labels+=("$label"); starts+=("$start")
done
if [ ${#videos[@]} -eq 0 ]; then
  echo "no video of 7 seconds or more in $media_dir" >&2
  exit 1
fi

echo "== test sources ==" >&2
sources=(
  "testsrc2=s=320x240:r=25"
  "mandelbrot=s=320x240:r=25"
  "life=s=320x240:r=25:seed=1:mold=10:ratio=0.1:death_color=#C83232:life_color=#00ff00"
  "smptehdbars=s=320x240:r=25"
)
testfragments=()
for source in "${sources[@]}"; do
  name=src_${source%%=*}
  ff -f lavfi -i "$source" -t 10 -c:v libx264 -preset veryfast -pix_fmt yuv420p "$variants/$name.mp4"
  testfragments+=("$variants/$name.mp4")
done
# An unrelated long video to search every real fragment in.
testvideo="$variants/src_cellauto_long.mp4"
ff -f lavfi -i "cellauto=s=320x240:r=25:rule=110:seed=1:scroll=1:full=1" -t 40 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$testvideo"

rows="$out/scores.txt"
: >"$rows"
for ((v = 0; v < ${#videos[@]}; v++)); do
  args=()
  for ((f = 0; f < ${#videos[@]}; f++)); do
    truth=-
    [ "$f" -ne "$v" ] || truth=${starts[$v]}
    while read -r fragment; do args+=("$truth" "$fragment"); done < <(fragments_of "${labels[$f]}")
  done
  for fragment in "${testfragments[@]}"; do args+=(- "$fragment"); done
  echo "== scoring in ${labels[$v]} ==" >&2
  "$tool" "${videos[$v]}" "$max_shift" "${args[@]}" >>"$rows"
done
args=()
for label in "${labels[@]}"; do
  while read -r fragment; do args+=(- "$fragment"); done < <(fragments_of "$label")
done
echo "== scoring in the unrelated test video ==" >&2
"$tool" "$testvideo" "$max_shift" "${args[@]}" >>"$rows"

# The kind of a row: the re-encoding for a fragment of its own video, else
# where the unrelated fragment came from.
awk -v shift="$max_shift" '
  function kind() {
    if ($3 != "-") { k = $2; sub(/.*_/, "", k); return k }
    return ($2 ~ /^src_/) ? "unrelated:test-source" : "unrelated:other-clip"
  }
  function keep(k, s, c, hit) {
    if (!(k in n)) { if (k != all) order[++kinds] = k; smin[k] = s; smax[k] = s; cmin[k] = c; cmax[k] = c }
    n[k]++; hits[k] += hit
    if (s < smin[k]) smin[k] = s; if (s > smax[k]) smax[k] = s
    if (c < cmin[k]) cmin[k] = c; if (c > cmax[k]) cmax[k] = c
  }
  BEGIN {
    all = "(all true matches)"
    printf "%-24s %-34s %5s %5s %10s %10s\n", "video", "fragment", "true", "found", "search", "compare"
  }
  {
    printf "%-24s %-34s %5s %5s %10s %10s\n", $1, $2, $3, $4, $5, $6
    k = kind()
    keep(k, $5 + 0, $6 + 0, ($3 != "-" && $3 == $4))
    if ($3 != "-") keep(all, $5 + 0, $6 + 0, $3 == $4)
  }
  END {
    printf "\nRanges by kind (search: best score, threshold unlimited; compare: maxShift %s)\n", shift
    printf "%-24s %6s %8s %21s %21s\n", "kind", "pairs", "exact", "search score", "compare score"
    if (all in n) order[++kinds] = all
    for (i = 1; i <= kinds; i++) {
      k = order[i]
      exact = (k ~ /^unrelated/) ? "-" : hits[k] "/" n[k]
      printf "%-24s %6d %8s %10.1f..%-10.1f %10.2f..%-10.2f\n", k, n[k], exact, smin[k], smax[k], cmin[k], cmax[k]
    }
  }' "$rows"
