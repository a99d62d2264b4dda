#include "platform/WhQuitSignal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_QuitSignal = 0;

extern "C" void NoteQuitSignal(int) { g_QuitSignal = 1; }

} // namespace

void WhInstallQuitSignals() {
  struct sigaction action {};
  action.sa_handler = &NoteQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool WhTakeQuitSignal() {
  if (g_QuitSignal == 0) return false;
  g_QuitSignal = 0;
  return true;
}
