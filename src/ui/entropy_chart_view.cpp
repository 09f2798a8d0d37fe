/*
 * Draws an entropy chart in a custom window class and keeps the analysis it shows in a per-window
 * ChartState made at WM_NCCREATE and freed at WM_NCDESTROY. ShowEntropyChart stores the snapshot,
 * works out the chart's bands once with ChartShapesOf, and asks for a repaint. On each paint,
 * PaintBuffered draws into an off-screen bitmap through DrawChart. DrawChart lays out the plot
 * with a Plot, which maps file offsets to x and entropy to y, and then calls the band, scale,
 * curve and footer drawers in that order, so later layers cover earlier ones.
 */
#include "ui/entropy_chart_view.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "app/entropy_chart.h"
#include "text/encoding.h"
#include "ui/main_window_design.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

constexpr COLORREF kGridColour = RGB(0xBB, 0xBB, 0xBB);
constexpr COLORREF kFrameColour = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kTextColour = RGB(0x33, 0x33, 0x33);
constexpr COLORREF kHatchColour = RGB(0xC8, 0xC0, 0xB0);
// Room around the plot: the entropy scale to the left, two lines of text below.
constexpr int kLeftMargin = 30;
constexpr int kTopMargin = 8;
constexpr int kRightMargin = 14;
// Below the legend: the window's bar of the length chooser overlaps the pages' lower edge.
constexpr int kBottomMargin = 14;
constexpr int kTextGap = 3;
constexpr int kLineWidth = 2;
constexpr int kLegendSampleWidth = 22;
constexpr int kLegendGap = 16;
// The scale's ceiling in bits per byte, the most a byte-wise entropy can reach; higher values are
// clamped to it.
constexpr double kTopEntropy = 8.0;
constexpr std::size_t kNameLines = 3;  // lines of section names at the top of the plot
constexpr int kNameGap = 6;            // between two names on one line

// What the window keeps: the analysis whose chart it shows, the chart's bands, its font.
struct ChartState {
  AnalysisSnapshot snapshot;
  EntropyChartShapes shapes;
  HFONT font = nullptr;
};

