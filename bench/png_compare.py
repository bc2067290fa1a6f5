#!/usr/bin/env python3
"""PNG encoding of HD luma planes: the candidate libraries (png_encoder_bench)
against ffmpeg's PNG encoder on the same planes.

Makes (once, then reuses) 1920x1080 luma planes with ffmpeg: testsrc2, the
mandelbrot source, the life source, and testsrc2 with Gaussian noise (sigma
2 at 8 bits, 8 at 10 bits; fixed seed), each as an 8-bit plane and as a
10-bit one (ffmpeg's gray10le after a slight blur, so that all 10 bits
vary). ffmpeg encodes each with its defaults (gray, or gray16be with the
10-bit values scaled by bit replication as twk does); its file size is the
reference, and its time is measured two ways, as CPU time (user + system)
of the child process, since the machine is shared:
  whole: one process encoding one plane, as `ffmpeg -i plane.y out.png`;
  encode: (CPU of 50 planes encoded to PNG - CPU of the same 50 planes passed
          through as rawvideo) / 50, with one thread: the encoder alone.
First, for each plane, rounds that alternate ffmpeg with twk's encoder at one
level (png_encoder_bench --twk-level: CPU time of the encoding thread, median
of repeated encodes), reporting the median of the rounds' speed-ups; then
png_encoder_bench's table of every candidate, against ffmpeg's medians.

Usage: bench/png_compare.py [--build DIR] [--data DIR] [--rounds N] [--level N]
                            [--table full|quick|none]
"""
import argparse
import array
import os
import random
import resource
import statistics
import subprocess
import sys

WIDTH, HEIGHT = 1920, 1080
SOURCES = {
    "testsrc2": "testsrc2=size=1920x1080:rate=25",
    "mandelbrot": "mandelbrot=size=1920x1080:rate=25",
    "life": "life=size=1920x1080:rate=25:mold=10:ratio=0.1:"
            "death_color=#C83232:life_color=#00ff00",
}
FRAME = {"testsrc2": 40, "mandelbrot": 100, "life": 50}


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def replicate_be(y10):
    """10-bit little-endian words to 16-bit big-endian by bit replication."""
    words = array.array("H")
    words.frombytes(y10)
    if sys.byteorder != "little":
        words.byteswap()
    wide = array.array("H", ((v << 6) | (v >> 4) for v in words))
    if sys.byteorder == "little":
        wide.byteswap()
    return wide.tobytes()


def make_planes(data):
    """Writes NAME.y (gray), NAME.y10 (gray10le) and NAME.y16be for each plane."""
    names = list(SOURCES) + ["noisy"]
    if all(os.path.exists(os.path.join(data, n + ".y16be")) for n in names):
        return names
    print(f"making planes in {data} ...", file=sys.stderr)
    for name, source in SOURCES.items():
        y = os.path.join(data, name + ".y")
        ffmpeg("-f", "lavfi", "-i", source, "-vf", f"select=eq(n\\,{FRAME[name]})",
               "-frames:v", "1", "-pix_fmt", "gray", "-f", "rawvideo", y)
    rng = random.Random(7)
    with open(os.path.join(data, "testsrc2.y"), "rb") as f:
        clean = f.read()
    with open(os.path.join(data, "noisy.y"), "wb") as f:
        f.write(bytes(min(255, max(0, round(v + rng.gauss(0, 2.0)))) for v in clean))
    for name in SOURCES:
        ffmpeg("-f", "rawvideo", "-pixel_format", "gray", "-video_size", f"{WIDTH}x{HEIGHT}",
               "-i", os.path.join(data, name + ".y"), "-vf", "format=gray10le,gblur=sigma=0.7",
               "-pix_fmt", "gray10le", "-f", "rawvideo", os.path.join(data, name + ".y10"))
    words = array.array("H")
    with open(os.path.join(data, "testsrc2.y10"), "rb") as f:
        words.frombytes(f.read())
    noisy = array.array("H", (min(1023, max(0, round(v + rng.gauss(0, 8.0)))) for v in words))
    with open(os.path.join(data, "noisy.y10"), "wb") as f:
        f.write(noisy.tobytes())
    for name in names:
        with open(os.path.join(data, name + ".y10"), "rb") as f:
            wide = replicate_be(f.read())
        with open(os.path.join(data, name + ".y16be"), "wb") as f:
            f.write(wide)
    return names


