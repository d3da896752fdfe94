/* pairs.c -- runs a program and its floor alternately, a pair at a time, and
 * prints the median wall time of each, the median of the pairs' ratios and
 * the peak resident memory of each.
 *
 *   pairs RUNS IN_A PROGRAM_A [ARGS...] -- IN_B PROGRAM_B [ARGS...]
 *
 * Each program reads its standard input from its IN file (/dev/null for
 * none) and writes its standard output to /dev/null; every run must exit
 * with 0. Alternating the two spreads whatever else the machine does over
 * both, and the median of the ratios keeps one slow pair from deciding.
 * Output, one line: A_US B_US RATIO A_KIB B_KIB. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct command {
  const char *input;
  char **argv;
};

/* One run: wall microseconds, and the peak memory in KiB through *kib. */
static double run(const struct command *c, long *kib) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, c->input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  if (posix_spawn(&pid, c->argv[0], &files, NULL, c->argv, environ) != 0) {
    fprintf(stderr, "pairs: cannot start %s\n", c->argv[0]);
    exit(2);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("pairs: wait4");
    exit(2);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&files);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "pairs: %s did not exit with 0\n", c->argv[0]);
    exit(2);
  }
  if (usage.ru_maxrss > *kib) *kib = usage.ru_maxrss;
  return (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
}

static int by_value(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *values, int count) {
  qsort(values, (size_t)count, sizeof *values, by_value);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char **argv) {
  int split = 0;
  for (int n = 1; n < argc; ++n)
    if (strcmp(argv[n], "--") == 0) split = n;
  const int runs = argc > 1 ? atoi(argv[1]) : 0;
  if (runs < 1 || split < 4 || split + 2 >= argc) {
    fprintf(stderr, "usage: pairs RUNS IN_A PROGRAM_A [ARGS...] -- IN_B PROGRAM_B [ARGS...]\n");
    return 2;
  }
  argv[split] = NULL;
  const struct command a = {argv[2], argv + 3}, b = {argv[split + 1], argv + split + 2};

  double *times_a = calloc((size_t)runs, sizeof(double));
  double *times_b = calloc((size_t)runs, sizeof(double));
  double *ratios = calloc((size_t)runs, sizeof(double));
  long kib_a = 0, kib_b = 0;
  run(&a, &kib_a);  /* one of each first, to fill the page cache */
  run(&b, &kib_b);
  for (int n = 0; n < runs; ++n) {
    times_a[n] = run(&a, &kib_a);
    times_b[n] = run(&b, &kib_b);
    ratios[n] = times_a[n] / times_b[n];
  }
  printf("%.0f %.0f %.2f %ld %ld\n", median(times_a, runs), median(times_b, runs),
         median(ratios, runs), kib_a, kib_b);
  return 0;
}
