/*
 * Fills the resource and directory pages of the main window from an analysis snapshot, and keeps
 * their views in step with the tree selections. Show empties both trees while filling_ is set,
 * stores the snapshot and rebuilds them. A resource leaf node carries its index plus one and a
 * directory node carries its list id, so a selection change goes through OnNotify to ShowLeaf or
 * ShowDirectory. ShowLeaf picks one of three views that share one rectangle (a row list, a text
 * box or a picture), and ShowView hides the others and frees the owned bitmap. The lists read
 * their cells through Cell, from viewRows_ or the snapshot's report table.
 */
#include "ui/structure_pages.h"

#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/structure_rows.h"
#include "pe/layout.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/main_window_design.h"
#include "ui/report_lists.h"
#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

// The faces tried in order for the fixed-pitch text of a dump or a manifest.
constexpr const wchar_t* kFixedFaces[] = {L"NSimSun",     L"WenQuanYi Micro Hei Mono", L"Consolas",
                                          L"Courier New", L"DejaVu Sans Mono",         L"Liberation Mono"};

// The blank border around a picture, and the size a small picture is enlarged to.
constexpr int kPictureMargin = 8;
constexpr int kEnlargedPictureSize = 128;
// Caps the enlargement, so a tiny picture is never drawn more than eight times its size.
constexpr int kLargestPictureScale = 8;
// Bitmaps beyond this are shown as a dump: a picture is made in memory at full size.
constexpr std::int64_t kLargestPictureSide = 4096;
// A 4096 by 4096 bitmap exactly meets this cap, and with each side at most 4096 the product stays
// far within 64 bits.
constexpr std::int64_t kLargestPictureArea = std::int64_t{16} * 1024 * 1024;

// Keeps the control's z-order and does not activate it, so resizing never reorders the page's
// controls or moves focus.
void Move(HWND control, int left, int top, int width, int height) {
  SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The label is copied because the insert structure takes a writable text pointer. param is what
// later selection changes read back, so 0 marks an item that stands for no leaf or table.
HTREEITEM InsertItem(HWND tree, HTREEITEM parent, const std::wstring& text, LPARAM param) {
  std::wstring label = text;
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = label.data();
  insert.item.lParam = param;
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Returns nullptr when no item stands in that relation, which is what ends the walks below.
HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT relation) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// A label longer than the buffer comes back cut to 511 characters plus the terminator.
std::wstring ItemText(HWND tree, HTREEITEM item) {
  wchar_t buffer[512] = {};
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = buffer;
  query.cchTextMax = static_cast<int>(std::size(buffer));
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  return buffer;
}

// Returns 0 when the item cannot be read, the same value that type and name nodes carry.
LPARAM ItemParam(HWND tree, HTREEITEM item) {
  TVITEMW query{};
  query.mask = TVIF_PARAM;
  query.hItem = item;
  return SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query)) ? query.lParam : 0;
}

// Selecting with TVGN_CARET sends TVN_SELCHANGED, so the page's view follows through OnNotify
// unless filling_ is set; the item is then scrolled into view.
void SelectTreeItem(HWND tree, HTREEITEM item) {
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
}

// Selects the item at `path` (labels' beginnings separated by "/"), then the first leaf
// below it.
bool SelectPath(HWND tree, std::wstring_view path) {
  // Each part is matched as a prefix of a sibling's label, and the first match wins. A part with
  // no match returns false and leaves the selection unchanged. An empty path or an empty last part
  // matches the first item at that level, so "" selects the first root and then its first leaf.
  HTREEITEM item = nullptr;  // the root's children at first
  std::size_t at = 0;
  while (at <= path.size()) {
    // The last part runs to the end of path; at then passes path.size(), which ends the loop.
    const std::size_t end = std::min(path.find(L'/', at), path.size());
    const std::wstring_view part = path.substr(at, end - at);
    HTREEITEM child = item ? NextItem(tree, item, TVGN_CHILD) : NextItem(tree, nullptr, TVGN_ROOT);
    while (child && !ItemText(tree, child).starts_with(part)) child = NextItem(tree, child, TVGN_NEXT);
    if (!child) return false;
    item = child;
    at = end + 1;
  }
  while (HTREEITEM child = NextItem(tree, item, TVGN_CHILD)) item = child;
  SelectTreeItem(tree, item);
  return true;
}

