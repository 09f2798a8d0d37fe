/*
 * Builds the toolbar's image list: each function in kPictures draws one picture with GDI onto a
 * bitmap filled with magenta, and ImageList_AddMasked makes that colour transparent. Painter
 * creates the pens and brushes a drawing selects, and deletes them when the drawing's block ends.
 * CreateToolbarPictures puts the DC's own objects back before that happens. The order of kPictures
 * is the order of the images, so entry i becomes image i.
 */
#include "ui/toolbar_pictures.h"

#include <cmath>

namespace tessor::ui {

namespace {

// The background colour that turns transparent; a drawing that used it would also be see-through
// there.
constexpr COLORREF kMask = RGB(255, 0, 255);
constexpr COLORREF kInk = RGB(40, 40, 40);
constexpr COLORREF kPaper = RGB(255, 255, 255);

// Pens and brushes of one drawing, released when it ends.
class Painter {
 public:
  explicit Painter(HDC dc) : dc_(dc) {}
  // Deletes every object it recorded, which by then must no longer be selected into the DC.
  ~Painter() {
    for (int i = 0; i < count_; ++i) DeleteObject(objects_[i]);
  }
  // The object it replaces in the DC is dropped, not restored; CreateToolbarPictures restores the
  // DC's original pen and brush.
  void Pen(COLORREF colour, int width = 1) { Keep(SelectObject(dc_, Own(CreatePen(PS_SOLID, width, colour)))); }
  void Brush(COLORREF colour) { Keep(SelectObject(dc_, Own(CreateSolidBrush(colour)))); }
  // The stock null brush is not recorded, so it is never deleted.
  void NoBrush() { SelectObject(dc_, GetStockObject(NULL_BRUSH)); }
  void Rect(int l, int t, int r, int b) { Rectangle(dc_, l, t, r, b); }
  void Ellipse(int l, int t, int r, int b) { ::Ellipse(dc_, l, t, r, b); }
  void Line(int x1, int y1, int x2, int y2) {
    MoveToEx(dc_, x1, y1, nullptr);
    LineTo(dc_, x2, y2);
  }
  void Polygon(const POINT* points, int n) { ::Polygon(dc_, points, n); }
  void Arc(int l, int t, int r, int b, int x1, int y1, int x2, int y2) { ::Arc(dc_, l, t, r, b, x1, y1, x2, y2); }
  HDC dc() const { return dc_; }

