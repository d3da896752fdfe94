#!/usr/bin/env bash
# Times korvex end to end on the largest scene the tool holds: a piece
# region of 8 x 2 pixels, 255 pieces laid out by empty replies in columns
# (the last at (8,108)), the save areas side by side as proposed, and a
# 500-point coordinate file whose path crosses every screen edge, with a
# per-step command. Reports the mean wall time of one run, next to the cost of
# starting a process that does nothing, and the peak resident memory.
#
#   bench/largest_scene.sh [korvex binary] [runs]
#
# Builds nothing: point it at a Release binary (default build/default/korvex).
set -euo pipefail
export LC_ALL=C

here="$(cd "$(dirname "$0")" && pwd)"
korvex="$(realpath "${1:-build/default/korvex}")"
runs="${2:-200}"
[ -x "$korvex" ] || { echo "no korvex binary at $korvex" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

source "$here/scenes.sh"
make_cross_path
largest_replies > replies

run_once() { "$korvex" largest.mml < replies > console.txt; }

# One checked run first: the dialogue must have gone as planned.
status=0
run_once || status=$?
[ "$status" = 0 ] || { echo "korvex exited with $status" >&2; exit 1; }
printf 'P:R0R0R0;\r\n' > epilogue_end
cmp -s <(tail -c 11 largest.mml) epilogue_end ||
  { echo "the script does not end with P:R0R0R0; and CR LF" >&2; exit 1; }
grep -qF '(8,108)' console.txt || { echo "the 255th piece is not at (8,108)" >&2; exit 1; }
grep -qF '(632,398),(624,398)' console.txt ||
  { echo "the save areas are not side by side at (632,398),(624,398)" >&2; exit 1; }
displays="$(grep -c '^G:Display(' largest.mml)"
[ "$displays" = 501 ] || { echo "expected 1 + 500 Display lines, found $displays" >&2; exit 1; }
script_bytes="$(wc -c < largest.mml)"
script_lines="$(wc -l < largest.mml)"

mean_us() {  # command, runs: mean wall time of one run in microseconds
  local start end
  start="$(date +%s%N)"
  for _ in $(seq "$2"); do "$1"; done
  end="$(date +%s%N)"
  echo $(( (end - start) / $2 / 1000 ))
}
noop() { /bin/true largest.mml < replies > console.txt; }
checked_run() { run_once || { echo "korvex failed in a timed run" >&2; exit 1; }; }

baseline_us="$(mean_us noop "$runs")"
korvex_us="$(mean_us checked_run "$runs")"

peak_kib=0
for _ in $(seq 20); do
  kib="$(/usr/bin/time -f '%M' "$korvex" largest.mml < replies 2>&1 >/dev/null | tail -1)"
  [ "$kib" -gt "$peak_kib" ] && peak_kib="$kib"
done

printf 'script: %d lines, %d bytes, ends with P:R0R0R0;\\r\\n, exit code 0\n' \
  "$script_lines" "$script_bytes"
printf 'mean wall time per run over %d runs: %d.%03d ms\n' \
  "$runs" $((korvex_us / 1000)) $((korvex_us % 1000))
printf '  (starting /bin/true the same way: %d.%03d ms)\n' \
  $((baseline_us / 1000)) $((baseline_us % 1000))
printf 'max resident memory over 20 runs: %d KiB (%d.%02d MiB)\n' \
  "$peak_kib" $((peak_kib / 1024)) $((peak_kib % 1024 * 100 / 1024))
