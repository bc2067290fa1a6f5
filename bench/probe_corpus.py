#!/usr/bin/env python3
"""Corpus benchmark of twk's layout probe and of its data check.

Builds a corpus of raw clips whose layout is known, runs `twk --probe --json`
on each and counts the decisions that are right, wrong or left undecided;
runs every clip through a conversion with its true size and format to count
the data check's false alarms, and with the classic mistakes (HD given as
1280x720, width and height swapped, I420/YUYV/v210 read as UYVY, SD as HD,
HD as SD) to count how many the check refuses; and times the probe and the
check against converting a 200-frame HD UYVY file.

The corpus:
  - photographs panned (a moving crop), zoomed (zoompan) or held still with
    film grain, from the JPEGs of Debian's `mate-backgrounds` package
    (/usr/share/backgrounds/mate/nature: `apt-get install -y
    --no-install-recommends mate-backgrounds`; only this benchmark needs it;
    --photos DIR takes other photographs);
  - ffmpeg's synthetic sources testsrc2, mandelbrot and smptebars;
  - clips without structure: random bytes, ffmpeg's geq noise and black
    frames. These must never be decided: a decision on one counts as wrong.
Every pixel format twk reads, common and odd sizes (widths that are no
multiple of 48 for v210 among them), 1 to 8 frames, some behind a header of
random bytes. The clips are named neutrally (clip0001.raw), so the probe sees
only the bytes; a smaller set of the same clips, hard-linked under names with
a size and format (cam_1920x1080.uyvy), some of them wrong, shows what names
do.

A decision is right when it gives the same luma planes as the truth: the
same width, height, header and frame count and a format whose luma lies the
same way (yuv420p and nv12 alike). Any other decision is converted both ways
with twk and counts as right only when the outputs are byte-identical.

Needs ffmpeg and ffprobe on PATH and a built twk (--twk, default
build/release/src/twk). Standard library only.

  bench/probe_corpus.py                 # the full corpus (a few minutes)
  bench/probe_corpus.py --quick         # a small corpus and a short timing
  bench/probe_corpus.py --keep DIR      # keep the clips and results.json
  bench/probe_corpus.py --keep DIR --reuse --twk OTHER  # the same corpus again
"""

from __future__ import annotations

import argparse
import array
import collections
import concurrent.futures
import dataclasses
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DEFAULT_PHOTO_DIRS = ["/usr/share/backgrounds/mate/nature"]

# twk's pixel format -> (ffmpeg output arguments, bytes per sample).
FORMATS = {
    "uyvy": (["-pix_fmt", "uyvy422"], 1),
    "yuyv": (["-pix_fmt", "yuyv422"], 1),
    "yuv420p": (["-pix_fmt", "yuv420p"], 1),
    "nv12": (["-pix_fmt", "nv12"], 1),
    "yuv422p": (["-pix_fmt", "yuv422p"], 1),
    "yuv444p": (["-pix_fmt", "yuv444p"], 1),
    "gray": (["-pix_fmt", "gray"], 1),
    "v210": (["-pix_fmt", "yuv422p10le", "-c:v", "v210"], 2),
    "yuv420p10le": (["-pix_fmt", "yuv420p10le"], 2),
    "yuv422p10le": (["-pix_fmt", "yuv422p10le"], 2),
    "yuv444p10le": (["-pix_fmt", "yuv444p10le"], 2),
    "gray10le": (["-pix_fmt", "gray10le"], 2),
}
TEN_BIT = {"v210", "yuv420p10le", "yuv422p10le", "yuv444p10le", "gray10le"}
# Formats planned after every other clip, so that the clips above stay
# those of earlier corpora of the same seed: 12-bit planar, and 10 bits in
# the high bits of 16-bit words.
LATER_FORMATS = {
    "yuv420p12le": (["-pix_fmt", "yuv420p12le"], 2),
    "yuv422p12le": (["-pix_fmt", "yuv422p12le"], 2),
    "yuv444p12le": (["-pix_fmt", "yuv444p12le"], 2),
    "gray12le": (["-pix_fmt", "gray12le"], 2),
    # 10 bits in the high bits of 16-bit words, the bits below them clear
    # as capture cards and hardware decoders write them (ffmpeg fills them
    # with copies of the high bits); y210, which ffmpeg does not write, is
    # repacked from p210's planes.
    "p010le": (["-pix_fmt", "p010le"], 2),
    "p210le": (["-pix_fmt", "p210le"], 2),
    "y210le": (["-pix_fmt", "p210le"], 2),
}
TWELVE_BIT = {f for f in LATER_FORMATS if "12le" in f}
HIGH_BITS = {"p010le", "p210le", "y210le"}
LOW_BITS_CLEAR = bytes(b & 0xC0 for b in range(256))  # a little-endian word's low byte
FORMATS_OUT = {**FORMATS, **LATER_FORMATS}
SAME_LUMA = [{"yuv420p", "nv12"}]

SIZES = [(1920, 1080), (1280, 720), (720, 576), (1366, 768), (962, 540),
         (426, 240), (176, 144), (720, 480), (352, 288)]
UHD = (3840, 2160)
HEADERS = [512, 1024, 4096, 65536]
SYNTHETIC = ["testsrc2", "mandelbrot", "smptebars"]
STRUCTURELESS = {"noise", "noise-geq", "black"}
MOTIONS = ["pan", "zoom", "still-grain"]


