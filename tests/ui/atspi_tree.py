#!/usr/bin/python3
# Prints the accessible tree of the running program NAME as a screen reader
# reads it over AT-SPI, one line per object: depth, role, name, description,
# states, and the value and range where it has one. Waits up to the given
# seconds for the program to show on the accessibility bus (and for a window
# with children); exit code 1 when it does not.
import sys
import time

import pyatspi


def find(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name and app.childCount > 0:
            return app
    return None


def states(obj):
    wanted = [pyatspi.STATE_ENABLED, pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED, pyatspi.STATE_SHOWING]
    have = obj.getState()
    return ",".join(pyatspi.stateToString(s) for s in wanted if have.contains(s))


def value(obj):
    try:
        v = obj.queryValue()
    except NotImplementedError:
        return ""
    return "%g/%g..%g" % (v.currentValue, v.minimumValue, v.maximumValue)


def dump(obj, depth, out):
    out.append("%d|%s|%s|%s|%s|%s" % (depth, obj.getRoleName(), obj.name, obj.description, states(obj), value(obj)))
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            dump(child, depth + 1, out)


def main():
    name, seconds = sys.argv[1], float(sys.argv[2])
    end = time.monotonic() + seconds
    while True:
        app = find(name)
        if app is not None:
            out = []
            dump(app, 0, out)
            if any("push button" in line for line in out):
                print("\n".join(out))
                return 0
        if time.monotonic() > end:
            print("no accessible window of " + name, file=sys.stderr)
            return 1
        time.sleep(0.2)


sys.exit(main())
