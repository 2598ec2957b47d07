#!/usr/bin/env bash
# Writes the extraction fuzz target's seed corpus into OUTDIR: tiny valid
# videos (a few frames of 16x16 to 64x48) in several containers and codecs,
# made with the ffmpeg command from its test sources. Encoders that this
# FFmpeg lacks are passed over.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "make_fuzz_videos.sh: ffmpeg is not installed" >&2
  exit 1
fi
mkdir -p "$out"

encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null || true)
has_encoder() { grep -qE "^ [A-Z.]{6} $1 " <<<"$encoders"; }

# make NAME SIZE FRAMES RATE ENCODER [ffmpeg output options...], in the
# background: the videos are made at the same time.
make() {
  local name=$1 size=$2 frames=$3 rate=$4 encoder=$5
  shift 5
  if ! has_encoder "$encoder"; then
    echo "make_fuzz_videos.sh: no $encoder encoder, $name passed over" >&2
    return 0
  fi
  ffmpeg -hide_banner -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=$rate" -frames:v "$frames" \
    -c:v "$encoder" "$@" "$out/$name" &
  pids+=($!)
}
pids=()

make h264.mp4        32x24 5 4 libx264 -pix_fmt yuv420p -preset ultrafast -g 3 -bf 1
make ffv1.mkv        16x16 4 3 ffv1 -pix_fmt bgr0
make mjpeg.avi       64x48 3 2 mjpeg -pix_fmt yuvj420p -q:v 10
make mpeg2.ts        32x32 30 25 mpeg2video -pix_fmt yuv420p -g 12 -bf 1 -q:v 20 -f mpegts
make vp8.webm        32x16 4 3 libvpx -pix_fmt yuv420p -deadline realtime -b:v 50k
make vp9.webm        16x16 3 2 libvpx-vp9 -pix_fmt yuv420p -deadline realtime -b:v 50k
make raw.y4m         16x16 3 2 wrapped_avframe -pix_fmt yuv420p
make mpeg4.mov       32x24 4 3 mpeg4 -pix_fmt yuv420p -q:v 8
make rgb.nut         16x16 3 2 rawvideo -pix_fmt bgr24
make png.mkv         16x12 3 2 png -pix_fmt rgb24

failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
if [ "$failed" -ne 0 ]; then
  echo "make_fuzz_videos.sh: ffmpeg failed" >&2
  exit 1
fi
if [ "${#pids[@]}" -eq 0 ]; then
  echo "make_fuzz_videos.sh: no video could be made" >&2
  exit 1
fi
