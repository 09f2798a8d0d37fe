/*
 * Shows a modal go-to dialog built in memory and converts typed text into typed addresses.
 * AskGoToAddress fills a DialogTemplate with the item list and runs it; GoToProc gets the font and
 * the result text through a GoToContext pointer kept in DWLP_USER. The dialog closes with OK only
 * when ParseAddress accepts the text. AddressOfCell turns a table cell's text into an address,
 * reading hex or one-based decimal depending on the cell kind.
 */
#include "ui/go_to.h"

#include <cwchar>
#include <string>
#include <vector>

#include "ui/wide_text.h"

namespace tessor::ui {

namespace {

// The dialog's controls in dialog units.
struct DialogItemDef {
  int id;
  WORD windowClass;  // the predefined class's atom
  DWORD style;       // besides WS_CHILD | WS_VISIBLE
  short x, y, cx, cy;
  std::string_view text;
};

constexpr WORD kButtonAtom = 0x0080, kEditAtom = 0x0081, kStaticAtom = 0x0082;
constexpr short kDialogWidth = 220, kDialogHeight = 72;

// The label's id of -1 becomes 0xFFFF when cast to WORD.
constexpr DialogItemDef kGoToItems[] = {
    {-1, kStaticAtom, SS_LEFT, 7, 7, 206, 10, kGoToLabel},
    {kGoToEditId, kEditAtom, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 19, 206, 13, {}},
    {kGoToNoteId, kStaticAtom, SS_LEFT, 7, 37, 100, 10, {}},
    {IDOK, kButtonAtom, WS_TABSTOP | BS_DEFPUSHBUTTON, 110, 52, 50, 14, kGoToOk},
    {IDCANCEL, kButtonAtom, WS_TABSTOP | BS_PUSHBUTTON, 163, 52, 50, 14, kGoToCancel},
};

// An in-memory dialog template: the header, then each item, DWORD-aligned.
class DialogTemplate {
 public:
  DialogTemplate(std::string_view title, short cx, short cy) {
    DLGTEMPLATE header{};
    // DS_SETFONT requires the point size and face name after the title, which the constructor
    // writes.
    header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    header.cx = cx;
    header.cy = cy;
    Append(&header, sizeof header);
    Word(0);  // no menu
    Word(0);  // the standard class
    Text(Wide(title));
    Word(9);  // the font's size in points, then its face
    Text(L"MS Shell Dlg");
  }

  void Item(const DialogItemDef& def) {
    Align();
    DLGITEMTEMPLATE item{};
    item.style = WS_CHILD | WS_VISIBLE | def.style;
    item.x = def.x;
    item.y = def.y;
    item.cx = def.cx;
    item.cy = def.cy;
    item.id = static_cast<WORD>(def.id);
    Append(&item, sizeof item);
    // 0xFFFF followed by an atom names a predefined class by ordinal instead of by string.
    Word(0xFFFF);
    Word(def.windowClass);
    Text(Wide(def.text));
    Word(0);  // no creation data
    ++count_;
  }

  const DLGTEMPLATE* Get() {
    // The item count is patched into the header at the front, so this must follow the last Item.
    // The pointer stays valid only while the object lives and no more items are added.
    reinterpret_cast<DLGTEMPLATE*>(words_.data())->cdit = count_;
    return reinterpret_cast<const DLGTEMPLATE*>(words_.data());
  }

 private:
  void Append(const void* data, std::size_t bytes) {
    const auto* w = static_cast<const WORD*>(data);
    words_.insert(words_.end(), w, w + bytes / sizeof(WORD));
  }
  void Word(WORD w) { words_.push_back(w); }
  void Text(const std::wstring& text) {
    for (wchar_t c : text) words_.push_back(static_cast<WORD>(c));
    words_.push_back(0);
  }
  void Align() {
    // Each item must start on a DWORD boundary; the buffer is made of WORDs, so an even count
    // means 4-byte alignment.
    if (words_.size() % 2) words_.push_back(0);
  }

