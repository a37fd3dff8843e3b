#!/usr/bin/env bash
# What an open editor costs: runs the standalone program on a private virtual
# X display (no sound card, so the strings stay silent) and prints the share
# of one core it used over a number of seconds, read from /proc.
#
#   tools/editor-cost.sh [--build DIR] [--seconds N] [--settle N]
#
# The window opens at its design size, 1200 x 800, as the program's settings
# live in a home folder of the script's own.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=build
seconds=10
settle=3

usage() { echo "usage: tools/editor-cost.sh [--build DIR] [--seconds N] [--settle N]" >&2; exit 2; }

while [ $# -gt 0 ]; do
    case "$1" in
        --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
        --seconds) [ $# -ge 2 ] || usage; seconds=$2; shift 2 ;;
        --settle) [ $# -ge 2 ] || usage; settle=$2; shift 2 ;;
        *) usage ;;
    esac
done
[[ $seconds =~ ^[1-9][0-9]*$ && $settle =~ ^[0-9]+$ ]] || usage

case "$build" in /*) ;; *) build="$root/$build" ;; esac
app="$build/Halvorin_artefacts/Release/Standalone/Halvorin"
[ -x "$app" ] || { echo "editor-cost: no standalone program at $app (build the Halvorin_Standalone target)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "editor-cost: Xvfb is not installed" >&2; exit 1; }
command -v xwininfo >/dev/null || { echo "editor-cost: xwininfo is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/halvorin-editor-cost.XXXXXX")
server_pid=
app_pid=
cleanup() {
    local status=$?
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null || true; fi
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# A display number of our own, well away from the usual ones.
display=
for number in $(seq 170 230); do
    [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
    Xvfb ":$number" -nolisten tcp -noreset -screen 0 1920x1280x24 >"$work/xvfb.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 50); do
        if DISPLAY=":$number" xwininfo -root >/dev/null 2>&1; then display=":$number"; break; fi
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$display" ] && break
    kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true
    server_pid=
done
[ -n "$display" ] || { echo "editor-cost: Xvfb did not start" >&2; exit 1; }

mkdir -p "$work/home"
env -u XDG_CONFIG_HOME DISPLAY="$display" HOME="$work/home" "$app" >"$work/app.log" 2>&1 &
app_pid=$!

# Wait for the window at its design size.
geometry=
for _ in $(seq 300); do
    kill -0 "$app_pid" 2>/dev/null || { echo "editor-cost: the program quit; its output:" >&2; cat "$work/app.log" >&2; exit 1; }
    line=$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep '"Halvorin"' | head -n 1 || true)
    if [[ $line =~ ([0-9]+)x([0-9]+)\+ ]] && [ "${BASH_REMATCH[1]}" -ge 1200 ] && [ "${BASH_REMATCH[2]}" -ge 800 ]; then
        geometry="${BASH_REMATCH[1]} x ${BASH_REMATCH[2]}"
        break
    fi
    sleep 0.1
done
[ -n "$geometry" ] || { echo "editor-cost: no window titled Halvorin appeared" >&2; exit 1; }
sleep "$settle"

# utime and stime, in clock ticks: fields 14 and 15 of /proc/PID/stat, counted
# after the command name, which is in parentheses and may hold spaces.
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$app_pid/stat")
    stat=${stat##*) }
    set -- $stat
    echo $(( ${12} + ${13} ))
}

hz=$(getconf CLK_TCK)
start_ticks=$(cpu_ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(cpu_ticks)
end_ns=$(date +%s%N)

awk -v t=$(( end_ticks - start_ticks )) -v hz="$hz" -v ns=$(( end_ns - start_ns )) -v g="$geometry" 'BEGIN {
    wall = ns / 1e9
    printf "window %s, %.1f s: %.2f s of CPU, %.1f%% of one core\n", g, wall, t / hz, 100 * t / hz / wall
}'
