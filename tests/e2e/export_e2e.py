#!/usr/bin/env python3
"""End-to-end test of the export round: Panolot and Panoclip on their own virtual X display with a
window manager and no clipboard manager. Panolot gets three measured points and exports them from the
first table row; Panoclip appears on top and hands the points, one per press, through the real
clipboard, read as another program reads it (xclip); the fourth press rings the bell. A click, F2 and
close requests to the waiting Panolot come to nothing. "Zurück" ends Panoclip, Panolot comes back
maximised and working, and the last point stays in the clipboard. A second round goes by keys (Enter
on the focused buttons), and a text another program copies last stays in the clipboard.

Usage: export_e2e.py <path of Panolot> <path of Panoclip> <path of make_test_pano>

Needs Xvfb, openbox, xdotool, xclip, xprop, xwininfo and ImageMagick's import; exits with 77 (skipped) when one
is missing. On a failure the work folder with the last screenshot and the programs' output is kept.
"""

import ctypes
import ctypes.util
import os
import select
import shutil
import subprocess
import sys
import time

# The shared parts of the end-to-end tests, imported without leaving compiled files in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import panolot_e2e as e2e  # noqa: E402
from panolot_e2e import SCREEN_WIDTH, TABLE_LEFT, TABLE_ROW, TABLE_TOP, TestFailure, check, log, wait_for  # noqa: E402

