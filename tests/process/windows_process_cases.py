#!/usr/bin/env python3
"""Process cases for the Windows build, run under the emulator (wine).

Each case runs Tarnwick.exe or twk.exe in a fresh temporary directory and
checks the exit status, the exact standard error (each line ends in CR LF on
Windows), the standard output (empty unless it is the output) and the output
bytes. The expected bytes are computed here from the fixture frames (the
luma of a UYVY frame is every odd byte), and twk's help is read from its
source, so the cases need no other build. The last cases interrupt twk.exe
with Ctrl-C while it writes.

Usage: windows_process_cases.py --emulator WINE --binary Tarnwick.exe
                                --twk-binary twk.exe --twk-source twk_options.cpp
"""
import argparse
import itertools
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HD_FRAME, SD_FRAME = 4147200, 829440
USAGE = (
    "usage: Tarnwick input_filename_prefix input_filename_ext output_file HD/SD(1/0) "
    "[start_frame (Default 0)] [header size (in bytes) (Default 0)] "
    "[Single/Multi file (0/1)(Default single)] [no. digits in counter (Default 7)]\n"
    "\n"
    "e.g. Create a single Y-only file from the 345th frame of a single 1080line UYVY file "
    "sequence, with 1024 byte header. Tarnwick input .uyvy output.y 1 345 1024\n"
    "\n"
    "e.g. Create a single Y-only file from the 20123rd frame of a 1080line UYVY multi-file "
    "sequence, with 1024 byte headers, and seven digits in the counter. "
    "Tarnwick input .uyvy output.y 1 20123 1024 1 7\n").replace("\n", "\r\n")


def frame(size, seed):
    return random.Random(seed).randbytes(size)


def luma(data):
    return data[1::2]


def crlf(*lines):
    return "".join(line + "\r\n" for line in lines)


def single_mode(start, header):
    return f"Using single-file mode. Seek to frame {start}. Header offset {header}."


# How long a run may take before it counts as hung: it is killed then, and
# the case fails.
LIMIT = 120
HUNG = f"still running {LIMIT} seconds after it started"


