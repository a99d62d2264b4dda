// A child process for the multi-process lobby tests: started in a folder with
// its own environment, fed lines on its standard input, its standard output
// collected as lines. Every wait is bounded; the destructor kills what still
// runs and reaps it.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class WhChildProcess {
public:
  WhChildProcess() = default;
  ~WhChildProcess();
  WhChildProcess(const WhChildProcess&) = delete;
  WhChildProcess& operator=(const WhChildProcess&) = delete;

  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
             const std::vector<std::string>& environment); // false when it cannot be started
  void Send(const std::string& line);   // one line to its input
  void Read();                           // takes what its output holds now
  const std::vector<std::string>& Lines() const { return Lines_v; }
  int Count(const std::string& line);    // lines equal to the text (after a Read)
  int CountPrefix(const std::string& prefix);
  std::vector<std::string> WithPrefix(const std::string& prefix);
  bool WaitFor(const std::function<bool()>& done, int ms); // reads until done or the time is up
  bool WaitForLine(const std::string& line, int ms);       // a line equal to the text
  void Kill();                           // SIGKILL and reap
  int Wait(int ms);                      // the exit status once it ended by itself, -1 when killed after ms
  bool Ended();                          // true once it ended by itself (reaped: Wait then returns at once)
  bool Running() const { return Pid > 0; }

private:
  pid_t Pid = -1;
  int In = -1;
  int Out = -1;
  std::string Partial;
  std::vector<std::string> Lines_v;
  int ExitStatus = -1; // once reaped: its exit code, -1 when killed or ended by a signal
  bool Reaped_b = false; // it ended by itself and Ended took its status
};

// Waits until done holds, reading every process meanwhile; false when the time is up.
bool WhWaitAll(std::vector<WhChildProcess*> processes, const std::function<bool()>& done, int ms);