// Builds the note shown above cut content from the bytes shown and the total, followed by a blank
// line.
std::wstring CutNote(std::size_t shown, std::uint64_t total) {
  return Wide(std::string(kViewCutPrefix) + std::to_string(shown) + std::string(kViewCutMiddle) +
              std::to_string(total) + std::string(kViewCutSuffix)) +
         L"\r\n\r\n";
}

// The leaf's data as a dump of at most kResourceViewLimit bytes, with a note when cut.
std::wstring DumpOf(const ResourceLeaf& leaf, std::span<const std::uint8_t> data) {
  // data may be shorter than leaf.size, and the note compares the bytes shown with the leaf's full
  // size. The dump's addresses start at the leaf's file offset, or at 0 when it has none.
  const std::size_t shown = std::min(data.size(), kResourceViewLimit);
  std::wstring text = shown < leaf.size ? CutNote(shown, leaf.size) : std::wstring();
  return text + Wide(HexDumpText(data.first(shown), leaf.offset.value_or(0)));
}

// A manifest's UTF-8 text as the edit box shows it: lines ending in CR LF, without a
// byte-order mark, at most kResourceViewLimit bytes, with a note when cut.
std::wstring ManifestOf(const ResourceLeaf& leaf, std::span<const std::uint8_t> data) {
  const std::size_t shown = std::min(data.size(), kResourceViewLimit);
  std::wstring converted;
  if (shown > 0) {
    const auto* chars = reinterpret_cast<const char*>(data.data());
    // This first call only measures the wide length. A failed conversion gives 0 and leaves
    // converted empty.
    const int n = MultiByteToWideChar(CP_UTF8, 0, chars, static_cast<int>(shown), nullptr, 0);
    converted.resize(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, chars, static_cast<int>(shown), converted.data(), n);
  }
  std::wstring text = shown < leaf.size ? CutNote(shown, leaf.size) : std::wstring();
  for (std::size_t i = 0; i < converted.size(); ++i) {
    const wchar_t c = converted[i];
    // Only a byte-order mark at the very start is dropped; one found later in the text is kept.
    if (c == 0xFEFF && i == 0) continue;
    // Each lone CR, lone LF and CR LF pair becomes one CR LF, the line end the edit box breaks on:
    // "a\rb\nc\r\nd" gives three CR LF.
    if (c == L'\r' || c == L'\n') {
      text += L"\r\n";
      if (c == L'\r' && i + 1 < converted.size() && converted[i + 1] == L'\n') ++i;
    } else {
      // A NUL becomes a space because the text is passed on as a NUL-terminated string, which
      // would end at the first NUL.
      text += c == L'\0' ? L' ' : c;
    }
  }
  return text;
}

// The number of whole times the longer side fits into 128, kept between 1 and 8. A 16-pixel icon
// is drawn 8 times larger, a 48-pixel one 2 times (128 / 48 = 2), and a 200-pixel one at its own
// size. A non-positive side gives 1.
int PictureScale(int width, int height) {
  const int side = std::max(width, height);
  return side <= 0 ? 1 : std::clamp(kEnlargedPictureSize / side, 1, kLargestPictureScale);
}

