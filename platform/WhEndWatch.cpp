#include "platform/WhEndWatch.h"

#include "platform/WhQuitSignal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char SignalByte = 's';
constexpr char DoneByte = 'd';

int g_Depth = 0;                          // Begins not yet ended (the engine's thread only)
std::thread* g_Watcher = nullptr;         // the watch, while one runs
int g_WakeRead = -1;                      // the watch's end of its pipe
std::atomic<int> g_WakeWrite{-1};         // the other end, written by End and by the signal handler
std::atomic<bool> g_Done{false};          // End came (read by a watch without a pipe)

void WriteLine(const char* text) {
  const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)written;
}

// The main thread may be stuck in a script holding any lock, stdio's and the
// allocator's included: only the pipe, a plain write and the immediate end here.
void Watch(int wake, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) WhEndWatch::EndNow("the end did not finish in time: the game ends at once\n");
    pollfd entry{wake, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue; // the deadline is read again
    char byte = 0;
    const ssize_t got = ::read(wake, &byte, 1);
    if (got == 1 && byte == DoneByte) return;
    if (got == 1 && byte == SignalByte) WhEndWatch::EndNow("the end was asked for again: the game ends at once\n");
  }
}

} // namespace

void WhEndWatch::Begin() {
  if (g_Depth++ > 0) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    // Without its pipe the watch still keeps the bound; signals then find no watch.
    ends[0] = ends[1] = -1;
  }
  g_WakeRead = ends[0];
  g_Done.store(false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundMs);
  g_Watcher = new std::thread([wake = ends[0], deadline] {
    if (wake >= 0) {
      Watch(wake, deadline);
      return;
    }
    while (!g_Done.load()) {
      if (std::chrono::steady_clock::now() >= deadline) WhEndWatch::EndNow("the end did not finish in time: the game ends at once\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  g_WakeWrite.store(ends[1]);
  // A script's own handler for SIGTERM (signal.signal) would only note it for
  // the interpreter, which may never run again: the engine's handlers come back.
  WhRestoreQuitSignals();
}

void WhEndWatch::End() {
  if (g_Depth == 0 || --g_Depth > 0) return;
  const int wake = g_WakeWrite.exchange(-1);
  g_Done.store(true);
  if (wake >= 0) {
    const char byte = DoneByte;
    while (::write(wake, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  g_Watcher->join();
  delete g_Watcher;
  g_Watcher = nullptr;
  if (wake >= 0) ::close(wake);
  if (g_WakeRead >= 0) ::close(g_WakeRead);
  g_WakeRead = -1;
}

bool WhEndWatch::IsWatching() { return g_Depth > 0; }

void WhEndWatch::EndNow(const char* why) {
  WriteLine(why);
  ::_exit(0);
}

void WhEndWatch::NoteQuitSignal() {
  const int wake = g_WakeWrite.load();
  if (wake < 0) return;
  const int saved = errno;
  const char byte = SignalByte;
  const ssize_t written = ::write(wake, &byte, 1);
  (void)written;
  errno = saved;
}
