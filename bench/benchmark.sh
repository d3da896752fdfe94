#!/usr/bin/env bash
# Holds korvex and the page player against their floors on three scenes and
# prints one table: instructions of the whole process (callgrind), wall time
# (the median of runs made in pairs, alternately with the floor program),
# peak resident memory, and each as a ratio to the floor's.
#
#   bench/benchmark.sh [BUILD_DIR]
#
# Without BUILD_DIR it configures and builds the default (Release) preset;
# with one it takes korvex, korvex-preview and the libraries found there as
# they are. PAIRS (default 101) and PLAYER_PAIRS (default 21) set the number
# of timed pairs for korvex and for the page player.
#
# The scenes: "largest" (bench/largest_scene.sh), "320x200" (the default
# piece over 500 points on screen, 1501 transfers) and "default" (every
# question takes its default). The runs:
#   korvex  the whole dialogue from a reply file;  floor: write_once.c, the
#           same script and console bytes in one write each, the script put
#           in place as korvex does (fsync, rename)
#   play    the page player alone (play.cc), as the preview plays before it
#           films;  floor: copy_floor.c, the same transfers as row copies
#   check   korvex-preview --check;  floor: copy_floor.c
#   gif     korvex-preview writing the GIF, without a floor (size below)
#   webp    korvex-preview writing the lossless WebP, without a floor (size
#           below, beside the GIF's)
# A benchmark, not a test: the figures depend on the machine.
set -euo pipefail
export LC_ALL=C

here="$(cd "$(dirname "$0")" && pwd)"
top="$(dirname "$here")"
pairs_korvex="${PAIRS:-101}"
pairs_player="${PLAYER_PAIRS:-21}"

if [ $# -ge 1 ]; then
  build="$(realpath "$1")"
else
  build="$top/build/default"
  (cd "$top" && cmake --preset default > /dev/null &&
     cmake --build --preset default --target korvex korvex-preview > /dev/null)
fi
korvex="$build/korvex"
preview="$build/korvex-preview"
for f in "$korvex" "$preview" "$build/libkorvex_pages.a" "$build/libkorvex_playback.a"; do
  [ -e "$f" ] || { echo "benchmark: no $f (build the default preset first)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

cc -O2 -o pairs "$here/pairs.c"
cc -O2 -o copy_floor "$here/copy_floor.c"
# The player as the release build compiles it: the same flags, the playback
# library and the pages under it, and no library of pictures.
g++ -std=c++20 -O3 -DNDEBUG -I"$top/src" \
  -o play "$here/play.cc" "$build/libkorvex_playback.a" "$build/libkorvex_pages.a"

source "$here/scenes.sh"
make_cross_path
make_inside_path

have_callgrind=0
command -v valgrind > /dev/null && have_callgrind=1

# instructions IN PROGRAM ARGS...: the instructions of one whole run.
instructions() {
  local input="$1"
  shift
  [ "$have_callgrind" = 1 ] || { echo -; return; }
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out -q "$@" < "$input" > /dev/null
  awk '/^(summary|totals):/ { print $2; exit }' callgrind.out
}

# A C header holding a file's bytes as an array.
bytes_array() {  # NAME FILE
  printf 'static const unsigned char %s[] = {' "$1"
  od -An -v -tu1 < "$2" | tr -s ' \n' ',,' | sed 's/^,//; s/,$//'
  printf '};\n'
}

ratio() {  # A B
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.1f\n", a / b }'
}
millions() { awk -v n="$1" 'BEGIN { if (n == "-") print "-"; else printf "%.2f M\n", n / 1e6 }'; }
ms() { awk -v us="$1" 'BEGIN { if (us == "-") print "-"; else printf "%.2f\n", us / 1000 }'; }

echo "| scene | run | instructions | floor | x | wall ms | floor ms | x | peak KiB | floor KiB | x |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"

# row SCENE RUN PAIRS IN_A PROGRAM_A... -- IN_B PROGRAM_B...
# A floor of "none" leaves its columns empty; the run is then timed in pairs
# with /bin/true.
row() {
  local scene="$1" run="$2" count="$3"
  shift 3
  local a=() b=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  local ia ib=- ta tb tx ka kb
  ia="$(instructions "${a[@]}")"
  if [ "${b[0]}" = none ]; then
    read -r ta _ _ ka _ < <(./pairs "$count" "${a[@]}" -- /dev/null /bin/true)
    tb=- tx=- kb=-
  else
    ib="$(instructions "${b[@]}")"
    read -r ta tb tx ka kb < <(./pairs "$count" "${a[@]}" -- "${b[@]}")
  fi
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
    "$scene" "$run" "$(millions "$ia")" "$(millions "$ib")" "$(ratio "$ia" "$ib")" \
    "$(ms "$ta")" "$(ms "$tb")" "$tx" "$ka" "$kb" "$(ratio "$ka" "$kb")"
}

sizes=()
for scene in largest 320x200 default; do
  case "$scene" in
    largest) largest_replies > "$scene.replies" ;;
    320x200) region_replies > "$scene.replies" ;;
    default) default_replies > "$scene.replies" ;;
  esac
  script="$scene.mml"
  "$korvex" "$script" < "$scene.replies" > "$scene.console" ||
    { echo "benchmark: korvex failed on the $scene scene" >&2; exit 1; }
  {
    printf 'static const char scene_script_name[] = "%s";\n' "$script"
    bytes_array scene_script "$script"
    bytes_array scene_console "$scene.console"
  } > "$scene.bytes.h"
  cc -O2 -I. -DSCENE_BYTES="\"$scene.bytes.h\"" -o "$scene.floor" "$here/write_once.c"

  row "$scene" korvex "$pairs_korvex" "$scene.replies" "$korvex" "$script" -- \
    /dev/null "./$scene.floor"
  # The player's runs read a copy, so that the script korvex rewrites in the
  # pairs above is not the one they play.
  cp "$script" "$scene.played.mml"
  row "$scene" play "$pairs_player" /dev/null ./play "$scene.played.mml" -- \
    /dev/null ./copy_floor "$scene.played.mml"
  row "$scene" check "$pairs_player" /dev/null "$preview" --check "$scene.played.mml" -- \
    /dev/null ./copy_floor "$scene.played.mml"
  row "$scene" gif "$pairs_player" /dev/null "$preview" -o "$scene.gif" "$scene.played.mml" -- none
  row "$scene" webp "$pairs_player" /dev/null "$preview" -o "$scene.webp" "$scene.played.mml" -- none
  sizes+=("$scene $(wc -c < "$scene.gif") and $(wc -c < "$scene.webp") bytes")
done
echo
listed="$(printf '%s, ' "${sizes[@]}")"
echo "GIF and WebP sizes: ${listed%, }"
[ "$have_callgrind" = 1 ] || echo "instructions: valgrind is not installed"