def frame_bytes(fmt: str, w: int, h: int) -> int:
    cw, ch = (w + 1) // 2, (h + 1) // 2
    per = {
        "uyvy": 2 * w * h if w % 2 == 0 else 0,
        "yuyv": 2 * w * h if w % 2 == 0 else 0,
        "yuv420p": w * h + 2 * cw * ch,
        "nv12": w * h + 2 * cw * ch,
        "yuv422p": w * h + 2 * cw * h,
        "yuv444p": 3 * w * h,
        "gray": w * h,
        "v210": ((w + 47) // 48) * 128 * h,
    }
    if fmt in per:
        return per[fmt]
    base = {"p010le": "nv12", "p210le": "yuv422p", "y210le": "uyvy"}.get(fmt)
    if base:
        return 2 * per[base]
    base = fmt.replace("10le", "").replace("12le", "")
    return 2 * per[base]


@dataclasses.dataclass
class Clip:
    name: str
    kind: str          # photo, testsrc2, mandelbrot, smptebars, noise, noise-geq, black
    source: str        # the photograph and its motion, or the filter
    width: int
    height: int
    fmt: str
    frames: int
    header: int
    naming: str = "neutral"  # neutral, hinted (a true name), misnamed (a false one)
    hint: str = ""           # for misnamed: what the name says
    base: str = ""           # hinted/misnamed: the neutral clip it links to
    seed: int = 0

    @property
    def structureless(self) -> bool:
        return self.kind in STRUCTURELESS

    def params(self) -> str:
        hdr = f" header {self.header}" if self.header else ""
        return (f"{self.name}: {self.kind} ({self.source}) {self.width}x{self.height} "
                f"{self.fmt} {self.frames} frame{'s' if self.frames != 1 else ''}{hdr}")


# ---------------------------------------------------------------- corpus plan

def plan_corpus(rng: random.Random, photos: list[str], quick: bool) -> list[Clip]:
    clips: list[Clip] = []

    def add(kind, source, w, h, fmt, frames, header):
        clips.append(Clip(f"clip{len(clips) + 1:04d}.raw", kind, source, w, h, fmt, frames,
                          header, seed=rng.randrange(1 << 30)))

    def header_choice(p=0.3):
        return rng.choice(HEADERS) if rng.random() < p else 0

    def photo_source():
        return f"{os.path.basename(rng.choice(photos))}:{rng.choice(MOTIONS)}"

    formats = list(FORMATS)
    sizes = SIZES if not quick else [(1920, 1080), (720, 576), (962, 540), (176, 144)]
    synth_i = 0
    for fmt in formats:
        for si, (w, h) in enumerate(sizes):
            per_combo = 2 if not quick else 1
            for _ in range(per_combo):
                add("photo", photo_source(), w, h, fmt, rng.randint(1, 8), header_choice())
            if not quick or si % 2 == fmt_index(fmt) % 2:
                kind = SYNTHETIC[synth_i % len(SYNTHETIC)]
                synth_i += 1
                add(kind, kind, w, h, fmt, rng.randint(1, 8), header_choice())
    # A few 3840x2160 clips: every format once from a photograph, some synthetic.
    uhd_formats = formats if not quick else ["uyvy", "v210"]
    for fmt in uhd_formats:
        add("photo", photo_source(), *UHD, fmt, rng.randint(1, 2), rng.choice([0, 0, 1024]))
    if not quick:
        for fmt, kind in [("uyvy", "testsrc2"), ("v210", "smptebars"), ("yuv420p", "mandelbrot"),
                          ("yuv422p10le", "testsrc2")]:
            add(kind, kind, *UHD, fmt, 2, 0)
    # Clips without structure.
    for fmt in formats:
        reps = (2, 1, 1) if not quick else (1, 0, 1) if fmt_index(fmt) % 2 else (0, 1, 0)
        for kind, n in zip(("noise", "noise-geq", "black"), reps):
            for _ in range(n):
                w, h = rng.choice(sizes)
                add(kind, kind, w, h, fmt, rng.randint(1, 8), header_choice(0.25))
    # The later formats: a photograph at every size, a synthetic source at
    # every other, and one clip without structure each. The random state is
    # put back after them, so that the names planned next are those of
    # earlier corpora too.
    state = rng.getstate()
    for fi, fmt in enumerate(LATER_FORMATS):
        for si, (w, h) in enumerate(sizes):
            add("photo", photo_source(), w, h, fmt, rng.randint(1, 8), header_choice())
            if not quick and si % 2 == fi % 2:
                kind = SYNTHETIC[synth_i % len(SYNTHETIC)]
                synth_i += 1
                add(kind, kind, w, h, fmt, rng.randint(1, 8), header_choice())
        kind = ("noise", "noise-geq", "black")[fi % 3]
        w, h = rng.choice(sizes)
        add(kind, kind, w, h, fmt, rng.randint(1, 8), header_choice(0.25))
    rng.setstate(state)
    return clips


def fmt_index(fmt: str) -> int:
    return list(FORMATS_OUT).index(fmt)


SIZE_NAMES = {(1920, 1080): ["1080p", "1920x1080", "hd"], (352, 288): ["cif", "352x288"],
              (1280, 720): ["720p", "1280x720"]}


def hint_name(rng: random.Random, w: int, h: int, fmt: str, n: int) -> str:
    size = rng.choice(SIZE_NAMES.get((w, h), [f"{w}x{h}"]))
    stem = rng.choice(["cam", "take", "shot", "capture"])
    if fmt in ("uyvy", "yuyv", "v210"):
        return f"{stem}{n}_{size}.{fmt}"
    return f"{stem}{n}_{size}_{fmt}.yuv"


def plan_hints(rng: random.Random, clips: list[Clip], quick: bool) -> list[Clip]:
    """Names with the true size and format on some clips, false ones on others."""
    # From the clips of the formats planned first: those of earlier corpora.
    natural = [c for c in clips if not c.structureless and c.width * c.height < UHD[0] * UHD[1]
               and c.fmt not in LATER_FORMATS]
    noise = [c for c in clips if c.structureless]
    picked = rng.sample(natural, min(len(natural), 8 if quick else 24))
    out: list[Clip] = []
    n = 0
    for c in picked:
        n += 1
        out.append(dataclasses.replace(c, name=hint_name(rng, c.width, c.height, c.fmt, n),
                                       naming="hinted", base=c.name))
    # False names: another common size, or UYVY for YUYV and the reverse.
    wrong_pool = [c for c in natural if c not in picked]
    for c in rng.sample(wrong_pool, min(len(wrong_pool), 3 if quick else 8)):
        n += 1
        if c.fmt in ("uyvy", "yuyv") and rng.random() < 0.5:
            other = "yuyv" if c.fmt == "uyvy" else "uyvy"
            name = hint_name(rng, c.width, c.height, other, n)
            hint = f"{c.width}x{c.height} {other}"
        else:
            ow, oh = rng.choice([s for s in SIZES if s != (c.width, c.height)])
            name = hint_name(rng, ow, oh, c.fmt, n)
            hint = f"{ow}x{oh} {c.fmt}"
        out.append(dataclasses.replace(c, name=name, naming="misnamed", hint=hint, base=c.name))
    for c in rng.sample(noise, min(len(noise), 2 if quick else 4)):
        n += 1
        out.append(dataclasses.replace(c, name=hint_name(rng, c.width, c.height, c.fmt, n),
                                       naming="hinted", base=c.name))
    return out


# ------------------------------------------------------------ making the clips

def ffmpeg_input(c: Clip, photos_by_name: dict[str, str]) -> tuple[list[str], str]:
    """The ffmpeg input arguments and the filter chain of a clip's pictures."""
    w, h, n = c.width, c.height, c.frames
    rng = random.Random(c.seed)
    if c.kind == "photo":
        photo, motion = c.source.split(":")
        path = photos_by_name[photo]
        if motion == "zoom":
            dz = rng.uniform(0.01, 0.05)
            dx = rng.randint(-8, 8)
            vf = (f"zoompan=z='1+{dz:.3f}*on':x='iw/2-iw/zoom/2+on*{dx}':"
                  f"y='ih/2-ih/zoom/2':d={n}:s={w}x{h}:fps=25")
            return ["-i", path], vf
        dx, dy = (rng.randint(2, 12), rng.randint(0, 6)) if motion == "pan" else (0, 0)
        margin_w, margin_h = max(16, dx * n + 16), max(16, dy * n + 16)
        vf = (f"scale={w + margin_w}:{h + margin_h}:force_original_aspect_ratio=increase,"
              f"crop=w={w}:h={h}:x='min(n*{dx},iw-ow)':y='min(n*{dy},ih-oh)'")
        if motion == "still-grain":
            vf += f",noise=alls={rng.randint(2, 6)}:allf=t"
        return ["-loop", "1", "-framerate", "25", "-i", path], vf
    if c.kind in ("testsrc2", "mandelbrot", "smptebars"):
        return ["-f", "lavfi", "-i", f"{c.kind}=s={w}x{h}:r=25"], "null"
    if c.kind == "black":
        return ["-f", "lavfi", "-i", f"color=black:s={w}x{h}:r=25"], "null"
    if c.kind == "noise-geq":
        # geq's random() restarts in every slice, so its noise repeats every
        # few lines; a hash of the position and frame number does not.
        work, top = (("yuv444p10le", 1023) if c.fmt in TEN_BIT | HIGH_BITS else ("yuv444p12le", 4095)
                     if c.fmt in TWELVE_BIT else ("yuv444p", 255))
        if c.fmt in ("gray", "gray10le", "gray12le"):
            work = c.fmt

        def noise(a, b, k):
            return f"'{top}*mod(abs(sin(X*{a}+Y*{b}+N*{k}))*43758.5453,1)'"
        vf = f"format={work},geq=lum={noise(12.9898, 78.233, 37.719)}"
        if not work.startswith("gray"):
            vf += f":cb={noise(39.346, 11.135, 83.155)}:cr={noise(73.156, 52.235, 9.151)}"
        return ["-f", "lavfi", "-i", f"nullsrc=s={w}x{h}:r=25"], vf
    raise ValueError(c.kind)


def y210_from_p210(frames: bytes, w: int, h: int) -> bytes:
    """p210's luma plane and interleaved chroma plane, as y210's Y0 Cb Y1 Cr
    words (both keep their 10 bits in the high bits; the width is even)."""
    out = bytearray()
    n = w * h
    for at in range(0, len(frames), 4 * n):
        words = array.array("H", frames[at:at + 4 * n])
        if sys.byteorder != "little":
            words.byteswap()
        y, chroma = words[:n], words[n:]
        packed = array.array("H", bytes(4 * n))
        packed[0::4], packed[2::4] = y[0::2], y[1::2]
        packed[1::4], packed[3::4] = chroma[0::2], chroma[1::2]
        if sys.byteorder != "little":
            packed.byteswap()
        out += packed.tobytes()
    return bytes(out)


def make_clip(c: Clip, d: str, photos_by_name: dict[str, str], reuse: bool) -> str | None:
    """Writes a clip; returns an error text, or None."""
    path = os.path.join(d, c.name)
    rng = random.Random(c.seed ^ 0x5EED)
    want = c.header + c.frames * frame_bytes(c.fmt, c.width, c.height)
    if reuse and os.path.isfile(path) and os.path.getsize(path) == want:
        return None  # made by an earlier run with the same seed
    with open(path, "wb") as f:
        f.write(rng.randbytes(c.header))
        if c.kind == "noise":
            f.write(rng.randbytes(want - c.header))
        else:
            f.flush()
            inp, vf = ffmpeg_input(c, photos_by_name)
            cmd = (["ffmpeg", "-nostdin", "-v", "error"] + inp +
                   ["-vf", vf, "-frames:v", str(c.frames)] + FORMATS_OUT[c.fmt][0] +
                   ["-f", "rawvideo", "-"])
            if c.fmt in HIGH_BITS:
                r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if r.returncode != 0:
                    return f"ffmpeg failed ({r.returncode}): {r.stderr.decode()[-400:]}"
                words = bytearray(r.stdout)
                words[0::2] = bytes(words[0::2]).translate(LOW_BITS_CLEAR)
                f.write(y210_from_p210(bytes(words), c.width, c.height) if c.fmt == "y210le"
                        else bytes(words))
            else:
                r = subprocess.run(cmd, stdout=f, stderr=subprocess.PIPE, text=True)
                if r.returncode != 0:
                    return f"ffmpeg failed ({r.returncode}): {r.stderr.strip()[-400:]}"
    got = os.path.getsize(path)
    if got != want:
        return f"{got} bytes, {want} expected"
    return None


# ------------------------------------------------------------------ twk runs

def run(cmd: list[str], timeout: float = 300) -> subprocess.CompletedProcess:
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout)


