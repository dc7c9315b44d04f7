#!/usr/bin/env python3
"""Prints the slowest tests of a ctest run from the JUnit file ctest wrote
(ctest --output-junit FILE): slowest-tests.py FILE [COUNT]."""
import sys
import xml.etree.ElementTree as ET


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    cases = []
    for case in ET.parse(path).getroot().iter("testcase"):
        try:
            seconds = float(case.get("time", "0"))
        except ValueError:
            continue
        cases.append((seconds, case.get("name", "?"), case.get("status", "")))
    cases.sort(reverse=True)
    total = sum(c[0] for c in cases)
    print(f"== The {min(count, len(cases))} slowest of {len(cases)} tests "
          f"({total:.0f} s of test time in all):")
    for seconds, name, status in cases[:count]:
        note = "" if status in ("run", "") else f"  ({status})"
        print(f"   {seconds:8.1f} s  {name}{note}")


if __name__ == "__main__":
    main()
