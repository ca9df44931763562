#!/usr/bin/env python3
"""End-to-end test of Panolot: the real program on its own virtual X display, driven with keys and the
mouse as a user would drive it, and checked from outside through screenshots, window titles and its
exit.

Usage: panolot_e2e.py <path of Panolot> <path of make_test_pano>

Needs Xvfb, openbox, xdotool, xwininfo, xprop and ImageMagick's import; exits with 77 (skipped) when one is
missing.
On a failure the work folder with the last screenshot and the program's output is kept and named.
With PANOLOT_E2E_SHOTS=<folder> a screenshot of every step is saved there.
"""

import collections
import ctypes
import ctypes.util
import math
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIPPED = 77
SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 1024
MAIN_TITLE = "Farlos Panolot* V1.07"
# The restored main window, frame included: left, top, width, height.
RESTORED_WINDOW = (0, 0, 1194, 329)

# The test panoramas (make_test_pano): band pixels, and the blue that names each panorama.
PANO_WIDTH, PANO_HEIGHT = 8160, 3060
BAND = (16, 16, 16)
PANO_BLUE = (60, 110, 170)
# Colours the views draw with.
RED = (255, 0, 0)
AQUA = (0, 255, 255)
GREY = (128, 128, 128)

# Layout of the main window in client coordinates.
TOP_STRIP = 145
STATION_LEFT, STATION_TOP, SURVEY1_TOP = 8, 144, 143
PAINT_BOX_OFFSET = (8, 0, -24)
TABLE_LEFT, TABLE_TOP, TABLE_ROW = 656, 8, 16
STATION_MAGNIFIER = (248, 8, 129, 129)

DEGREES_PER_PIXEL = 3 / 68
PIXELS_PER_DEGREE = 68 / 3


class TestFailure(Exception):
    pass


def log(text):
    print(text, flush=True)


def check(condition, text):
    if not condition:
        raise TestFailure(text)


def wait_for(what, probe, timeout=10.0, interval=0.05):
    """Calls probe until it returns something true and returns that; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise TestFailure("timed out waiting for " + what)
        time.sleep(interval)


# ---------------------------------------------------------------------------------------------------
# Screenshots


class Shot:
    """One screenshot of the whole screen as 8-bit RGB."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])

    def region(self, left, top, right, bottom):
        return [self.at(x, y) for y in range(top, bottom) for x in range(left, right)]

    def save_png(self, path):
        rows = b"".join(b"\0" + self.pixels[y * self.width * 3:(y + 1) * self.width * 3]
                        for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 1))
                      + chunk(b"IEND", b""))


