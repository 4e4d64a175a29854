// Ctrl-C and its kin. A signal only raises a flag; the run notices it at its
// next row, chunk or file, and unwinds like any failure, so that every
// temporary file and folder is removed by the code that made it.
#pragma once

namespace quillmarch::tool {

/// The run was stopped by a signal; main() re-raises it once everything is
/// cleaned up, so the caller sees the process end by that signal.
struct Interrupted {
  int signal_number;
};

/// Catches SIGINT, SIGTERM and SIGHUP (a second one ends the process at
/// once), and makes a file size limit a write error instead of a kill.
void InstallInterruptHandling();

/// Throws Interrupted when a signal has arrived.
void ThrowIfInterrupted();

/// Holds the signals back while the caller moves a finished sequence into
/// place, so that it is moved whole or not at all.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

}  // namespace quillmarch::tool