CLIP_TITLE = "Farlo's Panoclip"
CLIP_CLIENT = (192, 113, 161, 151)
BUTTON1_CENTRE = (8 + 89 // 2, 120 + 25 // 2)
BUTTON2_CENTRE = (104 + 51 // 2, 120 + 25 // 2)


class BellListener:
    """Counts the bells rung on the display, through the X keyboard extension's bell notifications."""

    XKB_USE_CORE_KBD = 0x0100
    XKB_BELL_NOTIFY_MASK = 1 << 8
    XKB_BELL_NOTIFY = 8

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XPending", "XFlush", "XConnectionNumber", "XCloseDisplay"):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x11.XkbQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 5
        self.x11.XkbSelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        check(self.display, "cannot open the display to listen for the bell")
        opcode, event_base, error_base = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        major, minor = ctypes.c_int(1), ctypes.c_int(0)
        check(self.x11.XkbQueryExtension(self.display, ctypes.byref(opcode), ctypes.byref(event_base),
                                         ctypes.byref(error_base), ctypes.byref(major), ctypes.byref(minor)),
              "the display has no keyboard extension to report bells")
        self.event_base = event_base.value
        self.x11.XkbSelectEvents(self.display, self.XKB_USE_CORE_KBD, self.XKB_BELL_NOTIFY_MASK,
                                 self.XKB_BELL_NOTIFY_MASK)
        self.x11.XFlush(self.display)
        self.rung = 0

    def count(self):
        """The bells rung since the listener started."""
        event = ctypes.create_string_buffer(192)  # an XEvent: 24 longs
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, event)
            kind = int.from_bytes(event.raw[0:4], sys.byteorder)
            # XkbAnyEvent: type, serial, send_event, display, time, then xkb_type at byte 40.
            xkb_type = int.from_bytes(event.raw[40:44], sys.byteorder)
            if kind == self.event_base and xkb_type == self.XKB_BELL_NOTIFY:
                self.rung += 1
        select.select([self.x11.XConnectionNumber(self.display)], [], [], 0.05)
        return self.rung

    def close(self):
        self.x11.XCloseDisplay(self.display)


class ExportScenario(e2e.Scenario):
    # Station pixels of the three points: columns and rows on whole degrees, so the values shown are
    # exact. The second point gets five distance steps of 0.01 m, which the third keeps.
    POINTS = [(136, 2040), (204, 2108), (272, 1972)]
    EXPORT_LINES = ["0:186.00 0.00 5.00", "1:189.00 -3.00 5.05", "2:192.00 3.00 5.05"]

    def clipboard(self):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.s.env, capture_output=True,
                                timeout=30)
        return result.stdout if result.returncode == 0 else None

    def geometry(self, window):
        """The client area of a window on the screen: X, Y, WIDTH, HEIGHT. (xdotool's window geometry
        adds the frame's extents to the position of a framed window, xwininfo does not.)"""
        output = subprocess.run(["xwininfo", "-id", str(window)], env=self.s.env, capture_output=True,
                                timeout=30).stdout.decode()
        fields = {"Absolute upper-left X": "X", "Absolute upper-left Y": "Y", "Width": "WIDTH", "Height": "HEIGHT"}
        geometry = {}
        for line in output.splitlines():
            name, _, value = line.strip().partition(":")
            if name in fields:
                geometry[fields[name]] = int(value)
        check(len(geometry) == 4, "no geometry for window %s: %r" % (window, output))
        return geometry

    def frame_extents(self, window):
        """Left, right, top and bottom width of the frame the window manager has put around a window."""
        output = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env=self.s.env,
                                capture_output=True, timeout=30).stdout.decode()
        numbers = [int(n) for n in output.split("=", 1)[1].split(",")] if "=" in output else [0, 0, 0, 0]
        return tuple(numbers)

    def scroll_to_horizon(self):
        super().scroll_to_horizon()
        self.scroll_to_rows(self.views[0], [row for _, row in self.POINTS])
        self.offsets = [view.decode(self.s.shot()) for view in self.views]

    def store_points(self):
        log("storing three points")
        for number, (column, row) in enumerate(self.POINTS):
            x, y = self.screen_of(column, row, self.offsets[0])
            check(self.views[0].contains(x, y), "point %d is outside the station view" % number)
            self.s.move(x, y)
            self.s.key("F2")
            wait_for("the cursor cross of point %d" % number, lambda: self.cross_at(self.s.shot(), x, y))
            if number == 1:
                self.s.key(*(["plus"] * 5))
            self.s.key("Return")
            wait_for("point %d to be stored" % number, lambda: not self.cross_at(self.s.shot(), x, y))
            self.no_error_box()

    def row_centre(self, row):
        """The screen place of the middle of a table row."""
        return self.at_client(TABLE_LEFT + 100, TABLE_TOP + 1 + row * (TABLE_ROW + 1) + TABLE_ROW // 2)

    def selected_rows(self, shot):
        """The point rows drawn selected: their cells' background is not white, where a value's text ends
        before the cell does."""
        rows = []
        for row in range(1, len(self.POINTS) + 1):
            x, y = self.at_client(TABLE_LEFT + 4 * 50 + 2, TABLE_TOP + 1 + row * (TABLE_ROW + 1) + 3)
            if shot.at(x, y) != (255, 255, 255):
                rows.append(row)
        return rows

    def start_export(self):
        self.s.click(*self.row_centre(1), button=3)
        time.sleep(0.5)
        # The last entry of the pop-up menu: "Punktliste ab Cursor erzeugen".
        self.s.key("Up", "Return")
        self.clip_window = wait_for("Panoclip's window", lambda: self.s.window_named("^" + CLIP_TITLE + "$"),
                                    timeout=20)
        wait_for("Panolot to be minimised", lambda: self.s.window_gone("^Farlos Panolot"))

    def export(self):
        log("exporting from the first table row")
        self.start_export()
        expected = "".join(line + "\r\n" for line in self.EXPORT_LINES).encode()
        # Panolot still owns the clipboard and hands the list to whoever asks.
        wait_for("the export list in the clipboard", lambda: self.clipboard() == expected)

        # The window asks for its client area at 192, 113; a window manager that puts the frame there
        # instead (as openbox does) leaves the frame's corner at that place, as on the original platform.
        def at_its_place():
            geometry = self.geometry(self.clip_window)
            if (geometry["WIDTH"], geometry["HEIGHT"]) != CLIP_CLIENT[2:]:
                return None
            left, _, top, _ = self.frame_extents(self.clip_window)
            corners = {(geometry["X"], geometry["Y"]), (geometry["X"] - left, geometry["Y"] - top)}
            return geometry if CLIP_CLIENT[:2] in corners else None

        try:
            geometry = wait_for("Panoclip at its place", at_its_place, timeout=5)
        except TestFailure:
            raise TestFailure("Panoclip is at %s with frame %s, not at %s" % (
                self.geometry(self.clip_window), self.frame_extents(self.clip_window), CLIP_CLIENT))
        self.clip_origin = (geometry["X"], geometry["Y"])
        states = subprocess.run(["xprop", "-id", str(self.clip_window), "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"],
                                env=self.s.env, capture_output=True, timeout=30).stdout.decode()
        check("_NET_WM_STATE_ABOVE" in states, "Panoclip does not stay on top: %s" % states.strip())
        check("_NET_WM_WINDOW_TYPE_UTILITY" in states, "Panoclip is no tool window: %s" % states.strip())

    def press(self, centre):
        self.s.click(self.clip_origin[0] + centre[0], self.clip_origin[1] + centre[1])

    def button1_pixels(self):
        left, top = self.clip_origin[0] + 9, self.clip_origin[1] + 121
        return self.s.shot().region(left, top, left + 87, top + 23)

    def step_through(self):
        log("three presses, three points")
        for line in self.EXPORT_LINES:
            values = line.split(":", 1)[1].encode()
            self.press(BUTTON1_CENTRE)
            wait_for("the values %r in the clipboard" % values, lambda: self.clipboard() == values)
        check(self.s.window_named("^" + CLIP_TITLE + "$"), "Panoclip's window has gone")

        log("the fourth press rings the bell")
        bell = BellListener(self.s.display)
        try:
            caption_before = self.button1_pixels()
            start = bell.count()
            self.press(BUTTON1_CENTRE)
            wait_for("the bell", lambda: bell.count() > start, timeout=5)
            wait_for("the button's new caption", lambda: self.button1_pixels() != caption_before, timeout=5)
            check(self.clipboard() == self.EXPORT_LINES[-1].split(":", 1)[1].encode(),
                  "the press at the end of the list changed the clipboard")
        finally:
            bell.close()

    def input_while_waiting(self):
        log("a click, F2, Alt+F4 and a close request to the waiting Panolot")
        # Brought back from the task bar while Panoclip runs, as a user may.
        self.s.xdotool("windowactivate", "--sync", self.window)
        wait_for("Panolot restored", lambda: self.s.window_named("^Farlos Panolot"))
        self.wait_for_shot("the table with its first row current", lambda shot: self.selected_rows(shot) == [1])
        # A click on the third point's row, F2 (aligned, so it would start point entry), the window
        # manager's Alt+F4, and a close request as a task bar sends it.
        self.s.click(*self.row_centre(3))
        self.s.key("F2")
        self.s.key("alt+F4")
        self.s.request_close(self.window)
        time.sleep(0.5)
        self.expect_alive()
        check(self.s.window_named("^" + CLIP_TITLE + "$"), "Panoclip's window has gone")
        check(self.s.window_gone("^Speichern unter$"), "a close request opened the save prompt during the wait")

    def back_in_panolot(self):
        log("Zurück: Panolot comes back maximised and working, the last point stays in the clipboard")
        self.press(BUTTON2_CENTRE)
        wait_for("Panoclip to end", lambda: self.s.window_gone("^" + CLIP_TITLE + "$"), timeout=10)
        window = wait_for("Panolot's window", lambda: self.s.window_named("^Farlos Panolot"), timeout=10)
        wait_for("Panolot maximised", lambda: self.geometry(window)["WIDTH"] == SCREEN_WIDTH, timeout=10)
        self.expect_alive()
        last = self.EXPORT_LINES[-1].split(":", 1)[1].encode()
        try:
            wait_for("the last point to stay in the clipboard", lambda: self.clipboard() == last, timeout=5)
        except TestFailure:
            raise TestFailure("the clipboard holds %r, not the last point %r" % (self.clipboard(), last))

        # Nothing of the input made during the wait has come through: no save prompt, no point entry, no
        # other row selected.
        time.sleep(1)
        self.expect_alive()
        self.no_error_box()
        shot = self.s.shot()
        check(all(self.vertical_line(shot, view) is None for view in self.views[1:]),
              "point entry has started: aiming lines in the survey views")
        check(self.selected_rows(shot) == [1], "rows %s are selected, not the first" % self.selected_rows(shot))
        # Working: the quick guide opens from the help menu, and its remark follows.
        self.s.xdotool("windowactivate", "--sync", window)
        self.s.key("alt+h")
        time.sleep(0.3)
        self.s.key("Return")
        wait_for("the quick guide", lambda: self.s.window_named("^Informationen$"))
        self.s.key("Escape")
        wait_for("the remark after the quick guide", lambda: self.s.window_named("^Panolot$"))
        self.s.key("Return")
        wait_for("the remark to close", lambda: self.s.window_gone("^Panolot$"))
        self.no_error_box()

    def by_keys_and_a_foreign_copy(self):
        log("a second round by keys; a text another program copies last stays in the clipboard")
        self.start_export()
        self.s.xdotool("windowactivate", "--sync", self.clip_window)
        # The list has the focus; Tab goes on to "Punkt kopieren", which Enter presses, and so does the
        # keypad's Enter.
        self.s.key("Tab", "Return")
        first = self.EXPORT_LINES[0].split(":", 1)[1].encode()
        wait_for("Enter to copy the first point", lambda: self.clipboard() == first, timeout=5)
        self.s.key("KP_Enter")
        second = self.EXPORT_LINES[1].split(":", 1)[1].encode()
        wait_for("the keypad's Enter to copy the second point", lambda: self.clipboard() == second, timeout=5)

        # xclip stays in the background as the clipboard's owner.
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"fremd", env=self.s.env, timeout=30)
        wait_for("the other program's text", lambda: self.clipboard() == b"fremd", timeout=5)
        self.s.key("Tab", "Return")
        wait_for("Enter on Zurück to end Panoclip", lambda: self.s.window_gone("^" + CLIP_TITLE + "$"), timeout=10)
        wait_for("Panolot's window", lambda: self.s.window_named("^Farlos Panolot"), timeout=10)
        time.sleep(1)
        check(self.clipboard() == b"fremd", "the clipboard holds %r, not the other program's text" % self.clipboard())
        self.expect_alive()
        self.no_error_box()

    def run(self):
        steps = [self.wait_for_main_window, self.load_panoramas, self.scroll_to_horizon, self.align,
                 self.store_points, self.export, self.step_through, self.input_while_waiting, self.back_in_panolot,
                 self.by_keys_and_a_foreign_copy]
        for number, step in enumerate(steps, 1):
            step()
            self.s.keep_shot("export_%02d_%s" % (number, step.__name__))
        self.close()


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    panolot, panoclip, make_pano = (os.path.abspath(a) for a in argv[1:])
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "xclip", "xprop", "xwininfo", "import")
               if shutil.which(tool) is None]
    if missing:
        print("skipped: missing tools: " + ", ".join(missing))
        return e2e.SKIPPED

    def scenario(session):
        # Both programs in one folder of their own, as they are shipped.
        own_program = os.path.join(session.work_dir, "Panolot")
        shutil.copy2(panolot, own_program)
        shutil.copy2(panoclip, os.path.join(session.work_dir, "Panoclip"))
        panos = []
        for index in range(3):
            path = os.path.join(session.work_dir, "pano%d.bmp" % index)
            subprocess.run([make_pano, path, str(index)], check=True, timeout=60)
            panos.append(path)
        session.start_display()
        session.start_panolot(own_program)
        ExportScenario(session, panos, own_program).run()

    return e2e.run_in_session("panolot_export_e2e_", scenario)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
