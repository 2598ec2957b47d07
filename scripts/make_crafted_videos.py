#!/usr/bin/env python3
"""Writes the crafted Matroska files that the tests keep in tests/data/.

    scripts/make_crafted_videos.py [OUTDIR]     (default: tests/data)

Each file is a small, hand-built Matroska container around a few frames:

  huge_jpeg.mkv        four 16x16 MJPEG frames whose JPEG headers (and the
                       track) claim 16000x16000 pixels
  huge_jpeg_wide.mkv   the same claiming 32768x8000
  huge_times.mkv       six 16x16 PNG frames: three in a cluster at 1000 ms,
                       three in a cluster whose time, read as a signed 64-bit
                       number, lies 256 ms above its lowest value; the
                       start of the stream subtracted from it overflows
  scaler_refuses.mkv   twelve PNG frames: three at 64x48, three at 4096x3
                       (which the scaler will not turn into 64x48), then six
                       at 64x48; frame k at k x 40 ms

The PNG pictures are written here (PNGPattern gives their pixels, which the
tests compute the same way). The JPEG frame is made once by the ffmpeg
command from its test source and its header patched; ffmpeg is needed only
for the two huge_jpeg files. Also writes huge_times.mkv into
tests/fuzz/regressions/extraction/ when OUTDIR is the default.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# ---------------------------------------------------------------- EBML ----


def vint_size(n):
    """An EBML element size in 8 bytes, which every reader accepts."""
    return bytes([0x01]) + n.to_bytes(7, "big")


def element(ident, payload):
    return ident + vint_size(len(payload)) + payload


def uint(ident, value, width=None):
    if width is None:
        width = max(1, (value.bit_length() + 7) // 8)
    return element(ident, value.to_bytes(width, "big"))


def string(ident, text):
    return element(ident, text.encode("ascii"))


def float64(ident, value):
    return element(ident, struct.pack(">d", value))


EBML = b"\x1a\x45\xdf\xa3"
SEGMENT = b"\x18\x53\x80\x67"
INFO = b"\x15\x49\xa9\x66"
TRACKS = b"\x16\x54\xae\x6b"
TRACK_ENTRY = b"\xae"
VIDEO = b"\xe0"
CLUSTER = b"\x1f\x43\xb6\x75"
SIMPLE_BLOCK = b"\xa3"


def matroska(codec_id, width, height, clusters, duration_ms, codec_private=None):
    """clusters: [(cluster time in ms as an unsigned 64-bit value,
    [(time relative to the cluster in ms, frame bytes), ...]), ...]"""
    header = element(EBML,
                     uint(b"\x42\x86", 1) + uint(b"\x42\xf7", 1) + uint(b"\x42\xf2", 4) +
                     uint(b"\x42\xf3", 8) + string(b"\x42\x82", "matroska") +
                     uint(b"\x42\x87", 4) + uint(b"\x42\x85", 2))
    info = element(INFO,
                   uint(b"\x2a\xd7\xb1", 1000000) +  # time scale: 1 ms
                   string(b"\x4d\x80", "crafted") + string(b"\x57\x41", "crafted") +
                   float64(b"\x44\x89", float(duration_ms)))
    video = element(VIDEO, uint(b"\xb0", width) + uint(b"\xba", height))
    track = (uint(b"\xd7", 1) + uint(b"\x73\xc5", 1) + uint(b"\x83", 1) +  # video track 1
             uint(b"\x9c", 0) + string(b"\x86", codec_id))
    if codec_private is not None:
        track += element(b"\x63\xa2", codec_private)
    tracks = element(TRACKS, element(TRACK_ENTRY, track + video))
    body = info + tracks
    for cluster_time, blocks in clusters:
        content = uint(b"\xe7", cluster_time, 8 if cluster_time >= 1 << 56 else None)
        for relative, frame in blocks:
            # Track 1, time relative to the cluster, key frame.
            content += element(SIMPLE_BLOCK, b"\x81" + struct.pack(">h", relative) + b"\x80" + frame)
        body += element(CLUSTER, content)
    return header + element(SEGMENT, body)


# ----------------------------------------------------------------- PNG ----


def png_pattern(width, height, seed):
    """RGB rows of a picture that differs from seed to seed; the tests
    compute the same bytes."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes([(x * 5 + seed * 47) % 256, (y * 7 + seed * 29) % 256,
                          ((x + y) * 3 + seed * 83) % 256])
        rows.append(bytes(row))
    return rows


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    def sub_filtered(row):
        # Filter type 1: each byte less the one a pixel to its left, which
        # turns the pattern's steady slopes into runs that compress to little.
        return b"\x01" + bytes((row[i] - (row[i - 3] if i >= 3 else 0)) % 256
                                for i in range(len(row)))
    raw = b"".join(sub_filtered(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_private(width, height):
    """The BITMAPINFOHEADER that Matroska's V_MS/VFW/FOURCC carries for PNG."""
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24,
                       int.from_bytes(b"MPNG", "little"), width * height * 3, 0, 0, 0, 0)


# ---------------------------------------------------------------- JPEG ----


def small_jpeg():
    """One 16x16 baseline JPEG from ffmpeg's test source."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "frame.jpg")
        subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc2=size=16x16:rate=1", "-frames:v", "1",
                        "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "5", "-f", "mjpeg",
                        path], check=True)
        with open(path, "rb") as f:
            return f.read()


def claim_size(jpeg, width, height):
    """The JPEG with its frame header (SOF0) claiming width x height."""
    at = jpeg.find(b"\xff\xc0")
    if at < 0:
        raise SystemExit("make_crafted_videos.py: no SOF0 marker in the JPEG")
    # FF C0, length (2), precision (1), height (2), width (2)
    return jpeg[:at + 5] + struct.pack(">HH", height, width) + jpeg[at + 9:]


# ---------------------------------------------------------------- files ---


def huge_jpeg(jpeg, width, height):
    frame = claim_size(jpeg, width, height)
    return matroska("V_MJPEG", width, height,
                    [(0, [(0, frame), (500, frame), (1000, frame), (1500, frame)])], 2000)


def huge_times():
    frames = [png(16, 16, png_pattern(16, 16, k)) for k in range(6)]
    return matroska("V_MS/VFW/FOURCC", 16, 16,
                    [(1000, [(0, frames[0]), (40, frames[1]), (80, frames[2])]),
                     (0x8000000000000100, [(0, frames[3]), (40, frames[4]), (80, frames[5])])],
                    2000, png_private(16, 16))


def scaler_refuses():
    blocks = []
    for k in range(12):
        if 3 <= k < 6:
            frame = png(4096, 3, png_pattern(4096, 3, k))
        else:
            frame = png(64, 48, png_pattern(64, 48, k))
        blocks.append((40 * k, frame))
    return matroska("V_MS/VFW/FOURCC", 64, 48, [(0, blocks)], 480, png_private(64, 48))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    default = len(sys.argv) < 2
    out = os.path.join(root, "tests", "data") if default else sys.argv[1]
    os.makedirs(out, exist_ok=True)
    jpeg = small_jpeg()
    files = {
        "huge_jpeg.mkv": huge_jpeg(jpeg, 16000, 16000),
        "huge_jpeg_wide.mkv": huge_jpeg(jpeg, 32768, 8000),
        "huge_times.mkv": huge_times(),
        "scaler_refuses.mkv": scaler_refuses(),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    if default:
        regressions = os.path.join(root, "tests", "fuzz", "regressions", "extraction")
        os.makedirs(regressions, exist_ok=True)
        with open(os.path.join(regressions, "huge_times.mkv"), "wb") as f:
            f.write(files["huge_times.mkv"])


if __name__ == "__main__":
    main()