def probe(twk: str, path: str) -> dict:
    r = run([twk, "--probe", "--json", path])
    line = r.stdout.strip().splitlines()
    if r.returncode not in (0, 1) or len(line) != 1:
        what = f"killed by signal {-r.returncode}" if r.returncode < 0 else f"status {r.returncode}"
        return {"error": f"{what}: {(r.stdout.strip() + ' ' + r.stderr.strip()).strip()}",
                "status": r.returncode}
    try:
        return json.loads(line[0])
    except json.JSONDecodeError as e:
        return {"error": f"bad JSON ({e}): {line[0]}"}


def same_luma(a: str, b: str) -> bool:
    return a == b or any(a in s and b in s for s in SAME_LUMA)


def convert(twk: str, path: str, w: int, h: int, fmt: str, header: int, out: str,
            check: bool = True, extra: list[str] | None = None,
            out_format: str = "raw") -> subprocess.CompletedProcess:
    cmd = [twk, "-s", f"{w}x{h}", "-p", fmt, "-y", "-f", out_format]
    if header:
        cmd += ["--header", str(header)]
    if not check:
        cmd.append("--no-data-check")
    cmd += (extra or []) + [path, "-o", out]
    return run(cmd)


def judge(twk: str, c: Clip, path: str, p: dict, scratch: str) -> tuple[str, str]:
    """('right' | 'wrong' | 'undecided' | 'crash' | 'error', how)."""
    if "error" in p:
        return ("crash" if p.get("status", 0) < 0 else "error"), p["error"]
    if not p.get("decided"):
        return "undecided", ""
    if c.structureless and c.naming == "neutral":
        return "wrong", "decided on a clip without structure"
    geometry_ok = (p.get("width") == c.width and p.get("height") == c.height and
                   p.get("header_bytes") == c.header and p.get("frames") == c.frames)
    if geometry_ok and same_luma(p.get("pixel_format", ""), c.fmt):
        return "right", "" if p["pixel_format"] == c.fmt else f"{p['pixel_format']} for {c.fmt}"
    if c.structureless:
        return "wrong", "decided on a clip without structure, not as its name says"
    if geometry_ok:
        # Another format of the same geometry may still give the same planes,
        # compared as y4m, whose header states their depth (10- and 12-bit
        # words read alike as raw words).
        a, b = os.path.join(scratch, "truth.y"), os.path.join(scratch, "guess.y")
        try:
            ra = convert(twk, path, c.width, c.height, c.fmt, c.header, a, check=False,
                         out_format="y4m")
            rb = convert(twk, path, c.width, c.height, p["pixel_format"], c.header, b,
                         check=False, out_format="y4m")
            if ra.returncode == 0 and rb.returncode == 0 and files_equal(a, b):
                return "right", f"{p['pixel_format']} for {c.fmt}: byte-identical planes"
        finally:
            for f in (a, b):
                if os.path.exists(f):
                    os.unlink(f)
    return "wrong", describe_miss(c, p)


