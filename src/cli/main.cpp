/*
 * Entry point: collects the arguments as UTF-8 and the program's own path, notes whether standard
 * error is a terminal, and passes these with the standard streams to RunCli, returning its exit
 * status.
 */
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::filesystem::path program;
#ifdef _WIN32
  std::wstring module(32768, L'\0');
  // GetModuleFileNameW returns the number of characters written, so resize trims the buffer to the
  // path itself.
  module.resize(GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size())));
  program = module;
  // The arguments as UTF-8, from the wide command line, so paths in any script survive.
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; i < count; ++i) {
    const int len = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    // The first call's length counts the terminating null, hence len - 1; an empty argument gives
    // len 1 and an empty string.
    std::string arg(static_cast<std::size_t>(len > 0 ? len - 1 : 0), '\0');
    if (len > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), len, nullptr, nullptr);
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  // Bytes out as they are: no CR is added before LF.
  _setmode(_fileno(stdout), _O_BINARY);
  const bool errIsTerminal = _isatty(_fileno(stderr)) != 0;
#else
  args.assign(argv, argv + argc);
  const bool errIsTerminal = isatty(STDERR_FILENO) != 0;
  std::error_code ec;
  program = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, argv[0] made absolute against the current folder is used
  // instead.
  if (ec && argc > 0) program = std::filesystem::absolute(argv[0], ec);
#endif
  // Unties the C++ streams from C stdio; this comes before any input or output.
  std::ios::sync_with_stdio(false);
  tessor::CliEnvironment environment;
  environment.standardInput = &std::cin;
  environment.errIsTerminal = errIsTerminal;
  // An empty program path yields an empty parent, so RunCli then gets an empty programDir.
  return tessor::RunCli(args, std::cout, std::cerr, program.parent_path(), environment);
}
