// signals.cc -- the temporary of the output being written, as the ending
// signals see it, and the handler that takes it away before the signal ends
// the program.
#include <cerrno>
#include <csignal>
#include <cstring>

#include "files/files.h"
#include "files/output_system.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Its path and descriptor, written before it is marked present and read only
// by remove_unfinished_output: in a signal handler, which may neither
// allocate nor lock, or on Windows on the break's own thread, under the lock.
char unfinished_path[4096 + 64];
volatile std::sig_atomic_t unfinished_present = 0;
volatile int unfinished_descriptor = -1;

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
  unfinished_present = 1;
}

void unmark_unfinished() {
  unfinished_present = 0;
  unfinished_descriptor = -1;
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
  // On the break's own thread, which may wait and allocate. Closed, the
  // temporary goes by itself (create_new); one already kept, being renamed,
  // is removed by its name.
  EnterCriticalSection(&ending_lock());
  if (unfinished_present) {
    if (unfinished_descriptor >= 0) _close(unfinished_descriptor);
    remove_file(unfinished_path);
    unfinished_present = 0;
  }
  LeaveCriticalSection(&ending_lock());
#else
  if (!unfinished_present) return;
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