// A 24-bit picture of width x height plus the border, on the colour of the page, with
// `draw` drawing into it at the border's corner; nullptr when it cannot be made.
template <typename Draw>
HBITMAP Canvas(int width, int height, Draw draw) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width + 2 * kPictureMargin;
  info.bmiHeader.biHeight = height + 2 * kPictureMargin;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, info.bmiHeader.biWidth, info.bmiHeader.biHeight};
  // The whole bitmap, border included, is filled with the button-face colour first, so the margin
  // and any transparent pixels match the page.
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  SetStretchBltMode(dc, COLORONCOLOR);
  const bool drawn = draw(dc);
  // The bitmap is taken back out of the memory DC before the DC is deleted, so it can then be
  // given to the picture control.
  SelectObject(dc, old);
  DeleteDC(dc);
  // When draw reports failure, the half-made bitmap is freed here, so callers get either a
  // finished bitmap or nullptr.
  if (!drawn) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

// The largest image of an .ico file (the deepest of equal size), drawn enlarged when small.
HBITMAP IconPicture(const std::vector<std::uint8_t>& ico) {
  const ByteView view{std::span<const std::uint8_t>(ico)};
  if (!view.HoldsRecord<layout::IconDirHeader>(0)) return nullptr;
  const auto header = view.Read<layout::IconDirHeader>(0);
  std::optional<layout::IconFileEntry> best;
  // In the ICO format a width byte of 0 means 256 pixels.
  auto sideOf = [](const layout::IconFileEntry& e) { return e.bWidth == 0 ? 256 : int{e.bWidth}; };
  // idCount comes from the data, so the walk stops at the first entry that would lie past the
  // bytes instead of relying on the count.
  for (std::uint32_t i = 0; i < header.idCount; ++i) {
    const std::uint64_t at = sizeof(layout::IconDirHeader) + sizeof(layout::IconFileEntry) * i;
    if (!view.HoldsRecord<layout::IconFileEntry>(at)) break;
    const auto entry = view.Read<layout::IconFileEntry>(at);
    // An entry with no bytes, or with image data outside the file, is skipped and does not end the
    // search.
    if (entry.dwBytesInRes == 0 || !view.Holds(entry.dwImageOffset, entry.dwBytesInRes)) continue;
    // The larger side wins, then the deeper colour on equal sides, and on a full tie the earlier
    // entry stays. For example, 48 px at 8 bits beats 32 px at 32 bits, which beats 32 px at 8
    // bits.
    if (!best || sideOf(entry) > sideOf(*best) || (sideOf(entry) == sideOf(*best) && entry.wBitCount > best->wBitCount))
      best = entry;
  }
  if (!best) return nullptr;
  auto* image = const_cast<std::uint8_t*>(ico.data() + best->dwImageOffset);
  // Makes the icon from the chosen image's bytes alone (TRUE: an icon, not a cursor), at the
  // image's own size.
  HICON icon = CreateIconFromResourceEx(image, best->dwBytesInRes, TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
  if (!icon) return nullptr;
  ICONINFO parts{};
  int width = 0, height = 0;
  // GetIconInfo hands back the colour and mask bitmaps, and they are deleted here once their size
  // has been read.
  if (GetIconInfo(icon, &parts)) {
    BITMAP bm{};
    GetObjectW(parts.hbmColor ? parts.hbmColor : parts.hbmMask, sizeof bm, &bm);
    width = bm.bmWidth;
    height = parts.hbmColor ? bm.bmHeight : bm.bmHeight / 2;  // a mask alone holds the AND and XOR halves
    if (parts.hbmColor) DeleteObject(parts.hbmColor);
    if (parts.hbmMask) DeleteObject(parts.hbmMask);
  }
  HBITMAP picture = nullptr;
  // A width or height of 0 means the size could not be read; the icon is then not drawn and
  // nullptr is returned.
  if (width > 0 && height > 0) {
    const int scale = PictureScale(width, height);
    picture = Canvas(width * scale, height * scale, [&](HDC dc) {
      return DrawIconEx(dc, kPictureMargin, kPictureMargin, icon, width * scale, height * scale, 0, nullptr,
                        DI_NORMAL) != FALSE;
    });
  }
  // The icon is destroyed on every path after it is made; the returned picture holds its own
  // pixels.
  DestroyIcon(icon);
  return picture;
}

// An uncompressed or bit-field bitmap, drawn from copies of its header, colour table and
// pixels that hold every byte the drawing reads (missing bytes zero); nullptr for any
// other kind.
HBITMAP BitmapPicture(std::span<const std::uint8_t> dib) {
  // The bytes are read as the bitmap file that BitmapFile returns; the file header's bfOffBits
  // then gives where the pixels start.
  const std::vector<std::uint8_t> bmp = BitmapFile(dib);
  const ByteView view{std::span<const std::uint8_t>(bmp)};
  if (!view.HoldsRecord<layout::BitmapFileHeader>(0)) return nullptr;
  const auto file = view.Read<layout::BitmapFileHeader>(0);
  const std::uint64_t start = sizeof(layout::BitmapFileHeader);
  const std::uint32_t headerSize = view.U32(start);
  // The header must be at least a BITMAPINFOHEADER and lie wholly inside the data. Larger header
  // versions are accepted, and only their first 40 bytes are used.
  if (headerSize < sizeof(BITMAPINFOHEADER) || !view.Holds(start, headerSize)) return nullptr;
  BITMAPINFOHEADER header{};
  std::memcpy(&header, bmp.data() + start, sizeof header);
  const std::int64_t width = header.biWidth;
  // A negative height marks a top-down bitmap. Only its magnitude is checked here; the copied
  // header keeps the sign, so StretchDIBits draws it the right way up.
  const std::int64_t height = header.biHeight < 0 ? -std::int64_t{header.biHeight} : header.biHeight;
  const int bits = header.biBitCount;
  const bool fields = header.biCompression == BI_BITFIELDS;
  if (header.biCompression != BI_RGB && !fields) return nullptr;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  // Bit-field masks apply only to 16 and 32 bits per pixel.
  if (fields && bits != 16 && bits != 32) return nullptr;
  // Sizes outside these limits return nullptr, so ShowLeaf shows a dump instead.
  if (width <= 0 || height <= 0 || width > kLargestPictureSide || height > kLargestPictureSide ||
      width * height > kLargestPictureArea)
    return nullptr;

  // The header as a BITMAPINFOHEADER, then the three masks or the colour table.
  const std::uint32_t colours =
      bits <= 8 ? (header.biClrUsed && header.biClrUsed < (1u << bits) ? header.biClrUsed : 1u << bits) : 0;
  // An indexed bitmap uses biClrUsed when it is set and below 2^bits, otherwise the full table: 8
  // bits with biClrUsed 0 gives 256 entries, with 16 gives 16. The buffer has room for the header,
  // three masks and 256 entries, so either form fits, and bytes not copied stay zero.
  std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD) + 256 * sizeof(RGBQUAD), 0);
  // The copy is rewritten as a plain 40-byte header, so the masks or the table follow it directly.
  // biSizeImage 0 lets the size follow from width, height and depth.
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biClrUsed = colours;
  header.biSizeImage = 0;
  std::memcpy(info.data(), &header, sizeof header);
  // Bit-field masks follow a 40-byte header and open a larger one: at the same place.
  const std::uint64_t tableAt = fields ? start + sizeof(BITMAPINFOHEADER) : start + headerSize;
  // Whatever the slice holds is copied; table entries it lacks stay zero in info.
  const auto table = view.Slice(tableAt, fields ? 3 * sizeof(DWORD) : colours * sizeof(RGBQUAD));
  std::copy(table.begin(), table.end(), info.begin() + sizeof(BITMAPINFOHEADER));

  // Each row is padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, rounded up to 96
  // bits, which is 12 bytes.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
  // The full pixel block is allocated zeroed, so drawing stays inside the buffer even when the
  // data ends early.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride * height), 0);
  const auto present = view.Slice(file.bfOffBits, pixels.size());
  std::copy(present.begin(), present.end(), pixels.begin());

  // The limits above keep each side within 4096, so neither the casts to int nor a side times a
  // scale of at most 8 can overflow.
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const int scale = PictureScale(w, h);
  return Canvas(w * scale, h * scale, [&](HDC dc) {
    return StretchDIBits(dc, kPictureMargin, kPictureMargin, w * scale, h * scale, 0, 0, w, h, pixels.data(),
                         reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY) != 0;
  });
}

}  // namespace

