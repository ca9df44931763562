#!/usr/bin/env bash
# The run script's demo set-up: the demo is made once, and a settings file naming it is written
# only where Panolot has none; a user's settings are never overwritten.
# Usage: demo_setup_test.sh <panolot-demo program>
set -euo pipefail
generator="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
BUILD_DIR="$work/build"
mkdir -p "$BUILD_DIR/bin"
# A stand-in generator that records its runs and writes only the project file; proposing is the
# real generator's.
cat >"$BUILD_DIR/bin/panolot-demo" <<STUB
#!/usr/bin/env bash
[ "\$1" = --propose ] && exec "$generator" "\$@"
STUB
cat >>"$BUILD_DIR/bin/panolot-demo" <<'STUB'
[ "$1" = --out ] || exit 2
mkdir -p "$2" && echo run >>"$2/../generator-runs" && printf 'x\r\n' >"$2/Demoprojekt.txt"
echo "$2/Demoprojekt.txt"
STUB
chmod +x "$BUILD_DIR/bin/panolot-demo"

project="$(demo_survey 2>/dev/null)"
[ "$project" = "$BUILD_DIR/demo-survey/Demoprojekt.txt" ] || fail "demo project path: $project"
project_again="$(demo_survey 2>/dev/null)"
[ "$project_again" = "$project" ] || fail "second demo project path: $project_again"
[ "$(wc -l <"$BUILD_DIR/generator-runs")" -eq 1 ] || fail "the demo was made more than once"

export HOME="$work/home"
unset XDG_CONFIG_HOME
propose_demo_project "$project"
settings="$BUILD_DIR/bin/Panolot.ini"
[ "$(cat "$settings")" = "$project"$'\r' ] || fail "settings file: $(od -c "$settings" | head -3)"

# A user's own settings stay as they are, an empty one included.
for content in 'C:\Projekte\a.txt' ''; do
  printf '%s\r\n' "$content" >"$settings"
  propose_demo_project "$project"
  [ "$(cat "$settings")" = "$content"$'\r' ] || fail "the user's settings '$content' were overwritten"
done

# A failing generator leaves no project, so nothing is proposed.
rm -rf "$BUILD_DIR/demo-survey"
printf '#!/bin/sh\nexit 1\n' >"$BUILD_DIR/bin/panolot-demo"
if demo_survey >/dev/null 2>&1; then fail "a failed generator was taken for a demo"; fi

# The real generator speaks German: --help on stdout with success, a wrong argument with one line and the usage
# on stderr and status 2, a folder it cannot make with the reason and status 1.
help="$("$generator" --help)"
case "$help" in "Aufruf: panolot-demo "*"--out ORDNER"*) ;; *) fail "panolot-demo --help: $help" ;; esac
status=0
"$generator" --no-such-option >/dev/null 2>"$work/usage" || status=$?
[ "$status" -eq 2 ] || fail "panolot-demo with a wrong argument ended with $status"
[ "$(head -1 "$work/usage")" = "panolot-demo: Unbekannte Option „--no-such-option“." ] || fail "usage error: $(cat "$work/usage")"
touch "$work/a-file"
status=0
"$generator" --out "$work/a-file/demo" >/dev/null 2>"$work/error" || status=$?
[ "$status" -eq 1 ] || fail "panolot-demo into an impossible folder ended with $status"
grep -q "^panolot-demo: Der Ordner „$work/a-file/demo“ kann nicht angelegt werden: " "$work/error" ||
  fail "folder error: $(cat "$work/error")"
echo "passed"
