#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads PNG pictures pixel by pixel, with nothing beyond Python's own library.

  png_pixels.py same A.png B.png        exit 0 when both show the same pixels, else 1 and
                                         where they differ
  png_pixels.py shows SHOT.png PICTURE.png X,Y W,H
                                         exit 0 when SHOT holds PICTURE at X,Y, but for pixels
                                         that all fit in one W x H box (a blinking cursor's cell)
  png_pixels.py count A.png R,G,B X0,Y0,X1,Y1
                                         prints how many pixels of the box have that colour

8-bit greyscale, RGB, RGBA and palette pictures without interlace: what Qt writes.
"""
import struct
import sys
import zlib


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i : i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    if depth != 8 or interlace:
        raise SystemExit(f"{path}: depth {depth}, interlace {interlace}: not read here")
    raw, stride, rows, prev = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        line = raw[y * (stride + 1) : (y + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            if kind == 1:
                cur[i] = (cur[i] + a) & 255
            elif kind == 2:
                cur[i] = (cur[i] + b) & 255
            elif kind == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(cur)
        prev = cur

    def pixel(x, y):
        px = rows[y][x * channels : (x + 1) * channels]
        if colour == 3:
            return palette[px[0]] + (255,)
        if colour in (0, 4):
            return (px[0],) * 3 + ((px[1],) if colour == 4 else (255,))
        return tuple(px) + (() if colour == 6 else (255,))

    return width, height, pixel


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "same":
        (wa, ha, a), (wb, hb, b) = read(sys.argv[2]), read(sys.argv[3])
        if (wa, ha) != (wb, hb):
            print(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
            return 1
        diff = [(x, y) for y in range(ha) for x in range(wa) if a(x, y) != b(x, y)]
        if diff:
            x, y = diff[0]
            print(f"{len(diff)} pixels differ, the first at ({x},{y}): {a(x, y)} and {b(x, y)}")
            return 1
        return 0
    if len(sys.argv) == 6 and sys.argv[1] == "shows":
        (ws, hs, shot), (wp, hp, pic) = read(sys.argv[2]), read(sys.argv[3])
        x0, y0 = (int(v) for v in sys.argv[4].split(","))
        bw, bh = (int(v) for v in sys.argv[5].split(","))
        if x0 < 0 or y0 < 0 or x0 + wp > ws or y0 + hp > hs:
            print(f"a {wp}x{hp} picture at {x0},{y0} does not fit in {ws}x{hs}")
            return 1
        diff = [(x, y) for y in range(hp) for x in range(wp) if shot(x0 + x, y0 + y)[:3] != pic(x, y)[:3]]
        if diff:
            xs, ys = [d[0] for d in diff], [d[1] for d in diff]
            if max(xs) - min(xs) >= bw or max(ys) - min(ys) >= bh:
                x, y = diff[0]
                print(f"{len(diff)} pixels differ within ({min(xs)},{min(ys)})-({max(xs)},{max(ys)}), the first at "
                      f"({x},{y}): {shot(x0 + x, y0 + y)} on the screen, {pic(x, y)} in the picture")
                return 1
        print(f"the same pixels, {len(diff)} of them in one cell apart")
        return 0
    if len(sys.argv) == 5 and sys.argv[1] == "count":
        w, h, p = read(sys.argv[2])
        want = tuple(int(v) for v in sys.argv[3].split(","))
        x0, y0, x1, y1 = (int(v) for v in sys.argv[4].split(","))
        print(sum(1 for y in range(max(0, y0), min(h, y1)) for x in range(max(0, x0), min(w, x1)) if p(x, y)[:3] == want))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