 private:
  // Records at most kMax objects for deletion.
  HGDIOBJ Own(HGDIOBJ object) {
    if (count_ < kMax) objects_[count_++] = object;
    return object;
  }
  void Keep(HGDIOBJ) {}
  static constexpr int kMax = 32;
  HDC dc_;
  HGDIOBJ objects_[kMax] = {};
  int count_ = 0;
};

// A page: a white sheet with a folded corner, its left top at (x, y).
void Page(Painter& p, int x, int y, int w, int h) {
  p.Pen(kInk);
  p.Brush(kPaper);
  // The top right corner is cut diagonally by 4 pixels, and the two lines after the polygon draw
  // the fold.
  const POINT sheet[] = {{x, y}, {x + w - 4, y}, {x + w, y + 4}, {x + w, y + h}, {x, y + h}};
  p.Polygon(sheet, 5);
  p.Line(x + w - 4, y, x + w - 4, y + 4);
  p.Line(x + w - 4, y + 4, x + w, y + 4);
}

void Gears(Painter& p) {
  auto gear = [&](int cx, int cy, int r, COLORREF colour) {
    p.Pen(colour, 2);
    for (int i = 0; i < 8; ++i) {
      // Eight teeth at 45-degree steps, each a 2-pixel-wide stroke from radius r out to r + 2. For
      // i = 2 the angle is pi/2, so the tooth runs from (cx, cy + r) to (cx, cy + r + 2).
      const double a = i * 3.14159265 / 4;
      p.Line(cx + static_cast<int>(std::lround(r * std::cos(a))), cy + static_cast<int>(std::lround(r * std::sin(a))),
             cx + static_cast<int>(std::lround((r + 2) * std::cos(a))),
             cy + static_cast<int>(std::lround((r + 2) * std::sin(a))));
    }
    // The body disc is drawn over the inner ends of the teeth, then a small white hub on top.
    p.Pen(kInk);
    p.Brush(colour);
    p.Ellipse(cx - r, cy - r, cx + r + 1, cy + r + 1);
    p.Brush(kPaper);
    p.Ellipse(cx - 2, cy - 2, cx + 3, cy + 3);
  };
  gear(7, 8, 5, RGB(120, 130, 150));
  gear(14, 14, 3, RGB(200, 150, 60));
}

void Floppy(Painter& p) {
  p.Pen(kInk);
  p.Brush(RGB(40, 70, 160));
  const POINT body[] = {{2, 2}, {16, 2}, {18, 4}, {18, 18}, {2, 18}};
  p.Polygon(body, 5);
  p.Brush(RGB(200, 200, 200));
  p.Rect(6, 2, 14, 8);
  p.Brush(RGB(40, 70, 160));
  p.Rect(11, 3, 13, 7);
  p.Brush(kPaper);
  p.Rect(5, 11, 16, 18);
}

void PageWithArrows(Painter& p) {
  Page(p, 3, 1, 13, 18);
  p.NoBrush();
  p.Pen(RGB(0, 140, 0), 2);
  p.Arc(5, 6, 15, 16, 15, 9, 5, 11);
  p.Arc(5, 6, 15, 16, 5, 13, 15, 11);
  p.Line(14, 7, 15, 10);
  p.Line(6, 15, 5, 12);
}

void TwoPages(Painter& p) {
  Page(p, 2, 1, 11, 14);
  Page(p, 7, 5, 11, 14);
}

void FormWithPen(Painter& p) {
  p.Pen(kInk);
  p.Brush(kPaper);
  p.Rect(1, 3, 15, 19);
  p.Pen(RGB(120, 120, 120));
  // Three ruled lines, at y 7, 11 and 15.
  for (int y = 7; y <= 15; y += 4) p.Line(4, y, 12, y);
  p.Pen(RGB(200, 120, 0), 3);
  p.Line(10, 15, 18, 3);
  p.Pen(kInk);
  p.Line(9, 17, 10, 15);
}

void PageWithMagnifier(Painter& p) {
  Page(p, 2, 1, 12, 16);
  p.Pen(kInk, 2);
  p.Brush(RGB(190, 220, 250));
  p.Ellipse(8, 8, 16, 16);
  p.Pen(RGB(120, 80, 30), 3);
  p.Line(15, 15, 19, 19);
}

void DoorWithArrow(Painter& p) {
  p.Pen(kInk);
  p.Brush(RGB(150, 90, 40));
  p.Rect(3, 1, 12, 19);
  p.Brush(RGB(240, 200, 60));
  p.Ellipse(9, 9, 12, 12);
  p.Pen(RGB(200, 0, 0), 2);
  p.Line(10, 10, 18, 10);
  p.Line(15, 7, 18, 10);
  p.Line(15, 13, 18, 10);
}

using Drawing = void (*)(Painter&);
// Holds kToolbarPictureCount drawings in image-list order.
constexpr Drawing kPictures[kToolbarPictureCount] = {
    Gears, Floppy, PageWithArrows, TwoPages, FormWithPen, PageWithMagnifier, DoorWithArrow};

}  // namespace

HIMAGELIST CreateToolbarPictures() {
  const int size = kToolbarPictureSize;
  // Reserves room for every picture at once and does not grow.
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, kToolbarPictureCount, 0);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  for (Drawing draw : kPictures) {
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH mask = CreateSolidBrush(kMask);
    RECT all = {0, 0, size, size};
    FillRect(dc, &all, mask);
    DeleteObject(mask);
    {
      Painter painter(dc);
      // The DC's own pen and brush are saved here and put back after drawing, so the painter's
      // objects are no longer selected when its destructor deletes them at the end of this block.
      HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
      HGDIOBJ brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
      draw(painter);
      SelectObject(dc, pen);
      SelectObject(dc, brush);
    }
    SelectObject(dc, old);
    // Magenta pixels become the mask. The list keeps its own copy of the bitmap, which is then
    // deleted.
    ImageList_AddMasked(list, bitmap, kMask);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return list;
}

}  // namespace tessor::ui
