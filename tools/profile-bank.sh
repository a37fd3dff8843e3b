#!/usr/bin/env bash
# Where the vector bank spends its time: samples the bank's benchmark with perf
# (Debian's linux-perf) and prints the hottest functions and instructions.
# Usage: tools/profile-bank.sh [build-dir] [sound]   (sound: DefaultSound, GlassGarden, WoodenChoir,
# BadWiring or NobodyHome: a factory preset's name without spaces, as in the benchmark's rows)
set -euo pipefail
build=${1:-build}
sound=${2:-DefaultSound}
bench="$build/bench/halvorin_bench"
command -v perf >/dev/null || { echo "profile-bank: perf is missing (apt-get install linux-perf)" >&2; exit 1; }
[ -x "$bench" ] || { echo "profile-bank: build $bench first (make bench)" >&2; exit 1; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
perf record -q -o "$data/perf.data" -- "$bench" --benchmark_filter="^Bank/$sound/Vector\$" --benchmark_min_time=3 >/dev/null 2>&1
echo "== functions"
perf report -i "$data/perf.data" --stdio --no-children 2>/dev/null | grep -v '^#' | grep '%' | head -12
echo "== hottest instructions of the kernel"
kernel=$(perf report -i "$data/perf.data" --stdio --no-children 2>/dev/null | grep -o 'halvorin::N_[A-Z0-9_]*::processChunk' | head -1)
perf annotate -i "$data/perf.data" --stdio -s "$kernel" 2>/dev/null | grep -E '^\s+[0-9]+\.[0-9]+ +:' | sort -rn | head -25