def parse_ppm(data):
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    check(fields[0] == b"P6" and fields[3] == b"255", "unexpected screenshot format %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    return Shot(width, height, data[position + 1:position + 1 + width * height * 3])


# ---------------------------------------------------------------------------------------------------
# The virtual display and the program


def start_xvfb(size=(SCREEN_WIDTH, SCREEN_HEIGHT), options=("-nolisten", "tcp"), **popen):
    """Starts Xvfb on a display number it picks itself (-displayfd), so that other X servers of the machine, other
    tests' among them, keep theirs; returns the process and the display's name. The keyword arguments go to
    subprocess.Popen; the server's output is dropped unless they say where it goes. Fails, the server ended, when it
    names no display within 20 s."""
    popen.setdefault("stdout", subprocess.DEVNULL)
    popen.setdefault("stderr", subprocess.DEVNULL)
    read_end, write_end = os.pipe()
    try:
        # -noreset: without it the server resets whenever its last client leaves (a probe, a tool run between two
        # programs), and a client that connects during the reset is turned away.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "%dx%dx24" % size]
                                + list(options), pass_fds=(write_end,), **popen)
    except BaseException:
        os.close(read_end)
        raise
    finally:
        os.close(write_end)
    try:
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            check(ready, "Xvfb named no display within 20 s")
            piece = os.read(read_end, 16)
            if not piece:
                xvfb.wait(5)
                check(False, "Xvfb ended with %s before it named a display" % xvfb.returncode)
            number += piece
    except BaseException:
        xvfb.kill()
        xvfb.wait()
        raise
    finally:
        os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def stop_process(process):
    """Ends a process that is still running: asked first, killed after five seconds."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Session:
    """A virtual display with a window manager, the program on it, and the tools that act on it."""

    def __init__(self, work_dir):
        self.work_dir = work_dir
        self.processes = []
        self.panolot = None
        self.last_shot = None
        self.display = None
        self.env = None

    def start_display(self):
        xvfb, self.display = start_xvfb()
        self.processes.append(xvfb)
        runtime_dir = os.path.join(self.work_dir, "runtime")
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.work_dir, XDG_RUNTIME_DIR=runtime_dir,
                        XDG_CONFIG_HOME=os.path.join(self.work_dir, "config"),
                        XDG_DATA_HOME=os.path.join(self.work_dir, ".local", "share"))
        # The program reads its decimal separator from the locale: a comma under German.
        self.env["LC_ALL"] = self.env["LANG"] = "de_DE.UTF-8"
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LANGUAGE", "LC_NUMERIC"):
            self.env.pop(name, None)
        log("display " + self.display)

        wait_for("the display to take connections", lambda: self.xdotool_ok("getdisplaygeometry"), timeout=20)

        wm_log = open(os.path.join(self.work_dir, "openbox.log"), "ab")
        for _ in range(3):
            wm = subprocess.Popen(["openbox"], env=self.env, stdout=wm_log, stderr=subprocess.STDOUT)
            self.processes.append(wm)
            # The window manager is ready once it announces its desktops on the root window; now and
            # then it fails to open a display that has only just started, and is started again.
            wait_for("openbox", lambda: wm.poll() is not None or self.xdotool_ok("get_num_desktops"), timeout=30)
            if wm.poll() is None:
                return
            time.sleep(0.5)
        raise TestFailure("openbox does not start")

    def start_panolot(self, program):
        self.panolot_log = open(os.path.join(self.work_dir, "panolot.log"), "ab")
        self.panolot = subprocess.Popen([program], cwd=self.work_dir, env=self.env, stdout=self.panolot_log,
                                        stderr=subprocess.STDOUT)
        self.processes.append(self.panolot)

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)

    def alive(self):
        return self.panolot is not None and self.panolot.poll() is None

    def xdotool(self, *args):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                                timeout=30)
        return result.stdout.decode("utf-8", "replace")

    def xdotool_ok(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                              timeout=30).returncode == 0

    def key(self, *keys):
        self.xdotool("key", "--delay", 40, *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 15, text)

    def move(self, x, y):
        self.xdotool("mousemove", x, y)

    def click(self, x, y, button=1):
        self.xdotool("mousemove", x, y, "click", button)

    def visible_windows(self, pattern="."):
        ids = self.xdotool("search", "--onlyvisible", "--name", pattern).split()
        return {window: self.xdotool("getwindowname", window).strip() for window in ids}

    def window_named(self, pattern):
        windows = self.visible_windows(pattern)
        return next(iter(windows), None)

    def window_gone(self, pattern):
        return self.window_named(pattern) is None

    def client_message(self, window, message_type, data):
        """Sends a client message about a window to the window manager, as a task bar or a title bar
        button does: message_type and the atoms' names or numbers of data, at most five."""
        xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.POINTER(Event)]
        display = xlib.XOpenDisplay(self.display.encode())
        check(display, "cannot open the display " + self.display)
        try:
            event = Event()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = int(window)
            event.xclient.message_type = xlib.XInternAtom(display, message_type.encode(), 0)
            event.xclient.format = 32
            for index, value in enumerate(data):
                event.xclient.data[index] = xlib.XInternAtom(display, value.encode(), 0) if isinstance(value, str) \
                    else value
            substructure = (1 << 19) | (1 << 20)
            xlib.XSendEvent(display, xlib.XDefaultRootWindow(display), 0, substructure, ctypes.byref(event))
            xlib.XFlush(display)
        finally:
            xlib.XCloseDisplay(display)

    def unmaximise(self, window):
        """Asks the window manager to restore a maximised window, as its title bar button does
        (xdotool of Debian 12 has no command for it)."""
        # Remove both maximised states, asked by an application.
        self.client_message(window, "_NET_WM_STATE",
                            [0, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", 1])

    def request_close(self, window):
        """Asks the window manager to close a window, as a task bar's close entry does."""
        # The time of the request (none known), and the task bar as its source.
        self.client_message(window, "_NET_CLOSE_WINDOW", [0, 2])

    def outer_geometry(self, window):
        """Left, top, width and height of a window with the frame the window manager puts around it."""
        info = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True,
                              timeout=30).stdout.decode()
        values = {}
        for key, pattern in (("x", r"Absolute upper-left X:\s*(-?\d+)"), ("y", r"Absolute upper-left Y:\s*(-?\d+)"),
                             ("w", r"Width:\s*(\d+)"), ("h", r"Height:\s*(\d+)")):
            match = re.search(pattern, info)
            check(match, "xwininfo tells no %s of window %s" % (key, window))
            values[key] = int(match.group(1))
        extents = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env=self.env,
                                 capture_output=True, timeout=30).stdout.decode()
        numbers = [int(n) for n in re.findall(r"-?\d+", extents.split("=", 1)[-1])] if "=" in extents else []
        left, right, top, bottom = numbers if len(numbers) == 4 else (0, 0, 0, 0)
        return (values["x"] - left, values["y"] - top, values["w"] + left + right, values["h"] + top + bottom)

    def keep_shot(self, name):
        """Saves the screen to the folder named by PANOLOT_E2E_SHOTS, if it is set, to see each step."""
        folder = os.environ.get("PANOLOT_E2E_SHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.shot().save_png(os.path.join(folder, name + ".png"))

    def shot(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                              capture_output=True, check=True, timeout=30).stdout
        self.last_shot = parse_ppm(data)
        return self.last_shot


# ---------------------------------------------------------------------------------------------------
# Reading the test panorama back from the screen


def in_band(position):
    return (position * 36) % PANO_WIDTH < 5 * 36


def pattern_colour(column, row, blue):
    if in_band(column) or in_band(row):
        return BAND
    return (40 + column * 175 // (PANO_WIDTH - 1), 40 + row * 175 // (PANO_HEIGHT - 1), blue)


def is_pattern(pixel, blue):
    return pixel == BAND or (pixel is not None and pixel[2] == blue and 40 <= pixel[0] <= 215
                             and 40 <= pixel[1] <= 215)


def band_start(index):
    # The first column (or row) of the index-th 10-degree band: ceil(index * 8160 / 36).
    return -(-index * PANO_WIDTH // 36)


class View:
    """One panorama view: its visible area on the screen and the blue of the panorama it should show."""

    def __init__(self, name, index):
        self.name, self.index, self.blue = name, index, PANO_BLUE[index]
        self.left = self.top = self.right = self.bottom = None

    def __repr__(self):
        return "%s at %d,%d-%d,%d" % (self.name, self.left, self.top, self.right, self.bottom)

    def width(self):
        return self.right - self.left

    def height(self):
        return self.bottom - self.top

    def contains(self, x, y):
        return self.left <= x < self.right and self.top <= y < self.bottom

    def find_extent(self, shot, seed_x, seed_y):
        """Walks from a point of the picture to the edges of the visible area."""
        check(is_pattern(shot.at(seed_x, seed_y), self.blue),
              "%s: no picture at %d,%d but %s" % (self.name, seed_x, seed_y, shot.at(seed_x, seed_y)))

        def walk(x, y, dx, dy):
            while is_pattern(shot.at(x + dx, y + dy), self.blue):
                x, y = x + dx, y + dy
            return x, y

        self.left = walk(seed_x, seed_y, -1, 0)[0]
        self.right = walk(seed_x, seed_y, 1, 0)[0] + 1
        self.top = walk(seed_x, seed_y, 0, -1)[1]
        self.bottom = walk(seed_x, seed_y, 0, 1)[1] + 1

    def decode(self, shot):
        """Finds which panorama pixel each screen pixel of the view shows: returns (dx, dy) with
        column = screen x + dx and row = screen y + dy, read from the bands and the colour gradient."""
        return (self._decode_axis(shot, horizontal=True), self._decode_axis(shot, horizontal=False))

    def _decode_axis(self, shot, horizontal):
        votes = collections.Counter()
        lines = range(self.top + 3, self.bottom - 3, 37) if horizontal else range(self.left + 3, self.right - 3, 37)
        for line in lines:
            if horizontal:
                span, pixel = range(self.left, self.right), (lambda p: shot.at(p, line))
            else:
                span, pixel = range(self.top, self.bottom), (lambda p: shot.at(line, p))
            run_start = None
            for position in span:
                if pixel(position) == BAND:
                    if run_start is None:
                        run_start = position
                    continue
                if run_start is not None and position - run_start == 5 and run_start > span.start:
                    before = pixel(run_start - 1)
                    if is_pattern(before, self.blue) and before != BAND:
                        coarse = before[0] if horizontal else before[1]
                        size = (PANO_WIDTH if horizontal else PANO_HEIGHT) - 1
                        estimate = (coarse - 40) * size / 175 + 1
                        start = band_start(round(estimate * 36 / PANO_WIDTH))
                        votes[start - run_start] += 1
                run_start = None
        check(votes, "%s: no band found to read the %s position" % (self.name, "column" if horizontal else "row"))
        offset, count = votes.most_common(1)[0]
        check(count * 2 > sum(votes.values()),
              "%s: bands disagree about the position: %s" % (self.name, dict(votes)))
        return offset

    def pattern_match(self, shot, offsets):
        """The share of sampled screen pixels inside the picture that show exactly the panorama pixel the
        offsets give."""
        dx, dy = offsets
        samples = hits = 0
        for y in range(self.top, self.bottom, 11):
            for x in range(self.left, self.right, 13):
                column, row = x + dx, y + dy
                if 0 <= column < PANO_WIDTH and 0 <= row < PANO_HEIGHT:
                    samples += 1
                    hits += shot.at(x, y) == pattern_colour(column, row, self.blue)
        return hits / max(samples, 1)


# ---------------------------------------------------------------------------------------------------
# What the program computes, for the expected places of the aiming lines


def pixel_to_azimuth(column):
    t = column * DEGREES_PER_PIXEL
    return t - 180 if t > 180 else t + 180


def pixel_to_elevation(row):
    return 90 - row * DEGREES_PER_PIXEL


def azimuth_to_column(azimuth):
    t = azimuth + 180 if azimuth < 180 else azimuth - 180
    return t * PIXELS_PER_DEGREE


def elevation_to_row(elevation):
    return (90 - elevation) * PIXELS_PER_DEGREE


def survey_angles(alignment, p0a, p0e, p0m):
    """The survey-panorama azimuth and elevation of a station direction and distance, in doubles."""
    height = alignment["H"]
    offsets = {}
    for k in (1, 2):
        e, d, c = alignment["E%d" % k], alignment["D%d" % k], alignment["C%d" % k]
        beta = math.radians(90 + e)
        tau = math.asin(math.sin(beta) * height / d)
        gamma = math.pi - beta - tau
        f = (math.sin(gamma) * d / math.sin(beta)) * math.cos(beta) - height
        offsets[k] = -f if e < c else f
    r = p0m * math.cos(math.radians(p0e))
    z = math.sqrt(max(0.0, p0m * p0m - r * r))
    z = -z if p0e < 0 else z
    result = {}
    for k in (1, 2):
        g = p0a - alignment["A%d" % k]
        if g > 180:
            g -= 360
        elif g < -180:
            g += 360
        d, b = alignment["D%d" % k], alignment["B%d" % k]
        h = math.sqrt(d * d - offsets[k] ** 2)
        l = math.sqrt(h * h + r * r - math.cos(math.radians(g)) * 2 * r * h)
        w = math.degrees(math.acos(max(-1.0, min(1.0, (h * h + l * l - r * r) / (2 * l * h)))))
        if -0.05 < g < 0.05:
            a = b + 180
        elif g > 179.95:
            a = b
        elif g > 0:
            a = b - w
        else:
            a = b + w
        v = z - offsets[k]
        result[k] = {"azdiff": g, "a": a, "e": math.degrees(math.asin(v / math.sqrt(l * l + v * v)))}
    return result


# ---------------------------------------------------------------------------------------------------
# The scenario


class Scenario:
    # Panorama pixels aimed at: the places of P1 and P2 in the station panorama, of P0 in the two
    # survey panoramas, and the measured point; all near the horizon (row 2040).
    P1_IN_STATION = (600, 2050)
    P2_IN_STATION = (400, 2050)
    P0_IN_SURVEY1 = (200, 2030)
    P0_IN_SURVEY2 = (250, 2030)
    POINT = (200, 2100)
    POINT2 = (330, 2060)
    DISTANCE_P1, DISTANCE_P2 = "10", "12,5"
    START_DISTANCE = 5.0

    def __init__(self, session, panos, program):
        self.s = session
        self.panos = panos
        self.program = program
        self.project = os.path.join(session.work_dir, "projekt.txt")
        self.views = [View("station view", 0), View("survey view 1", 1), View("survey view 2", 2)]
        self.client = None
        # The point being entered, the cursor's distance, and the points stored so far.
        self.point = self.POINT
        self.distance = self.START_DISTANCE
        self.stored = []

    # -- helpers -------------------------------------------------------------------------------------

    def wait_for_shot(self, what, predicate, timeout=10.0):
        """Takes screenshots until predicate accepts one and returns that one."""
        return wait_for(what, lambda: (lambda shot: shot if predicate(shot) else None)(self.s.shot()), timeout)

    def settled_extent(self, view, seed, shot, min_width):
        """Measures a view's visible area once the window has laid it out for its maximised size: on a busy
        machine the first picture can still be painted at the size the window had before the window manager
        maximised it. Returns the shot the extent was taken from."""
        previous = None

        def settled():
            nonlocal previous, shot
            if shot is None:
                time.sleep(0.3)
                shot = self.s.shot()
            current, shot = shot, None
            if not is_pattern(current.at(*seed), view.blue):
                previous = None
                return None
            view.find_extent(current, *seed)
            extent = (view.left, view.top, view.right, view.bottom)
            same, previous = extent == previous, extent
            return current if same and view.width() > min_width else None

        return wait_for("the layout of " + view.name + " to settle", settled)

    def no_error_box(self):
        windows = self.s.visible_windows()
        others = {w: n for w, n in windows.items() if n != MAIN_TITLE and not n.startswith(MAIN_TITLE + " - ")}
        check(not others, "unexpected windows: %s" % others)

    def expect_alive(self):
        check(self.s.alive(), "Panolot has ended unexpectedly (exit code %s)" % self.s.panolot.poll())

    def at_client(self, x, y):
        return self.client[0] + x, self.client[1] + y

    @staticmethod
    def screen_of(column, row, offsets):
        return column - offsets[0], row - offsets[1]

    def menu_item(self, downs):
        """Opens the Datei menu with Alt+D and picks the entry that many arrow presses down."""
        self.s.key("alt+d")
        time.sleep(0.3)
        self.s.key(*(["Down"] * downs), "Return")

    def answer_dialog(self, title, text):
        wait_for("the window '%s'" % title, lambda: self.s.window_named(title))
        self.s.key("ctrl+a")
        self.s.type_text(text)
        self.s.key("Return")
        try:
            wait_for("the window '%s' to close" % title, lambda: self.s.window_gone(title), timeout=5)
        except TestFailure:
            # A completion pop-up of the file dialog may have taken the first Enter; the second one
            # goes only to the dialog itself, never to a window that has opened since.
            active = self.s.xdotool("getactivewindow", "getwindowname").strip()
            check(re.search(title, active), "the window '%s' stays open; '%s' is active" % (title, active))
            self.s.key("Return")
            wait_for("the window '%s' to close" % title, lambda: self.s.window_gone(title), timeout=5)

    def cross_at(self, shot, x, y, colour=RED):
        """True when the +-10 pixel cursor cross is drawn centred on (x, y)."""
        arms = [(x - 9, y), (x - 5, y), (x + 5, y), (x + 9, y), (x, y - 9), (x, y - 5), (x, y + 5), (x, y + 9)]
        return all(shot.at(px, py) == colour for px, py in arms)

    def ring_at(self, shot, x, y, colour):
        """Looks for the 7-pixel point circle near (x, y); returns its centre or None."""
        for cy in range(y - 1, y + 2):
            for cx in range(x - 1, x + 2):
                ring = [(cx - 3, cy), (cx + 3, cy), (cx, cy - 3), (cx, cy + 3)]
                if all(shot.at(px, py) == colour for px, py in ring) and shot.at(cx, cy) != colour:
                    return cx, cy
        return None

    def magnifier_shows_cross(self, shot, place, blue):
        """True when a magnifier shows its panorama with the enlarged red cursor cross in its middle."""
        left, top = self.at_client(place[0] + 1, place[1] + 1)
        size = place[2] - 2
        pixels = shot.region(left, top, left + size, top + size)
        picture = sum(1 for p in pixels if p[2] == blue)
        middle = size // 2
        across = sum(1 for x in range(left, left + size) for y in range(top + middle - 2, top + middle + 3)
                     if shot.at(x, y) == RED)
        down = sum(1 for y in range(top, top + size) for x in range(left + middle - 2, left + middle + 3)
                   if shot.at(x, y) == RED)
        # The cross is 20 pixels across in the view and twice that in the magnifier.
        return picture > len(pixels) // 2 and across >= 30 and down >= 30

    def vertical_line(self, shot, view, colours=(RED, GREY)):
        """The screen x and colour of the aiming line that runs through the whole height of a view."""
        rows = [view.top + 2, (view.top + view.bottom) // 2 + 7, view.bottom - 3]
        for x in range(view.left, view.right):
            colour = shot.at(x, rows[0])
            if colour in colours and all(shot.at(x, y) == colour for y in rows[1:]):
                return x, colour
        return None

    # -- steps ---------------------------------------------------------------------------------------

    def wait_for_main_window(self, title=MAIN_TITLE):
        window = wait_for("the main window", lambda: self.s.window_named("^Farlos Panolot"), timeout=30)
        shown = self.s.xdotool("getwindowname", window).strip()
        check(shown == title, "wrong main window title %r, expected %r" % (shown, title))

        def maximised():
            geometry = dict(line.split("=", 1) for line in self.s.xdotool("getwindowgeometry", "--shell",
                                                                          window).split())
            return geometry if int(geometry["WIDTH"]) == SCREEN_WIDTH else None

        geometry = wait_for("the main window to be maximised", maximised)
        self.window = window
        self.window_x = int(geometry["X"])
        log("main window %s: %s x %s" % (window, geometry["WIDTH"], geometry["HEIGHT"]))

    def load_panoramas(self):
        station, survey1, survey2 = self.views
        empty = self.s.shot()
        middle = (SCREEN_WIDTH // 3, SCREEN_HEIGHT // 2)
        check(not is_pattern(empty.at(*middle), station.blue), "the station view shows a picture before loading")

        log("loading the station panorama")
        self.menu_item(2)
        self.answer_dialog("^Standortpano laden$", self.panos[0])
        self.answer_dialog("^Nodalpunkth", "0")
        shot = self.wait_for_shot("the station panorama", lambda s: is_pattern(s.at(*middle), station.blue))
        # The station view takes two thirds of the maximised window's width.
        shot = self.settled_extent(station, middle, shot, SCREEN_WIDTH // 2)
        # At the start the view is not scrolled: the picture begins 8 pixels right of the view's left edge.
        frame = station.left - 8 - (self.window_x + STATION_LEFT)
        self.client = (self.window_x, station.top - frame - STATION_TOP)
        station.left -= 8
        log("client area at %s, frame %d, %s" % (self.client, frame, station))
        check(station.decode(shot) == (-station.left - 8, -station.top),
              "the station picture is not drawn unscaled at the view's origin: %s" % (station.decode(shot),))

        log("loading the survey panoramas")
        width = SCREEN_WIDTH - self.window_x
        height = SCREEN_HEIGHT - self.client[1]
        survey_left = self.client[0] + ((width - 8) // 3) * 2 + 8 + frame
        survey2_top = self.client[1] + ((height - TOP_STRIP - 8) // 2) + TOP_STRIP + frame
        for view, downs, top in ((survey1, 3, self.client[1] + SURVEY1_TOP + frame), (survey2, 4, survey2_top)):
            self.menu_item(downs)
            self.answer_dialog("^Vermessungspano %d laden$" % view.index, self.panos[view.index])
            seed = (survey_left + 40, top + 40)
            shot = self.wait_for_shot("the picture in " + view.name,
                                      lambda s: is_pattern(s.at(*seed), view.blue))
            view.find_extent(shot, *seed)
            log(repr(view))
            check((view.left, view.top) == (survey_left, top),
                  "%s is not where the layout puts it: %d,%d instead of %d,%d"
                  % (view.name, view.left, view.top, survey_left, top))
            check(view.decode(shot) == (-view.left - PAINT_BOX_OFFSET[view.index], -view.top),
                  "%s: the picture is not at its paint box offset" % view.name)
        check(survey1.bottom < survey2.top and station.right < survey1.left, "the views overlap")

        shot = self.s.shot()
        for view in self.views:
            share = view.pattern_match(shot, view.decode(shot))
            check(share > 0.99, "%s shows its panorama in only %.0f%% of the samples" % (view.name, share * 100))
        self.no_error_box()

    def scroll_to_rows(self, view, rows):
        """Scrolls a view with clicks into its vertical scroll bar, a page down at a time and back by
        arrow steps, until the rows are in sight with a margin."""
        margin = 40
        for _ in range(30):
            dy = view.decode(self.s.shot())[1]
            if max(rows) > view.bottom + dy - margin:
                self.s.click(view.right + 6, view.bottom - 30)
            elif min(rows) < view.top + dy + margin:
                self.s.click(view.right + 6, view.top + 5)
            else:
                return
            wait_for(view.name + " to scroll", lambda: view.decode(self.s.shot())[1] != dy)
        raise TestFailure("%s did not scroll to rows %s" % (view.name, rows))

    def scroll_to_horizon(self):
        station, survey1, survey2 = self.views
        self.scroll_to_rows(station, [self.P1_IN_STATION[1], self.P2_IN_STATION[1], self.POINT[1]])
        self.scroll_to_rows(survey1, [self.P0_IN_SURVEY1[1]])
        self.scroll_to_rows(survey2, [self.P0_IN_SURVEY2[1]])
        self.offsets = [view.decode(self.s.shot()) for view in self.views]

    def aim_station(self, mode_key, target, decoy, title, distance):
        """F9 or F10: the cross follows the pointer over the station view; Enter and the distance."""
        station = self.views[0]
        offsets = self.offsets[0]
        decoy_x, decoy_y = self.screen_of(target[0] + decoy[0], target[1] + decoy[1], offsets)
        x, y = self.screen_of(*target, offsets)
        self.s.move(decoy_x, decoy_y)
        self.s.key(mode_key)
        wait_for("the cursor cross at the pointer after " + mode_key,
                 lambda: self.cross_at(self.s.shot(), decoy_x, decoy_y))
        self.s.move(x, y)
        shot = self.wait_for_shot("the cursor cross to follow the pointer", lambda s: self.cross_at(s, x, y))
        check(not self.cross_at(shot, decoy_x, decoy_y), "the cursor cross stayed at the old pointer position")
        wait_for("the station magnifier to show the cross around the pointer",
                 lambda: self.magnifier_shows_cross(self.s.shot(), STATION_MAGNIFIER, station.blue))
        self.s.key("Return")
        self.answer_dialog(title, distance)
        wait_for("the cursor cross to go when the aim is confirmed",
                 lambda: not self.cross_at(self.s.shot(), x, y))
        self.no_error_box()

    def aim_survey(self, view_index, mode_key, target, check_follow):
        """F11 or F12: aiming at the station in a survey view, confirmed with Enter."""
        view, offsets = self.views[view_index], self.offsets[view_index]
        x, y = self.screen_of(*target, offsets)
        if check_follow:
            decoy_x, decoy_y = x + 70, y + 45
            self.s.move(decoy_x, decoy_y)
            self.s.key(mode_key)
            wait_for("the cursor cross in %s" % view.name, lambda: self.cross_at(self.s.shot(), decoy_x, decoy_y))
            self.s.move(x, y)
            shot = self.wait_for_shot("the cross to follow the pointer in " + view.name,
                                      lambda s: self.cross_at(s, x, y))
            check(not self.cross_at(shot, decoy_x, decoy_y), "the cross in %s stayed behind" % view.name)
        else:
            self.s.move(x, y)
            self.s.key(mode_key)
            wait_for("the cursor cross in %s" % view.name, lambda: self.cross_at(self.s.shot(), x, y))
        self.s.key("Return")
        wait_for("the cross in %s to go" % view.name, lambda: not self.cross_at(self.s.shot(), x, y))
        self.no_error_box()

    def align(self):
        log("aligning with F9 to F12")
        self.aim_station("F9", self.P1_IN_STATION, (-80, -50), "^Entfernung P0 zu P1$", self.DISTANCE_P1)
        self.aim_station("F10", self.P2_IN_STATION, (90, 40), "^Entfernung P0 zu P2$", self.DISTANCE_P2)
        self.aim_survey(1, "F11", self.P0_IN_SURVEY1, check_follow=True)
        self.aim_survey(2, "F12", self.P0_IN_SURVEY2, check_follow=False)
        self.alignment = {
            "H": 0.0,
            "A1": pixel_to_azimuth(self.P1_IN_STATION[0]), "E1": pixel_to_elevation(self.P1_IN_STATION[1]),
            "D1": float(self.DISTANCE_P1.replace(",", ".")),
            "A2": pixel_to_azimuth(self.P2_IN_STATION[0]), "E2": pixel_to_elevation(self.P2_IN_STATION[1]),
            "D2": float(self.DISTANCE_P2.replace(",", ".")),
            "B1": pixel_to_azimuth(self.P0_IN_SURVEY1[0]), "C1": pixel_to_elevation(self.P0_IN_SURVEY1[1]),
            "B2": pixel_to_azimuth(self.P0_IN_SURVEY2[0]), "C2": pixel_to_elevation(self.P0_IN_SURVEY2[1]),
        }

    def expected_lines(self, distance):
        angles = survey_angles(self.alignment, pixel_to_azimuth(self.point[0]), pixel_to_elevation(self.point[1]),
                               distance)
        return {k: (round(azimuth_to_column(v["a"])), round(elevation_to_row(v["e"])),
                    GREY if abs(v["azdiff"]) < 10 or abs(v["azdiff"]) > 170 else RED) for k, v in angles.items()}

    def lines_match(self, shot, distance):
        """Checks both survey views against the aiming lines expected for a distance; returns the
        screen places of the lines' ticks, or None while the views do not show them yet."""
        places = {}
        for k, (column, row, colour) in self.expected_lines(distance).items():
            view = self.views[k]
            line = self.vertical_line(shot, view)
            if line is None or line[1] != colour:
                return None
            dx, dy = view.decode(shot)
            if abs(line[0] + dx - column) > 1:
                return None
            tick_y = row - dy
            if not view.contains(line[0], tick_y) or shot.at(line[0] - 4, tick_y) != colour \
                    or shot.at(line[0] + 4, tick_y) != colour:
                return None
            places[k] = (line[0], tick_y)
        return places

    def describe_lines(self, shot):
        found = []
        for view in self.views[1:]:
            line = self.vertical_line(shot, view)
            found.append("%s: line %s, offsets %s" % (view.name, line, view.decode(shot)))
        return "; ".join(found)

    def wait_lines(self, distance, what):
        try:
            return wait_for(what, lambda: self.lines_match(self.s.shot(), distance), timeout=8)
        except TestFailure:
            raise TestFailure("%s: expected %s, found %s" % (what, self.expected_lines(distance),
                                                               self.describe_lines(self.s.last_shot)))

    def enter_point(self):
        log("entering a point with F2, plus keys and the wheel")
        x, y = self.screen_of(*self.point, self.offsets[0])
        self.s.move(x, y)
        self.s.key("F2")
        self.wait_lines(self.distance, "the aiming lines after F2")
        shot = self.s.last_shot
        check(self.cross_at(shot, x, y), "no cursor cross at the pointer in the station view during point entry")
        for k in (1, 2):
            view = self.views[k]
            line_x = self.vertical_line(shot, view)[0]
            centre = view.left + view.width() // 2 + PAINT_BOX_OFFSET[k]
            check(abs(line_x - centre) <= 1, "%s is not centred on the aiming line: line at %d, centre %d"
                  % (view.name, line_x, centre))

        # Ten distance steps of 0.01 m, with the main keyboard's plus and the keypad's.
        self.s.key(*(["plus"] * 5 + ["KP_Add"] * 5))
        self.wait_lines(self.distance + 0.10, "the survey views to follow the plus key")
        # Five wheel steps towards the user, 0.01 m each.
        self.s.xdotool("click", "--repeat", 5, "--delay", 40, 5)
        self.distance += 0.05
        self.ticks = self.wait_lines(self.distance, "the survey views to follow the mouse wheel")
        self.point_screen = (x, y)
        self.no_error_box()

    def table_row(self, shot, row):
        left, top = self.at_client(TABLE_LEFT + 52, TABLE_TOP + 1 + TABLE_ROW * row + row + 1)
        return shot.region(left, top, left + 150, top + TABLE_ROW - 2)

    def row_has_text(self, shot, row):
        return sum(1 for p in self.table_row(shot, row) if max(p) < 100) > 20

    def row_is_blank(self, shot, row):
        return not any(max(p) < 100 for p in self.table_row(shot, row))

    def store_point(self):
        log("storing the point with Enter")
        before = self.s.shot()
        self.s.key("Return")
        x, y = self.point_screen
        self.s.move(*self.at_client(120, 60))
        shot = self.wait_for_shot("the stored point's circle in the station view",
                                  lambda s: self.ring_at(s, x, y, AQUA))
        check(not self.cross_at(shot, x, y), "the cursor cross is still drawn after storing the point")
        for k in (1, 2):
            view = self.views[k]
            check(self.vertical_line(shot, view) is None, "the aiming line in %s is still drawn" % view.name)
            tick_x, tick_y = self.ticks[k]
            probes = [(tick_x, tick_y - 12), (tick_x, tick_y + 12), (tick_x - 4, tick_y), (tick_x + 4, tick_y)]
            check(all(shot.at(px, py) == AQUA or shot.at(px - 1, py) == AQUA for px, py in probes),
                  "no marker cross of the stored point in %s at %d,%d" % (view.name, tick_x, tick_y))

        row = len(self.stored) + 1
        check(self.row_is_blank(before, row), "table row %d held text before storing" % row)
        check(self.row_has_text(shot, row), "no text in table row %d after storing" % row)
        check(self.row_is_blank(shot, row + 1), "table row %d is not blank after storing" % (row + 1))
        self.stored.append((self.point, self.distance))
        self.no_error_box()

    def select_point(self):
        log("selecting the point in the table")
        station = self.views[0]
        self.s.click(*self.at_client(TABLE_LEFT + 100, TABLE_TOP + 1 + TABLE_ROW + 1 + TABLE_ROW // 2))
        # The selection scrolls every view onto the point, the station view too (as far as its scroll
        # range allows), and the point's markers turn red.
        scroll_x = max(0, round(self.POINT[0] - station.width() / 2))
        scroll_y = max(0, round(self.POINT[1] - station.height() / 2))
        x = station.left + PAINT_BOX_OFFSET[0] + self.POINT[0] - scroll_x
        y = station.top + self.POINT[1] - scroll_y
        shot = self.wait_for_shot("the selected point's red circle, scrolled into the middle of the station view",
                                  lambda s: self.ring_at(s, x, y, RED))
        dx, dy = station.decode(shot)
        centre = self.ring_at(shot, x, y, RED)
        check((centre[0] + dx, centre[1] + dy) == self.POINT,
              "the selected point's circle is at panorama pixel %s, not %s"
              % ((centre[0] + dx, centre[1] + dy), self.POINT))
        check(not self.ring_at(shot, x, y, AQUA), "an aqua circle is left at the selected point")
        for k in (1, 2):
            view = self.views[k]
            tick_x, tick_y = self.ticks[k]
            probes = [(tick_x, tick_y - 12), (tick_x, tick_y + 12), (tick_x - 4, tick_y), (tick_x + 4, tick_y)]
            check(all(shot.at(px, py) == RED or shot.at(px - 1, py) == RED for px, py in probes),
                  "the selected point's marker cross in %s is not red at %d,%d" % (view.name, tick_x, tick_y))
        self.no_error_box()

    def measure_next_point(self):
        """Right after selecting a point in the table, which has the keyboard focus now, F2 starts the
        entry of the next point, and does nothing else: no message box."""
        log("F2 right after selecting a point")
        self.s.key("F2")
        self.wait_lines(self.START_DISTANCE + 0.05, "the aiming lines after F2 with the table focused")
        time.sleep(0.5)
        self.no_error_box()
        self.s.key("Escape")
        wait_for("the aiming lines to go with Esc",
                 lambda: all(self.vertical_line(self.s.shot(), view) is None for view in self.views[1:]))
        self.no_error_box()

    def restore_window(self):
        """Restored from maximised, the window measures 1194 x 329 with its frame, at the screen's corner."""
        log("restoring the main window")
        self.s.unmaximise(self.window)
        try:
            wait_for("the restored window", lambda: self.s.outer_geometry(self.window) == RESTORED_WINDOW)
        except TestFailure:
            raise TestFailure("the restored window is at %s with its frame, not %s"
                              % (self.s.outer_geometry(self.window), RESTORED_WINDOW))
        self.no_error_box()

    def escape_in_idle(self):
        log("Esc in idle")
        before = self.s.shot()
        self.s.key("Escape")
        time.sleep(0.5)
        after = self.s.shot()
        changed = [view.name for view in self.views if before.region(view.left, view.top, view.right, view.bottom)
                   != after.region(view.left, view.top, view.right, view.bottom)]
        check(not changed, "Esc in idle changed %s" % ", ".join(changed))
        check(before.pixels == after.pixels, "Esc in idle changed the screen")
        self.no_error_box()
        self.expect_alive()

    def close(self, save=False):
        log("closing with Alt+F4, %s the save prompt" % ("confirming" if save else "cancelling"))
        self.s.xdotool("windowactivate", "--sync", self.window)
        self.s.key("alt+F4")
        # The save prompt comes first; cancelling it still closes the program.
        wait_for("the save prompt on closing", lambda: self.s.window_named("^Speichern unter$"))
        self.s.key("Return" if save else "Escape")
        wait_for("Panolot to end after Alt+F4", lambda: self.s.panolot.poll() is not None, timeout=15)
        check(self.s.panolot.returncode == 0, "Panolot ended with exit code %d" % self.s.panolot.returncode)

    def enter_second_point(self):
        # The selection has scrolled the views: read where they stand now.
        self.offsets = [view.decode(self.s.shot()) for view in self.views]
        self.point = self.POINT2
        self.enter_point()
        self.store_point()

    def journal_files(self):
        """The crash journals in the user's data folder for the program."""
        folder = os.path.join(self.s.work_dir, ".local", "share", "Panolot")
        return sorted(n for n in os.listdir(folder) if n.startswith("Sitzung-")) if os.path.isdir(folder) else []

    def undo_and_redo(self):
        log("Ctrl+Z takes the second store back, Ctrl+Y does it again")
        self.s.key("ctrl+z")
        self.wait_for_shot("the second row to go with Ctrl+Z",
                           lambda s: self.row_has_text(s, 1) and self.row_is_blank(s, 2))
        self.s.key("ctrl+y")
        self.wait_for_shot("the second row to come back with Ctrl+Y",
                           lambda s: self.row_has_text(s, 2) and self.row_is_blank(s, 3))
        self.no_error_box()

    def kill_and_restore(self):
        """Killed with nothing saved, the next start asks before its window shows; "Ja" brings the panoramas,
        the alignment and both points back (the project saved next holds them)."""
        check(len(self.journal_files()) == 1, "journals of the run: %s" % self.journal_files())
        log("killing Panolot (SIGKILL) and starting it again")
        self.s.panolot.kill()
        self.s.panolot.wait()
        self.s.start_panolot(self.program)
        wait_for("the restore question", lambda: self.s.window_named("^Panolot$"), timeout=30)
        check(self.s.window_named("^Farlos Panolot") is None, "the main window shows before the restore question")
        self.s.keep_shot("restore_question")
        self.s.key("Return")
        self.wait_for_main_window()
        shot = self.wait_for_shot("both points back in the table",
                                  lambda s: self.row_has_text(s, 1) and self.row_has_text(s, 2)
                                  and self.row_is_blank(s, 3))
        for view in self.views:
            share = view.pattern_match(shot, view.decode(shot))
            check(share > 0.99, "%s shows its panorama in only %.0f%% of the samples" % (view.name, share * 100))
        self.no_error_box()

    def check_project_file(self, data):
        """The project file as the program writes it: paths, alignment, the two points, EOF, CR LF."""
        check(data.endswith(b"\r\n"), "the project file does not end with CR LF")
        lines = data[:-2].split(b"\r\n")
        check(len(lines) == 19, "the project file has %d lines, not 19" % len(lines))
        check(lines[:3] == [os.fsencode(p) for p in self.panos], "wrong panorama paths %r" % lines[:3])
        check(lines[3] == "P0NPHöhe P1v0a/e/m P2v0a/e/m P0v1a/e P0v2a/e:".encode("cp1252"), "wrong label %r" % lines[3])
        number = lambda text: float(text.decode("ascii").replace(",", "."))
        check(lines[4] == b"0" and abs(number(lines[5]) - self.alignment["A1"]) < 1e-9
              and number(lines[7]) == 10 and number(lines[10]) == 12.5, "wrong alignment lines %r" % lines[4:15])
        check(lines[15] == b"Punkte P0a/e/m P1a/e P2a/e:" and lines[18] == b"EOF", "wrong label or end line")
        for line, (point, distance) in zip(lines[16:18], self.stored):
            values = [number(v) for v in line.split(b";")]
            check(len(values) == 7 and abs(values[0] - pixel_to_azimuth(point[0])) < 1e-9
                  and abs(values[1] - pixel_to_elevation(point[1])) < 1e-9 and abs(values[2] - distance) < 1e-9,
                  "wrong point line %r for %s at %.2f m" % (line, point, distance))

    def save_project(self):
        log("saving the project")
        self.menu_item(1)
        self.answer_dialog("^Speichern unter$", self.project)
        wait_for("the project file", lambda: os.path.exists(self.project))
        with open(self.project, "rb") as saved:
            self.saved = saved.read()
        self.check_project_file(self.saved)
        self.no_error_box()

    def quit_and_check_files(self):
        # The save prompt proposes the project's name; confirming writes the same file again.
        self.close(save=True)
        with open(self.project, "rb") as saved:
            check(saved.read() == self.saved, "saving at close changed the project file")
        settings = os.path.join(os.path.dirname(self.program), "Panolot.ini")
        with open(settings, "rb") as remembered:
            content = remembered.read()
        check(content == os.fsencode(self.project) + b"\r\n", "the settings file holds %r" % content)
        check(not self.journal_files(), "a full close left the journals %s" % self.journal_files())

    def start_again_and_confirm(self):
        log("starting again: the last project is proposed before the main window")
        self.s.start_panolot(self.program)
        wait_for("the open dialog", lambda: self.s.window_named("^Koordinaten &laden\\.\\.$"), timeout=30)
        check(self.s.window_named("^Farlos Panolot") is None, "the main window shows before the open dialog")
        self.s.keep_shot("proposed_project")
        self.s.key("Return")
        self.wait_for_main_window(MAIN_TITLE + " - " + self.project)

    def see_points_again(self):
        log("the two points listed and drawn")
        station = self.views[0]
        middle = ((station.left + station.right) // 2, (station.top + station.bottom) // 2)
        self.wait_for_shot("the station panorama", lambda s: is_pattern(s.at(*middle), station.blue))
        shot = self.s.shot()
        for view in self.views:
            share = view.pattern_match(shot, view.decode(shot))
            check(share > 0.99, "%s shows its panorama in only %.0f%% of the samples" % (view.name, share * 100))
        check(self.row_has_text(shot, 1) and self.row_has_text(shot, 2) and self.row_is_blank(shot, 3),
              "the table does not list exactly the two points")
        self.scroll_to_rows(station, [p[1] for p, _ in self.stored])
        shot = self.s.shot()
        offsets = station.decode(shot)
        for point, _ in self.stored:
            x, y = self.screen_of(*point, offsets)
            check(self.ring_at(shot, x, y, AQUA), "no circle of the point %s at %d,%d" % (point, x, y))
        self.no_error_box()

    def run(self):
        steps = [self.wait_for_main_window, self.load_panoramas, self.scroll_to_horizon, self.align,
                 self.enter_point, self.store_point, self.select_point, self.measure_next_point,
                 self.escape_in_idle, self.enter_second_point, self.undo_and_redo,
                 self.kill_and_restore, self.save_project, self.quit_and_check_files,
                 self.start_again_and_confirm, self.see_points_again, self.restore_window]
        for number, step in enumerate(steps, 1):
            step()
            if self.s.alive():
                self.s.keep_shot("%02d_%s" % (number, step.__name__))
        self.close()


# ---------------------------------------------------------------------------------------------------


def check_no_display_hint(program):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    result = subprocess.run([program], env=env, capture_output=True, timeout=30)
    output = (result.stdout + result.stderr).decode("utf-8", "replace")
    check(result.returncode != 0, "Panolot without a display exited with 0")
    check("xvfb-run" in output and "Anzeige" in output,
          "Panolot without a display did not print the German hint with xvfb-run: %r" % output)
    log("without a display: exit code %d and the hint" % result.returncode)


def run_in_session(prefix, scenario):
    """Runs scenario(session) with a session in a new work folder named with prefix and returns the exit code: 0
    when it passes, 1 when it fails. On a failure the folder is kept with a screenshot and the programs' output (the
    bitmaps removed) and named."""
    started = time.monotonic()
    work_dir = tempfile.mkdtemp(prefix=prefix)
    session = Session(work_dir)
    ok = False
    try:
        scenario(session)
        ok = True
        log("passed in %.1f s" % (time.monotonic() - started))
        return 0
    except TestFailure as failure:
        log("FAILED: %s" % failure)
        return 1
    finally:
        if not ok:
            try:
                shot = session.last_shot if session.display is None else session.shot()
                if shot is not None:
                    path = os.path.join(work_dir, "failure.png")
                    shot.save_png(path)
                    log("screenshot: " + path)
            except Exception as error:  # the display may be gone already
                log("no screenshot: %s" % error)
        session.stop()
        if ok:
            shutil.rmtree(work_dir, ignore_errors=True)
        else:
            for name in ("openbox.log", "panolot.log"):
                log_path = os.path.join(work_dir, name)
                if os.path.exists(log_path):
                    with open(log_path, encoding="utf-8", errors="replace") as output:
                        log("%s:\n%s" % (name, output.read()))
            log("work folder kept: " + work_dir)
            for name in os.listdir(work_dir):
                if name.endswith(".bmp"):
                    os.remove(os.path.join(work_dir, name))


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, make_pano = (os.path.abspath(a) for a in argv[1:])
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import")
               if shutil.which(tool) is None]
    if missing:
        print("skipped: missing tools: " + ", ".join(missing))
        return SKIPPED

    def scenario(session):
        # A copy of its own, so that the settings file the program keeps beside itself stays here.
        own_program = os.path.join(session.work_dir, "Panolot")
        shutil.copy2(program, own_program)
        panos = []
        for index in range(3):
            path = os.path.join(session.work_dir, "pano%d.bmp" % index)
            subprocess.run([make_pano, path, str(index)], check=True, timeout=60)
            panos.append(path)

        check_no_display_hint(own_program)
        session.start_display()
        session.start_panolot(own_program)
        Scenario(session, panos, own_program).run()

    return run_in_session("panolot_e2e_", scenario)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
