#!/usr/bin/env python3
"""End-to-end throughput of Tarnwick against the I/O floor and ffmpeg, and
of twk (raw, y4m and pgm output) against Tarnwick on the same work.

Generates (once, then reuses) a 200-frame HD clip and a 1000-frame SD clip of
random bytes with a 1024-byte header, warms the page cache, then runs
Tarnwick, the I/O floor and ffmpeg (when installed) alternately, so that
noise hits all of them alike, and reports paired medians. Wall time is
measured around each process; CPU time and peak RSS come from the kernel's
resource usage of the child (the figures /usr/bin/time prints as %U+%S, %M).

With --cold it then measures the inputs read from storage: the HD clip and
the same 200 frames as a numbered sequence of one-frame files (1024-byte
header each), both in --data, which must be on disk, not tmpfs. Before every
run its inputs are evicted from the page cache (posix_fadvise DONTNEED, no
privileges needed; fincore confirms it), and Tarnwick on each input runs
against `cat` of the same files, the order rotated every round; the ratios
are medians of each round's pair.

Usage: bench/end_to_end.py [--runs N] [--build DIR] [--data DIR] [--clips HD,SD]
                           [--cold] [--cold-rounds N] [--cold-only]
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import time

HEADER = 1024
CLIPS = {  # name: (hd flag, width, height, frames)
    "HD": (1, 1920, 1080, 200),
    "SD": (0, 720, 576, 1000),
}


def frame_bytes(width, height):
    return width * height * 2


def make_clip(path, frames, size):
    if os.path.exists(path) and os.path.getsize(path) == HEADER + frames * size:
        return
    print(f"generating {path} ...", file=sys.stderr)
    with open(path + ".tmp", "wb") as out, open("/dev/urandom", "rb") as rnd:
        out.write(rnd.read(HEADER))
        for _ in range(frames):
            out.write(rnd.read(size))
    os.replace(path + ".tmp", path)


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 22):
            pass


RSS_FILE = "/tmp/tarnwick-bench-rss"


def timed(cmd):
    """Runs cmd under /usr/bin/time; returns (wall s, CPU s, peak RSS KiB)."""
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", RSS_FILE] + cmd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    with open(RSS_FILE) as f:
        rss = int(f.read().split()[-1])
    # The resource usage of `time` includes the tool it waited for.
    return wall, usage.ru_utime + usage.ru_stime, rss


def file_system_type(path):
    """The type of the mount that holds path (longest matching mount point)."""
    path = os.path.realpath(path)
    best, kind = "", ""
    with open("/proc/mounts") as mounts:
        for line in mounts:
            fields = line.split()
            point = fields[1]
            if (path == point or path.startswith(point.rstrip("/") + "/")) and len(point) > len(best):
                best, kind = point, fields[2]
    return kind


def evict(paths):
    """Drops the files' pages from the page cache; returns the bytes still cached."""
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)
    cached = 0
    for start in range(0, len(paths), 100):
        out = subprocess.run(["fincore", "--bytes", "--noheadings", "--raw", "--output", "RES"]
                             + paths[start:start + 100], capture_output=True, text=True, check=True)
        cached += sum(int(v) for v in out.stdout.split())
    return cached


def make_sequence(clip, directory, frames, size):
    """Splits the clip into one-frame files, each with the clip's header."""
    names = [os.path.join(directory, f"frame{k:07d}.uyvy") for k in range(frames)]
    if all(os.path.exists(n) and os.path.getsize(n) == HEADER + size for n in names):
        return names
    print(f"generating {directory} ...", file=sys.stderr)
    os.makedirs(directory, exist_ok=True)
    with open(clip, "rb") as source:
        header = source.read(HEADER)
        for name in names:
            with open(name, "wb") as out:
                out.write(header)
                out.write(source.read(size))
    return names