class Runner:
    def __init__(self, emulator, binary):
        self.emulator, self.binary = emulator, os.path.abspath(binary)

    def run(self, work, args, stdin=None, close_standard_error=False):
        """(status, standard output, standard error); the status is None for
        a run that was killed after LIMIT seconds."""
        # Standard input and output are pipes here, never a console.
        # Started with no standard error at all, as from `2>&-`, when asked.
        try:
            proc = subprocess.run([self.emulator, self.binary] + args, cwd=work, input=stdin,
                                  stdout=subprocess.PIPE,
                                  stderr=None if close_standard_error else subprocess.PIPE,
                                  timeout=LIMIT,
                                  preexec_fn=(lambda: os.close(2)) if close_standard_error else None)
        except subprocess.TimeoutExpired:  # killed by subprocess.run
            return None, b"", None if close_standard_error else ""
        if close_standard_error:
            return proc.returncode, proc.stdout, None
        return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")

    def start(self, work, args, stdin=subprocess.DEVNULL):
        return subprocess.Popen([self.emulator, self.binary] + args, cwd=work, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def check_run(runner, name, work, args, status, error, outputs=None, stdin=None, stdout=b""):
    """Runs one case: (name, list of failure texts). An output expected as
    None must not exist."""
    got_status, got_out, got_err = runner.run(work, args, stdin, error is None)
    if got_status is None:
        return name, [HUNG]
    problems = []
    if got_status != status:
        problems.append(f"status {got_status}, expected {status}")
    if got_out != stdout:
        problems.append(f"standard output {got_out[:80]!r} ({len(got_out)} bytes), "
                        f"expected {stdout[:80]!r} ({len(stdout)} bytes)")
    if error is not None and got_err != error:
        problems.append(f"standard error {got_err!r}, expected {error!r}")
    for path, expected in (outputs or {}).items():
        full = os.path.join(work, path)
        if expected is None:
            if os.path.exists(full):
                problems.append(f"{path} exists")
        elif not os.path.exists(full):
            problems.append(f"{path} missing")
        elif read(full) != expected:
            problems.append(f"{path}: {len(read(full))} bytes differ from the {len(expected)} expected")
    return name, problems


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def cases(runner):
    """Yields (name, list of failure texts) for every case."""
    sd = [frame(SD_FRAME, k) for k in range(4)]

    def check(name, work, args, status, error, outputs=None, stdin=None):
        return check_run(runner, name, work, args, status, error, outputs, stdin)

    with tempfile.TemporaryDirectory() as work:
        yield check("usage without arguments", work, [], 1, USAGE)
        yield check("usage with ten arguments", work, ["a"] * 10, 1, USAGE)

    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(work, "clip.uyvy"), b"\x1a\r\n" * 100 + b"".join(sd) + sd[0][:1000])
        yield check("container with header and start frame", work,
                    ["clip", ".uyvy", "out.y", "0", "1", "300"], 1,
                    crlf(single_mode(1, 300), "Reading file clip.uyvy", "The output file was opened",
                         "Processing frame 1", "Processing frame 2", "Processing frame 3",
                         "Processing frame 4", "fread failed on clip.uyvy"),
                    {"out.y": b"".join(luma(f) for f in sd[1:])})

    with tempfile.TemporaryDirectory() as work:
        for k in range(3):
            write(os.path.join(work, f"in{k + 1:02d}.uyvy"), b"\n" * 16 + sd[k])
        yield check("sequence with a chosen width", work,
                    ["in", ".uyvy", "out.y", "0", "1", "16", "1", "2"], 1,
                    crlf("Using multi-file mode.", "The output file was opened",
                         "Processing frame 1", "Reading file in01.uyvy",
                         "Processing frame 2", "Reading file in02.uyvy",
                         "Processing frame 3", "Reading file in03.uyvy",
                         "Processing frame 4", "Reading file in04.uyvy", "Could not open in04.uyvy"),
                    {"out.y": b"".join(luma(f) for f in sd[:3])})
        yield check("no standard error: the output holds only the planes", work,
                    ["in", ".uyvy", "out.y", "0", "1", "16", "1", "2"], 1, None,
                    {"out.y": b"".join(luma(f) for f in sd[:3])})
        os.link(os.path.join(work, "in03.uyvy"), os.path.join(work, "link.y"))
        for output, named in (("in02.uyvy", "in02.uyvy"), ("IN03.UYVY", "in03.uyvy"),
                              ("link.y", "in03.uyvy")):
            yield check(f"sequence refuses {output}", work,
                        ["in", ".uyvy", output, "0", "1", "16", "1", "2"], 1,
                        crlf("Using multi-file mode.", f"Refusing to overwrite the input file {named}"),
                        {f"in{k + 1:02d}.uyvy": b"\n" * 16 + sd[k] for k in range(3)})

    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(work, "out.y"), b"keep")
        yield check("missing input", work, ["absent", ".uyvy", "out.y"], 1,
                    crlf(single_mode(0, 0), "Reading file absent.uyvy", "Could not open absent.uyvy"),
                    {"out.y": b"keep"})
        write(os.path.join(work, "in.uyvy"), sd[0])
        yield check("output in a missing directory", work, ["in", ".uyvy", "missing/out.y", "0"], 1,
                    crlf(single_mode(0, 0), "Reading file in.uyvy", "The output file was not opened"))
        os.link(os.path.join(work, "in.uyvy"), os.path.join(work, "hard.y"))
        for output in ("in.uyvy", ".\\in.uyvy", "IN.UYVY", "hard.y", os.path.join(work, "in.uyvy")):
            yield check(f"refuses {output}", work, ["in", ".uyvy", output, "0"], 1,
                        crlf(single_mode(0, 0), "Reading file in.uyvy",
                             "Refusing to overwrite the input file in.uyvy"),
                        {"in.uyvy": sd[0]})

    with tempfile.TemporaryDirectory() as work:
        name = "clich\u00e9_\u65e5\u672c"
        write(os.path.join(work, name + ".uyvy"), sd[1])
        yield check("a name outside the ANSI code page", work, [name, ".uyvy", name + ".y", "0"], 1,
                    crlf(single_mode(0, 0), f"Reading file {name}.uyvy", "The output file was opened",
                         "Processing frame 0", "Processing frame 1", f"fread failed on {name}.uyvy"),
                    {name + ".y": luma(sd[1])})

    with tempfile.TemporaryDirectory() as work:
        position = 1040 * HD_FRAME + 1024
        hd = frame(HD_FRAME, 9)
        with open(os.path.join(work, "big.uyvy"), "wb") as f:
            f.seek(position)
            f.write(hd)
            f.truncate(position + 2 * HD_FRAME)
        yield check("a position past 4 GiB in a sparse file", work,
                    ["big", ".uyvy", "out.y", "1", "1040", "1024"], 1,
                    crlf(single_mode(1040, 1024), "Reading file big.uyvy", "The output file was opened",
                         "Processing frame 1040", "Processing frame 1041", "Processing frame 1042",
                         "fread failed on big.uyvy"),
                    {"out.y": luma(hd) + bytes(HD_FRAME // 2)})

    with tempfile.TemporaryDirectory() as work:
        data = b"h" * 24 + sd[2] + sd[3] + sd[0][:999]
        # A pipe cannot seek: the header and the first frame are read and
        # discarded. /dev/stdin names standard input on Windows too.
        yield check("a pipe on standard input", work, ["/dev/stdin", "", "out.y", "0", "1", "24"], 1,
                    crlf(single_mode(1, 24), "Reading file /dev/stdin", "The output file was opened",
                         "Processing frame 1", "Processing frame 2", "fread failed on /dev/stdin"),
                    {"out.y": luma(sd[3])}, stdin=data)

    with tempfile.TemporaryDirectory() as work:
        clip = b"\x00" * 1024 + frame(HD_FRAME, 21) + frame(HD_FRAME, 22) + frame(HD_FRAME, 23)
        write(os.path.join(work, "clip.uyvy"), clip)
        yield check("HD frames after a 1024-byte header", work,
                    ["clip", ".uyvy", "out.y", "1", "0", "1024"], 1,
                    crlf(single_mode(0, 1024), "Reading file clip.uyvy",
                         "The output file was opened", "Processing frame 0", "Processing frame 1",
                         "Processing frame 2", "Processing frame 3", "fread failed on clip.uyvy"),
                    {"out.y": luma(clip[1024:])})


def long_options(source):
    """The long options of twk's flag table, as its source defines them: the
    rows `{Flag::name, 'x', "long-name", ...}`."""
    names = re.findall(r'\{Flag::\w+,\s*(?:\'.\'|0),\s*"([a-z-]+)"', read(source).decode("utf-8"))
    if not names:
        raise ValueError(f"no flag table in {source}")
    return names


def help_problems(output, source):
    """What is wrong with twk.exe's help: it must start with the usage line,
    end every line in CR LF (standard output is a text stream) and name
    every long option of the flag table."""
    problems = []
    if not output.startswith(b"usage: twk [OPTIONS] INPUT -o OUTPUT\r\n"):
        problems.append(f"the help starts {output[:60]!r}")
    if output.replace(b"\r\n", b"").count(b"\n") or not output.endswith(b"\r\n"):
        problems.append("a line of the help does not end in CR LF")
    for name in long_options(source):
        if f"--{name}".encode() not in output:
            problems.append(f"the help does not name --{name}")
    return problems


def twk_cases(runner, twk_source):
    """Yields (name, list of failure texts) for every case of twk.exe."""
    size, small = "64x8", 1024  # small frames: 64x8 pixels, 1024 bytes a frame
    f = [frame(small, 100 + k) for k in range(6)]
    sd = [frame(SD_FRAME, 200 + k) for k in range(3)]

    def check(name, work, args, status, error="", outputs=None, stdin=None, stdout=b""):
        return check_run(runner, f"twk: {name}", work, args, status, error, outputs, stdin, stdout)

    def planes(frames):
        return b"".join(luma(x) for x in frames)

    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(work, "in.uyvy"), f[0])
        for args, problem in (
                ([], "no input given (see twk --help)"),
                (["-s", "1", "in.uyvy", "-o", "out.y"],
                 "invalid value '1' for --size: sizes are named: use -s hd for 1920x1080 "
                 "or -s sd for 720x576"),
                (["--gr\u00f6\u00dfe=hd", "in.uyvy", "-o", "out.y"],
                 "unknown option '--gr\u00f6\u00dfe'"),
                (["-s", size, "f%x.uyvy", "-o", "out.y"],
                 "invalid counter in 'f%x.uyvy': use %d or %0Nd (N from 1 to 255), "
                 "and %% for a percent sign")):
            yield check(f"usage error {args}", work, args, 2, crlf(f"twk: {problem}"),
                        {"out.y": None, "in.uyvy": f[0]})

        # Standard output is a text stream: every line of the help ends in CR LF.
        status, out, err = runner.run(work, ["--help"])
        try:
            problems = help_problems(out, twk_source)
        except (OSError, ValueError) as problem:
            problems = [str(problem)]
        if status is None:
            problems.append(HUNG)
        elif status != 0 or err:
            problems.append(f"--help ended with status {status} and {err!r}")
        yield "twk: --help", problems
        yield check("--version", work, ["--version"], 0, stdout=b"twk (Tarnwick) 1.0.0\r\n")

    with tempfile.TemporaryDirectory() as work:
        clip = b"\x1a\r\n" * 341 + b"\0" + b"".join(frame(HD_FRAME, 30 + k) for k in range(4))
        write(os.path.join(work, "clip.uyvy"), clip)
        yield check("container with --header and --start", work,
                    ["-s", "hd", "--header", "1024", "--start", "1", "clip.uyvy", "-o", "out.y"],
                    0, "", {"out.y": luma(clip[1024 + HD_FRAME:])})

    with tempfile.TemporaryDirectory() as work:
        for k in range(3, 6):
            write(os.path.join(work, f"f{k:04d}.uyvy"), b"\n" * 16 + f[k])
        # The start is the lowest number in the directory's listing.
        yield check("sequence f%04d.uyvy from its lowest number", work,
                    ["-s", size, "--header", "16", "f%04d.uyvy", "-o", "out.y"], 0, "",
                    {"out.y": planes(f[3:6])})
        # Names of the pattern in another case are its files on Windows:
        # refused past the end and below the lowest number, nothing created.
        for output, named in (("F0009.UYVY", "f0009.uyvy"), ("F0001.Uyvy", "f0001.uyvy")):
            yield check(f"sequence refuses {output} -y", work,
                        ["-s", size, "--header", "16", "-y", "f%04d.uyvy", "-o", output], 1,
                        crlf(f"twk: refusing to overwrite the input file '{named}' with the output"),
                        {output: None, named: None})

    with tempfile.TemporaryDirectory() as work:
        for k in (0, 1, 3):
            write(os.path.join(work, f"f{k:04d}.uyvy"), f[k])
        yield check("sequence with a number missing in the middle", work,
                    ["-s", size, "f%04d.uyvy", "-o", "out.y"], 1,
                    crlf("twk: 'f0002.uyvy' is missing, but 1 later file of the sequence exists "
                         "(the next: 'f0003.uyvy'); 2 frames converted before it"),
                    {"out.y": planes(f[0:2])})

    with tempfile.TemporaryDirectory() as work:
        write(os.path.join(work, "in.uyvy"), f[0] + f[1] + f[2])
        os.link(os.path.join(work, "in.uyvy"), os.path.join(work, "hard.y"))
        write(os.path.join(work, "out.y"), b"keep" * 1000)
        yield check("existing output without -y", work, ["-s", size, "in.uyvy", "-o", "out.y"], 1,
                    crlf("twk: 'out.y' already exists: use -y to replace it"),
                    {"out.y": b"keep" * 1000})
        # Replaced and cut back to the planes: the old file is longer.
        yield check("existing output with -y", work, ["-s", size, "-y", "in.uyvy", "-o", "out.y"],
                    0, "", {"out.y": planes(f[0:3])})
        for output, overwrite in (("in.uyvy", []), ("IN.UYVY", ["-y"]), ("hard.y", ["-y"]),
                                  (os.path.join(work, "in.uyvy"), ["-y"])):
            yield check(f"refuses {output} {overwrite}", work,
                        ["-s", size] + overwrite + ["in.uyvy", "-o", output], 1,
                        crlf("twk: refusing to overwrite the input file 'in.uyvy' with the output"),
                        {"in.uyvy": f[0] + f[1] + f[2]})

        y4m = (b"YUV4MPEG2 W64 H8 F30000:1001 Ip A1:1 Cmono\n"
               + b"".join(b"FRAME\n" + luma(x) for x in f[0:3]))
        yield check("y4m output", work,
                    ["-s", size, "--rate", "30000:1001", "in.uyvy", "-o", "out.y4m"], 0, "",
                    {"out.y4m": y4m})
        pgm = b"P5\n64 8\n255\n"
        yield check("pgm output, one file per frame", work,
                    ["-s", size, "--start", "1", "in.uyvy", "-o", "frame%02d.pgm"], 0, "",
                    {"frame00.pgm": None, "frame01.pgm": pgm + luma(f[1]),
                     "frame02.pgm": pgm + luma(f[2]), "frame03.pgm": None})

    with tempfile.TemporaryDirectory() as work:
        # Names outside the ANSI code page: opened, listed and matched.
        stem, output = "clich\u00e9_\u65e5\u672c", "\u51fa\u529b\u00e9.y"
        for k in (7, 8):
            write(os.path.join(work, f"{stem}{k:02d}.uyvy"), f[k - 4])
        yield check("a name outside the ANSI code page", work,
                    ["-s", size, f"{stem}%02d.uyvy", "-o", output], 0, "",
                    {output: planes(f[3:5])})
        yield check("a name outside the ANSI code page in a message", work,
                    ["-s", size, f"{stem}%02d.uyvy", "-o", output], 1,
                    crlf(f"twk: '{output}' already exists: use -y to replace it"),
                    {output: planes(f[3:5])})

    with tempfile.TemporaryDirectory() as work:
        # A pipe cannot seek: the header and the first frame are read and
        # discarded.
        yield check("a pipe on standard input as -", work,
                    ["-s", "sd", "--header", "24", "--start", "1", "-", "-o", "out.y"], 0, "",
                    {"out.y": planes(sd[1:3])}, stdin=b"h" * 24 + b"".join(sd))
        write(os.path.join(work, "in.uyvy"), b"".join(sd))
        # Binary: the planes hold LF and 0x1A bytes.
        yield check("-o - into a pipe", work, ["-s", "sd", "in.uyvy", "-o", "-"], 0, "",
                    stdout=planes(sd))


# Ends the process the way the default console handler does after Ctrl-C; a
# Linux parent sees the low byte of a Windows exit status.
CONTROL_C_EXIT = 0xC000013A & 0xFF


def wait_for_size(path, size, proc, limit=60):
    """Waits until the file at `path` holds at least `size` bytes (0: until it
    exists), or the process has ended; True when it does."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and proc.poll() is None:
        if os.path.exists(path) and os.path.getsize(path) >= size:
            return True
        time.sleep(0.001)
    return os.path.exists(path) and os.path.getsize(path) >= size


def finish(proc):
    """Waits for a started run to end: its standard error, or None when it
    was still running LIMIT seconds later and has been killed."""
    try:
        return proc.communicate(timeout=LIMIT)[1]
    except subprocess.TimeoutExpired:
        # Its pipes are closed unread: anything it started may hold them.
        proc.kill()
        proc.wait()
        proc.stdout.close()
        proc.stderr.close()
        return None


WINE_EXIT_RACE = re.compile(rb"wine client error:\d+: sendmsg: Socket operation on non-socket\n")


def interrupted_runs(runner, work, args, output, expected, whole, runs):
    """Runs twk.exe with Ctrl-C at random moments while it writes `expected`
    to `output`: each run ends by Ctrl-C with a prefix of `expected` whose
    length is in `whole`, or ends normally with all of it. A run that does
    not end is killed and fails the case, whose remaining runs are skipped."""
    name = f"twk: Ctrl-C while {os.path.basename(output)} is written"

    def start():
        # Ctrl-C goes only after the output exists: the handler is in place
        # by then, and the moment falls while planes are written.
        if os.path.exists(output):
            os.remove(output)
        proc = runner.start(work, args)
        wait_for_size(output, 0, proc)
        return proc, time.monotonic()

    # The moments are spread over the first three quarters of the writing,
    # as long as the shorter of two whole runs takes here.
    shortest = None
    for _ in range(2):
        proc, started = start()
        error = finish(proc)
        took = time.monotonic() - started
        shortest = took if shortest is None else min(shortest, took)
        if error is None:
            return name, [f"a whole run: {HUNG}"]
        if proc.returncode != 0 or error or read(output) != expected:
            return name, [f"a whole run: status {proc.returncode}, {error!r}"]
    moments = random.Random(77)
    problems, interrupted = [], 0
    for _ in range(runs):
        proc, _ = start()
        time.sleep(moments.uniform(0, shortest * 3 / 4))
        proc.send_signal(signal.SIGINT)
        error = finish(proc)
        if error is None:
            problems.append(f"still running {LIMIT} seconds after Ctrl-C")
            break
        got = read(output) if os.path.exists(output) else b""
        if proc.returncode == CONTROL_C_EXIT:
            interrupted += 1
            if len(got) not in whole or got != expected[:len(got)]:
                problems.append(f"{len(got)} bytes are not whole planes from the start")
        elif proc.returncode != 0 or got != expected:
            problems.append(f"status {proc.returncode} with {len(got)} bytes: neither Ctrl-C "
                            f"nor the end of the input")
        if error:
            # Ctrl-C that comes as the process ends: wine starts its Ctrl-C
            # thread through a server connection the exiting process has
            # closed, and says so itself. Wine's words, never twk's.
            error = WINE_EXIT_RACE.sub(b"", error)
        if error:
            problems.append(f"standard error {error!r}")
    if not interrupted and not problems:
        problems.append("no run ended by Ctrl-C")
    return f"{name} ({interrupted} of {runs} interrupted)", problems


def interrupt_cases(runner):
    """Yields (name, list of failure texts) for Ctrl-C during twk.exe runs.

    Wine delivers Ctrl-C typed in a terminal as SIGINT to the process, which
    runs the console control handlers on a thread of their own, as Windows
    does; that is what these cases send. Wine cannot deliver Ctrl-Break or
    the closing of the console (its server generates Ctrl-C only), so those
    are not tested here; the handler treats every console event alike."""
    # Large raw planes, each written with one call; and small y4m frames,
    # whose header and plane are written with two calls, so that Ctrl-C
    # often falls between them: only the cut removes a lone header.
    y4m_head = b"YUV4MPEG2 W64 H8 F25:1 Ip A1:1 Cmono\n"
    for width, height, count, name, stream_head, frame_head, runs in (
            (1280, 720, 40, "out.y", b"", b"", 12),
            (64, 8, 20000, "out.y4m", y4m_head, b"FRAME\n", 24)):
        plane = width * height
        frames = [frame(2 * plane, 300 + k) for k in range(8)]
        expected = stream_head + b"".join(frame_head + luma(frames[k % 8]) for k in range(count))
        whole = {0} | {len(stream_head) + k * (len(frame_head) + plane) for k in range(1, count + 1)}
        with tempfile.TemporaryDirectory() as work:
            write(os.path.join(work, "in.uyvy"), b"".join(frames[k % 8] for k in range(count)))
            yield interrupted_runs(runner, work, ["-s", f"{width}x{height}", "in.uyvy", "-o", name],
                                   os.path.join(work, name), expected, whole, runs)

    with tempfile.TemporaryDirectory() as work:
        # Blocked on a stream that sends nothing more, the run still ends at
        # once, with the plane it has.
        plane = 1280 * 720
        frames = [frame(2 * plane, 310 + k) for k in range(2)]
        output = os.path.join(work, "out.y")
        proc = runner.start(work, ["-s", "1280x720", "-", "-o", "out.y"],
                            stdin=subprocess.PIPE)
        problems = []
        try:
            proc.stdin.write(frames[0] + frames[1][:plane])
            proc.stdin.flush()
            if not wait_for_size(output, plane, proc):
                problems.append("the first plane was not written")
            proc.send_signal(signal.SIGINT)
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            problems.append("still running 20 seconds after Ctrl-C")
            proc.kill()
            proc.wait()
        finally:
            proc.stdin.close()
        error = proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
        if proc.returncode != CONTROL_C_EXIT:
            problems.append(f"status {proc.returncode}, expected {CONTROL_C_EXIT}")
        if error:
            problems.append(f"standard error {error!r}")
        if read(output) != luma(frames[0]):
            problems.append(f"{len(read(output))} bytes, not the one plane")
        yield "twk: Ctrl-C while a stream sends nothing", problems


def guarded(group, *args):
    """The cases of `group`; an error that stops it fails one more case, and
    the groups after it still run."""
    try:
        yield from group(*args)
    except (OSError, subprocess.SubprocessError) as problem:
        yield f"{group.__name__} stopped", [f"{type(problem).__name__}: {problem}"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--twk-binary", required=True)
    parser.add_argument("--twk-source", required=True)
    args = parser.parse_args()
    if not shutil.which(args.emulator):
        print(f"{args.emulator} not found")
        return 1
    passed = failed = 0
    every_case = itertools.chain(
        guarded(cases, Runner(args.emulator, args.binary)),
        guarded(twk_cases, Runner(args.emulator, args.twk_binary), args.twk_source),
        guarded(interrupt_cases, Runner(args.emulator, args.twk_binary)))
    for name, problems in every_case:
        if problems:
            failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print(f"     {problem}")
        else:
            passed += 1
            print(f"ok   {name}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
