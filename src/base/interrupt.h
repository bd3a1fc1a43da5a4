// Interruption of a job by the user (Ctrl-C, SIGINT) or by the system (SIGTERM).
//
// A signal handler may safely do little more than set a flag, so the handler sets one: the
// signal number, in the only process-wide variable of the program (a volatile sig_atomic_t in
// interrupt.cpp). The job looks at it between its steps (before every pattern calculation,
// between cycles, between the files of the final output, before the end-of-job questions) and
// stops through the one stop exception with exit status 128 + the signal number (130, 143).
// Unwinding discards every replacement file still being written, so the control file and the
// outputs already complete stay as they were, and no temporary file is left.
//
// The handlers do not restart a read of standard input: a signal that comes while the program
// waits for an answer ends the wait at once (the question takes its default answer) and the
// job stops at the next check. A second signal before the job reached a check ends the program
// at once by the signal's default action; the temporary files that this may leave are removed
// by the next job of the same code (model/run_files.h).
#pragma once

namespace kestovar {

struct Report;

// Installs the handlers of SIGINT and SIGTERM, and ignores SIGXFSZ: a write beyond the
// file-size limit then fails with "File too large" and stops the job like a full disk,
// instead of killing the program without a word.
void install_interrupt_handlers();

// The number of the signal that asked the job to stop, 0 when none did.
int pending_interrupt();

// Stops the job when a signal asked for it: a line in the text window, then the stop box
// " => Job interrupted by SIGINT" (or SIGTERM) with exit status 128 + the signal number.
void check_interrupt(Report& report);

// Sets the flag as the handler does (0 clears it), for the tests of the checks.
void set_pending_interrupt(int signal);

}  // namespace kestovar