def child_cpu(command):
    """CPU seconds (user + system) of one child process run to its end."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def ffmpeg_input(data, name, bits):
    pix = "gray" if bits == 8 else "gray16be"
    plane = os.path.join(data, name + (".y" if bits == 8 else ".y16be"))
    return plane, ["-f", "rawvideo", "-pixel_format", pix, "-video_size", f"{WIDTH}x{HEIGHT}"]


def ffmpeg_whole(data, name, bits):
    """CPU ms of one ffmpeg process encoding the plane, and the file's size."""
    plane, raw_in = ffmpeg_input(data, name, bits)
    out = os.path.join(data, f"ffmpeg-{name}-{bits}.png")
    cpu = child_cpu(["ffmpeg", "-v", "error", "-y", *raw_in, "-i", plane,
                     "-f", "image2", "-c:v", "png", out])
    return cpu * 1e3, os.path.getsize(out)


def ffmpeg_encode(data, name, bits, frames=50):
    """CPU ms per plane of ffmpeg's PNG encoder alone, on one thread."""
    plane, raw_in = ffmpeg_input(data, name, bits)
    many = os.path.join(data, "many.raw")
    with open(plane, "rb") as f:
        one = f.read()
    with open(many, "wb") as f:
        for _ in range(frames):
            f.write(one)
    base = ["ffmpeg", "-v", "error", "-threads", "1", *raw_in, "-i", many, "-threads", "1"]
    png = child_cpu(base + ["-c:v", "png", "-f", "null", "-"])
    raw = child_cpu(base + ["-c:v", "rawvideo", "-f", "null", "-"])
    os.remove(many)
    return (png - raw) / frames * 1e3


def bench_lines(command):
    """png_encoder_bench's result lines, split into fields."""
    result = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True)
    return [line.split("\t") for line in result.stdout.splitlines()[1:]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--data", default="/tmp/tarnwick-png-bench")
    parser.add_argument("--rounds", type=int, default=5,
                        help="alternating rounds of ffmpeg and twk's encoder per plane")
    parser.add_argument("--level", type=int, default=1, help="twk's level in the rounds")
    parser.add_argument("--table", choices=["full", "quick", "none"], default="full",
                        help="every candidate at several levels and filters, after the rounds")
    args = parser.parse_args()
    os.makedirs(args.data, exist_ok=True)
    names = make_planes(args.data)
    bench = os.path.join(args.build, "bench", "png_encoder_bench")
    planes = [(name, bits) for bits in (8, 10) for name in names]

    def bench_args(name, bits):
        return [os.path.join(args.data, name + (".y" if bits == 8 else ".y10")),
                str(WIDTH), str(HEIGHT), str(bits)]

    # ffmpeg and twk's encoder alternately, so that the machine's load hits
    # both alike; the speed-up is the median of each round's ratio.
    print(f"Rounds: ffmpeg (whole process, encoder alone) and twk level {args.level}, "
          "CPU ms per HD plane, medians")
    print("plane\tbits\tffmpeg-whole\tffmpeg-encode\tffmpeg-bytes\ttwk-ms\ttwk-bytes"
          "\tspeed-up\tbytes/ffmpeg")
    reference = {}
    for name, bits in planes:
        whole, encode, ours, ratios = [], [], [], []
        for _ in range(args.rounds):
            cpu, ffmpeg_size = ffmpeg_whole(args.data, name, bits)
            whole.append(cpu)
            encode.append(ffmpeg_encode(args.data, name, bits))
            fields = bench_lines([bench, "--twk-level", str(args.level), *bench_args(name, bits)])[0]
            ours.append(float(fields[5]))
            twk_size = int(fields[6])
            ratios.append(encode[-1] / ours[-1])
        reference[(name, bits)] = (statistics.median(encode), ffmpeg_size)
        print(f"{name}\t{bits}\t{statistics.median(whole):.1f}\t{statistics.median(encode):.1f}"
              f"\t{ffmpeg_size}\t{statistics.median(ours):.2f}\t{twk_size}"
              f"\t{statistics.median(ratios):.2f}\t{twk_size / ffmpeg_size:.3f}", flush=True)

    if args.table == "none":
        return 0
    print("\nplane\tbits\tcandidate\tlevel\tfilter\tms\tbytes\tffmpeg-encode/ms\tbytes/ffmpeg")
    for name, bits in planes:
        command = [bench] + (["--quick"] if args.table == "quick" else []) + bench_args(name, bits)
        encode, size = reference[(name, bits)]
        for fields in bench_lines(command):
            speedup = encode / max(float(fields[5]), 1e-3)
            print("\t".join(fields + [f"{speedup:.2f}", f"{int(fields[6]) / size:.3f}"]), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