StructurePages::StructurePages(const Controls& controls, std::function<void(std::string_view menu)> showMenu)
    : controls_(controls), showMenu_(std::move(showMenu)) {
  // Uses the first installed face of kFixedFaces. When none gives a font, the text box keeps its
  // own font.
  fixedFont_ = CreateFontOfFirstInstalledFace(kFixedFaces, DEFAULT_CHARSET, FIXED_PITCH | FF_MODERN);
  if (fixedFont_) SendMessageW(controls_.resourceText, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_), FALSE);
  // Both lists get full-row selection, grid lines and double buffering.
  for (HWND list : {controls_.resourceList, controls_.directoryList})
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  // The columns for the starting directory_ are set here because ShowDirectory sets columns only
  // when the id changes.
  SetListColumns(controls_.directoryList, ListDefinition(directory_).columns);
  // Hides all three resource views until a leaf is selected.
  ShowView(View::None);
}

StructurePages::~StructurePages() {
  // The bitmap is taken out of the picture control before it is deleted, and the font out of the
  // text box, so neither window keeps a handle to a deleted object. IsWindow skips windows that
  // are already destroyed.
  if (controls_.resourcePicture && IsWindow(controls_.resourcePicture))
    SendMessageW(controls_.resourcePicture, STM_SETIMAGE, IMAGE_BITMAP, 0);
  if (picture_) DeleteObject(picture_);
  if (controls_.resourceText && IsWindow(controls_.resourceText))
    SendMessageW(controls_.resourceText, WM_SETFONT, 0, FALSE);
  if (fixedFont_) DeleteObject(fixedFont_);
}

