#!/usr/bin/env python3
"""End-to-end test of the DXF drawing: Panolot on its own virtual X display opens a project with five points, and
its "Extras" menu exports them as a DXF drawing through the file dialog,
as a user would; LibreCAD, a CAD program of another maker, then prints the drawing to PDF on the same display
(`librecad dxf2pdf`: the LibreCAD 2.2 of Debian 12 has no dxf2png), and the page, rendered by Ghostscript, shows
each point as a dot where the survey puts it, its number in green beside it and the stations in red.

Usage: dxf_e2e.py <path of Panolot>

Needs Xvfb, openbox, xdotool, xwininfo, xprop and ImageMagick's import for the program, LibreCAD and Ghostscript
for the picture; exits with 77 (skipped) when one is missing. On a failure the work folder is kept.
"""

import math
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import panolot_e2e as e2e  # noqa: E402
from panolot_e2e import MAIN_TITLE, check, log, wait_for  # noqa: E402

# The survey: no nodal height, survey panorama 1 at azimuth 90 and 10 m, survey panorama 2 at azimuth 315 and 8 m,
# both level; the points' azimuth, elevation and distance. Each point at its own X, so that the dots on the page
# pair with them from left to right.
ALIGNMENT = {"A1": 90.0, "D1": 10.0, "A2": 315.0, "D2": 8.0}
POINTS = [(200.0, 0.0, 6.0), (300.0, 10.0, 5.0), (20.0, -5.0, 7.0), (60.0, 0.0, 4.0), (135.0, 0.0, 9.0)]
# Loaded into an empty table the points are labelled ".0" to ".4": numbered by their labels without the dot.
NUMBERS = ["0", "1", "2", "3", "4"]
RESOLUTION = 150  # dots per inch of the rendered page
WHITE, BLACK, GREEN, RED = (255, 255, 255), (0, 0, 0), (0, 255, 0), (255, 0, 0)


def point_position(azimuth, elevation, distance):
    a, e = math.radians(azimuth), math.radians(elevation)
    return distance * math.cos(e) * math.sin(a), distance * math.cos(e) * math.cos(a)


STATIONS = [(0.0, 0.0)] + [(ALIGNMENT["D%d" % k] * math.sin(math.radians(ALIGNMENT["A%d" % k])),
                             ALIGNMENT["D%d" % k] * math.cos(math.radians(ALIGNMENT["A%d" % k]))) for k in (1, 2)]


def project_text():
    """The project file as Panolot writes it under a German locale, without panoramas."""
    def number(value):
        return repr(float(value)).replace(".", ",")

    values = [0, ALIGNMENT["A1"], 0, ALIGNMENT["D1"], ALIGNMENT["A2"], 0, ALIGNMENT["D2"], 270, 0, 135, 0]
    lines = ["", "", "", "P0NPHöhe P1v0a/e/m P2v0a/e/m P0v1a/e P0v2a/e:"] + [number(v) for v in values]
    lines.append("Punkte P0a/e/m P1a/e P2a/e:")
    lines += [";".join(number(v) for v in point + (0, 0, 0, 0)) for point in POINTS]
    lines.append("EOF")
    return "".join(line + "\r\n" for line in lines).encode("cp1252")


class Page:
    """The rendered page: the pixels of each colour that is not white."""

    def __init__(self, shot):
        self.shot = shot
        self.pixels = {}
        white_row = bytes([255]) * (shot.width * 3)
        for y in range(shot.height):
            row = shot.pixels[y * shot.width * 3:(y + 1) * shot.width * 3]
            if row == white_row:
                continue
            for x in range(shot.width):
                colour = tuple(row[x * 3:x * 3 + 3])
                if colour != WHITE:
                    self.pixels.setdefault(colour, []).append((x, y))

    def clusters(self, colour, gap=4):
        """Groups of pixels of a colour that lie within gap pixels of each other: their centres."""
        groups = []
        for x, y in self.pixels.get(colour, []):
            for group in groups:
                if any(abs(x - gx) <= gap and abs(y - gy) <= gap for gx, gy in group):
                    group.append((x, y))
                    break
            else:
                groups.append([(x, y)])
        return [(sum(p[0] for p in g) / len(g), sum(p[1] for p in g) / len(g)) for g in groups]

    def count_near(self, colour, x, y, radius):
        return sum(1 for px, py in self.pixels.get(colour, []) if abs(px - x) <= radius and abs(py - y) <= radius)


def fit_axis(drawing, page):
    """Scale and offset of page = scale * drawing + offset by least squares, and the largest residual."""
    n = len(drawing)
    mean_d, mean_p = sum(drawing) / n, sum(page) / n
    scale = sum((d - mean_d) * (p - mean_p) for d, p in zip(drawing, page)) / sum((d - mean_d) ** 2 for d in drawing)
    offset = mean_p - scale * mean_d
    return scale, offset, max(abs(scale * d + offset - p) for d, p in zip(drawing, page))


