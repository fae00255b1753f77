#!/bin/sh
# Starts an installed pagevane on an X server, waits until its window is up,
# ends it the way a session end does (SIGTERM) and checks that it closed
# cleanly and saved its list.
#   app/tests/smoke-installed.sh <install prefix>
# Needs xvfb-run (xvfb, xauth) when no display is set, and xwininfo (x11-utils).
set -eu

prefix=${1:?usage: smoke-installed.sh <install prefix>}
exe="$prefix/bin/pagevane"
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    # Answered without a display.
    "$exe" --version | grep -q '^Pagevane ' || { echo "FAIL: --version" >&2; exit 1; }
    exec xvfb-run -a sh "$0" "$@"
fi

work=$(mktemp -d)
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME"

# The settings file lives beside the executable when that folder is
# writable, else in the user's configuration folder.
if [ -w "$prefix/bin" ]; then
    settings="$prefix/bin/Pagevane.ini"
else
    settings="$XDG_CONFIG_HOME/Pagevane/Pagevane.ini"
fi
[ -e "$settings" ] && cp "$settings" "$work/settings.backup"
restore() {
    if [ -e "$work/settings.backup" ]; then cp "$work/settings.backup" "$settings"; else rm -f "$settings"; fi
    rm -rf "$work"
}
trap restore EXIT
mkdir -p "$(dirname "$settings")"
printf '[files]\nfile = /smoke/Café.tif\n' > "$settings"

# A path on the command line joins the restored list.
"$exe" "$work/From Argument.tif" &
pid=$!

up=no
for _ in $(seq 1 200); do
    if xwininfo -root -tree | grep -q '"Pagevane v1.03"'; then up=yes; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ "$up" != yes ]; then
    echo "FAIL: the window did not come up" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
fi
echo "window is up"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: pagevane exited with status $status" >&2
    exit 1
fi
if ! grep -q '^file = /smoke/Café.tif' "$settings" ||
   ! grep -q "^file = $work/From Argument.tif" "$settings"; then
    echo "FAIL: the list was not saved to $settings" >&2
    exit 1
fi
echo "PASS: pagevane came up, closed cleanly and saved its list"
