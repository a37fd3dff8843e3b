#!/usr/bin/env bash
# `make install` and `make uninstall` into a staging root (DESTDIR), in both
# layouts: every file lands where it belongs, and uninstall removes exactly
# what install wrote, leaving what was there before.
#   tests/install-tree.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run_make() {
  make -C "$src" --no-print-directory "$@" BUILD_DIR="$build" DESTDIR="$stage" HOME=/home/tester >"$stage.log" 2>&1 ||
    { cat "$stage.log"; rm -f "$stage.log"; echo "FAIL: make $*"; exit 1; }
  rm -f "$stage.log"
}

check_layout() {
  local label=$1 vst3=$2 lv2=$3 bin=$4 share=$5; shift 5
  local files=(
    "$vst3/Halvorin.vst3/Contents/x86_64-linux/Halvorin.so"
    "$lv2/Halvorin.lv2/libHalvorin.so"
    "$lv2/Halvorin.lv2/manifest.ttl"
    "$lv2/Halvorin.lv2/dsp.ttl"
    "$lv2/Halvorin.lv2/ui.ttl"
    "$bin/Halvorin"
    "$bin/halvorin-render"
    "$share/applications/halvorin.desktop"
    "$share/icons/hicolor/256x256/apps/halvorin.png"
  )

  # Something of the user's own beside ours, which uninstall must keep.
  mkdir -p "$stage$vst3/Other.vst3" && echo keep >"$stage$vst3/Other.vst3/file"

  run_make install "$@"
  for f in "${files[@]}"; do
    [ -f "$stage$f" ] || fail "$label: $f was not installed"
  done
  for f in "$bin/Halvorin" "$bin/halvorin-render"; do
    [ -x "$stage$f" ] || fail "$label: $f is not executable"
  done
  grep -q '^Exec=Halvorin$' "$stage$share/applications/halvorin.desktop" || fail "$label: desktop entry does not start Halvorin"
  grep -q '^Icon=halvorin$' "$stage$share/applications/halvorin.desktop" || fail "$label: desktop entry has no icon"
  # Nothing lands outside the layout's own folders.
  local stray
  stray=$(cd "$stage" && find . -type f | sed 's|^\.||' | grep -v -e "^$vst3/" -e "^$lv2/" -e "^$bin/" -e "^$share/" || true)
  [ -z "$stray" ] || fail "$label: files outside the layout: $stray"

  run_make uninstall "$@"
  local left
  left=$(cd "$stage" && find . -type f | sed 's|^\.||')
  [ "$left" = "$vst3/Other.vst3/file" ] || fail "$label: after uninstall, expected only the user's own file, found: $left"
  [ ! -e "$stage$vst3/Halvorin.vst3" ] || fail "$label: the VST3 bundle's folders are left behind"
  [ ! -e "$stage$lv2/Halvorin.lv2" ] || fail "$label: the LV2 bundle's folders are left behind"
  rm -rf "${stage:?}"/*
}

check_layout "per user" /home/tester/.vst3 /home/tester/.lv2 /home/tester/.local/bin /home/tester/.local/share
check_layout "system-wide" /usr/local/lib/vst3 /usr/local/lib/lv2 /usr/local/bin /usr/local/share PREFIX=/usr/local

[ "$failures" -eq 0 ] || exit 1
echo "install tree: both layouts install and uninstall cleanly"
