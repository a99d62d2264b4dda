#include "platform/WhQuitSignal.h"

#include "platform/WhEndWatch.h"

#include <csignal>
#include <initializer_list>
#include <sys/time.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_QuitSignal = 0;
bool g_Installed = false;

// During the end the watch ends the process at once; before it the signal
// becomes a close on the main thread.
extern "C" void NoteQuitSignal(int) {
  g_QuitSignal = 1;
  WhEndWatch::NoteQuitSignal();
}

} // namespace

void WhInstallQuitSignals() {
  struct sigaction action {};
  action.sa_handler = &NoteQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  g_Installed = true;
}

void WhRestoreQuitSignals() {
  if (g_Installed) WhInstallQuitSignals();
}

bool WhTakeQuitSignal() {
  if (g_QuitSignal == 0) return false;
  g_QuitSignal = 0;
  return true;
}

void WhDisarmTimers() {
  const itimerval off{};
  for (int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) setitimer(timer, &off, nullptr);
  alarm(0);
}
