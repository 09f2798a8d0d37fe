// The options window OptionsWindow: a small modal window with the sweep length, offering
// the length chooser's choices (a number of bytes, or "整个.text"), and 确定 / 取消.
#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessor::ui {

inline constexpr wchar_t kOptionsWindowClass[] = L"TessorOptionsWindow";
inline constexpr std::string_view kOptionsCaption = "选项";
// The controls by name: the label, the length box, the two buttons.
inline constexpr std::string_view kOptionsLengthName = "组合框_长度";
inline constexpr std::string_view kOptionsOkName = "按钮_确定";
inline constexpr std::string_view kOptionsCancelName = "按钮_取消";

// Shows OptionsWindow centred over `owner`, which takes no input meanwhile, with the
// length box holding `length` and offering `choices`. Returns the box's text when 确定
// closed it, nothing when 取消, Esc or the close box did.
std::optional<std::wstring> AskSweepLength(HWND owner, HFONT font, const std::wstring& length,
                                           std::span<const std::wstring> choices);

// A control of an open OptionsWindow by its name (GBK), or nullptr.
HWND OptionsControl(HWND optionsWindow, std::string_view name);

// The place of a window `width` x `height` centred over `owner` (the screen's work area
// when there is no owner), kept on the owner's monitor.
RECT CentredOver(HWND owner, int width, int height);

}  // namespace tessor::ui
