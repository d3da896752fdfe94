# scenes.sh -- the scenes the benchmarks run korvex over, as reply files and
# a coordinate file in the current folder. Sourced by the scripts beside it.

# cross.zh: 500 points on a Lissajous figure reaching 100 pixels past the left
# and right edges and 60 past the top and bottom, with every 50th point far
# off screen.
make_cross_path() {
  awk 'BEGIN {
    pi = atan2(0, -1)
    for (i = 0; i < 500; i++) {
      if (i % 50 == 49) { print 32767, -32768; continue }
      x = int(320 + 420 * sin(2 * pi * 3 * i / 500))
      y = int(200 + 260 * sin(2 * pi * 5 * i / 500 + 0.5))
      print x, y
    }
  }' > cross.zh
}

# inside.zh: 500 points on a Lissajous figure along which a piece of 320 x 200
# pixels stays wholly on screen, so that every step makes its three transfers
# in full.
make_inside_path() {
  awk 'BEGIN {
    pi = atan2(0, -1)
    for (i = 0; i < 500; i++)
      print int(160 + 159 * sin(2 * pi * 3 * i / 500)), int(100 + 100 * sin(2 * pi * 5 * i / 500 + 0.5))
  }' > inside.zh
}

# The largest scene korvex holds, one reply per line in the order the run
# asks: a piece region of 8 x 2 pixels, 255 pieces laid out by empty replies
# in columns (the last at (8,108)), the save areas side by side as proposed,
# the path from cross.zh and a per-step command.
largest_replies() {
  echo BACK.MU                 # background image
  echo PARTS.MU                # piece image
  printf '%s\n' 0 0 7 1 ''     # piece 0 at (0,0)-(7,1), confirmed
  echo 255                     # pieces
  for _ in $(seq 2 255); do printf '\n\n'; done   # every proposed X and Y
  echo                         # the listing confirmed
  echo                         # the save areas as proposed
  echo N                       # the path comes from a file
  echo cross.zh
  echo 'P:R8;'                 # per-step command
}

# The default piece of 320 x 200 pixels, alone, over the path of inside.zh:
# 1501 transfers of up to 64000 pixels each.
region_replies() {
  echo BACK.MU
  echo PARTS.MU
  printf '\n\n\n\n\n'          # the region (0,0)-(319,199), confirmed
  echo                         # one piece
  echo                         # the save areas as proposed
  echo N
  echo inside.zh
  echo                         # no per-step command
}

# Every question takes its default: ten steps along the diagonal.
default_replies() {
  echo BACK.MU
  echo PARTS.MU
}
