/* write_once.c -- the floor of a korvex run: the same script and console
 * bytes, known in advance, each handed to the system in one write, the
 * script as korvex puts it in place: beside its name, on the disk (fsync),
 * then renamed over it.
 *
 * The bytes come from a header the benchmark makes from one run of korvex
 * (SCENE_BYTES names it): scene_script_name, scene_script[], scene_console[].
 * Nothing is asked or computed, so whatever korvex spends above this is the
 * cost of its dialogue and of forming the lines. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include SCENE_BYTES

int main(void) {
  char temporary[4096];
  snprintf(temporary, sizeof temporary, ".%s-%d.tmp", scene_script_name, (int)getpid());
  const int script = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (script < 0) return 3;
  const int written = write(script, scene_script, sizeof scene_script) == (ssize_t)sizeof scene_script;
  if (!written || fsync(script) != 0 || close(script) != 0 || rename(temporary, scene_script_name) != 0)
    return 3;
  if (fwrite(scene_console, 1, sizeof scene_console, stdout) != sizeof scene_console) return 1;
  return fflush(stdout) == 0 ? 0 : 1;
}