void StructurePages::Show(const AnalysisSnapshot& snapshot) {
  // filling_ stays set while the trees are emptied and refilled, so the selection changes this
  // causes reach no view.
  filling_ = true;
  // The resource view is cleared and the directory list's count set to zero before the snapshot is
  // replaced, so nothing still points into the old leaves or reads the old tables.
  ShowLeaf(nullptr);
  ShowListRows(controls_.directoryList, 0);
  for (HWND tree : {controls_.resourceTree, controls_.directoryTree})
    SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  snapshot_ = snapshot;
  FillResourceTree();
  FillDirectoryTree();
  // This is cleared before the reselection below, so that selection's TVN_SELCHANGED shows the
  // directory through OnNotify.
  filling_ = false;
  // The directory shown before, in the new analysis (its selection shows it).
  for (HTREEITEM item = NextItem(controls_.directoryTree, nullptr, TVGN_ROOT); item;
       item = NextItem(controls_.directoryTree, item, TVGN_NEXT))
    if (static_cast<ListId>(ItemParam(controls_.directoryTree, item)) == directory_)
      return SelectTreeItem(controls_.directoryTree, item);
  // Reached only when no root node carries directory_, for instance when there is no snapshot.
  ShowDirectory(directory_);  // no tree: no rows
}

void StructurePages::FillResourceTree() {
  if (!snapshot_) return;
  HWND tree = controls_.resourceTree;
  // Redrawing is off while items are inserted, then turned back on with a full repaint.
  SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
  // The leaves come in tree order: the leaves of one type, and of one name, follow each other.
  const std::vector<ResourceLeaf>& leaves = snapshot_->resources.leaves;
  HTREEITEM typeItem = nullptr, nameItem = nullptr;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const ResourceLeaf& leaf = leaves[i];
    const ResourceLeaf* previous = i > 0 ? &leaves[i - 1] : nullptr;
    if (!previous || !(leaf.type == previous->type)) {
      // A new type starts a new root item and forgets the name item, so the same name under the
      // next type gets its own node.
      typeItem = InsertItem(tree, TVI_ROOT, Wide(ResourceTypeText(leaf.type)), 0);
      nameItem = nullptr;
    }
    // nameItem is null for the first leaf of each type, and the short-circuit then keeps previous
    // from being read when it is null.
    if (!nameItem || !(leaf.name == previous->name))
      nameItem = InsertItem(tree, typeItem, Wide(ResourceKeyText(leaf.name)), 0);
    // Leaf params are index + 1, so type and name nodes, which have param 0, are told apart from
    // leaf 0.
    InsertItem(tree, nameItem, Wide(ResourceLeafLabel(leaf)), static_cast<LPARAM>(i + 1));
  }
  SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(tree, nullptr, TRUE);
}

