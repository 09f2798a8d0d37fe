/*
 * Finds the DLLs of a folder, checks each one for both exports, calls them once for a window
 * handle and a title, and gives the window to the MdiHost as the content of a new MDI child. The
 * folder listing sets the order of the entries. LoadPluginsFrom runs the caller's hook just before
 * the first export call, so the frame exists before any window is adopted. Each plugin call passes
 * the address of a std::string's characters, which stays valid for the call. Modules that pass the
 * export check are never freed.
 */
#include "plugins/plugin_loader.h"

namespace tessor::plugins {
namespace {

const void* FindExport(HMODULE module, const char* name) {
  // A failed LoadLibrary can be passed here directly.
  if (module == nullptr) return nullptr;
  return reinterpret_cast<const void*>(GetProcAddress(module, name));
}

// Lets queued window messages be handled once; a quit request stays queued.
void ProcessPendingMessages() {
  MSG message;
  // Every queued message of this thread is drained, for any window.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The quit request is queued again with the same exit code and the loop stops, so the main
      // message loop still receives it.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The plain files named *.dll of folder, in the order of the listing.
std::vector<std::wstring> ListPluginFiles(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileW((folder + L"\\*.dll").c_str(), &found);
  // A missing or empty folder gives an empty list.
  if (listing == INVALID_HANDLE_VALUE) return names;
  do {
    // Folders whose names match *.dll are left out.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(found.cFileName);
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
  return names;
}

}  // namespace

std::wstring ProgramDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L".";
    // A result equal to the buffer size means the path was truncated; for example, a 300-character
    // path in 260 characters leaves length 260, so the buffer doubles to 520 and the call is
    // repeated.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  // For example, C:\App\prog.exe gives C:\App.
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::intptr_t CallPluginForHandle(HMODULE module, const char* exportName, const std::string& argument) {
  const void* function = FindExport(module, exportName);
  // A missing export gives the same 0 as a plugin that returns 0.
  if (function == nullptr) return 0;
  return CallWithOneArgument(function, reinterpret_cast<std::intptr_t>(argument.c_str()));
}

std::string CallPluginForText(HMODULE module, const char* exportName, const std::string& argument) {
  const std::intptr_t result = CallPluginForHandle(module, exportName, argument);
  if (result == 0) return {};
  // The text is copied at once because the memory belongs to the plugin.
  return std::string(reinterpret_cast<const char*>(result));
}

HWND ReparentWindow(HWND window, HWND parent) {
  HWND previous = SetParent(window, parent);
  RECT outer{};
  GetWindowRect(window, &outer);
  // The window keeps its outer size and moves to the top-left of the new parent's client area.
  MoveWindow(window, 0, 0, outer.right - outer.left, outer.bottom - outer.top, TRUE);
  UpdateWindow(window);
  return previous;
}

LoadOutcome LoadPluginsFrom(MdiHost& host, const std::wstring& folder, std::vector<PluginEntry>& list,
                            const std::function<void()>& beforeFirstPlugin) {
  LoadOutcome outcome;
  bool first = true;
  for (const std::wstring& name : ListPluginFiles(folder)) {
    PluginEntry entry;
    entry.fileName = name;
    entry.module = LoadLibraryW((folder + L"\\" + name).c_str());
    if (entry.module == nullptr) {
      ++outcome.failed;
      continue;
    }
    if (FindExport(entry.module, kHandleExport) == nullptr || FindExport(entry.module, kTitleExport) == nullptr) {
      FreeLibrary(entry.module);  // nothing of it was called
      ++outcome.failed;
      continue;
    }
    // first is cleared even when no hook was given, so a hook runs at most once.
    if (first && beforeFirstPlugin) beforeFirstPlugin();
    first = false;

    const auto window = reinterpret_cast<HWND>(CallPluginForHandle(entry.module, kHandleExport, kHandleArgument));
    entry.title = CallPluginForText(entry.module, kTitleExport, kTitleArgument);
    // Messages queued during the two plugin calls are handled before the window is moved.
    ProcessPendingMessages();
    if (window != nullptr && IsWindow(window)) {
      entry.hostWindow = host.NewChild(entry.title);
      if (entry.hostWindow != nullptr) {
        ReparentWindow(window, entry.hostWindow);
        // PutInActiveChild works on the active child, so the new child has to be made active
        // first.
        if (host.GetActiveChild() != entry.hostWindow) host.ActivateChild(entry.hostWindow);
        // With every bound omitted, the window fills the active child's client area and is
        // repainted.
        host.PutInActiveChild(window, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
      }
    }
    // An entry without a child is still kept and counted as loaded, with hostWindow left null.
    list.push_back(entry);
    ++outcome.loaded;
  }
  return outcome;
}

LoadOutcome LoadPlugins(MdiHost& host, std::vector<PluginEntry>& list, const std::function<void()>& beforeFirstPlugin) {
  return LoadPluginsFrom(host, ProgramDirectory() + L"\\Plugin", list, beforeFirstPlugin);
}

}  // namespace tessor::plugins