// Null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared it, so every
// caller checks for null.
ChartState* StateOf(HWND window) { return reinterpret_cast<ChartState*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// Upper-case hex with a 0x prefix, e.g. 4096 gives "0x1000"; 32 chars hold any 64-bit value.
std::wstring HexOffsetText(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return Wide(text);
}

// Uses the stock DC brush with its colour set, so no brush has to be created or deleted.
void Fill(HDC dc, const RECT& r, COLORREF colour) {
  SetDCBrushColor(dc, colour);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void Line(HDC dc, int x1, int y1, int x2, int y2) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

void Text(HDC dc, int x, int y, const std::wstring& text) {
  TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// Text clipped to a rectangle, from its top left corner.
void ClippedText(HDC dc, const RECT& r, const std::wstring& text) {
  ExtTextOutW(dc, r.left, r.top, ETO_CLIPPED, &r, text.c_str(), static_cast<UINT>(text.size()), nullptr);
}

// The chart's places: the plot inside the window, and file offsets and entropies on it.
class Plot {
 public:
  // A file size of 0 is treated as 1 so X never divides by zero; with it, offset 0 maps to the
  // left edge and any other offset to the right edge.
  Plot(const RECT& area, std::uint64_t fileSize) : area_(area), span_(fileSize ? fileSize : 1) {}
  const RECT& Area() const { return area_; }
  // Offsets past the end are clamped to the span, and the sum is done in long double so offset
  // times width cannot overflow. E.g. left 30, width 500, size 1000, offset 250 gives 30 + 125 =
  // 155.
  int X(std::uint64_t offset) const {
    const auto width = static_cast<long double>(area_.right - area_.left);
    return area_.left + static_cast<int>(width * static_cast<long double>(std::min(offset, span_)) / span_);
  }
  // Clamps entropy to [0, 8] and rounds to the nearest pixel, measured up from the bottom. E.g.
  // height 200 and entropy 6 give bottom - 150; entropy 9 lands on the top edge.
  int Y(double entropy) const {
    const double height = area_.bottom - area_.top;
    return area_.bottom - static_cast<int>(height * std::clamp(entropy, 0.0, kTopEntropy) / kTopEntropy + 0.5);
  }
  // The stretch [start, end) of the file, at least one pixel wide, from top to bottom.
  RECT Band(std::uint64_t start, std::uint64_t end, int top, int bottom) const {
    const int left = X(start);
    // Without the one-pixel minimum, a section smaller than a pixel would vanish.
    return RECT{left, top, std::max(X(end), left + 1), bottom};
  }

 private:
  RECT area_;
  std::uint64_t span_;
};

// Paints in layers: section bands, the hatched overlay, high-entropy strips, then names. Each
// layer covers the one before it.
void DrawBands(HDC dc, const Plot& plot, const ChartState& state, int lineHeight) {
  const RECT& area = plot.Area();
  const auto& sections = state.shapes.sections;
  for (std::size_t i = 0; i < sections.size(); ++i)
    Fill(dc, plot.Band(sections[i].start, sections[i].end, area.top, area.bottom), kChartBandColours[i % 2]);
  if (const auto& overlay = state.shapes.overlay) {
    const RECT band = plot.Band(overlay->start, overlay->end, area.top, area.bottom);
    Fill(dc, band, kChartOverlayColour);
    // DrawChart has set the background mode to transparent, so only the hatch lines are painted
    // and the overlay fill shows between them. If the brush cannot be made, the plain fill
    // remains.
    if (HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, kHatchColour)) {
      FillRect(dc, &band, hatch);
      DeleteObject(hatch);
    }
  }
  // High entropy: the strip above the threshold, over the stretches that reach it.
  for (const ChartBand& high : state.shapes.high)
    Fill(dc, plot.Band(high.start, high.end, area.top, plot.Y(kHighEntropy)), kChartHighColour);
  // The names at the top of their bands, each on the first of a few lines where it overlaps
  // no other name; a name with no room on any of them is left out.
  std::array<int, kNameLines> lineEnds;
  lineEnds.fill(area.left);
  for (const ChartBand& section : sections) {
    // Section names are converted with Utf8ToGbk before widening.
    const std::wstring name = Wide(Utf8ToGbk(section.name));
    const int left = plot.X(section.start) + 2;
    for (std::size_t line = 0; line < lineEnds.size(); ++line) {
      if (left < lineEnds[line]) continue;
      const int top = area.top + 2 + lineHeight * static_cast<int>(line);
      // Clipped at the plot's right edge, so a long name never runs past the frame.
      ClippedText(dc, RECT{left, top, area.right, top + lineHeight}, name);
      lineEnds[line] = left + TextWidth(dc, name) + kNameGap;
      break;
    }
  }
  // The overlay's name at its bottom, moved left as far as needed to fit in.
  if (const auto& overlay = state.shapes.overlay) {
    const std::wstring name = Wide(kChartOverlayText);
    const int left =
        std::max<int>(area.left, std::min<int>(plot.X(overlay->start) + 2, area.right - TextWidth(dc, name) - 2));
    const int top = area.bottom - lineHeight - 2;
    ClippedText(dc, RECT{left, top, area.right, top + lineHeight}, name);
  }
}

void DrawScale(HDC dc, const Plot& plot, int lineHeight) {
  const RECT& area = plot.Area();
  HPEN grid = CreatePen(PS_SOLID, 1, kGridColour);
  HGDIOBJ old = SelectObject(dc, grid);
  SetTextAlign(dc, TA_RIGHT | TA_TOP);
  // Grid lines and labels at 0, 2, 4, 6 and 8 bits. Each label is right-aligned 5 pixels left of
  // the plot and centred on its line.
  for (int bits = 0; bits <= 8; bits += 2) {
    const int y = plot.Y(bits);
    Line(dc, area.left, y, area.right, y);
    Text(dc, area.left - 5, y - lineHeight / 2, std::to_wstring(bits));
  }
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  SelectObject(dc, old);
  DeleteObject(grid);
  HPEN frame = CreatePen(PS_SOLID, 1, kFrameColour);
  old = SelectObject(dc, frame);
  // A null brush keeps Rectangle from filling over the bands and curve inside the frame.
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Rectangle leaves out its right and bottom edges, so the +1 puts the frame on the plot's last
  // pixel row and column.
  Rectangle(dc, area.left, area.top, area.right + 1, area.bottom + 1);
  SelectObject(dc, old);
  DeleteObject(frame);
}

void DrawCurve(HDC dc, const Plot& plot, const EntropyProfile& profile, std::uint64_t fileSize) {
  if (profile.values.empty()) return;
  std::vector<POINT> points;
  points.reserve(profile.values.size());
  for (std::size_t i = 0; i < profile.values.size(); ++i) {
    // One point per window, at the window's middle, clamped to the file's end for a short last
    // window. E.g. a window size of 256 puts point 3 at 3*256 + 128 = 896.
    const std::uint64_t middle = std::min<std::uint64_t>(i * profile.windowSize + profile.windowSize / 2, fileSize);
    points.push_back({plot.X(middle), plot.Y(profile.values[i])});
  }
  // Polyline draws nothing with a single point, so a one-pixel step is added to show a lone value.
  if (points.size() == 1) points.push_back({points[0].x + 1, points[0].y});
  HPEN pen = CreatePen(PS_SOLID, kLineWidth, kChartLineColour);
  HGDIOBJ old = SelectObject(dc, pen);
  Polyline(dc, points.data(), static_cast<int>(points.size()));
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Below the plot: the offsets of its ends and the caption, then the legend.
void DrawFooter(HDC dc, const Plot& plot, const ChartState& state, std::uint64_t fileSize, int lineHeight) {
  const RECT& area = plot.Area();
  const int first = area.bottom + kTextGap;
  Text(dc, area.left, first, L"0x0");
  const std::wstring end = HexOffsetText(fileSize);
  // The end offset is right-aligned to the plot's edge, and the caption is centred between both
  // ends.
  Text(dc, area.right - TextWidth(dc, end), first, end);
  const std::wstring caption =
      Wide(std::string(kChartOffsetCaption) + std::string(kChartWindowPrefix) +
           std::to_string(state.snapshot->identity.profile.windowSize) + std::string(kChartWindowSuffix));
  Text(dc, (area.left + area.right - TextWidth(dc, caption)) / 2, first, caption);

  const int second = first + lineHeight + kTextGap;
  const int middle = second + lineHeight / 2;
  int x = area.left;
  HPEN pen = CreatePen(PS_SOLID, kLineWidth, kChartLineColour);
  HGDIOBJ old = SelectObject(dc, pen);
  Line(dc, x, middle, x + kLegendSampleWidth, middle);
  SelectObject(dc, old);
  DeleteObject(pen);
  x += kLegendSampleWidth + 4;
  const std::wstring lineText = Wide(kChartLineLegend);
  Text(dc, x, second, lineText);
  x += TextWidth(dc, lineText) + kLegendGap;
  // Each legend box is a colour swatch followed by its text, and it moves x past both so the next
  // entry follows.
  auto box = [&](COLORREF colour, std::string_view text) {
    Fill(dc, RECT{x, second + 2, x + kLegendSampleWidth, second + lineHeight - 2}, colour);
    x += kLegendSampleWidth + 4;
    Text(dc, x, second, Wide(text));
    x += TextWidth(dc, Wide(text)) + kLegendGap;
  };
  box(kChartHighColour, kChartHighLegend);
  // The overlay's entry appears only when the chart has an overlay.
  if (state.shapes.overlay) box(kChartOverlayColour, kChartOverlayText);
}

void DrawChart(HDC dc, const RECT& client, const ChartState& state) {
  Fill(dc, client, kChartBackColour);
  HGDIOBJ oldFont = state.font ? SelectObject(dc, state.font) : nullptr;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // The line height is at least 10 pixels even if the font reports less. The plot's size depends
  // on it.
  const int lineHeight = std::max<int>(metrics.tmHeight, 10);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kTextColour);
  const RECT area{client.left + kLeftMargin, client.top + kTopMargin, client.right - kRightMargin,
                  client.bottom - 2 * (lineHeight + kTextGap) - kTextGap - kBottomMargin};
  // When the window is smaller than 16 pixels across the plot either way, only the background is
  // drawn.
  if (area.right - area.left >= 16 && area.bottom - area.top >= 16) {
    // Without a snapshot, or a snapshot without a file, the size is 0 and only the scale and a
    // centred note are drawn.
    const std::uint64_t fileSize = state.snapshot && state.snapshot->file ? state.snapshot->file->size() : 0;
    const Plot plot(area, fileSize);
    if (state.snapshot) DrawBands(dc, plot, state, lineHeight);
    DrawScale(dc, plot, lineHeight);
    if (state.snapshot) {
      DrawCurve(dc, plot, state.snapshot->identity.profile, fileSize);
      DrawFooter(dc, plot, state, fileSize, lineHeight);
    } else {
      RECT r = area;
      const std::wstring text = Wide(kChartNoFileText);
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  // The font is restored only when one was selected, leaving the DC as it was given.
  if (oldFont) SelectObject(dc, oldFont);
}

// Draws the chart into a bitmap of the client's size, then copies it to `target` at once.
void PaintBuffered(HWND window, HDC target) {
  const ChartState* state = StateOf(window);
  RECT client{};
  GetClientRect(window, &client);
  // GetClientRect's origin is 0,0, so right and bottom are the width and height, and an empty
  // client draws nothing.
  if (!state || client.right <= 0 || client.bottom <= 0) return;
  HDC memory = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, client.right, client.bottom);
  if (memory && bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    DrawChart(memory, client, *state);
    BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
  } else {
    // If the memory DC or bitmap cannot be made, it draws straight onto the target, which may
    // flicker but still shows the chart.
    DrawChart(target, client, *state);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
}

LRESULT CALLBACK ChartProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // WM_NCCREATE is the first message, so the state exists for all later ones; WM_NCDESTROY is
    // the last, so freeing the state there outlives every paint.
    case WM_NCCREATE: SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ChartState)); break;
    case WM_NCDESTROY:
      delete StateOf(window);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_SETFONT:
      if (ChartState* state = StateOf(window)) state->font = reinterpret_cast<HFONT>(wparam);
      // The low word of lparam asks for a redraw; the font itself is not copied and must outlive
      // the window.
      if (LOWORD(lparam)) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT: {
      const ChartState* state = StateOf(window);
      return reinterpret_cast<LRESULT>(state ? state->font : nullptr);
    }
    case WM_ERASEBKGND: return 1;  // the paint covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      PaintBuffered(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    // For WM_PRINTCLIENT, wparam carries the DC to draw into.
    case WM_PRINTCLIENT: PaintBuffered(window, reinterpret_cast<HDC>(wparam)); return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool RegisterEntropyChartClass() {
  // The static is initialised only once, so registration is attempted a single time and its
  // result, including failure, is returned on every later call.
  static const bool registered = [] {
    WNDCLASSEXW chart{};
    chart.cbSize = sizeof(chart);
    chart.style = CS_HREDRAW | CS_VREDRAW;  // every size change paints the whole chart anew
    chart.lpfnWndProc = ChartProc;
    chart.hInstance = GetModuleHandleW(nullptr);
    chart.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    chart.lpszClassName = kEntropyChartClass;
    return RegisterClassExW(&chart) != 0;
  }();
  return registered;
}

void ShowEntropyChart(HWND chart, const AnalysisSnapshot& snapshot) {
  ChartState* state = StateOf(chart);
  if (!state) return;
  state->snapshot = snapshot;
  // The shapes are computed here once per snapshot, so painting only reads them; a missing
  // snapshot or file gives empty shapes.
  state->shapes = snapshot && snapshot->file ? ChartShapesOf(snapshot->identity.profile, snapshot->headers,
                                                             snapshot->overlay, snapshot->file->size())
                                             : EntropyChartShapes{};
  // No background erase is asked for, since WM_ERASEBKGND is ignored and the paint covers the
  // client.
  InvalidateRect(chart, nullptr, FALSE);
}

}  // namespace tessor::ui