  std::vector<WORD> words_;  // WORD storage; its start is DWORD-aligned by the allocator
  WORD count_ = 0;
};

struct GoToContext {
  HFONT font = nullptr;
  std::wstring text;
};

void CentreOver(HWND dialog, HWND owner) {
  RECT outer{}, self{};
  if (!owner || !GetWindowRect(owner, &outer) || !GetWindowRect(dialog, &self)) return;
  const int width = self.right - self.left, height = self.bottom - self.top;
  // Centres the dialog over the owner without resizing it. E.g. an owner spanning 100 to 900 and a
  // 300-wide dialog give a left of 100 + 250 = 350.
  SetWindowPos(dialog, nullptr, outer.left + (outer.right - outer.left - width) / 2,
               outer.top + (outer.bottom - outer.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK GoToProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG stores the pointer; only the cases after that use it.
  auto* context = reinterpret_cast<GoToContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      context = reinterpret_cast<GoToContext*>(lparam);
      // The window's font shows Chinese whatever the system's dialog font is.
      if (context->font)
        for (const auto& item : kGoToItems)
          if (HWND control = GetDlgItem(dialog, item.id))
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(context->font), FALSE);
      // Limiting the text to 64 characters keeps it within the 80-char buffer read on OK.
      SendDlgItemMessageW(dialog, kGoToEditId, EM_SETLIMITTEXT, 64, 0);
      SetDlgItemTextW(dialog, kGoToEditId, context->text.c_str());
      CentreOver(dialog, GetWindow(dialog, GW_OWNER));
      SetFocus(GetDlgItem(dialog, kGoToEditId));
      SendDlgItemMessageW(dialog, kGoToEditId, EM_SETSEL, 0, -1);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK: {
          wchar_t buffer[80] = {};
          GetDlgItemTextW(dialog, kGoToEditId, buffer, static_cast<int>(std::size(buffer)));
          // Any address kind ParseAddress accepts closes the dialog; kinds are checked later by
          // the caller.
          if (!ParseAddress(Gbk(buffer))) {
            // Bad text: the dialog stays, with a note, for the text to be mended.
            SetDlgItemTextW(dialog, kGoToNoteId, Wide(kGoToBadText).c_str());
            SetFocus(GetDlgItem(dialog, kGoToEditId));
            SendDlgItemMessageW(dialog, kGoToEditId, EM_SETSEL, 0, -1);
            return TRUE;
          }
          context->text = buffer;
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

std::optional<std::uint64_t> HexNumber(std::wstring_view text) {
  const auto address = ParseAddress(Gbk(text));
  // Only text parsed as the Va kind counts as a bare hex number; the caller then tags the value
  // with the kind it needs.
  if (!address || address->kind != AddressKind::Va) return std::nullopt;
  return address->value;
}

}  // namespace

std::optional<std::wstring> AskGoToAddress(HWND owner, HFONT font) {
  DialogTemplate dialog(kGoToTitle, kDialogWidth, kDialogHeight);
  for (const auto& item : kGoToItems) dialog.Item(item);
  GoToContext context{font, {}};
  const INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), owner, GoToProc,
                                                 reinterpret_cast<LPARAM>(&context));
  // Cancel, closing and a failed DialogBoxIndirectParamW (which returns -1) all count as no
  // answer.
  if (answer != IDOK) return std::nullopt;
  return context.text;
}

std::optional<TypedAddress> AddressOfCell(PlaceCell cell, std::wstring_view text) {
  switch (cell) {
    case PlaceCell::HexOffset:
      if (const auto value = HexNumber(text)) return TypedAddress{AddressKind::FileOffset, *value};
      return std::nullopt;
    case PlaceCell::HexVirtualAddress:
      if (const auto value = HexNumber(text)) return TypedAddress{AddressKind::Va, *value};
      return std::nullopt;
    case PlaceCell::OneBasedDecimal: {
      std::uint64_t value = 0;
      // At most 19 digits keeps value*10 + digit within 64 bits.
      if (text.empty() || text.size() > 19) return std::nullopt;
      for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
      }
      // One-based, so 0 is rejected and "12" gives offset 11.
      if (value == 0) return std::nullopt;
      return TypedAddress{AddressKind::FileOffset, value - 1};
    }
  }
  return std::nullopt;
}

}  // namespace tessor::ui
