#!/usr/bin/env python3
"""What --stats costs: 200 HD frames converted with and without it, and
ffmpeg's signalstats over the same frames, page cache hot, medians.

  bench/stats_bench.py --twk build/release/src/twk [--frames 200] [--runs 9]
                       [--format uyvy|gray10le]

The clip is a panned photograph (Debian's mate-backgrounds, or ffmpeg's
testsrc2 with noise where none is installed). The output goes to a file in
the temporary directory, as a real run's would; /dev/null is timed too.
"""
import argparse
import glob
import os
import statistics
import subprocess
import tempfile
import time


def timed(cmd):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"failed: {' '.join(cmd)}")
    return wall, ru.ru_utime + ru.ru_stime


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--twk", default="build/release/src/twk")
    ap.add_argument("--frames", type=int, default=200)
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--format", default="uyvy", choices=["uyvy", "gray10le"])
    args = ap.parse_args()
    ffmpeg_format = {"uyvy": "uyvy422", "gray10le": "gray10le"}[args.format]
    with tempfile.TemporaryDirectory() as d:
        clip = os.path.join(d, "clip.raw")
        photos = sorted(glob.glob("/usr/share/backgrounds/mate/nature/*.jpg"))
        if photos:
            source = ["-loop", "1", "-framerate", "25", "-i", photos[0], "-vf",
                      "scale=2400:1360:force_original_aspect_ratio=increase,"
                      "crop=w=1920:h=1080:x='min(n*2,iw-ow)':y='min(n,ih-oh)'"]
        else:
            source = ["-f", "lavfi", "-i", "testsrc2=s=1920x1080,noise=alls=20:allf=t"]
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + source +
                       ["-frames:v", str(args.frames), "-pix_fmt", ffmpeg_format, "-f", "rawvideo",
                        clip], check=True)
        out = os.path.join(d, "out.y")
        stats = os.path.join(d, "stats.csv")
        base = [args.twk, "-s", "hd", "-p", args.format, "-q", "-y", clip]
        commands = {
            "twk -o file": base + ["-o", out],
            "twk -o file --stats": base + ["-o", out, "--stats", stats],
            "twk -o /dev/null": base + ["-o", "/dev/null"],
            "twk -o /dev/null --stats": base + ["-o", "/dev/null", "--stats", stats],
            "twk --stats alone": base + ["--stats", stats],
            "ffmpeg signalstats": ["ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo",
                                   "-pix_fmt", ffmpeg_format, "-s", "1920x1080", "-i", clip,
                                   "-vf", "signalstats", "-f", "null", "-"],
        }
        timed(commands["twk -o file"])  # the clip into the page cache
        walls = {k: [] for k in commands}
        for r in range(args.runs):
            keys = list(commands)
            keys = keys[r % len(keys):] + keys[:r % len(keys)]  # rotated order
            for k in keys:
                walls[k].append(timed(commands[k])[0])
        med = {k: statistics.median(v) for k, v in walls.items()}
        print(f"{args.frames} HD {args.format} frames, {args.runs} rounds, wall medians (s)")
        for k, v in med.items():
            print(f"  {k:26} {v:.4f}")
        print(f"  --stats / without, to a file:  {med['twk -o file --stats'] / med['twk -o file']:.3f} (goal <= 1.15)")
        print(f"  --stats / without, /dev/null:  {med['twk -o /dev/null --stats'] / med['twk -o /dev/null']:.3f}")
        print(f"  signalstats / twk --stats alone: {med['ffmpeg signalstats'] / med['twk --stats alone']:.1f} (goal >= 5)")


if __name__ == "__main__":
    main()
