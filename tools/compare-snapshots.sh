#!/usr/bin/env bash
# Draws the editor with two builds of halvorin-snapshot, in every palette, both
# modes of the strings area, four window widths and with the about card, and
# says which pictures differ and in how many pixels. For a change that must
# keep the pixels: build the old tool from the old tree, the new from this one.
#
#   tools/compare-snapshots.sh OLD_TOOL NEW_TOOL [OUT_DIR]
#
# Needs ImageMagick's compare. Exits 1 when any picture differs.
set -euo pipefail

[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: tools/compare-snapshots.sh OLD_TOOL NEW_TOOL [OUT_DIR]" >&2; exit 2; }
old=$1
new=$2
out=${3:-$(mktemp -d "${TMPDIR:-/tmp}/halvorin-snapshots.XXXXXX")}
for tool in "$old" "$new"; do
    [ -x "$tool" ] || { echo "compare-snapshots: $tool is not an executable" >&2; exit 2; }
done
command -v compare >/dev/null || { echo "compare-snapshots: ImageMagick's compare is not installed" >&2; exit 2; }

shoot() {
    local tool=$1 dir=$2
    mkdir -p "$dir"
    for palette in 0 1 2 3 4 5; do
        for width in 900 1200 1234 1800; do
            "$tool" "$dir/p$palette-w$width-strings.png" --palette "$palette" --width "$width"
            "$tool" "$dir/p$palette-w$width-tuning.png" --palette "$palette" --width "$width" --tuning-open
        done
        for width in 1200 1800; do
            "$tool" "$dir/p$palette-w$width-about.png" --palette "$palette" --width "$width" --about
        done
    done
}

shoot "$old" "$out/old"
shoot "$new" "$out/new"

differing=0
total=0
for picture in "$out"/old/*.png; do
    name=$(basename "$picture")
    total=$((total + 1))
    # compare prints the count of differing pixels on stderr, and exits 1 when there are any.
    pixels=$(compare -metric AE "$picture" "$out/new/$name" null: 2>&1 || true)
    if [ "$pixels" != 0 ]; then
        differing=$((differing + 1))
        echo "$name: $pixels pixels differ"
    fi
done

echo "$differing of $total pictures differ (pictures in $out)"
[ "$differing" -eq 0 ]
