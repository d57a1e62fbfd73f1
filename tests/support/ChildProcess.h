// ChildProcess: starts a program as a child process of the test and ends it abruptly, as a
// crash or a kill would (SIGKILL on POSIX, TerminateProcess on Windows). The only place where
// tests reach the operating system's process calls; each platform has its own implementation
// file.
#pragma once

#include <string>
#include <vector>

namespace Pellix {

class ChildProcess {
  public:
    ChildProcess() = default;
    // Kills and reaps a child still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `args` (each passed as one argument). False when it cannot be
    // started. REQUIRES: no child is running.
    bool Start(const std::string& program, const std::vector<std::string>& args);
    // Ends the child at once, without giving it a chance to run any code, and waits for it.
    // False when no child was running or it could not be ended.
    bool Kill();
    // Waits for the child to end by itself; its exit code, or -1 when it was killed, failed or
    // none was running.
    int Wait();
    // Waits at most `milliseconds` for the child to end by itself: true then, with its exit
    // code (or -1) in *exitCode; false while it still runs (Kill or the destructor ends it).
    bool WaitWithin(int milliseconds, int* exitCode);

  private:
    long long m_nHandle = 0;  // the process id (POSIX) or process handle (Windows); 0: none
};

// The full path of a program built beside the running test executable: `name` in the same
// folder, with ".exe" added on Windows.
std::string SiblingProgram(const std::string& name);

}  // namespace Pellix
