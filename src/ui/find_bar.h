// The find bar: a strip above the current page with an edit box, the count of rows shown
// ("n / m 行") and a button that closes it. Typing reports the text at once; Esc in the
// edit box, or the button, closes the bar.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace tessor::ui {

class FindBar {
 public:
  // parent: the window the strip is a child of; changed: the text after each change;
  // closed: the bar has been closed by the user (Esc or the button).
  FindBar(HWND parent, HFONT font, std::function<void(const std::wstring& text)> changed, std::function<void()> closed);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the strip with the edit box focused, its text selected.
  void Open();
  // Hides the strip and empties the edit box (without reporting the change).
  void Hide();
  bool IsOpen() const { return open_; }
  // The strip's height while it is open, else 0.
  int Height() const;
  void Place(int left, int top, int width) const;
  void SetCount(std::size_t shown, std::size_t total) const;

  HWND Edit() const { return edit_; }
  HWND Count() const { return count_; }

 private:
  static LRESULT CALLBACK StripProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                   DWORD_PTR data);

  std::function<void(const std::wstring&)> changed_;
  std::function<void()> closed_;
  HWND strip_ = nullptr;
  HWND label_ = nullptr;
  HWND edit_ = nullptr;
  HWND count_ = nullptr;
  HWND close_ = nullptr;
  bool open_ = false;
  bool quiet_ = false;  // the text is being set by the bar itself
};

}  // namespace tessor::ui
