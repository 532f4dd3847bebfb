#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/cli_io.h"

namespace orlo::cli {

CliIo StandardIo(const char* argv0) {
  CliIo io;
  io.outIsTerminal = _isatty(_fileno(stdout)) != 0;
  io.inIsTerminal = _isatty(_fileno(stdin)) != 0;
  namespace fs = std::filesystem;
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::error_code ec;
  fs::path program = length > 0 && length < MAX_PATH ? fs::path(path) : fs::absolute(argv0 ? argv0 : "", ec);
  io.programFolder = program.parent_path().string();
  if (io.programFolder.empty()) io.programFolder = fs::current_path(ec).string();
  return io;
}

}  // namespace orlo::cli
