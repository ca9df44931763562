#!/usr/bin/env python3
"""Runs a window test on a virtual X display of its own, with Qt on X11, so that it sees the fonts and the
screen of a real X server rather than those of Qt's offscreen platform.

Usage: on_xvfb.py COMMAND [ARG...]

Exits with the command's exit code; with 77 (skipped) when Xvfb is missing, and with 1 when it does not
come up.
"""

import os
import shutil
import subprocess
import sys

# The shared parts of the end-to-end tests, imported without leaving compiled files in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import panolot_e2e as e2e  # noqa: E402


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("Xvfb") is None:
        print("skipped: Xvfb is missing")
        return e2e.SKIPPED
    try:
        xvfb, display = e2e.start_xvfb()
    except e2e.TestFailure as failure:
        print("FAILED: %s" % failure)
        return 1
    try:
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        return subprocess.run(argv[1:], env=env).returncode
    finally:
        e2e.stop_process(xvfb)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
