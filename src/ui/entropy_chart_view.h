// The entropy chart of page "概要", drawn by a window of its own: the entropy along the
// file as a line over the file offset, on the 0-8 scale, with the sections' raw data as
// alternating bands bearing their names, the overlay marked and the high-entropy stretches
// shaded red; the figure of EntropyChartSvg. It is painted into a bitmap first and then
// shown in one piece, at whatever size the window has.
#pragma once

#include <windows.h>

#include "app/analysis.h"

namespace tessor::ui {

inline constexpr wchar_t kEntropyChartClass[] = L"TessorEntropyChart";

// The chart's colours.
inline constexpr COLORREF kChartBackColour = RGB(0xFF, 0xFF, 0xFF);
inline constexpr COLORREF kChartLineColour = RGB(0x1F, 0x4E, 0x9C);
inline constexpr COLORREF kChartBandColours[2] = {RGB(0xEE, 0xF3, 0xFA), RGB(0xDD, 0xE8, 0xF5)};
inline constexpr COLORREF kChartOverlayColour = RGB(0xE6, 0xE0, 0xD2);
inline constexpr COLORREF kChartHighColour = RGB(0xF4, 0xB6, 0xB6);

// Registers the window class (once); false when it cannot be.
bool RegisterEntropyChartClass();

// Shows the chart of this analysis (none: an empty chart) in a window of the class.
void ShowEntropyChart(HWND chart, const AnalysisSnapshot& snapshot);

}  // namespace tessor::ui
