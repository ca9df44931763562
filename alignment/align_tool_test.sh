#!/usr/bin/env bash
# panolot-align on the demo survey: the report, the alignment written into the given project with its points kept,
# a refusal that leaves the project alone, and a wrong call.
# Usage: align_tool_test.sh <panolot-demo> <panolot-align>
set -euo pipefail
generator="$1"
align="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

"$generator" --out "$work/demo" --decimal-separator . >/dev/null 2>&1 || fail "demo generator"
project="$work/demo/Demoprojekt.txt"
cp "$project" "$work/original.txt"
cd "$work/demo"

# Survey position 1 stands 19.65 m from the station on level ground.
"$align" Standort.bmp Vermessung1.bmp Vermessung2.bmp --distance 19,6469 --nodal-height 1.6 --project "$project" \
  --decimal-separator . >"$work/report.txt" 2>"$work/progress.txt" || { cat "$work/progress.txt"; fail "alignment"; }
grep -q "^Ausrichtung:" "$work/report.txt" || fail "no report: $(cat "$work/report.txt")"
grep -q "Projektdatei geschrieben" "$work/report.txt" || fail "project not named"

# Panorama paths, the values near the true ones, the points as they were.
python3 - "$work/original.txt" "$project" "$work/demo" <<'PY'
import sys
original = open(sys.argv[1], encoding="cp1252").read().splitlines()
written = open(sys.argv[2], encoding="cp1252").read().splitlines()
folder = sys.argv[3]
names = ["Standort.bmp", "Vermessung1.bmp", "Vermessung2.bmp"]
for i, name in enumerate(names):
    assert written[i] == folder + "/" + name, written[i]
assert written[3] == original[3]
for i in range(4, 15):
    a, b = float(original[i]), float(written[i])
    limit = 0.01 if i in (7, 10) else 0.03  # distances in metres, angles in degrees
    assert abs(a - b) < limit, (i, original[i], written[i])
# The points as read and written again: the same to the last digit or two.
assert len(written) == len(original) and written[15] == original[15]
for a, b in zip(original[16:], written[16:]):
    if a == "EOF":
        assert b == a
        continue
    for x, y in zip(a.split(";"), b.split(";")):
        assert abs(float(x) - float(y)) <= 1e-12 * max(1, abs(float(x))), (a, b)
PY

# A picture with nothing to match: refused in German, the project left alone.
cp "$project" "$work/aligned.txt"
convert -size 8160x3060 xc:gray50 -type TrueColor "BMP3:$work/grau.bmp"
status=0
"$align" Standort.bmp "$work/grau.bmp" Vermessung2.bmp --distance 19.6469 --nodal-height 1.6 --project "$project" \
  >/dev/null 2>"$work/refusal.txt" || status=$?
[ "$status" -eq 1 ] || fail "refusal exit status $status"
grep -q "Die Panoramen lassen sich nicht automatisch ausrichten: Im Vermessungspano 1 ist zu wenig zu erkennen" \
  "$work/refusal.txt" || fail "refusal text: $(cat "$work/refusal.txt")"
cmp -s "$project" "$work/aligned.txt" || fail "refusal changed the project"

status=0
"$align" Standort.bmp Vermessung1.bmp --distance 5 --nodal-height 1.6 >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "wrong call exit status $status"
echo "panolot-align: 3 passed, 0 failed"
