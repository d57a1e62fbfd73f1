// ChildProcess on POSIX: fork and exec, SIGKILL, waitpid.
#ifndef _WIN32

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Env.h"
#include "support/ChildProcess.h"

namespace Pellix {

namespace {

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (m_nHandle != 0) (void)Kill();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    m_nHandle = pid;
    return true;
}

bool ChildProcess::Kill() {
    if (m_nHandle == 0) return false;
    const pid_t pid = static_cast<pid_t>(m_nHandle);
    m_nHandle = 0;
    const bool killed = ::kill(pid, SIGKILL) == 0;
    (void)WaitFor(pid);
    return killed;
}

int ChildProcess::Wait() {
    if (m_nHandle == 0) return -1;
    const pid_t pid = static_cast<pid_t>(m_nHandle);
    m_nHandle = 0;
    return WaitFor(pid);
}

bool ChildProcess::WaitWithin(int milliseconds, int* exitCode) {
    if (m_nHandle == 0) return false;
    const pid_t pid = static_cast<pid_t>(m_nHandle);
    for (int waited = 0;; waited += 10) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            m_nHandle = 0;
            *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if ((ended < 0 && errno != EINTR) || waited >= milliseconds) return false;
        ::usleep(10 * 1000);
    }
}

std::string SiblingProgram(const std::string& name) {
    std::string self;
    if (!Env::Default()->ExecutablePath(&self).ok()) return name;
    const size_t slash = self.find_last_of('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + name;
}

}  // namespace Pellix

#endif  // _WIN32