void StructurePages::FillDirectoryTree() {
  if (!snapshot_) return;
  // One root node for each entry of kDirectoryNodes, in that order, with the list id as param for
  // OnNotify to read back.
  for (const ListId id : kDirectoryNodes) {
    std::string label(ListDefinition(id).pageTitle);
    if (id == ListId::Rich && snapshot_->rich.present)
      label += std::string(kRichSummarySeparator) + RichSummaryText(snapshot_->rich);
    // A table without rows gets kAbsentMark added to its label.
    if (snapshot_->report.Table(id).RowCount() == 0) label += kAbsentMark;
    InsertItem(controls_.directoryTree, TVI_ROOT, Wide(label), static_cast<LPARAM>(id));
  }
}

void StructurePages::Layout(int pageWidth, int pageHeight) const {
  // The three resource views share one rectangle beside the tree, and ShowView keeps only one of
  // them visible.
  const int rest = pageWidth - kStructureTreeWidth;
  Move(controls_.resourceTree, 0, 0, kStructureTreeWidth, pageHeight);
  for (HWND view : {controls_.resourceList, controls_.resourceText, controls_.resourcePicture})
    Move(view, kStructureTreeWidth, 0, rest, pageHeight);
  Move(controls_.directoryTree, 0, 0, kStructureTreeWidth, pageHeight);
  Move(controls_.directoryList, kStructureTreeWidth, 0, rest, pageHeight);
}

const ResourceLeaf* StructurePages::SelectedLeaf() const {
  // Checks the stored index against the current snapshot, so an index beyond its leaves gives
  // nullptr.
  if (!snapshot_ || selectedLeaf_ == 0 || selectedLeaf_ > snapshot_->resources.leaves.size()) return nullptr;
  return &snapshot_->resources.leaves[selectedLeaf_ - 1];
}

void StructurePages::ShowLeaf(const ResourceLeaf* leaf) {
  // The index comes from a pointer difference, so leaf must point into snapshot_'s own leaves.
  selectedLeaf_ = leaf && snapshot_ ? static_cast<std::size_t>(leaf - snapshot_->resources.leaves.data()) + 1 : 0;
  if (!leaf || !snapshot_ || !snapshot_->file) {
    ShowListRows(controls_.resourceList, 0);
    viewRows_.clear();
    ShowView(View::None);
    return;
  }
  const ByteView file = snapshot_->file->View();
  const auto data = LeafData(*leaf, file);
  // A leaf with no readable data shows a fixed message instead of an empty dump.
  if (data.empty()) return ShowText(Wide(kNoLeafDataText));
  if (leaf->type.Is(resource_type::kVersion)) {
    // When the version rows cannot be read, control falls through to the dump at the end; the same
    // happens for an icon or bitmap that gives no picture.
    if (auto rows = ResourceVersionRows(*leaf, file)) {
      std::vector<std::vector<std::string>> cells;
      for (auto& [label, value] : *rows) cells.push_back({std::move(label), std::move(value)});
      return ShowRows(ListDefinition(ListId::Version).columns, std::move(cells));
    }
  } else if (leaf->type.Is(resource_type::kString)) {
    return ShowRows(kStringTableColumns, StringTableRows(*leaf, file));
  } else if (leaf->type.Is(resource_type::kManifest)) {
    return ShowText(ManifestOf(*leaf, data));
  } else if (leaf->type.Is(resource_type::kIcon) || leaf->type.Is(resource_type::kGroupIcon)) {
    // An icon is drawn from the .ico bytes that IconFile returns for the leaf.
    if (HBITMAP picture = IconPicture(IconFile(snapshot_->resources, *leaf, file))) return ShowPicture(picture);
  } else if (leaf->type.Is(resource_type::kBitmap)) {
    if (HBITMAP picture = BitmapPicture(data)) return ShowPicture(picture);
  }
  // Every other type, and every case above that failed, ends as a dump.
  ShowText(DumpOf(*leaf, data));
}