class DxfScenario(e2e.Scenario):
    def open_project(self):
        log("confirming the proposed project")
        wait_for("the open dialog", lambda: self.s.window_named("^Koordinaten &laden\\.\\.$"), timeout=30)
        self.s.key("Return")
        self.wait_for_main_window(MAIN_TITLE + " - " + self.project)
        self.no_error_box()

    def export_drawing(self):
        log("Extras > Punkte als XYZ exportieren... as punkte.dxf")
        self.drawing = os.path.join(self.s.work_dir, "punkte.dxf")
        self.s.xdotool("windowactivate", "--sync", self.window)
        self.s.key("alt+e")
        time.sleep(0.3)
        # The export is the menu's last entry.
        self.s.key("Up", "Return")
        self.answer_dialog("^Punkte als XYZ exportieren$", self.drawing)
        wait_for("the drawing", lambda: os.path.exists(self.drawing))
        self.no_error_box()
        with open(self.drawing, "rb") as drawing:
            content = drawing.read()
        check(content.endswith(b"  0\r\nEOF\r\n"), "the drawing does not end with EOF: %r" % content[-40:])

    def print_with_librecad(self):
        log("LibreCAD prints the drawing to PDF")
        folder = os.path.join(self.s.work_dir, "pdf")
        # Fitted to the page, with margins so that no dot at the edge is cut off.
        result = subprocess.run(["librecad", "dxf2pdf", "-a", "-f", "15,15,15,15", "-t", folder, self.drawing],
                                env=self.s.env, capture_output=True, timeout=120)
        pdf = os.path.join(folder, "punkte.pdf")
        check(result.returncode == 0 and os.path.exists(pdf),
              "librecad dxf2pdf failed (exit code %d): %s" % (result.returncode,
                                                              (result.stdout + result.stderr).decode("utf-8", "replace")))
        result = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                                 "-r%d" % RESOLUTION, "-sOutputFile=-", pdf], capture_output=True, timeout=120)
        check(result.returncode == 0, "Ghostscript cannot render the PDF: %r" % result.stderr)
        self.page_shot = e2e.parse_ppm(result.stdout)
        if os.environ.get("PANOLOT_E2E_SHOTS"):
            os.makedirs(os.environ["PANOLOT_E2E_SHOTS"], exist_ok=True)
            self.page_shot.save_png(os.path.join(os.environ["PANOLOT_E2E_SHOTS"], "dxf_page.png"))

    def check_page(self):
        log("the page shows the points, their numbers and the stations")
        page = Page(self.page_shot)
        # Layer "Punkte" is white, which paper shows black; nothing else in the drawing is.
        dots = sorted(page.clusters(BLACK))
        check(len(dots) == len(POINTS), "%d black dots on the page, not %d: %s" % (len(dots), len(POINTS), dots))
        expected = sorted(point_position(*p) + (n,) for p, n in zip(POINTS, NUMBERS))
        scale_x, offset_x, error_x = fit_axis([e[0] for e in expected], [d[0] for d in dots])
        scale_y, offset_y, error_y = fit_axis([e[1] for e in expected], [d[1] for d in dots])
        log("%.1f pixels a metre, dots within %.1f and %.1f pixels of the points" % (scale_x, error_x, error_y))
        # One scale for both axes, Y up on the page, and every dot where its point belongs.
        check(scale_x > 0 and abs(scale_y + scale_x) < 0.02 * scale_x,
              "the page is not the drawing seen from above: scales %.2f and %.2f" % (scale_x, scale_y))
        check(error_x <= 2 and error_y <= 2, "dots up to %.1f, %.1f pixels from their points" % (error_x, error_y))

        def on_page(x, y):
            return scale_x * x + offset_x, scale_y * y + offset_y

        # A number 0.1 m high starts 0.05 m right of and above its point: green right above the dot.
        for x, y, number in expected:
            px, py = on_page(x + 0.1, y + 0.1)
            check(page.count_near(GREEN, px, py, 0.1 * scale_x) > 0, "no green number beside point %s" % number)
        for (x, y), name in zip(STATIONS, ("P0", "P1", "P2")):
            px, py = on_page(x, y)
            check(page.count_near(RED, px, py, 0.25 * scale_x) > 0, "no red station %s at %.0f, %.0f" % (name, px, py))

    def run(self):
        steps = [self.open_project, self.export_drawing, self.print_with_librecad, self.check_page]
        for number, step in enumerate(steps, 1):
            step()
            if self.s.alive():
                self.s.keep_shot("dxf_%02d_%s" % (number, step.__name__))
        self.close()


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(argv[1])
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import", "librecad", "gs")
               if shutil.which(tool) is None]
    if missing:
        print("skipped: missing tools: " + ", ".join(missing))
        return e2e.SKIPPED

    def scenario(session):
        own_program = os.path.join(session.work_dir, "Panolot")
        shutil.copy2(program, own_program)
        steps = DxfScenario(session, [], own_program)
        with open(steps.project, "wb") as out:
            out.write(project_text())
        # The settings file beside the program proposes the project at the start.
        with open(os.path.join(session.work_dir, "Panolot.ini"), "wb") as out:
            out.write(os.fsencode(steps.project) + b"\r\n")
        session.start_display()
        session.start_panolot(own_program)
        steps.run()

    return e2e.run_in_session("panolot_dxf_e2e_", scenario)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
