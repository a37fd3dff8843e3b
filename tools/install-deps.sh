#!/usr/bin/env bash
# Installs what building and testing Halvorin needs, and fetches JUCE once into
# .cache/. Idempotent: quiet when everything is already present.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.cache"
juce_version=8.0.6+ds-2
juce_dir="$cache/juce-8.0.6"
# Pinned: the tarball apt hands us must be exactly the one this tree was built against.
juce_tar=juce_8.0.6+ds.orig.tar.xz
juce_sha256=4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef

packages=(
  build-essential cmake pkg-config dpkg-dev patch ccache xz-utils
  libasound2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libgl-dev
  libjpeg-dev libpng-dev zlib1g-dev
  libhwy-dev libhwy1
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  xvfb xsettingsd
  qrencode zbar-tools
  lilv-utils liblilv-dev libsndfile1-dev
  python3 python3-numpy
  clang-14 libclang-rt-14-dev llvm-14
  clang-format-14
  fluidsynth timgm6mb-soundfont
)

sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo_ env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1
fi

# Our fixes to JUCE, applied once to the unpacked tree; a patch that is
# already in place is left alone, so a tree unpacked earlier gets new ones.
apply_juce_patches() {
  local p
  for p in "$root"/tools/juce-patches/*.patch; do
    [ -f "$p" ] || continue
    if patch -d "$juce_dir" -p1 -R -s -f --dry-run < "$p" >/dev/null 2>&1; then
      continue
    fi
    patch -d "$juce_dir" -p1 -s -f --no-backup-if-mismatch < "$p" >/dev/null ||
      { echo "install-deps: $(basename "$p") does not apply to JUCE" >&2; exit 1; }
    echo "install-deps: applied $(basename "$p") to JUCE"
  done
}

if [ -f "$juce_dir/.halvorin-ready" ]; then
  apply_juce_patches
  exit 0
fi

# The archive's address comes from the machine's own apt sources, never from this file.
archive_uri() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: take the URI of a binary stanza whose suites hold the plain release name.
    awk -v RS= '{
        types = ""; suites = ""; uris = ""
        n = split($0, line, "\n")
        for (i = 1; i <= n; i++) {
          if (line[i] ~ /^Types:/)  types  = " " substr(line[i], 7) " "
          if (line[i] ~ /^Suites:/) suites = " " substr(line[i], 8) " "
          if (line[i] ~ /^URIs:/)   uris   = substr(line[i], 6)
        }
        if (types ~ /[ \t]deb[ \t]/ && suites ~ /[ \t]bookworm[ \t]/) { split(uris, u, " "); print u[1] }
      }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1=="deb" { i=2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } if ($(i+1)=="bookworm") { print $i; exit } }' "$f"
  done
}
uri=$(archive_uri | head -n 1)
[ -n "$uri" ] || { echo "install-deps: no Debian archive found in the apt sources" >&2; exit 1; }

work="$cache/apt"
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" > "$work/sources.list"
apt_opts=(
  -o Dir::Etc::sourcelist="$work/sources.list"
  -o Dir::Etc::sourceparts=/dev/null
  -o Dir::State::Lists="$work/lists"
  -o Dir::Cache::archives="$work/archives"
  -o APT::Sandbox::User=root
)
echo "install-deps: fetching JUCE $juce_version source package"
apt-get -qq "${apt_opts[@]}" update
(cd "$work/src" && apt-get -qq "${apt_opts[@]}" source --download-only "juce=$juce_version" >/dev/null)

tarball="$work/src/$juce_tar"
[ -f "$tarball" ] || { echo "install-deps: $juce_tar was not downloaded" >&2; exit 1; }
got=$(sha256sum "$tarball" | cut -d' ' -f1)
dsc_sum=$(awk '/^Checksums-Sha256:/ {on=1; next} /^[^ ]/ {on=0} on && $3=="'"$juce_tar"'" {print $1}' "$work"/src/juce_*.dsc)
[ "$got" = "$dsc_sum" ] || { echo "install-deps: $juce_tar does not match the .dsc checksum" >&2; exit 1; }
if [ "$got" != "$juce_sha256" ]; then
  echo "install-deps: $juce_tar has sha256 $got, expected $juce_sha256" >&2; exit 1
fi

rm -rf "$juce_dir"
# The signature warning is expected: apt already verified the download against the archive's keys.
(cd "$work/src" && dpkg-source -x --no-copy juce_*.dsc "$juce_dir" >/dev/null 2>&1) ||
  { echo "install-deps: dpkg-source failed to unpack JUCE" >&2; exit 1; }
rm -rf "$work"
touch "$juce_dir/.halvorin-ready"
echo "install-deps: JUCE unpacked in $juce_dir"
apply_juce_patches
