#!/usr/bin/env bash
# fetch-fflate.sh -- brings the page's ZIP library (fflate, MIT licence,
# from the npm registry) into web/ by hand, never at build time: its
# package is packed in a scratch folder by npm, and its classic-script
# build (umd/index.js, which a page opened from disk can load) is copied
# unchanged to web/fflate.js with its licence to web/fflate-LICENSE.txt.
# The version and the sums are written into web/fflate-LICENSE.txt's head.
#
#   bash tools/fetch-fflate.sh 0.8.4
set -euo pipefail
cd "$(dirname "$0")/.."
version="${1:?the version of fflate to fetch}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm pack --silent "fflate@$version" >/dev/null && tar xzf "fflate-$version.tgz")
[ "$(node -p "require('$scratch/package/package.json').version")" = "$version" ]
cp "$scratch/package/umd/index.js" web/fflate.js
{
  echo "web/fflate.js is fflate $version from the npm registry, its file umd/index.js"
  echo "unchanged, brought here by tools/fetch-fflate.sh (npm pack in a scratch folder)."
  echo "sha256 of the package fflate-$version.tgz: $(sha256sum "$scratch/fflate-$version.tgz" | cut -d' ' -f1)"
  echo "sha256 of web/fflate.js:            $(sha256sum web/fflate.js | cut -d' ' -f1)"
  echo "Its licence, the package's LICENSE file:"
  echo
  cat "$scratch/package/LICENSE"
} > web/fflate-LICENSE.txt
echo "web/fflate.js: fflate $version"
