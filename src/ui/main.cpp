// The Windows program: the main window, signatures from `esig` beside the program, and
// the plugins of `Plugin` beside the program, and an optional file on the command line
// analysed at start-up.
//
//   tessor.exe [--page N] [--row N] [--item PATH] [--sort COLUMN[-]] [--find TEXT] [FILE]
//
// --page and --row select a page and a subroutine row once FILE has been analysed, and
// --item an item of the tree of that page ("资源" or "目录"), as labels from the top
// separated by "/" ("RT_VERSION", "RT_ICON/1", "重定位"), on "字符串" the filter's text,
// on "伪代码" the view of the right side ("汇编" for the disassembly), or on "十六进制" an
// address to go to, as Ctrl+G takes it ("+1000", "#400", "401000"). --sort sorts the
// list of that page by column COLUMN (from 0; with "-" after it, down) and --find opens
// the find bar over it with TEXT.
// The picture-taking script uses them; page 14 is "插件", present when a plugin loaded.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <filesystem>
#include <string>

#include "ui/main_plugin_windows.h"
#include "ui/main_window.h"

namespace {

std::filesystem::path ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return std::filesystem::path(path).parent_path();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
  tessor::ui::MainWindowOptions options;
  options.signatureFolder = ProgramFolder() / L"esig";
  options.showCommand = showCommand;
  options.pluginWindows = tessor::ui::PluginHostWindows();
  // The window's place, the length and the recent files, remembered in %APPDATA%\Tessor.
  options.settingsFile = tessor::ui::DefaultSettingsFile();

  std::wstring file;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) {
      const std::wstring arg = argv[i];
      if ((arg == L"--page" || arg == L"--row") && i + 1 < argc) {
        const int value = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        (arg == L"--page" ? options.pageAfterAnalysis : options.rowAfterAnalysis) = value;
      } else if (arg == L"--item" && i + 1 < argc) {
        options.itemAfterAnalysis = argv[++i];
      } else if (arg == L"--sort" && i + 1 < argc) {
        const std::wstring column = argv[++i];
        options.sortColumnAfterAnalysis = static_cast<int>(std::wcstol(column.c_str(), nullptr, 10));
        options.sortDownAfterAnalysis = column.ends_with(L'-');
      } else if (arg == L"--find" && i + 1 < argc) {
        options.findAfterAnalysis = argv[++i];
      } else if (file.empty()) {
        file = arg;
      }
    }
    LocalFree(argv);
  }

  tessor::ui::MainWindow* window = tessor::ui::MainWindow::Create(options);
  if (!window) return 1;
  if (!file.empty()) window->AnalyseFile(std::filesystem::path(file));
  return tessor::ui::RunMessageLoop(window->Handle());
}
