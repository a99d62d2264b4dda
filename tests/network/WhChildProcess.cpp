/*
 * Runs a program with its standard input and output on pipes and collects what it prints as lines.
 * Read moves the output from the pipe to Lines_v, and the counting and waiting methods go through
 * it, so the caller need not read first. The process id is above 0 only until the child is reaped,
 * and the methods that wait or kill check it so that nothing is reaped twice.
 */
#include "tests/network/WhChildProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

WhChildProcess::~WhChildProcess() {
  // A child that reads to the end of its input can now finish by itself, within the two seconds
  // before Kill.
  if (In >= 0) ::close(In);
  In = -1;
  if (Pid > 0 && Wait(2000) == -1) Kill();
  if (Out >= 0) ::close(Out);
}

bool WhChildProcess::Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                           const std::vector<std::string>& environment) {
  int toChild[2], fromChild[2];
  // Close-on-exec keeps these ends out of other children, which would otherwise hold the pipe
  // open; the copies dup2 makes on 0 and 1 do not inherit the flag.
  if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return false;
  }
  std::vector<std::string> env = environment;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::close(toChild[0]);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::close(fromChild[1]);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    // putenv keeps the pointer, so the strings in env must last until execv.
    for (std::string& e : env) ::putenv(e.data());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  In = toChild[1];
  Out = fromChild[0];
  ::fcntl(Out, F_SETFL, ::fcntl(Out, F_GETFL) | O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN); // a child that ended must not end the test with it
  Pid = pid;
  return true;
}

void WhChildProcess::Send(const std::string& line) {
  if (In < 0) return;
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(In, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void WhChildProcess::Read() {
  if (Out < 0) return;
  char bytes[65536];
  for (;;) {
    const ssize_t n = ::read(Out, bytes, sizeof(bytes));
    if (n <= 0) break;
    Partial.append(bytes, static_cast<std::size_t>(n));
  }
  // Text after the last newline stays in Partial until a later read completes its line.
  for (std::size_t at; (at = Partial.find('\n')) != std::string::npos;) {
    Lines_v.push_back(Partial.substr(0, at));
    Partial.erase(0, at + 1);
  }
}

int WhChildProcess::Count(const std::string& line) {
  Read();
  int n = 0;
  for (const std::string& l : Lines_v) n += l == line ? 1 : 0;
  return n;
}

int WhChildProcess::CountPrefix(const std::string& prefix) { return static_cast<int>(WithPrefix(prefix).size()); }

std::vector<std::string> WhChildProcess::WithPrefix(const std::string& prefix) {
  Read();
  std::vector<std::string> found;
  for (const std::string& l : Lines_v)
    if (l.compare(0, prefix.size(), prefix) == 0) found.push_back(l);
  return found;
}

bool WhChildProcess::WaitFor(const std::function<bool()>& done, int ms) { return WhWaitAll({this}, done, ms); }

bool WhChildProcess::WaitForLine(const std::string& line, int ms) {
  // Lines are kept, so one that came earlier satisfies this at once.
  return WaitFor([&] { return Count(line) > 0; }, ms);
}

void WhChildProcess::Kill() {
  if (Pid <= 0) return;
  ::kill(Pid, SIGKILL);
  int status = 0;
  ::waitpid(Pid, &status, 0);
  Pid = -1;
  ExitStatus = -1;
}

bool WhChildProcess::Ended() {
  if (Pid <= 0) return Reaped_b;
  int status = 0;
  if (::waitpid(Pid, &status, WNOHANG) != Pid) return false;
  Pid = -1;
  // Takes what the child wrote just before it ended.
  Read();
  ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  Reaped_b = true;
  return true;
}

int WhChildProcess::Wait(int ms) {
  if (Pid <= 0) return ExitStatus;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Emptying the pipe each round keeps a child with much output from blocking on a full one and
    // never ending.
    Read();
    if (Ended()) return ExitStatus;
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool WhWaitAll(std::vector<WhChildProcess*> processes, const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    for (WhChildProcess* p : processes) p->Read();
    // Tested before the clock, so even ms = 0 gets one read and one test.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
