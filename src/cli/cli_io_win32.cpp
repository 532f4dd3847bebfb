/*
 * Fills CliIo on Windows: terminal flags from the C runtime, the program folder from
 * GetModuleFileNameW with argv[0] and the current folder as fallbacks. Arguments are reparsed from
 * the wide command line into UTF-8, using the narrow argv only when that parse fails.
 */
#include <io.h>
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/cli_io.h"
#include "link/utf8_path.h"

namespace orlo::cli {

CliIo StandardIo(const char* argv0) {
  CliIo io;
  io.outIsTerminal = _isatty(_fileno(stdout)) != 0;
  io.inIsTerminal = _isatty(_fileno(stdin)) != 0;
  namespace fs = std::filesystem;
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::error_code ec;
  fs::path program =
      length > 0 && length < MAX_PATH ? fs::path(path) : fs::absolute(PathFromUtf8(argv0 ? argv0 : ""), ec);
  io.programFolder = Utf8FromPath(program.parent_path());
  if (io.programFolder.empty()) io.programFolder = Utf8FromPath(fs::current_path(ec));
  return io;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!wide) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  // Index 0 is the program name and is skipped.
  for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace orlo::cli
