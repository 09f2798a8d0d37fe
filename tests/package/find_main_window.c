/* Starts a program as a user would (its own process, from its own folder) and waits for
 * its main window:
 *   find_main_window.exe PROGRAM WINDOW_CLASS [ARGUMENT]
 * prints the caption of the first visible top-level window of that class that belongs to
 * the process, in UTF-8, then closes the window (WM_CLOSE) and waits for the process to
 * end. Exit status 0: found and closed; 1: no such window within 60 seconds; 2: the
 * program could not be started; 3: it did not end after its window was closed. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

struct Search {
  DWORD process;
  const wchar_t* windowClass;
  HWND found;
};

static BOOL CALLBACK Visit(HWND window, LPARAM param) {
  struct Search* search = (struct Search*)param;
  DWORD process = 0;
  wchar_t name[256];
  GetWindowThreadProcessId(window, &process);
  if (process != search->process || !IsWindowVisible(window)) return TRUE;
  if (!GetClassNameW(window, name, 256) || wcscmp(name, search->windowClass) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fputs("usage: find_main_window PROGRAM WINDOW_CLASS [ARGUMENT]\n", stderr);
    return 2;
  }
  static wchar_t commandLine[65536];
  _snwprintf(commandLine, 65535, L"\"%ls\"%ls%ls%ls", argv[1], argc > 3 ? L" \"" : L"", argc > 3 ? argv[3] : L"",
             argc > 3 ? L"\"" : L"");
  /* The program's folder is its working folder, as when it is started from Explorer. */
  wchar_t folder[MAX_PATH * 4];
  wcsncpy(folder, argv[1], MAX_PATH * 4 - 1);
  folder[MAX_PATH * 4 - 1] = 0;
  wchar_t* slash = wcsrchr(folder, L'\\');
  if (slash) *slash = 0;
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  if (!CreateProcessW(argv[1], commandLine, NULL, NULL, FALSE, 0, NULL, slash ? folder : NULL, &startup, &process)) {
    fprintf(stderr, "cannot start the program: error %lu\n", GetLastError());
    return 2;
  }
  WaitForInputIdle(process.hProcess, 30000);
  struct Search search = {process.dwProcessId, argv[2], NULL};
  for (int i = 0; i < 600 && !search.found; ++i) {
    EnumWindows(Visit, (LPARAM)&search);
    if (!search.found) Sleep(100);
  }
  if (!search.found) {
    fputs("no window of that class\n", stderr);
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  wchar_t caption[1024];
  char utf8[4096];
  GetWindowTextW(search.found, caption, 1024);
  WideCharToMultiByte(CP_UTF8, 0, caption, -1, utf8, sizeof(utf8), NULL, NULL);
  printf("%s\n", utf8);
  fflush(stdout);
  PostMessageW(search.found, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    return 3;
  }
  return 0;
}