def miss_kind(c: Clip, p: dict) -> str:
    """The kind of a wrong decision, for the tally."""
    if c.structureless:
        return "decided on a clip without structure"
    pw, ph, pf = p.get("width"), p.get("height"), p.get("pixel_format", "")
    if pw != c.width:
        return "width wrong"
    if pf in FORMATS_OUT and not same_luma(pf, c.fmt) and ph != c.height and (
            frame_bytes(pf, pw, ph) == frame_bytes(c.fmt, c.width, c.height)):
        return "a whole frame read as one picture of another format (chroma as luma)"
    if same_luma(pf, c.fmt) and ph and c.height and ph != c.height and ph % c.height == 0:
        return "consecutive frames read as one taller frame"
    if not same_luma(pf, c.fmt) and ph == c.height:
        return "format wrong, width and height right"
    if not same_luma(pf, c.fmt):
        return "format and height wrong"
    if ph != c.height:
        return "height wrong"
    if p.get("header_bytes") != c.header:
        return "header wrong"
    return "frame count wrong"


def describe_miss(c: Clip, p: dict) -> str:
    """What a wrong decision got wrong, in a few words."""
    parts = []
    pw, ph, pf = p.get("width"), p.get("height"), p.get("pixel_format", "")
    if pw != c.width:
        parts.append(f"width {pw} for {c.width}")
    if pf != c.fmt and not same_luma(pf, c.fmt):
        parts.append(f"{pf} for {c.fmt}")
    if ph != c.height and pw == c.width and ph and c.height:
        k = ph / c.height
        same_frame = (frame_bytes(pf, pw, ph) == frame_bytes(c.fmt, c.width, c.height)
                      if pf in FORMATS_OUT else False)
        if same_frame:
            parts.append(f"height {ph}: the frame's bytes as one {pf} picture")
        elif k == int(k) and pf == c.fmt:
            parts.append(f"height {ph}: {int(k)} frames read as one")
        else:
            parts.append(f"height {ph} for {c.height}")
    elif ph != c.height:
        parts.append(f"height {ph} for {c.height}")
    if p.get("header_bytes") != c.header:
        parts.append(f"header {p.get('header_bytes')} for {c.header}")
    if p.get("frames") != c.frames:
        parts.append(f"{p.get('frames')} frames for {c.frames}")
    return ", ".join(parts)


