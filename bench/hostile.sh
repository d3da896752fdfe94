#!/usr/bin/env bash
# Times korvex-preview on inputs made to cost it the most within its limits
# (a script of at most 32 MiB, a picture of at most 64 MiB) and prints one
# table: wall time, peak resident memory, exit status and the bytes of its
# standard output.
#
#   bench/hostile.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR holds the korvex-preview to try (default build/default, built by
# nothing here); a run still going after SECONDS (default 300) is stopped
# and its time shown as "> SECONDS". The inputs, made in a temporary folder:
#   x lines     "G:Display(0);" and then 32 MiB of lines "x"
#   copies      958,000 copies of page 1 onto page 0, whole
#   G:Mu        2,790,000 lines "G:Mu(A.MU);" beside 300 PNG files
#   flips       the placeholders of pages 0 and 1 shown in turn 8,190 times,
#               every frame a new screen
#   max-size    two pictures of noise copied in turn onto the displayed page
#               680,000 times; --max-size 1 is passed at the 7th frame
#   PNG tail    the script of the default scene with a --background PNG whose
#               data holds 4 GiB of zeros after the image (4 MB on disk)
# A benchmark, not a test: the figures depend on the machine.
set -euo pipefail
export LC_ALL=C

here="$(cd "$(dirname "$0")" && pwd)"
top="$(dirname "$here")"
build="$(realpath "${1:-$top/build/default}")"
limit="${2:-300}"
preview="$build/korvex-preview"
[ -x "$preview" ] || { echo "hostile: no $preview" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "hostile: needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$top/tests/data/default.mml.txt" <<'EOF'
import struct, sys, zlib

def png(path, rows, tail_zeros=0):
    """A 640 x 400 RGB PNG of the given rows, and zeros after them in its data."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    packer = zlib.compressobj(9)
    data = packer.compress(b''.join(b'\0' + row for row in rows))
    zeros = bytes(1 << 26)
    for _ in range(tail_zeros >> 26):
        data += packer.compress(zeros)
    data += packer.flush()
    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 640, 400, 8, 2, 0, 0, 0))
                  + chunk(b'IDAT', data) + chunk(b'IEND', b''))

largest = 32 << 20
def script(path, head, line, count=None):
    with open(path, 'wb') as out:
        out.write(head)
        n = count if count is not None else (largest - len(head)) // len(line)
        out.write(line * n)

script('xlines.mml', b'G:Display(0);\r\n', b'x\n')
script('copies.mml', b'', b'G:Transfer(1,0,0,639,399,0,0,0);\r\n', 958000)
script('mu.mml', b'', b'G:Mu(A.MU);\n', 2790000)
script('flips.mml', b'G:Active(0);\r\nG:Mu(BACK.MU);\r\nG:Active(2);\r\nG:Mu(PARTS.MU);\r\n'
       b'G:Transfer(2,0,0,639,399,1,0,0,64);\r\n', b'G:Display(0);\r\nG:Display(1);\r\n', 8190)
script('maxsize.mml', b'G:Active(1);\r\nG:Mu(BACK.MU);\r\nG:Active(2);\r\nG:Mu(PARTS.MU);\r\n',
       b'G:Transfer(1,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n'
       b'G:Transfer(2,0,0,639,399,0,0,0);\r\nG:Display(0);\r\n', 340000)
with open(sys.argv[1], encoding='utf-8') as text:
    with open('default.mml', 'wb') as out:
        out.write(text.read().encode('cp932').replace(b'\n', b'\r\n'))

state = [1]
def noise():
    row = bytearray(640 * 3)
    for x in range(640):
        state[0] = (state[0] * 1103515245 + 12345) & 0xFFFFFFFF
        level = ((state[0] >> 16) % 16) * 16
        row[3 * x:3 * x + 3] = bytes((level, 255 - level, 128))
    return bytes(row)
png('BACK.png', [noise() for _ in range(400)])
png('PARTS.png', [noise() for _ in range(400)])
png('tail.png', [bytes(640 * 3)] * 400, tail_zeros=4 << 30)
EOF
mkdir -p many
for n in $(seq 300); do : > "many/P$n.png"; done
mv mu.mml flips.mml many/

echo "| input | run | wall s | peak MiB | exit | output bytes |"
echo "|---|---|---:|---:|---:|---:|"
# row INPUT RUN ARGS...: one run of korvex-preview, stopped after $limit s.
row() {
  local input="$1" run="$2"
  shift 2
  local status=0 wall kib
  /usr/bin/time -f '%e %M' -o time.txt timeout "$limit" "$preview" "$@" > out.txt 2> err.txt ||
    status=$?
  read -r wall kib < <(tail -1 time.txt)
  [ "$status" = 124 ] && wall="> $limit"
  printf '| %s | %s | %s | %s | %s | %s |\n' "$input" "$run" "$wall" \
    "$(awk -v k="$kib" 'BEGIN { printf "%.0f", k / 1024 }')" "$status" "$(wc -c < out.txt)"
  rm -f out.gif out.webp
}
row "x lines" --check --check xlines.mml
row "x lines" GIF -o out.gif xlines.mml
row copies --check --check copies.mml
row copies GIF -o out.gif copies.mml
row copies WebP -o out.webp copies.mml
row "G:Mu" --check --check many/mu.mml
row "G:Mu" GIF -o out.gif many/mu.mml
row flips GIF -o out.gif many/flips.mml
row flips WebP -o out.webp many/flips.mml
row max-size GIF --max-size 1 -o out.gif maxsize.mml
row max-size WebP --max-size 1 -o out.webp maxsize.mml
row "PNG tail" GIF --background tail.png -o out.gif default.mml
echo
echo "sizes: $(wc -c < xlines.mml) bytes of x lines, $(wc -c < copies.mml) of copies," \
  "$(wc -c < many/mu.mml) of G:Mu, $(wc -c < tail.png) of PNG"