def cold(args, tarnwick, out_dir):
    """Inputs on disk, evicted before every run: Tarnwick against cat."""
    kind = file_system_type(args.data)
    if kind in ("tmpfs", "ramfs"):
        print(f"--cold needs --data on disk; {args.data} is on {kind}", file=sys.stderr)
        return False
    hd, width, height, frames = CLIPS["HD"]
    size = frame_bytes(width, height)
    clip = os.path.join(args.data, "clip_HD.uyvy")
    make_clip(clip, frames, size)
    sequence = make_sequence(clip, os.path.join(args.data, "sequence_HD"), frames, size)
    os.sync()  # dirty pages cannot be evicted
    out = os.path.join(out_dir, "cold.y")
    prefix = os.path.join(args.data, "sequence_HD", "frame")
    commands = {
        "tarnwick sequence": ([tarnwick, prefix, ".uyvy", out, str(hd), "0", str(HEADER), "1", "7"], sequence),
        "cat sequence": (["cat"] + sequence, sequence),
        "tarnwick container": ([tarnwick, clip[: -len(".uyvy")], ".uyvy", out, str(hd), "0", str(HEADER)], [clip]),
        "cat container": (["cat", clip], [clip]),
    }
    order = list(commands)
    samples = {tool: [] for tool in order}
    worst_cached = 0
    for round_index in range(args.cold_rounds):
        rotated = order[round_index % len(order):] + order[:round_index % len(order)]
        for tool in rotated:
            cmd, inputs = commands[tool]
            worst_cached = max(worst_cached, evict(inputs))
            samples[tool].append(timed(cmd))
            if os.path.exists(out):
                os.remove(out)
    print(f"\nCold: {args.data} on {kind}, evicted before every run (most bytes still cached "
          f"after an eviction: {worst_cached}), output in {out_dir}, {args.cold_rounds} rounds, rotated order")
    print("| input | tool | wall median (s) | CPU median (s) | peak RSS (KiB) | Tarnwick/cat |")
    print("|---|---|---|---|---|---|")
    for tool in order:
        runs = samples[tool]
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        rss = max(r[2] for r in runs)
        what, source = tool.split()
        ratio = ""
        if what == "tarnwick":
            ratio = f"{statistics.median(t[0] / c[0] for t, c in zip(runs, samples['cat ' + source])):.3f}"
        print(f"| {source} | {what} | {wall:.3f} | {cpu:.3f} | {rss} | {ratio} |")
    return worst_cached < size


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "bench"))
    parser.add_argument("--data", default="/var/tmp/tarnwick-bench")
    parser.add_argument("--clips", default="HD,SD", help="comma-separated subset of HD,SD")
    parser.add_argument("--cold", action="store_true", help="also measure inputs evicted from the cache")
    parser.add_argument("--cold-only", action="store_true", help="measure only the evicted inputs")
    parser.add_argument("--cold-rounds", type=int, default=9)
    args = parser.parse_args()

    tarnwick = os.path.join(args.build, "src", "Tarnwick")
    twk = os.path.join(args.build, "src", "twk")
    floor = os.path.join(args.build, "bench", "io_floor")
    for binary in (tarnwick, twk, floor):
        if not os.access(binary, os.X_OK):
            sys.exit(f"{binary} missing: run 'cmake --workflow --preset bench' first")
    ffmpeg = shutil.which("ffmpeg")
    os.makedirs(args.data, exist_ok=True)
    out_dir = "/dev/shm/tarnwick-bench" if os.path.isdir("/dev/shm") else os.path.join(args.data, "out")
    os.makedirs(out_dir, exist_ok=True)

    print(f"{os.cpu_count()} CPUs; clips in {args.data}; output in {out_dir}; {args.runs} runs each")
    print("| clip | tool | wall median (s) | CPU median (s) | peak RSS (KiB) | ratio |")
    print("|---|---|---|---|---|---|")
    ok = True
    for name, (hd, width, height, frames) in CLIPS.items():
        if args.cold_only or name not in args.clips.split(","):
            continue
        size = frame_bytes(width, height)
        clip = os.path.join(args.data, f"clip_{name}.uyvy")
        make_clip(clip, frames, size)
        warm(clip)
        outs = {tool: os.path.join(out_dir, f"{name}_{tool}.y") for tool in ("tarnwick", "floor", "ffmpeg", "twk")}
        outs["twk y4m"] = os.path.join(out_dir, f"{name}_twk.y4m")
        outs["twk pgm"] = os.path.join(out_dir, f"{name}_twk.pgm")
        twk_run = [twk, "-q", "-y", "-s", name.lower(), "--header", str(HEADER), clip, "-o"]
        commands = {
            "tarnwick": [tarnwick, clip[: -len(".uyvy")], ".uyvy", outs["tarnwick"], str(hd), "0", str(HEADER)],
            "floor": [floor, clip, outs["floor"], str(hd), str(HEADER)],
            "twk": twk_run + [outs["twk"]],
            "twk y4m": twk_run + [outs["twk y4m"]],
            "twk pgm": twk_run + [outs["twk pgm"]],
        }
        if ffmpeg:
            commands["ffmpeg"] = [ffmpeg, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "uyvy422",
                                  "-s", f"{width}x{height}", "-skip_initial_bytes", str(HEADER), "-i", clip,
                                  "-vf", "extractplanes=y", "-f", "rawvideo", outs["ffmpeg"]]
        samples = {tool: [] for tool in commands}
        for _ in range(args.runs):
            for tool, cmd in commands.items():
                samples[tool].append(timed(cmd))
        medians = {}
        for tool, runs in samples.items():
            wall = statistics.median(r[0] for r in runs)
            cpu = statistics.median(r[1] for r in runs)
            rss = max(r[2] for r in runs)
            medians[tool] = wall
            ratio = ""
            if tool == "tarnwick":
                # Paired ratio: each Tarnwick run against the floor run beside it.
                paired = statistics.median(t[0] / f[0] for t, f in zip(runs, samples["floor"]))
                ratio = f"Tarnwick/floor {paired:.3f}"
            elif tool.startswith("twk"):
                paired = statistics.median(w[0] / t[0] for w, t in zip(runs, samples["tarnwick"]))
                ratio = f"{tool}/Tarnwick {paired:.3f}"
            elif tool == "ffmpeg":
                paired = statistics.median(f[0] / t[0] for f, t in zip(runs, samples["tarnwick"]))
                ratio = f"ffmpeg/Tarnwick {paired:.2f}"
            print(f"| {name} | {tool} | {wall:.3f} | {cpu:.3f} | {rss} | {ratio} |")
        expected = frames * size // 2
        if os.path.getsize(outs["tarnwick"]) != expected or os.path.getsize(outs["floor"]) != expected:
            print(f"{name}: output size differs from {expected}", file=sys.stderr)
            ok = False
        if not filecmp.cmp(outs["tarnwick"], outs["twk"], shallow=False):
            print(f"{name}: Tarnwick and twk outputs differ", file=sys.stderr)
            ok = False
        if ffmpeg and not filecmp.cmp(outs["tarnwick"], outs["ffmpeg"], shallow=False):
            print(f"{name}: Tarnwick and ffmpeg outputs differ", file=sys.stderr)
            ok = False
        for path in outs.values():
            if os.path.exists(path):
                os.remove(path)

    if args.cold or args.cold_only:
        ok = cold(args, tarnwick, out_dir) and ok

    # Peak memory does not grow with the input: the last 100 frames of a
    # sparse clip of 4.5 GiB, read from a start position past 4 GiB.
    big = os.path.join(args.data, "sparse.uyvy")
    with open(big, "wb") as f:
        f.truncate(1140 * frame_bytes(1920, 1080))
    wall, cpu, rss = timed([tarnwick, big[: -len(".uyvy")], ".uyvy", "/dev/null", "1", "1040", "0"])
    os.remove(big)
    print(f"| 4.5 GiB sparse HD, from 4.0 GiB | tarnwick | {wall:.3f} | {cpu:.3f} | {rss} | |")
    print("outputs identical" if ok else "OUTPUT CHECK FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
