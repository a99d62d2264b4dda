/*
 * Runs a program in a child process and waits for it in steps of 50 ms. The child sets up its
 * folder, streams and environment before it becomes the program; the parent checks for its exit,
 * then the deadline, then calls the poll function.
 */
#include "tests/game/WhGameProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

WhGameRun WhRunGame(const std::string& program, const std::string& folder, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment, int timeoutMs, const std::function<bool()>& poll,
                    const std::string& outputPath, const std::string& errorPath) {
  WhGameRun run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    // Done first, so relative output and program paths resolve against this folder.
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    const std::pair<const std::string*, int> redirections[] = {{&outputPath, STDOUT_FILENO}, {&errorPath, STDERR_FILENO}};
    for (const auto& [path, stream] : redirections) {
      if (path->empty()) continue;
      const int out = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || ::dup2(out, stream) < 0) ::_exit(127);
      ::close(out);
    }
    // putenv keeps the pointer, and the strings outlive it up to execv.
    for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  bool polling = static_cast<bool>(poll);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // A child ended by a signal leaves ExitCode at its default.
      if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
      return run;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.TimedOut = true;
      return run;
    }
    // Once poll returns false it is not called again, but the wait goes on.
    if (polling) polling = poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
