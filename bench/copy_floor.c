/* copy_floor.c -- the floor of playing a script on the pages: its transfers
 * made as plain row copies on three 640 x 400 planes of 32-bit pixels, the
 * planes the page player keeps.
 *
 *   copy_floor SCRIPT
 *
 * Every G:Transfer line, plain or see-through, becomes one memmove (as fast as
 * memcpy, and safe where a copy within one page overlaps itself) per row of
 * the part of it that lies on both pages; every other line is passed over.
 * A see-through draw must look at each pixel it may write, so a copy of the
 * whole row is the least it can cost. Prints the number of transfers and a
 * sum of the pixels, so that no copy can be left out. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kWidth = 640, kHeight = 400, kPixels = kWidth * kHeight };

static int max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
static int min3(int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

/* Reads the eight numbers after "G:Transfer("; false when they are not there. */
static int transfer_args(const char *at, const char *end, int args[8]) {
  for (int n = 0; n < 8; ++n) {
    char *after;
    const long value = strtol(at, &after, 10);
    if (after == at || after >= end || (*after != ',' && *after != ')')) return 0;
    args[n] = (int)value;
    at = after + 1;
  }
  return args[0] >= 0 && args[0] < 3 && args[5] >= 0 && args[5] < 3;
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  FILE *file = fopen(argv[1], "rb");
  if (file == NULL) return 2;
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  rewind(file);
  char *text = malloc((size_t)size + 1);
  if (text == NULL || fread(text, 1, (size_t)size, file) != (size_t)size) return 2;
  fclose(file);
  text[size] = '\0';

  uint32_t *pages = malloc(sizeof(uint32_t) * kPixels * 3);
  if (pages == NULL) return 2;
  for (size_t n = 0; n < (size_t)kPixels * 3; ++n) pages[n] = (uint32_t)n;

  long transfers = 0;
  const char *end = text + size;
  for (const char *line = text; line < end;) {
    const char *next = memchr(line, '\n', (size_t)(end - line));
    next = next == NULL ? end : next + 1;
    int a[8];
    if (strncmp(line, "G:Transfer(", 11) == 0 && transfer_args(line + 11, next, a)) {
      const int x1 = a[1], y1 = a[2], x2 = a[3], y2 = a[4], x = a[6], y = a[7];
      const int left = max3(x1, 0, x1 - x), right = min3(x2, kWidth - 1, x1 - x + kWidth - 1);
      const int top = max3(y1, 0, y1 - y), bottom = min3(y2, kHeight - 1, y1 - y + kHeight - 1);
      ++transfers;
      if (left <= right && top <= bottom) {
        const uint32_t *from = pages + (size_t)a[0] * kPixels;
        uint32_t *to = pages + (size_t)a[5] * kPixels;
        const size_t bytes = sizeof(uint32_t) * (size_t)(right - left + 1);
        for (int row = top; row <= bottom; ++row)
          memmove(to + (size_t)(y + row - y1) * kWidth + (x + left - x1),
                  from + (size_t)row * kWidth + left, bytes);
      }
    }
    line = next;
  }

  uint64_t sum = 0;
  for (size_t n = 0; n < (size_t)kPixels * 3; ++n) sum += pages[n];
  printf("%ld transfers, pixel sum %llu\n", transfers, (unsigned long long)sum);
  free(pages);
  free(text);
  return 0;
}
