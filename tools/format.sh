#!/usr/bin/env bash
# Formats the tree's C++ sources with the .clang-format at its top, or with
# --check lists the files that differ from it and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "format: clang-format-14 is missing; run tools/install-deps.sh" >&2
  exit 1
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')

if [ "${1:-}" = "--check" ]; then
  unformatted=()
  for f in "${files[@]}"; do
    "$formatter" --style=file "$f" | cmp -s - "$f" || unformatted+=("$f")
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "format: these files differ from .clang-format (run make format):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files follow .clang-format"
else
  "$formatter" --style=file -i "${files[@]}"
fi