void StructurePages::ShowRows(std::span<const ColumnDef> columns, std::vector<std::vector<std::string>> rows) {
  HWND list = controls_.resourceList;
  // The count is set to zero before viewRows_ is replaced, so the list never asks for cells of
  // rows that are being moved away. The columns are then set and the new count given.
  ShowListRows(list, 0);
  viewRows_ = std::move(rows);
  SetListColumns(list, columns);
  ShowListRows(list, viewRows_.size());
  ShowView(View::Rows);
}

void StructurePages::ShowText(const std::wstring& text) {
  SetWindowTextW(controls_.resourceText, text.c_str());
  ShowView(View::Text);
}

void StructurePages::ShowPicture(HBITMAP picture) {
  // The new bitmap goes into the control before the old one is deleted, so the control never holds
  // a deleted handle; picture_ then owns it.
  SendMessageW(controls_.resourcePicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
  if (picture_) DeleteObject(picture_);
  picture_ = picture;
  ShowView(View::Picture);
}

void StructurePages::ShowView(View view) {
  view_ = view;
  ShowWindow(controls_.resourceList, view == View::Rows ? SW_SHOWNA : SW_HIDE);
  ShowWindow(controls_.resourceText, view == View::Text ? SW_SHOWNA : SW_HIDE);
  ShowWindow(controls_.resourcePicture, view == View::Picture ? SW_SHOWNA : SW_HIDE);
  // Leaving the text view clears the text box, and leaving the picture view detaches and frees the
  // owned bitmap.
  if (view != View::Text) SetWindowTextW(controls_.resourceText, L"");
  if (view != View::Picture && picture_) {
    SendMessageW(controls_.resourcePicture, STM_SETIMAGE, IMAGE_BITMAP, 0);
    DeleteObject(picture_);
    picture_ = nullptr;
  }
}

void StructurePages::ShowDirectory(ListId id) {
  HWND list = controls_.directoryList;
  ShowListRows(list, 0);
  // The columns are rebuilt only when the table changes.
  if (id != directory_) SetListColumns(list, ListDefinition(id).columns);
  directory_ = id;
  // Without a snapshot the list gets no rows.
  ShowListRows(list, snapshot_ ? snapshot_->report.Table(id).RowCount() : 0);
}

std::string StructurePages::Cell(HWND list, std::size_t row, std::size_t column) const {
  if (list == controls_.resourceList)
    return row < viewRows_.size() && column < viewRows_[row].size() ? viewRows_[row][column] : std::string();
  // Any other list is read as the directory list, from the table that directory_ names.
  return snapshot_ ? snapshot_->report.Table(directory_).Cell(row, column) : std::string();
}

bool StructurePages::OnNotify(const NMHDR& header, LRESULT& result) {
  HWND from = header.hwndFrom;
  const bool tree = from == controls_.resourceTree || from == controls_.directoryTree;
  const bool list = from == controls_.resourceList || from == controls_.directoryList;
  if (!tree && !list) return false;
  // Every notification from these four controls is claimed with true, and its result is 0 unless a
  // handler changes it.
  result = 0;
  switch (header.code) {
    case TVN_SELCHANGEDW: {
      // Selections made while the trees are being filled are ignored.
      if (filling_) break;
      const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
      // A cleared selection has no new item and counts as param 0.
      const LPARAM param = change.itemNew.hItem ? change.itemNew.lParam : 0;
      if (from == controls_.resourceTree) {
        // Params from 1 to leaves.size() are leaves. Type and name nodes have 0, so selecting one
        // clears the view.
        const bool isLeaf =
            snapshot_ && param > 0 && static_cast<std::size_t>(param) <= snapshot_->resources.leaves.size();
        ShowLeaf(isLeaf ? &snapshot_->resources.leaves[static_cast<std::size_t>(param) - 1] : nullptr);
      } else if (param > 0) {
        ShowDirectory(static_cast<ListId>(param));
      }
      break;
    }
    case NM_RCLICK: OnRightClick(from, result); break;
    default: break;
  }
  return true;
}

void StructurePages::OnRightClick(HWND control, LRESULT& result) {
  // In a list, a right click only opens the row menu; the selected row is not changed here.
  if (control == controls_.resourceList || control == controls_.directoryList) {
    showMenu_(kStructureRowMenu);
    return;
  }
  // A tree: the item under the cursor becomes the selected one.
  TVHITTESTINFO hit{};
  GetCursorPos(&hit.pt);
  ScreenToClient(control, &hit.pt);
  const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(control, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // Selecting the item under the cursor sends the usual selection change, so the view shows that
  // item before any menu appears. A click beside the items leaves the selection as it was.
  if (item && (hit.flags & TVHT_ONITEM)) SelectTreeItem(control, item);
  // Only a leaf selected in the resource tree opens a menu; the directory tree opens none.
  if (control == controls_.resourceTree && SelectedLeaf()) showMenu_(kResourceLeafMenu);
  // TRUE stops the tree's own right-click handling.
  result = TRUE;  // the menu, if any, has been shown
}

bool StructurePages::SelectItem(int page, std::wstring_view path) {
  if (page == kResourcePage) return SelectPath(controls_.resourceTree, path);
  if (page == kDirectoryPage) return SelectPath(controls_.directoryTree, path);
  // For any other page the resource tree is tried first, and the directory tree only when the
  // resource tree has no match.
  return SelectPath(controls_.resourceTree, path) || SelectPath(controls_.directoryTree, path);
}

std::optional<std::filesystem::path> StructurePages::AskExportPath(HWND owner) const {
  const ResourceLeaf* leaf = SelectedLeaf();
  if (!leaf) return std::nullopt;
  const ResourceExport content = ResourceFileContent(snapshot_->resources, *leaf, snapshot_->file->View());
  // The suggested name is the leaf's export name plus the extension of its export content.
  const std::string name = ResourceFileName(*leaf) + content.extension;  // UTF-8
  // The UTF-8 bytes pass through u8string, so the path reads them as UTF-8 when it makes its
  // native wide form.
  const std::wstring suggested = std::filesystem::path(std::u8string(name.begin(), name.end())).native();
  const std::filesystem::path folder =
      snapshot_->filePath.has_parent_path() ? snapshot_->filePath.parent_path() : std::filesystem::path();
  const auto choice =
      AskSavePath(owner, Wide(kExportResourceTitle), DialogFilter(kExportDialogFilter), suggested, folder);
  if (!choice) return std::nullopt;
  return choice->file;
}

bool StructurePages::WriteSelectedLeaf(const std::filesystem::path& file) const {
  const ResourceLeaf* leaf = SelectedLeaf();
  if (!leaf || !snapshot_->file) return false;
  const ResourceExport content = ResourceFileContent(snapshot_->resources, *leaf, snapshot_->file->View());
  // Writes in binary and replaces any earlier content of the file.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.bytes.data()), static_cast<std::streamsize>(content.bytes.size()));
  out.close();
  // The stream is checked after close, so a failed write and a failed close both give false.
  return !out.fail();
}

}  // namespace tessor::ui
