// signals.cc -- the unfinished file of the output being written (its
// temporary, or a name made for it), as the ending signals see it, and the
// handler that takes it away before the signal ends the program.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "files/files.h"
#include "files/output_system.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

// Its path, descriptor and identity, written before it is marked present and
// read only by remove_unfinished_output: in a signal handler, which may
// neither allocate nor lock, or on Windows on the break's own thread, under
// the lock.
char unfinished_path[4096 + 64];
volatile std::sig_atomic_t unfinished_present = 0;
volatile int unfinished_descriptor = -1;
FileIdentity unfinished_identity;

#ifdef __EMSCRIPTEN__
// Under Node.js the launcher removes the file when a signal ends the run
// (web/node-main.js): it learns of the file as it is made, and here that the
// file is the run's no more.
EM_JS(void, tell_launcher_settled, (), {
  if (typeof Module['onOutputSettled'] === 'function') Module['onOutputSettled']();
});
#endif

#ifdef _WIN32

// The lock of the scopes no break may come between: the break's thread takes
// it before it looks at the temporary, and so waits for the scope's end.
CRITICAL_SECTION& ending_lock() {
  static CRITICAL_SECTION lock;
  static const bool made = (InitializeCriticalSection(&lock), true);
  (void)made;
  return lock;
}

#else

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
int interrupt_exit = -1;  // SIGINT's exit code, or -1: SIGINT ends as the signal

extern "C" void on_ending_signal(int signal_number) {
  remove_unfinished_output();
  if (signal_number == SIGINT && interrupt_exit >= 0) _exit(interrupt_exit);
  // Raised again with the default action, the signal ends the program as it
  // would have without this handler once the handler returns and unblocks it.
  // (Not SA_RESETHAND: a second signal sent at once, as timeout(1) does,
  // could then end the program before the handler has run.)
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

#endif

}  // namespace

void mark_unfinished(const std::string& path, int descriptor) {
  if (path.size() >= sizeof unfinished_path) return;  // never: the open would have failed
  std::memcpy(unfinished_path, path.c_str(), path.size() + 1);
  unfinished_descriptor = descriptor;
  unfinished_identity = identity_of(descriptor);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // all of it before the mark
  unfinished_present = 1;
}

void unmark_unfinished() {
  unfinished_present = 0;
  unfinished_descriptor = -1;
#ifdef __EMSCRIPTEN__
  tell_launcher_settled();
#endif
}

void forget_unfinished_descriptor() { unfinished_descriptor = -1; }

#ifdef _WIN32

EndingSignalsHeld::EndingSignalsHeld() { EnterCriticalSection(&ending_lock()); }
EndingSignalsHeld::~EndingSignalsHeld() { LeaveCriticalSection(&ending_lock()); }

#else

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal_number : kEndingSignals) sigaddset(&ending, signal_number);
  sigprocmask(SIG_BLOCK, &ending, &earlier_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  const int error = errno;
  sigprocmask(SIG_SETMASK, &earlier_, nullptr);
  errno = error;
}

#endif

void remove_unfinished_output() {
#ifdef _WIN32
  // On the break's own thread, which may wait and allocate. Closed, a file
  // not kept yet goes by itself (create_temporary, create_new); one already
  // kept (a temporary being renamed where it can take no second name, a
  // name made in place being written) is removed by its name.
  EnterCriticalSection(&ending_lock());
  if (unfinished_present) {
    if (unfinished_descriptor >= 0) _close(unfinished_descriptor);
    remove_file(unfinished_path);
    unfinished_present = 0;
  }
  LeaveCriticalSection(&ending_lock());
#else
  if (!unfinished_present) return;
  // Only while the path still names the file made: another that took its
  // name since is not this program's to remove.
  struct stat status;
  if (lstat(unfinished_path, &status) == 0 &&
      (!unfinished_identity.known ||
       (static_cast<std::uint64_t>(status.st_dev) == unfinished_identity.device &&
        static_cast<std::uint64_t>(status.st_ino) == unfinished_identity.number)))
    unlink(unfinished_path);
  unfinished_present = 0;
#endif
}

void remove_unfinished_output_on_signals(int interrupt_exit_code) {
#ifdef _WIN32
  (void)interrupt_exit_code;
#else
  interrupt_exit = interrupt_exit_code;
  for (const int signal_number : kEndingSignals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // A signal that the caller ignores (nohup, a shell's SIGPIPE) stays ignored.
    if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = on_ending_signal;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, nullptr);
  }
#endif
}
