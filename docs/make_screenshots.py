#!/usr/bin/env python3
"""Takes the README's screenshots: the real Panolot on the demo survey, on a virtual display.

Usage: make_screenshots.py <path of Panolot> <path of panolot-demo> <output folder>

The demo survey is made afresh for a German session (decimal comma). Panolot runs from a copy in a
temporary program folder whose settings file names the demo project, so the start proposes it as it
proposes any last project, and no settings of the user are touched.
Writes first-survey.png (a table row selected: all views on target 7), point-entry.png (F2 on
that point: both survey lines through the target) and messhilfe.png (the distance moved away, F3 proposing
it again, and the measuring assistant open). Needs Xvfb, openbox, xdotool and ImageMagick.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The virtual display starts as the end-to-end tests start theirs; imported without leaving compiled files in the
# sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import panolot_e2e as e2e  # noqa: E402

WIDTH, HEIGHT = 1280, 1024
TABLE_LEFT, TABLE_TOP, TABLE_COLUMN = 656, 8, 50
# Below the table: the point the text talks about (row 2 holds point .1, target 7).
ROW_OF_TARGET_7 = 2


def fail(text):
    print("make_screenshots: " + text, file=sys.stderr)
    sys.exit(1)


def wait_for(what, probe, timeout=60.0, interval=0.2):
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(interval)


class Screen:
    def __init__(self, work):
        self.processes = []
        self.display = self.start_display()
        self.env = dict(os.environ, DISPLAY=self.display, HOME=os.path.join(work, "home"),
                        XDG_RUNTIME_DIR=os.path.join(work, "runtime"), LC_ALL="de_DE.UTF-8", LANG="de_DE.UTF-8")
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LANGUAGE", "LC_NUMERIC", "XDG_CONFIG_HOME"):
            self.env.pop(name, None)
        os.makedirs(self.env["HOME"])
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        wait_for("the display", lambda: self.ok("getdisplaygeometry"))
        self.start(["openbox"])
        wait_for("openbox", lambda: self.ok("get_num_desktops"))

    def start_display(self):
        """Starts Xvfb on a display number it picks itself, as the end-to-end tests do; fails when it names none."""
        try:
            xvfb, display = e2e.start_xvfb((WIDTH, HEIGHT))
        except e2e.TestFailure as failure:
            self.stop()
            fail(str(failure))
        self.processes.append(xvfb)
        return display

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                              text=True).stdout

    def ok(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                              capture_output=True).returncode == 0

    def window(self, pattern):
        ids = self.xdotool("search", "--onlyvisible", "--name", pattern).split()
        return ids[0] if ids else None

    def pixel_rows(self):
        """The screen as rows of (r, g, b)."""
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env,
                              capture_output=True, check=True).stdout
        return [[tuple(data[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3]) for x in range(WIDTH)]
                for y in range(HEIGHT)]

    def save(self, path, crop=None):
        """Saves the screen (or a crop "WxH+X+Y") as a small palette PNG."""
        args = ["import", "-window", "root"]
        if crop:
            args += ["-crop", crop, "+repage"]
        args += ["+dither", "-colors", "256", "-strip", "PNG8:" + path]
        subprocess.run(args, env=self.env, check=True)
        print("wrote %s (%d KB)" % (path, os.path.getsize(path) // 1024))

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, generator, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="panolot-shots-")
    screen = None
    try:
        project = subprocess.run([generator, "--out", os.path.join(work, "demo"), "--decimal-separator", ","],
                                 check=True, capture_output=True, text=True).stdout.strip()
        folder = os.path.join(work, "program")
        os.makedirs(folder)
        shutil.copy2(program, folder)
        with open(os.path.join(folder, "Panolot.ini"), "wb") as settings:
            settings.write(os.path.abspath(project).encode() + b"\r\n")
        screen = Screen(work)
        panolot = screen.start([os.path.join(folder, os.path.basename(program))], cwd=work)

        # The start proposes the demo project; open it.
        dialog = wait_for("the open dialog", lambda: screen.window("^Koordinaten"))
        screen.xdotool("windowactivate", "--sync", dialog)
        screen.xdotool("key", "Return")
        window = wait_for("the main window with the project",
                          lambda: screen.window("^Farlos Panolot.*Demoprojekt") if panolot.poll() is None else fail(
                              "Panolot ended"))
        geometry = dict(line.split("=", 1) for line in screen.xdotool("getwindowgeometry", "--shell", window).split())
        left, top = int(geometry["X"]), int(geometry["Y"])

        # The table's first point row is the first white run below the header in its first data column.
        def first_row_top():
            rows = screen.pixel_rows()
            x = left + TABLE_LEFT + TABLE_COLUMN + TABLE_COLUMN // 2
            for y in range(top, min(HEIGHT - 20, top + 200)):
                if all(rows[y + d][x] == (255, 255, 255) for d in range(4)):
                    return y
            return None

        row1 = wait_for("the table's rows", first_row_top)
        row_height = 17
        screen.xdotool("mousemove", left + TABLE_LEFT + TABLE_COLUMN + TABLE_COLUMN // 2, row1 + (ROW_OF_TARGET_7 - 1) * row_height + 7, "click", 1)
        time.sleep(1.0)
        # The pointer rests on the label panel, where it changes nothing.
        screen.xdotool("mousemove", left + 120, row1 + 40)
        time.sleep(1.0)
        screen.save(os.path.join(out, "first-survey.png"))

        screen.xdotool("key", "F2")
        time.sleep(1.5)
        # The top strip and the two survey views: the right third of the window.
        right = left + (WIDTH - left) * 2 // 3 - 8
        screen.save(os.path.join(out, "point-entry.png"), "%dx%d+%d+%d" % (WIDTH - right, HEIGHT - top, right, top))

        # Away from the target by some key presses, then F3 proposes its distance again; "Extras" -> "Messhilfe"
        # shows how sure the proposal is, clear of the survey views.
        for _ in range(25):
            screen.xdotool("key", "minus")
        screen.xdotool("key", "F3")
        time.sleep(2.0)
        screen.xdotool("key", "alt+e")
        time.sleep(0.5)
        screen.xdotool("key", "Down", "Return")
        wait_for("the Messhilfe window", lambda: screen.window("^Messhilfe$"))
        # Mapped is not yet painted: on a busy machine the plot comes seconds later.
        time.sleep(5.0)
        screen.save(os.path.join(out, "messhilfe.png"))
        screen.xdotool("key", "Escape")
    finally:
        if screen:
            screen.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
