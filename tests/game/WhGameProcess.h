// Runs the real game program in a folder of its own and waits for it to end.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct WhGameRun {
  int ExitCode = -1;     // the exit status, -1 when it did not end by itself (killed after the time limit)
  bool TimedOut = false;
};

// Starts the program with the arguments in the folder, with the extra environment
// entries ("NAME=value"); while it runs, poll is called every 50 ms until it
// returns false. The program is killed after timeoutMs. With an output path, its
// standard output goes to that file; with an error path, its standard error.
WhGameRun WhRunGame(const std::string& program, const std::string& folder, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment, int timeoutMs,
                    const std::function<bool()>& poll = nullptr, const std::string& outputPath = "",
                    const std::string& errorPath = "");
