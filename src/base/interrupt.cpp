#include "base/interrupt.h"

#include <csignal>
#include <string>

#include "base/messages.h"
#include "base/stop.h"

namespace kestovar {

namespace {

// The one process-wide variable: written by the handler, read between the steps of a job.
volatile std::sig_atomic_t pending_signal = 0;

extern "C" void on_interrupt(int signal) {
  if (pending_signal != 0) {
    // The job has not reached a check since the first signal: end now, as the signal would.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  pending_signal = signal;
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for an answer ends at the signal
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

int pending_interrupt() {
  return pending_signal;
}

void set_pending_interrupt(int signal) {
  pending_signal = signal;
}

void check_interrupt(Report& report) {
  const int signal = pending_signal;
  if (signal == 0) return;
  show_message(report, " => Interrupted by " + signal_name(signal) +
                           ": the job stops; the files written completely are kept");
  throw StopError(" => Job interrupted by " + signal_name(signal), 128 + signal);
}

}  // namespace kestovar
