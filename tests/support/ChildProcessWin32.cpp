// ChildProcess on Windows: CreateProcess, TerminateProcess, WaitForSingleObject.
#ifdef _WIN32

#include "platform/Env.h"
#include "platform/win32/WindowsInclude.h"
#include "support/ChildProcess.h"

namespace Pellix {

namespace {

// One argument as the C runtime of the child splits its command line.
std::string Quoted(const std::string& arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

HANDLE AsHandle(long long handle) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (m_nHandle != 0) (void)Kill();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
    std::string commandLine = Quoted(program);
    for (const std::string& arg : args) commandLine += " " + Quoted(arg);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    m_nHandle = static_cast<long long>(reinterpret_cast<intptr_t>(info.hProcess));
    return true;
}

bool ChildProcess::Kill() {
    if (m_nHandle == 0) return false;
    const HANDLE process = AsHandle(m_nHandle);
    m_nHandle = 0;
    const bool killed = ::TerminateProcess(process, 1) != 0;
    ::WaitForSingleObject(process, INFINITE);
    ::CloseHandle(process);
    return killed;
}

int ChildProcess::Wait() {
    if (m_nHandle == 0) return -1;
    const HANDLE process = AsHandle(m_nHandle);
    m_nHandle = 0;
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(process, &code) != 0;
    ::CloseHandle(process);
    return known ? static_cast<int>(code) : -1;
}

bool ChildProcess::WaitWithin(int milliseconds, int* exitCode) {
    if (m_nHandle == 0) return false;
    if (::WaitForSingleObject(AsHandle(m_nHandle), static_cast<DWORD>(milliseconds)) !=
        WAIT_OBJECT_0) {
        return false;
    }
    *exitCode = Wait();
    return true;
}

std::string SiblingProgram(const std::string& name) {
    std::string self;
    if (!Env::Default()->ExecutablePath(&self).ok()) return name + ".exe";
    const size_t slash = self.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + name + ".exe";
}

}  // namespace Pellix

#endif  // _WIN32
