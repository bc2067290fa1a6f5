#!/usr/bin/env python3
"""Process cases for the Windows build, run under the emulator (wine).

Each case runs Tarnwick.exe in a fresh temporary directory and checks the
exit status, the exact standard error (each line ends in CR LF on Windows),
an empty standard output and the output bytes, which are computed here from
the fixture frames and compared with the Linux build's output for the same
input; a missing Linux build fails that case.

Usage: windows_process_cases.py --emulator WINE --binary Tarnwick.exe
                                --linux-binary PATH
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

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


class Runner:
    def __init__(self, emulator, binary):
        self.emulator, self.binary = emulator, os.path.abspath(binary)

    def run(self, work, args, stdin=None, close_standard_error=False):
        if close_standard_error:
            # Started with no standard error at all, as from `2>&-`.
            proc = subprocess.run([self.emulator, self.binary] + args, cwd=work, input=stdin,
                                  stdout=subprocess.PIPE, timeout=120,
                                  preexec_fn=lambda: os.close(2))
            return proc.returncode, proc.stdout, None
        proc = subprocess.run([self.emulator, self.binary] + args, cwd=work, input=stdin,
                              capture_output=True, timeout=120)
        return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def cases(runner, linux_binary):
    """Yields (name, list of failure texts) for every case."""
    sd = [frame(SD_FRAME, k) for k in range(4)]

    def check(name, work, args, status, error, outputs=None, stdin=None):
        got_status, got_out, got_err = runner.run(work, args, stdin, error is None)
        problems = []
        if got_status != status:
            problems.append(f"status {got_status}, expected {status}")
        if got_out:
            problems.append(f"standard output not empty: {got_out[:80]!r}")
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
        expected = luma(clip[1024:])
        name = "output bytes equal to the Linux build's"
        if not os.access(linux_binary, os.X_OK):
            yield name, [f"no Linux build at {linux_binary} (run the release workflow first)"]
        else:
            subprocess.run([linux_binary, "clip", ".uyvy", "linux.y", "1", "0", "1024"], cwd=work,
                           capture_output=True, timeout=120)
            yield check(name, work, ["clip", ".uyvy", "windows.y", "1", "0", "1024"], 1,
                        crlf(single_mode(0, 1024), "Reading file clip.uyvy",
                             "The output file was opened", "Processing frame 0", "Processing frame 1",
                             "Processing frame 2", "Processing frame 3", "fread failed on clip.uyvy"),
                        {"windows.y": expected, "linux.y": expected})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--linux-binary", required=True)
    args = parser.parse_args()
    if not shutil.which(args.emulator):
        print(f"{args.emulator} not found")
        return 1
    passed = failed = 0
    for name, problems in cases(Runner(args.emulator, args.binary), args.linux_binary):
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
