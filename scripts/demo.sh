#!/usr/bin/env bash
# The main job: builds the library, makes a one-minute video and a ten-second
# clip cut from it (re-encoded at another resolution and bit rate), then
# fingerprints both, saves the fingerprints, finds the clip inside the video
# from the video files and from the fingerprint files, and scores the two
# videos with the compare fingerprints.
#
#     ./scripts/demo.sh [CLIP_START_SECOND]      (default 23, from 0 to 50)
set -euo pipefail
cd "$(dirname "$0")/.."

start=${1:-23}
if ! [[ "$start" =~ ^[0-9]+$ ]] || [ "$start" -gt 50 ]; then
  echo "CLIP_START_SECOND must be a whole number from 0 to 50" >&2
  exit 2
fi

./scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DUXQ_BUILD_TESTS=OFF -DUXQ_BUILD_BENCH=OFF
cmake --build build/demo -j "$jobs"

media=build/demo/media
mkdir -p "$media"
long="$media/long.mp4"
clip="$media/clip.mp4"

echo "== making a 60 s video (Mandelbrot zoom with a slow hue turn: nothing repeats) =="
ffmpeg -v error -y -f lavfi -i "mandelbrot=s=640x360:r=25:maxiter=300,hue=H=t/5" \
  -t 60 -c:v libx264 -preset veryfast -pix_fmt yuv420p "$long"
echo "== cutting 10 s from second $start, re-encoded at 320x180 and 150 kbit/s =="
ffmpeg -v error -y -ss "$start" -i "$long" -t 10 -vf scale=320:180 \
  -c:v libx264 -b:v 150k -pix_fmt yuv420p "$clip"

echo
# The library prints a progress line for every percent; show every 25th.
./build/demo/examples/find_clip_in_video "$long" "$clip" "$start" "$media" |
  awk '!/^Processing: / || /^Processing: (25|50|75|99|100)% /'
