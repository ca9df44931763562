#!/usr/bin/env python3
"""Reads the DXF drawing of the coordinate export back with ezdxf, a DXF library of another maker: the file loads,
ezdxf's audit finds nothing to complain about or mend, and every point, number and station stands where the
survey puts it, on its layer.

Usage: ezdxf_readback.py <path of export_coordinates>

Needs Debian's python3-ezdxf; exits with 77 (skipped) when no python here can import it.
"""

import math
import os
import subprocess
import sys
import tempfile

SKIPPED = 77
DEBIAN_PYTHON = "/usr/bin/python3"

try:
    import ezdxf
    import ezdxf.bbox
except ImportError:
    # Debian's package is seen by Debian's interpreter, which another python first on the path (pyenv) hides.
    if os.path.exists(DEBIAN_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON):
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
    print("skipped: python3-ezdxf is not installed (apt-get install python3-ezdxf)")
    sys.exit(SKIPPED)

# The survey: nodal height, survey panorama k's azimuth, elevation and distance seen from the station and the
# station's elevation seen from it, and the points' azimuth, elevation and distance. Label "5" repeats, and a label
# "5-2" stands in the table, so the third point is "5-3".
HEIGHT = 1.6
SURVEY = {1: (90.0, -5.0, 20.0, 2.0), 2: (200.0, 3.0, 30.0, -4.0)}
POINTS = [(0.0, 0.0, 5.0), (90.0, 30.0, 2.0), (225.0, -10.0, 12.345), (359.99, 45.0, 0.7)]
LABELS = ["3", "5", "5", "5-2"]
NUMBERS = ["3", "5", "5-3", "5-2"]
LAYER_COLOURS = {"Punkte": 7, "Nummern": 3, "Standorte": 1}
TEXT_HEIGHT = 0.1
TOLERANCE = 1e-9


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def project_text():
    """The project file, as Panolot writes it under a German locale."""
    def number(value):
        return repr(float(value)).replace(".", ",")

    a1, e1, d1, c1 = SURVEY[1]
    a2, e2, d2, c2 = SURVEY[2]
    lines = ["", "", "", "P0NPHöhe P1v0a/e/m P2v0a/e/m P0v1a/e P0v2a/e:"]
    lines += [number(v) for v in (HEIGHT, a1, e1, d1, a2, e2, d2, 0, c1, 0, c2)]
    lines.append("Punkte P0a/e/m P1a/e P2a/e:")
    lines += [";".join(number(v) for v in point + (0, 0, 0, 0)) for point in POINTS]
    lines.append("EOF")
    return "".join(line + "\r\n" for line in lines).encode("cp1252")


def point_position(azimuth, elevation, distance):
    a, e = math.radians(azimuth), math.radians(elevation)
    horizontal = distance * math.cos(e)
    return (horizontal * math.sin(a), horizontal * math.cos(a), HEIGHT + distance * math.sin(e))


def survey_position(k):
    """Where survey panorama k stands: its height offset solved from the triangle of the station's lens centre,
    the ground below it and the aimed point, then the horizontal distance along the aim."""
    azimuth, elevation, distance, back = SURVEY[k]
    beta = math.radians(90 + elevation)
    tau = math.asin(math.sin(beta) * HEIGHT / distance)
    gamma = math.pi - beta - tau
    offset = (math.sin(gamma) * distance / math.sin(beta)) * math.cos(beta) - HEIGHT
    if elevation < back:
        offset = -offset
    horizontal = math.sqrt(distance * distance - offset * offset)
    a = math.radians(azimuth)
    return (horizontal * math.sin(a), horizontal * math.cos(a), HEIGHT + offset)


def near(a, b):
    return all(abs(x - y) <= TOLERANCE * max(1.0, abs(y)) for x, y in zip(a, b))


def check_drawing(path):
    doc = ezdxf.readfile(path)
    check(doc.dxfversion == "AC1009", "the drawing is of version %s, not R12 (AC1009)" % doc.dxfversion)
    auditor = doc.audit()
    problems = [str(e.message) for e in auditor.errors] + [str(f.message) for f in auditor.fixes]
    check(not problems, "ezdxf's audit: %s" % problems)

    for name, colour in LAYER_COLOURS.items():
        check(name in doc.layers, "no layer %s" % name)
        check(doc.layers.get(name).color == colour,
              "layer %s has colour %d, not %d" % (name, doc.layers.get(name).color, colour))

    msp = doc.modelspace()
    by_layer = {}
    for entity in msp:
        by_layer.setdefault((entity.dxftype(), entity.dxf.layer), []).append(entity)
    check(set(by_layer) == {("POINT", "Punkte"), ("TEXT", "Nummern"), ("POINT", "Standorte"), ("TEXT", "Standorte")},
          "entities on unexpected layers: %s" % sorted(by_layer))

    def check_labelled(layer, text_layer, expected):
        points, texts = by_layer[("POINT", layer)], by_layer[("TEXT", text_layer)]
        check(len(points) == len(expected) and len(texts) == len(expected),
              "%d points and %d texts on %s, not %d" % (len(points), len(texts), layer, len(expected)))
        for point, text, (position, number) in zip(points, texts, expected):
            location = tuple(point.dxf.location)
            check(near(location, position), "%s %s at %s, not %s" % (layer, number, location, position))
            insert = tuple(text.dxf.insert)
            beside = (location[0] + TEXT_HEIGHT / 2, location[1] + TEXT_HEIGHT / 2, location[2])
            check(text.dxf.text == number, "text %r where %r belongs" % (text.dxf.text, number))
            check(near(insert, beside), "text %s at %s, not beside its point at %s" % (number, insert, location))
            check(text.dxf.height == TEXT_HEIGHT, "text %s is %s high" % (number, text.dxf.height))

    check_labelled("Punkte", "Nummern",
                   [(point_position(*p), n) for p, n in zip(POINTS, NUMBERS)])
    check_labelled("Standorte", "Standorte",
                   [((0.0, 0.0, HEIGHT), "P0"), (survey_position(1), "P1"), (survey_position(2), "P2")])

    # "Zoom to extents" from the header shows everything ezdxf finds in the drawing, texts included.
    low, high = ezdxf.bbox.extents(msp).extmin, ezdxf.bbox.extents(msp).extmax
    header_low, header_high = doc.header["$EXTMIN"], doc.header["$EXTMAX"]
    for axis in range(3):
        check(header_low[axis] <= low[axis] + TOLERANCE and header_high[axis] >= high[axis] - TOLERANCE,
              "header extents %s to %s do not hold the drawing's %s to %s" % (header_low, header_high, low, high))


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="panolot_ezdxf_") as folder:
        project = os.path.join(folder, "projekt.txt")
        drawing = os.path.join(folder, "punkte.dxf")
        with open(project, "wb") as out:
            out.write(project_text())
        subprocess.run([argv[1], project, drawing] + LABELS, check=True, timeout=60)
        try:
            check_drawing(drawing)
        except Failure as failure:
            print("FAILED: %s" % failure)
            return 1
    print("ezdxf %s reads the drawing back: audit clean, %d points, numbers and stations in place"
          % (ezdxf.__version__, len(POINTS)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
