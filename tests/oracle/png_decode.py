#!/usr/bin/env python3
"""A greyscale PNG decoder independent of the encoder under test (Python's
zlib and struct only), strict about what the tests rely on.

Usage: png_decode.py IN.png OUT.raw
Checks the signature, every chunk's CRC-32, the chunk order (IHDR first,
sBIT before IDAT, consecutive IDATs, IEND last and nothing after it) and the
zlib stream (its Adler-32, its end exactly at the end of the data); undoes
the five row filters; writes the samples to OUT.raw (16-bit samples
big-endian, as stored) and prints three lines:
  IHDR width height bit_depth colour_type compression filter interlace
  sBIT bits   (or "sBIT -" when there is none)
  filters T ...   (the row filter types used, ascending)
Exits with status 1 and a message on standard error at the first fault.
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(message):
    sys.stderr.write(f"png_decode: {message}\n")
    sys.exit(1)


def chunks(data):
    at = len(SIGNATURE)
    while at < len(data):
        if at + 12 > len(data):
            fail(f"truncated chunk at {at}")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            fail(f"chunk {kind!r} runs past the end")
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if crc != zlib.crc32(kind + body):
            fail(f"bad CRC in chunk {kind!r}")
        yield kind, body
        at += 12 + length


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    rows, used = [], set()
    prev = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        used.add(kind)
        row = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) // 2
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
            else:
                fail(f"unknown filter type {kind} in row {y}")
            row[i] = (row[i] + pred) & 0xFF
        rows.append(bytes(row))
        prev = row
    return b"".join(rows), sorted(used)


def main():
    if len(sys.argv) != 3:
        fail("usage: png_decode.py IN.png OUT.raw")
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if not data.startswith(SIGNATURE):
        fail("no PNG signature")
    found = list(chunks(data))
    kinds = [kind for kind, _ in found]
    if not kinds or kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or found[-1][1]:
        fail(f"chunks out of order: {kinds}")
    idat = [i for i, kind in enumerate(kinds) if kind == b"IDAT"]
    if not idat or idat != list(range(idat[0], idat[-1] + 1)):
        fail(f"IDAT chunks missing or not consecutive: {kinds}")
    ihdr = found[0][1]
    if len(ihdr) != 13:
        fail("IHDR is not 13 bytes")
    width, height, depth, colour, compression, method, interlace = struct.unpack(">IIBBBBB", ihdr)
    sbit = "-"
    for i, (kind, body) in enumerate(found):
        if kind == b"sBIT":
            if i > idat[0] or len(body) != 1:
                fail("sBIT after IDAT or not one byte")
            sbit = str(body[0])
    if colour != 0 or depth not in (8, 16) or compression or method or interlace:
        fail("not an 8- or 16-bit greyscale PNG without interlace")
    stream = zlib.decompressobj()
    raw = stream.decompress(b"".join(found[i][1] for i in idat)) + stream.flush()
    if not stream.eof or stream.unused_data:
        fail("the zlib stream does not end exactly at the end of IDAT")
    bpp = depth // 8
    if len(raw) != height * (1 + width * bpp):
        fail(f"{len(raw)} bytes of rows, expected {height * (1 + width * bpp)}")
    samples, used = unfilter(raw, width, height, bpp)
    with open(sys.argv[2], "wb") as f:
        f.write(samples)
    print(f"IHDR {width} {height} {depth} {colour} {compression} {method} {interlace}")
    print(f"sBIT {sbit}")
    print("filters " + " ".join(str(kind) for kind in used))


if __name__ == "__main__":
    main()
