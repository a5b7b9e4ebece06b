#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A keyboard and an eye on an X display, through Xlib and XTest (ctypes, nothing to build).

  xtest.py find TITLE SECONDS      waits for a window whose name holds TITLE; prints its id and
                                   place on the screen: ID X Y WIDTH HEIGHT
  xtest.py type ID TEXT            gives the window the focus and types TEXT as key presses
  xtest.py line ID TEXT            the same, then Return
  xtest.py click X Y BUTTON        moves the pointer to X,Y on the screen and clicks (1 left, 3 right)
  xtest.py count X Y W H R,G,B     prints how many pixels of that part of the screen have the colour
  xtest.py shot X Y W H OUT.png    writes that part of the screen as a PNG picture
"""
import ctypes
import ctypes.util
import struct
import sys
import time
import zlib

xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
Window = ctypes.c_ulong
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = Window
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
xlib.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XKeycodeToKeysym.restype = ctypes.c_ulong
xlib.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
xlib.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(Window)]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
xlib.XGetImage.restype = ctypes.POINTER(XImage)
xlib.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]

display = xlib.XOpenDisplay(None)
if not display:
    raise SystemExit("xtest.py: no X display")
root = xlib.XDefaultRootWindow(display)


def windows(parent):
    r, p, children, n = Window(), Window(), ctypes.POINTER(Window)(), ctypes.c_uint()
    if not xlib.XQueryTree(display, parent, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(n)):
        return
    ids = [children[i] for i in range(n.value)]
    for w in ids:
        yield w
        yield from windows(w)


def find(title, seconds):
    end = time.time() + seconds
    while time.time() < end:
        for w in windows(root):
            name = ctypes.c_char_p()
            if xlib.XFetchName(display, w, ctypes.byref(name)) and name.value and title.encode() in name.value:
                attrs = XWindowAttributes()
                xlib.XGetWindowAttributes(display, w, ctypes.byref(attrs))
                if attrs.map_state == 2 and attrs.width > 1:  # IsViewable
                    x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
                    xlib.XTranslateCoordinates(display, w, root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                               ctypes.byref(child))
                    return w, x.value, y.value, attrs.width, attrs.height
        time.sleep(0.2)
    return None


keys = {}


# The main block's key for each keysym, and whether Shift makes it: lower keycodes first, since a
# keymap may also have extra keys (XF86's parenleft) that a Windows program under wine ignores.
def keycode(keysym):
    if not keys:
        for code in range(8, 256):
            for level in (0, 1):
                keys.setdefault(xlib.XKeycodeToKeysym(display, code, level), (code, level == 1))
    if keysym not in keys:
        raise SystemExit(f"xtest.py: no key for keysym {keysym:#x}")
    return keys[keysym]


def key(keysym):
    code, shift = keycode(keysym)
    shift_code = keycode(0xFFE1)[0]  # Shift_L
    if shift:
        xtst.XTestFakeKeyEvent(display, shift_code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    if shift:
        xtst.XTestFakeKeyEvent(display, shift_code, 0, 0)
    xlib.XSync(display, 0)
    time.sleep(0.01)


def type_text(window, text):
    xlib.XSetInputFocus(display, window, 2, 0)  # RevertToParent, CurrentTime
    xlib.XSync(display, 0)
    time.sleep(0.3)
    for c in text:
        if c == "\r" or c == "\n":
            key(0xFF0D)  # Return
        elif " " <= c <= "~":
            key(ord(c))  # Latin-1 keysyms are the characters' codes
        else:
            raise SystemExit(f"xtest.py: cannot type {c!r}")


def click(x, y, button):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    xlib.XSync(display, 0)
    time.sleep(0.1)
    xtst.XTestFakeButtonEvent(display, button, 1, 0)
    xlib.XSync(display, 0)
    time.sleep(0.05)
    xtst.XTestFakeButtonEvent(display, button, 0, 0)
    xlib.XSync(display, 0)
    time.sleep(0.1)


def grab(x, y, w, h):
    img = xlib.XGetImage(display, root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not img:
        raise SystemExit("xtest.py: XGetImage failed")
    im = img.contents
    if im.bits_per_pixel != 32:
        raise SystemExit(f"xtest.py: {im.bits_per_pixel} bits a pixel not read here")
    return im, ctypes.string_at(im.data, im.bytes_per_line * im.height)


def count(x, y, w, h, colour):
    im, data = grab(x, y, w, h)
    want = bytes((colour[2], colour[1], colour[0]))  # little-endian BGRX
    return sum(1 for row in range(im.height) for col in range(im.width)
               if data[row * im.bytes_per_line + col * 4: row * im.bytes_per_line + col * 4 + 3] == want)


def shot(x, y, w, h, path):
    im, data = grab(x, y, w, h)
    rows = b"".join(b"\0" + bytes(v for col in range(im.width)
                                   for v in data[row * im.bytes_per_line + col * 4: row * im.bytes_per_line + col * 4 + 3][::-1])
                    for row in range(im.height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", im.width, im.height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    a = sys.argv[1:]
    if len(a) == 3 and a[0] == "find":
        found = find(a[1], float(a[2]))
        if not found:
            print(f"xtest.py: no window named {a[1]!r}", file=sys.stderr)
            return 1
        print(*found)
        return 0
    if len(a) == 3 and a[0] in ("type", "line"):
        type_text(int(a[1]), a[2] + ("\r" if a[0] == "line" else ""))
        return 0
    if len(a) == 4 and a[0] == "click":
        click(*(int(v) for v in a[1:4]))
        return 0
    if len(a) == 6 and a[0] == "count":
        print(count(*(int(v) for v in a[1:5]), [int(v) for v in a[5].split(",")]))
        return 0
    if len(a) == 6 and a[0] == "shot":
        shot(*(int(v) for v in a[1:5]), a[5])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
