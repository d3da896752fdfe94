#!/usr/bin/env bash
# release.sh -- the files of a release, from one command, into dist/:
#
#   korvex_<version>-<revision>_<arch>.deb  the Debian package: korvex,
#                                           korvex-preview and their manuals
#   korvex-<version>-windows.zip            korvex.exe, the page, the READMEs
#                                           and the manuals as HTML
#   korvex-<version>-page.zip               the page alone, opened from disk
#   SHA256SUMS                              the three files' SHA-256 sums, as
#                                           sha256sum -c reads them
#
# Three builds make them: the package, windows and web presets, each in its
# own build folder under build/ (an up-to-date one is only brought up to
# date). Every file of a ZIP carries the date of the newest entry of
# packaging/changelog, as the package does, and nothing of the build tree's
# own paths. Needs what the three builds need (the README's lines) and
# python3 and mandoc.
#
#   bash tools/release.sh            build all three and pack them
#   KORVEX_RELEASE_DIST=DIR bash tools/release.sh   pack into DIR instead
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
dist="${KORVEX_RELEASE_DIST:-$root/dist}"

step() { echo "== release: $*"; }

step "the Debian package"
cmake --preset package >/dev/null
cmake --build --preset package
rm -f build/package/*.deb
(cd build/package && cpack >/dev/null)
deb=$(ls build/package/*.deb)

step "korvex.exe"
cmake --preset windows >/dev/null
cmake --build --preset windows

step "the page"
cmake --preset web >/dev/null
cmake --build --preset web --target korvex-page

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
# The date of the newest changelog entry, which every packed file carries.
stamp=$(date -u -d "$(dpkg-parsechangelog -l packaging/changelog -S Date)" +%s)

staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT

# The page: exactly the files the web build lists as the page's.
page="$staging/korvex-$version-page"
mkdir -p "$page"
while IFS= read -r file; do
  [ -n "$file" ] && cp "build/web/$file" "$page/$file"
done < build/web/page-files.txt

# Windows: the program, the page beside it, the READMEs and the manuals.
windows="$staging/korvex-$version-windows"
mkdir -p "$windows/doc"
cp build/windows/korvex.exe "$windows/"
cp -r "$page" "$windows/page"
for readme in README.md README.ja.md; do
  [ -f "$readme" ] && cp "$readme" "$windows/"
done
cp doc/*.png "$windows/doc/" 2>/dev/null || true
for manual in doc/*.1 doc/ja/*.1; do
  [ -f "$manual" ] || continue
  name=$(basename "$manual" .1)
  case "$manual" in doc/ja/*) name="$name.ja" ;; esac
  mandoc -T html "$manual" > "$windows/doc/$name.1.html"
done
cp LICENSE "$windows/LICENSE.txt"

mkdir -p "$dist"
rm -f "$dist"/korvex*.zip "$dist"/korvex*.deb "$dist/SHA256SUMS"
python3 - "$stamp" "$dist" "$page" "$windows" <<'PACK'
# Each folder as a ZIP of its own name: entries sorted, one date, the modes
# of a plain file (0644) and of a program (0755), no owner.
import os, sys, time, zipfile
stamp, dist, folders = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
date = time.gmtime(max(stamp, 315532800))[:6]  # ZIP dates begin in 1980
for folder in folders:
    base = os.path.basename(folder)
    entries = []
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            entries.append(os.path.join(top, name))
    with zipfile.ZipFile(os.path.join(dist, base + '.zip'), 'w', zipfile.ZIP_DEFLATED) as archive:
        for path in entries:
            inside = os.path.join(base, os.path.relpath(path, folder))
            info = zipfile.ZipInfo(inside, date)
            info.compress_type = zipfile.ZIP_DEFLATED
            mode = 0o755 if path.endswith('.exe') else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.create_system = 3
            with open(path, 'rb') as source:
                archive.writestr(info, source.read(), compresslevel=9)
PACK
cp "$deb" "$dist/"
(cd "$dist" && sha256sum korvex*.deb korvex*.zip > SHA256SUMS)
step "done"
ls -l "$dist"
cat "$dist/SHA256SUMS"
