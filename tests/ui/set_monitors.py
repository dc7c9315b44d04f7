#!/usr/bin/python3
# Cuts the X server's one screen into monitors side by side, as RandR 1.5
# describes a desktop of several screens (what `xrandr --setmonitor` does),
# with libXrandr alone: NAME=WxH+X+Y for each. The first takes the screen's
# output, so that no monitor of the whole screen stays beside them. Exit code 1
# when the server has no RandR 1.5.
import ctypes
import re
import sys
from ctypes import POINTER, c_char_p, c_int, c_ulong, c_void_p


class Monitor(ctypes.Structure):
    _fields_ = [("name", c_ulong), ("primary", c_int), ("automatic", c_int), ("noutput", c_int),
                ("x", c_int), ("y", c_int), ("width", c_int), ("height", c_int),
                ("mwidth", c_int), ("mheight", c_int), ("outputs", POINTER(c_ulong))]


class Resources(ctypes.Structure):
    _fields_ = [("timestamp", c_ulong), ("configTimestamp", c_ulong), ("ncrtc", c_int), ("crtcs", POINTER(c_ulong)),
                ("noutput", c_int), ("outputs", POINTER(c_ulong))]


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    randr = ctypes.CDLL("libXrandr.so.2")
    x11.XOpenDisplay.restype = c_void_p
    x11.XOpenDisplay.argtypes = [c_char_p]
    x11.XDefaultRootWindow.restype = c_ulong
    x11.XDefaultRootWindow.argtypes = [c_void_p]
    x11.XInternAtom.restype = c_ulong
    x11.XInternAtom.argtypes = [c_void_p, c_char_p, c_int]
    x11.XSync.argtypes = [c_void_p, c_int]
    randr.XRRQueryVersion.argtypes = [c_void_p, POINTER(c_int), POINTER(c_int)]
    randr.XRRGetScreenResourcesCurrent.restype = POINTER(Resources)
    randr.XRRGetScreenResourcesCurrent.argtypes = [c_void_p, c_ulong]
    randr.XRRSetMonitor.argtypes = [c_void_p, c_ulong, POINTER(Monitor)]

    display = x11.XOpenDisplay(None)
    if not display:
        print("no X server", file=sys.stderr)
        return 1
    major, minor = c_int(), c_int()
    if not randr.XRRQueryVersion(display, ctypes.byref(major), ctypes.byref(minor)) or (major.value, minor.value) < (1, 5):
        print("no RandR 1.5", file=sys.stderr)
        return 1
    root = x11.XDefaultRootWindow(display)
    resources = randr.XRRGetScreenResourcesCurrent(display, root).contents
    for i, given in enumerate(sys.argv[1:]):
        m = re.fullmatch(r"(\w+)=(\d+)x(\d+)\+(\d+)\+(\d+)", given)
        if not m:
            print("not NAME=WxH+X+Y: " + given, file=sys.stderr)
            return 2
        name, w, h, x, y = m.group(1), *map(int, m.groups()[1:])
        monitor = Monitor(name=x11.XInternAtom(display, name.encode(), 0), primary=int(i == 0), automatic=0,
                          x=x, y=y, width=w, height=h, mwidth=w * 254 // 960, mheight=h * 254 // 960)
        if i == 0 and resources.noutput > 0:
            monitor.noutput = 1
            monitor.outputs = ctypes.cast(resources.outputs, POINTER(c_ulong))
        else:
            monitor.noutput = 0
        randr.XRRSetMonitor(display, root, ctypes.byref(monitor))
    x11.XSync(display, 0)
    return 0


sys.exit(main())
