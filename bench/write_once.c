/* write_once.c -- the floor of a korvex run: the same script and console
 * bytes, known in advance, each handed to the C library in one write.
 *
 * The bytes come from a header the benchmark makes from one run of korvex
 * (SCENE_BYTES names it): scene_script_name, scene_script[], scene_console[].
 * Nothing is asked or computed, so whatever korvex spends above this is the
 * cost of its dialogue and of forming the lines. */
#include <stdio.h>

#include SCENE_BYTES

int main(void) {
  FILE *script = fopen(scene_script_name, "wb");
  if (script == NULL) return 3;
  const int written = fwrite(scene_script, 1, sizeof scene_script, script) == sizeof scene_script;
  if (fclose(script) != 0 || !written) return 3;
  if (fwrite(scene_console, 1, sizeof scene_console, stdout) != sizeof scene_console) return 1;
  return fflush(stdout) == 0 ? 0 : 1;
}