def files_equal(a: str, b: str) -> bool:
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


REFUSAL = "does not look like"


def outcome(r: subprocess.CompletedProcess) -> str:
    if r.returncode == 1 and REFUSAL in r.stderr:
        return "refused"
    if r.returncode == 0:
        return "converted"
    return "other"


def classic_mistakes(c: Clip) -> list[tuple[str, int, int, str]]:
    """The mistakes that apply to a clip: (name, width, height, format given)."""
    w, h, f = c.width, c.height, c.fmt
    out = []
    if (w, h) == (1920, 1080):
        out.append(("HD as 1280x720", 1280, 720, f))
        out.append(("HD as SD (720x576)", 720, 576, f))
    if (w, h) == (720, 576):
        out.append(("SD as HD (1920x1080)", 1920, 1080, f))
    if w != h and not (f == "v210" and h % 2):
        out.append(("width and height swapped", h, w, f))
    if f == "yuv420p":
        out.append(("I420 as UYVY", w, h, "uyvy"))
    if f == "yuyv":
        out.append(("YUYV as UYVY", w, h, "uyvy"))
    if f == "v210":
        out.append(("v210 as UYVY", w, h, "uyvy"))
    return out


# ------------------------------------------------------------------- timing

def timed(cmd: list[str]) -> tuple[float, float, int]:
    """Wall and CPU seconds of one run, and its status."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    return wall, ru.ru_utime + ru.ru_stime, p.returncode


def timing(twk: str, d: str, photos: list[str], frames: int, runs: int, out) -> dict:
    path = os.path.join(d, "timing_hd.uyvy.raw")
    photo = photos[0]
    vf = ("scale=2400:1360:force_original_aspect_ratio=increase,"
          "crop=w=1920:h=1080:x='min(n*2,iw-ow)':y='min(n,ih-oh)'")
    with open(path, "wb") as f:
        r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-loop", "1", "-framerate", "25",
                            "-i", photo, "-vf", vf, "-frames:v", str(frames), "-pix_fmt", "uyvy422",
                            "-f", "rawvideo", "-"], stdout=f, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0 or os.path.getsize(path) != frames * 1920 * 1080 * 2:
        print(f"timing file not made: {r.stderr.strip()}", file=out)
        return {}
    cmds = {
        "probe": [twk, "--probe", path],
        "convert": [twk, "-s", "1920x1080", "-q", path, "-o", "/dev/null"],
        "convert --no-data-check": [twk, "-s", "1920x1080", "-q", "--no-data-check", path,
                                    "-o", "/dev/null"],
        "1 frame": [twk, "-s", "1920x1080", "-q", "--frames", "1", path, "-o", "/dev/null"],
        "1 frame --no-data-check": [twk, "-s", "1920x1080", "-q", "--frames", "1",
                                    "--no-data-check", path, "-o", "/dev/null"],
    }
    for cmd in cmds.values():  # page cache hot, and every command works
        _, _, st = timed(cmd)
        if st != 0:
            print(f"timing: {' '.join(cmd)} exits {st}", file=out)
            return {}
    wall = {k: [] for k in cmds}
    cpu = {k: [] for k in cmds}
    names = list(cmds)
    for i in range(runs):
        order = names[i % len(names):] + names[:i % len(names)]
        for k in order:
            # Short runs are repeated to be measurable against the noise.
            reps = 5 if k.startswith("1 frame") or k == "probe" else 1
            for _ in range(reps):
                w_, c_, _ = timed(cmds[k])
                wall[k].append(w_)
                cpu[k].append(c_)
    med_w = {k: statistics.median(v) for k, v in wall.items()}
    med_c = {k: statistics.median(v) for k, v in cpu.items()}
    res = {"frames": frames, "bytes": frames * 1920 * 1080 * 2, "runs": runs,
           "wall_median": med_w, "cpu_median": med_c}
    conv = med_w["convert"]
    res["probe_over_convert_wall"] = med_w["probe"] / conv
    res["probe_over_convert_cpu"] = med_c["probe"] / med_c["convert"]
    paired = [a / b for a, b in zip(wall["convert"], wall["convert --no-data-check"])]
    res["check_overhead_paired_wall"] = statistics.median(paired) - 1
    res["check_overhead_cpu"] = med_c["convert"] / med_c["convert --no-data-check"] - 1
    res["check_cost_from_1_frame_wall"] = (med_w["1 frame"] - med_w["1 frame --no-data-check"]) / conv
    res["check_cost_from_1_frame_cpu"] = ((med_c["1 frame"] - med_c["1 frame --no-data-check"]) /
                                          med_c["convert"])
    return res


# ------------------------------------------------------------------ report

def table(rows: list[list[str]], out) -> None:
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for j, r in enumerate(rows):
        print("  " + "  ".join(x.ljust(widths[i]) if i == 0 else x.rjust(widths[i])
                               for i, x in enumerate(r)), file=out)
        if j == 0:
            print("  " + "  ".join("-" * wd for wd in widths), file=out)


def tally_table(title: str, key, results: list[dict], out) -> None:
    counts: dict[str, collections.Counter] = collections.defaultdict(collections.Counter)
    order: list[str] = []
    for r in results:
        k = key(r)
        if k not in counts:
            order.append(k)
        counts[k][r["verdict"]] += 1
    rows = [[title, "clips", "right", "wrong", "undecided", "crash"]]
    total = collections.Counter()
    for k in order:
        c = counts[k]
        total.update(c)
        rows.append([k, str(sum(c.values())), str(c["right"]), str(c["wrong"]),
                     str(c["undecided"]), str(c["crash"] + c["error"])])
    rows.append(["all", str(sum(total.values())), str(total["right"]), str(total["wrong"]),
                 str(total["undecided"]), str(total["crash"] + total["error"])])
    table(rows, out)
    print(file=out)


def reason_key(reason: str) -> str:
    return re.sub(r"\d+", "N", reason or "")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--twk", default="build/release/src/twk", help="twk binary")
    ap.add_argument("--quick", action="store_true", help="a small corpus and a short timing")
    ap.add_argument("--keep", metavar="DIR", help="build the corpus in DIR and keep it")
    ap.add_argument("--reuse", action="store_true",
                    help="with --keep: keep clips an earlier run with the same seed made")
    ap.add_argument("--photos", metavar="DIR", action="append",
                    help="a directory of JPEG/PNG photographs (default: %s)" % DEFAULT_PHOTO_DIRS)
    ap.add_argument("--seed", type=int, default=1, help="the corpus's random seed (default 1)")
    ap.add_argument("--jobs", type=int, default=2, help="clips made and checked at once")
    ap.add_argument("--runs", type=int, help="timing rounds (default 9, --quick 3)")
    ap.add_argument("--timing-frames", type=int, help="frames of the timed file (default 200)")
    ap.add_argument("--no-timing", action="store_true", help="skip the timing")
    ap.add_argument("--timing-only", action="store_true", help="only the timing, no corpus")
    args = ap.parse_args()
    out = sys.stdout
    if args.reuse and not args.keep:
        ap.error("--reuse needs --keep DIR")

    for tool in ("ffmpeg", "ffprobe"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not on PATH")
            return 0
    twk = os.path.abspath(args.twk)
    if not os.access(twk, os.X_OK):
        print(f"no twk at {twk} (build it, or give --twk PATH)", file=sys.stderr)
        return 2

    photos = find_photos(args.photos or DEFAULT_PHOTO_DIRS)
    if not photos:
        print("no photographs found: apt-get install -y --no-install-recommends mate-backgrounds, "
              "or give --photos DIR", file=sys.stderr)
        return 2
    photos_by_name = {os.path.basename(p): p for p in photos}

    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        d = os.path.abspath(args.keep)
        cleanup = None
    else:
        cleanup = tempfile.TemporaryDirectory(prefix="probe_corpus.")
        d = cleanup.name
    try:
        return bench(args, twk, d, photos, photos_by_name, out)
    finally:
        if cleanup:
            cleanup.cleanup()


def find_photos(dirs: list[str]) -> list[str]:
    found = []
    for top in dirs:
        for root, _, files in os.walk(top):
            for f in sorted(files):
                if not f.lower().endswith((".jpg", ".jpeg", ".png")):
                    continue
                p = os.path.join(root, f)
                r = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "stream=width,height", "-of", "csv=p=0", p])
                try:
                    w, h = (int(x) for x in r.stdout.strip().split(",")[:2])
                except ValueError:
                    continue
                if w >= 1000 and h >= 700:
                    found.append(p)
    return sorted(found)


def bench(args, twk, d, photos, photos_by_name, out) -> int:
    t_start = time.monotonic()
    if args.timing_only:
        report_timing(args, twk, d, photos, out)
        return 0
    rng = random.Random(args.seed)
    clips = plan_corpus(rng, photos, args.quick)
    hinted = plan_hints(rng, clips, args.quick)
    version = run([twk, "--version"]).stdout.strip().splitlines()
    print(f"twk: {twk} ({version[0] if version else '?'})", file=out)
    print(f"corpus: {len(clips)} neutral clips + {len(hinted)} named ones in {d}; "
          f"{len(photos)} photographs ({os.path.dirname(photos[0])}), seed {args.seed}", file=out)

    failed: list[str] = []

    def make(c):
        err = make_clip(c, d, photos_by_name, args.reuse)
        return c, err

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        made = list(ex.map(make, clips))
    ok_clips = []
    for c, err in made:
        if err:
            failed.append(f"{c.params()}: {err}")
        else:
            ok_clips.append(c)
    ok_names = {c.name for c in ok_clips}
    ok_hinted = []
    for h in hinted:
        if h.base in ok_names:
            dst = os.path.join(d, h.name)
            if os.path.exists(dst):
                os.unlink(dst)
            try:
                os.link(os.path.join(d, h.base), dst)
            except OSError:
                shutil.copyfile(os.path.join(d, h.base), dst)
            ok_hinted.append(h)
    total_bytes = sum(os.path.getsize(os.path.join(d, c.name)) for c in ok_clips)
    print(f"made {len(ok_clips)} clips, {total_bytes / 1e9:.2f} GB, in "
          f"{time.monotonic() - t_start:.0f} s", file=out)
    for f in failed:
        print(f"  not made: {f}", file=out)
    print(file=out)

    # Probe, judge, check.
    def examine(c: Clip) -> dict:
        path = os.path.join(d, c.name)
        scratch = tempfile.mkdtemp(dir=d, prefix=".scratch.")
        try:
            t0 = time.monotonic()
            p = probe(twk, path)
            probe_seconds = time.monotonic() - t0
            verdict, how = judge(twk, c, path, p, scratch)
            res = {"clip": dataclasses.asdict(c), "probe": p, "verdict": verdict, "how": how}
            if c.naming == "neutral":
                o = os.path.join(scratch, "out.y")
                t0 = time.monotonic()
                r = convert(twk, path, c.width, c.height, c.fmt, c.header, o)
                res["seconds"] = {"probe": probe_seconds, "convert": time.monotonic() - t0}
                res["check"] = {"outcome": outcome(r), "status": r.returncode,
                                "stderr": r.stderr.strip()}
                mistakes = []
                if not c.structureless:
                    for name, w, h, f in classic_mistakes(c):
                        r = convert(twk, path, w, h, f, c.header, o)
                        mistakes.append({"mistake": name, "given": f"{w}x{h} {f}",
                                         "outcome": outcome(r), "status": r.returncode,
                                         "stderr": r.stderr.strip()})
                res["mistakes"] = mistakes
            return res
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    t_probe = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        results = list(ex.map(examine, ok_clips + ok_hinted))
    print(f"probed and checked in {time.monotonic() - t_probe:.0f} s", file=out)
    print(file=out)
    neutral = [r for r in results if r["clip"]["naming"] == "neutral"]
    named = [r for r in results if r["clip"]["naming"] != "neutral"]

    def ck(r):
        return r["clip"]

    print("== Probe decisions, neutral names ==", file=out)
    tally_table("format", lambda r: ck(r)["fmt"], neutral, out)
    tally_table("source kind", lambda r: ck(r)["kind"], neutral, out)
    tally_table("size", lambda r: f"{ck(r)['width']}x{ck(r)['height']}", neutral, out)
    tally_table("frames", lambda r: str(ck(r)["frames"]), neutral, out)
    tally_table("header", lambda r: str(ck(r)["header"]), neutral, out)
    tally_table("photo motion", lambda r: ck(r)["source"].split(":")[1]
                if ck(r)["kind"] == "photo" else "(not a photo)", neutral, out)

    print("== Undecided: the reasons (clips with structure) ==", file=out)
    reasons = collections.Counter(reason_key(r["probe"].get("reason", ""))
                                  for r in neutral if r["verdict"] == "undecided"
                                  and ck(r)["kind"] not in STRUCTURELESS)
    for k, n in reasons.most_common():
        print(f"  {n:4d}  {k}", file=out)
    print(file=out)

    equiv = [r for r in neutral if r["verdict"] == "right" and r["how"]]
    if equiv:
        print(f"== Right by equivalence ({len(equiv)}) ==", file=out)
        for r in equiv:
            c = Clip(**ck(r))
            print(f"  {c.params()}: {r['how']}", file=out)
        print(file=out)

    print("== The probe failed (crashed or printed no JSON line) ==", file=out)
    crashed = [r for r in results if r["verdict"] in ("crash", "error")]
    if not crashed:
        print("  none", file=out)
    for r in crashed:
        c = Clip(**ck(r))
        print(f"  {c.params()}: {r['how']}", file=out)
    print(file=out)

    print("== Wrong decisions, neutral names, by kind ==", file=out)
    wrong = [r for r in neutral if r["verdict"] == "wrong"]
    kinds = collections.Counter(miss_kind(Clip(**ck(r)), r["probe"]) for r in wrong)
    for k, n in kinds.most_common():
        print(f"  {n:4d}  {k}", file=out)
    print(file=out)

    print("== Wrong decisions, neutral names ==", file=out)
    if not wrong:
        print("  none", file=out)
    for r in wrong:
        c = Clip(**ck(r))
        print(f"  {c.params()}", file=out)
        print(f"    {r['how'] + ': ' if r['how'] else ''}{json.dumps(r['probe'])}", file=out)
    print(file=out)

    print("== Names with a size and format (the same clips, hard-linked) ==", file=out)
    by_name = {r["clip"]["name"]: r for r in neutral}
    rows = [["name", "truth", "neutral name", "with this name", "from", "name_contradicted"]]
    for r in named:
        c = ck(r)
        base = by_name.get(c["base"])
        p = r["probe"]
        truth = f"{c['width']}x{c['height']} {c['fmt']} {c['frames']}f h{c['header']}"
        if c["naming"] == "misnamed":
            truth += f" (name: {c['hint']})"
        if c["kind"] in STRUCTURELESS:
            truth += f" {c['kind']}"
        rows.append([c["name"], truth, base["verdict"] if base else "?",
                     r["verdict"] + ("" if r["verdict"] != "wrong" else " " + layout_text(p)),
                     str(p.get("from")), str(p.get("name_contradicted"))])
    table(rows, out)
    tally_table("naming", lambda r: ck(r)["naming"] +
                (" structureless" if ck(r)["kind"] in STRUCTURELESS else ""), named, out)

    print(f"== Probe time against converting the whole clip ({args.jobs} clips at a time) ==",
          file=out)
    timed_clips = [r for r in neutral if "seconds" in r]
    if timed_clips:
        def spread(values: list[float]) -> str:
            v = sorted(values)
            at = lambda q: v[min(len(v) - 1, int(q * len(v)))]
            return (f"median {at(0.5):.3f}, 90 % {at(0.9):.3f}, 99 % {at(0.99):.3f}, "
                    f"most {v[-1]:.3f}")
        print(f"  probe, seconds: {spread([r['seconds']['probe'] for r in timed_clips])}", file=out)
        print(f"  convert, seconds: {spread([r['seconds']['convert'] for r in timed_clips])}",
              file=out)
        print("  probe / convert: "
              f"{spread([r['seconds']['probe'] / max(r['seconds']['convert'], 1e-3) for r in timed_clips])}",
              file=out)
        print("  slowest probes:", file=out)
        for r in sorted(timed_clips, key=lambda r: -r["seconds"]["probe"])[:10]:
            c = Clip(**ck(r))
            print(f"    {c.params()}: {r['seconds']['probe']:.2f} s, converting "
                  f"{r['seconds']['convert']:.2f} s ({r['verdict']})", file=out)
    print(file=out)

    print("== Data check with the true layout (false alarms) ==", file=out)
    fa_counts: dict[str, collections.Counter] = collections.defaultdict(collections.Counter)
    for r in neutral:
        group = "no structure" if ck(r)["kind"] in STRUCTURELESS else ck(r)["kind"]
        fa_counts[group][r["check"]["outcome"]] += 1
    rows = [["source kind", "clips", "converted", "refused", "other"]]
    for k, c in fa_counts.items():
        rows.append([k, str(sum(c.values())), str(c["converted"]), str(c["refused"]),
                     str(c["other"])])
    table(rows, out)
    fa_fmt: dict[str, collections.Counter] = collections.defaultdict(collections.Counter)
    for r in neutral:
        fa_fmt[ck(r)["fmt"]][r["check"]["outcome"]] += 1
    rows = [["format", "clips", "converted", "refused", "other"]]
    for k, c in fa_fmt.items():
        rows.append([k, str(sum(c.values())), str(c["converted"]), str(c["refused"]),
                     str(c["other"])])
    table(rows, out)
    print(file=out)
    alarms = [r for r in neutral if r["check"]["outcome"] != "converted"]
    print(f"  false alarms and other failures ({len(alarms)}):", file=out)
    for r in alarms:
        c = Clip(**ck(r))
        print(f"  {c.params()}: status {r['check']['status']}: {r['check']['stderr']}", file=out)
    print(file=out)

    print("== Data check with the classic mistakes ==", file=out)
    mk: dict[str, collections.Counter] = collections.defaultdict(collections.Counter)
    missed = []
    for r in neutral:
        for m in r.get("mistakes", []):
            mk[m["mistake"]][m["outcome"]] += 1
            if m["outcome"] != "refused":
                missed.append((r, m))
    rows = [["mistake", "runs", "refused", "converted", "other"]]
    tot = collections.Counter()
    for k in sorted(mk):
        c = mk[k]
        tot.update(c)
        rows.append([k, str(sum(c.values())), str(c["refused"]), str(c["converted"]),
                     str(c["other"])])
    rows.append(["all", str(sum(tot.values())), str(tot["refused"]), str(tot["converted"]),
                 str(tot["other"])])
    table(rows, out)
    print(file=out)
    print(f"  not refused ({len(missed)}):", file=out)
    for r, m in missed:
        c = Clip(**ck(r))
        msg = m["stderr"].splitlines()[-1] if m["stderr"] else ""
        print(f"  {m['mistake']}: {c.params()}, given {m['given']}: {m['outcome']} "
              f"(status {m['status']}){': ' + msg if msg else ''}", file=out)
    print(file=out)

    tim = {} if args.no_timing else report_timing(args, twk, d, photos, out)

    if args.keep:
        with open(os.path.join(d, "results.json"), "w") as f:
            json.dump({"results": results, "timing": tim, "not_made": failed}, f, indent=1)
        print(f"results: {os.path.join(d, 'results.json')}", file=out)
    print(f"total {time.monotonic() - t_start:.0f} s", file=out)
    return 0


def report_timing(args, twk, d, photos, out) -> dict:
    frames = args.timing_frames or (50 if args.quick else 200)
    runs = args.runs or (3 if args.quick else 9)
    print(f"== Timing: {frames} HD UYVY frames (a panned photograph), page cache hot, "
          f"output /dev/null, {runs} rounds in rotated order ==", file=out)
    tim = timing(twk, d, photos, frames, runs, out)
    if tim:
        rows = [["command", "wall median (s)", "CPU median (s)"]]
        for k in tim["wall_median"]:
            rows.append([k, f"{tim['wall_median'][k]:.4f}", f"{tim['cpu_median'][k]:.4f}"])
        table(rows, out)
        print(f"  probe / convert: {tim['probe_over_convert_wall']:.3f} wall, "
              f"{tim['probe_over_convert_cpu']:.3f} CPU (goal <= 0.2)", file=out)
        print(f"  check overhead, convert / convert --no-data-check - 1: "
              f"{tim['check_overhead_paired_wall'] * 100:+.1f} % wall (paired median), "
              f"{tim['check_overhead_cpu'] * 100:+.1f} % CPU (goal <= 5 %)", file=out)
        print(f"  check cost from the 1-frame runs, as a share of the whole conversion: "
              f"{tim['check_cost_from_1_frame_wall'] * 100:+.2f} % wall, "
              f"{tim['check_cost_from_1_frame_cpu'] * 100:+.2f} % CPU", file=out)
        try:
            print(f"  load average at the end: {os.getloadavg()[0]:.1f} on "
                  f"{os.cpu_count()} CPUs", file=out)
        except OSError:
            pass
    print(file=out)
    return tim


def layout_text(p: dict) -> str:
    if not p.get("decided"):
        return "undecided"
    return (f"{p.get('width')}x{p.get('height')} {p.get('pixel_format')} {p.get('frames')}f "
            f"h{p.get('header_bytes')}")


if __name__ == "__main__":
    sys.exit(main())
