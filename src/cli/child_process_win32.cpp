// Windows side of the child-process seam: CreateProcess with an anonymous
// pipe for the child's standard output and NUL as its input.
#include <windows.h>

#include <string>
#include <string_view>

#include "cli/child_process.h"
#include "link/utf8_path.h"

namespace orlo::cli {
namespace {

// One argument quoted for the command line as the C runtime splits it.
std::string Quoted(const std::string& arg) {
  // Arguments without blank, tab or quote pass as they are; an empty one still gets quotes so it
  // stays a separate argument.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    // Backslashes are held back, since their meaning depends on what follows.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote each backslash is doubled and one more escapes the quote: a\"b becomes
    // "a\\\"b"; before other characters they are copied unchanged.
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// process_ becomes null once Wait has closed it; killed_ is set only when TerminateProcess
// succeeded.
class WindowsChild : public ChildProcess {
 public:
  WindowsChild(HANDLE process, HANDLE readPipe) : process_(process), pipe_(readPipe) {}
  ~WindowsChild() override {
    if (process_) {
      Kill();
      ::WaitForSingleObject(process_, INFINITE);
      ::CloseHandle(process_);
    }
    if (pipe_) ::CloseHandle(pipe_);
  }

  int64_t Read(char* buffer, size_t capacity) override {
    DWORD got = 0;
    if (!::ReadFile(pipe_, buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
      // A broken pipe means every write end is closed, i.e. the child ended, and is reported as
      // end of stream.
      return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return got;
  }

  int Wait(std::string* how) override {
    // After a Wait the result is -1 and how is left untouched.
    if (!process_) return -1;
    ::WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    ::CloseHandle(process_);
    process_ = nullptr;
    // Exit codes with the top bit set are taken as exceptions; after Kill the code 1 is reported
    // as "ended", not as status 1.
    if (killed_ || code >= 0x80000000u) {
      *how = killed_ ? "ended" : "crashed (exception " + std::to_string(code) + ")";
      return -1;
    }
    *how = "exited with status " + std::to_string(code);
    return static_cast<int>(code);
  }

  void Kill() override {
    if (process_ && ::TerminateProcess(process_, 1)) killed_ = true;
  }

 private:
  HANDLE process_;
  HANDLE pipe_;
  bool killed_ = false;
};

}  // namespace

std::string OwnProgramPath() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  if (n == 0 || n >= MAX_PATH * 4) return {};
  return Utf8FromWide(std::wstring_view(path, n));
}

std::unique_ptr<ChildProcess> StartChildProcess(const std::string& program, const std::vector<std::string>& args) {
  // The pipe and the NUL handle are created inheritable; the read end's inheritance is removed
  // next so the child does not keep its own pipe open.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readPipe = nullptr;
  HANDLE writePipe = nullptr;
  if (!::CreatePipe(&readPipe, &writePipe, &inherit, 0)) return nullptr;
  ::SetHandleInformation(readPipe, HANDLE_FLAG_INHERIT, 0);
  // If NUL cannot be opened, INVALID_HANDLE_VALUE is passed as the child's input.
  HANDLE input = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
  std::string commandLine = Quoted(program);
  for (const std::string& a : args) commandLine += " " + Quoted(a);
  // The program and its arguments are UTF-8 (a data folder under C:\Users\Jörg):
  // the wide call hands them on unchanged.
  std::wstring wideCommandLine = WideFromUtf8(commandLine);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writePipe;
  // The child writes its errors straight to this process's error stream.
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // Handle inheritance is on so the child receives the pipe and NUL handles; the command line
  // buffer must be writable, hence the string's data().
  const BOOL started = ::CreateProcessW(WideFromUtf8(program).c_str(), wideCommandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &info);
  ::CloseHandle(writePipe);
  // The write end is closed whether or not the start succeeded, so Read gets a broken pipe once
  // the child exits.
  if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
  if (!started) {
    ::CloseHandle(readPipe);
    return nullptr;
  }
  ::CloseHandle(info.hThread);
  // The thread handle was closed since only the process handle is waited on.
  return std::make_unique<WindowsChild>(info.hProcess, readPipe);
}

}  // namespace orlo::cli
