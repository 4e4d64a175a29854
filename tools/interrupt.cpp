#include "tools/interrupt.h"

#include <signal.h>

#include <csignal>
#include <initializer_list>

namespace quillmarch::tool {
namespace {

volatile std::sig_atomic_t g_signal_number = 0;

extern "C" void NoteSignal(int signal_number) {
  g_signal_number = signal_number;
  // A second signal is not waited for: whoever sends it wants out now.
  std::signal(signal_number, SIG_DFL);
}

sigset_t CleanupSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal_number);
  return signals;
}

}  // namespace

void InstallInterruptHandling() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored on entry (SIGINT for a shell's background job) stays
    // ignored, as the shell meant.
    if (std::signal(signal_number, NoteSignal) == SIG_IGN) std::signal(signal_number, SIG_IGN);
  }
  // Past a file size limit, write() then fails with EFBIG and the run
  // reports it and cleans up, instead of dying with half a file.
  std::signal(SIGXFSZ, SIG_IGN);
}

void ThrowIfInterrupted() {
  if (g_signal_number != 0) throw Interrupted{g_signal_number};
}

InterruptsHeld::InterruptsHeld() {
  const sigset_t signals = CleanupSignals();
  sigprocmask(SIG_BLOCK, &signals, nullptr);
}

InterruptsHeld::~InterruptsHeld() {
  const sigset_t signals = CleanupSignals();
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace quillmarch::tool
