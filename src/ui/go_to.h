// Going to a place: the dialog "转到" that asks for an address (a virtual address, "+RVA"
// or "#file offset"), the words the status bar says about it, and which cell of which
// list names a place in the file for a double-click on its row.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/address.h"
#include "app/pages.h"

namespace tessor::ui {

// The dialog's texts and its controls' identifiers.
inline constexpr std::string_view kGoToTitle = "转到";
inline constexpr std::string_view kGoToLabel = "地址 (VA，+RVA，#文件偏移):";
inline constexpr std::string_view kGoToBadText = "地址格式不对";
inline constexpr std::string_view kGoToOk = "确定";
inline constexpr std::string_view kGoToCancel = "取消";
inline constexpr int kGoToEditId = 1001;
inline constexpr int kGoToNoteId = 1002;

// What the status bar says when a go-to finds nothing.
inline constexpr std::string_view kGoToNoFileText = "没有已分析的文件";
inline constexpr std::string_view kGoToNotAddressPrefix = "地址格式不对: ";
inline constexpr std::string_view kGoToOutsideFilePrefix = "地址不在文件中: ";
inline constexpr std::string_view kGoToNoSubroutinePrefix = "没有子程序包含地址 ";

// Asks for an address in a modal dialog over `owner`: the text typed once it reads as an
// address (bad text keeps the dialog open with a note), or nullopt when cancelled.
std::optional<std::wstring> AskGoToAddress(HWND owner, HFONT font);

// How a cell of a list names a place in the file.
enum class PlaceCell {
  HexOffset,         // a file offset in hexadecimal
  OneBasedDecimal,   // a file offset plus one, in decimal (the embedded images' start)
  HexVirtualAddress  // a virtual address in hexadecimal
};

struct HexJumpDef {
  ListId list;
  int column;
  PlaceCell cell;
};

// The lists whose rows, double-clicked, show their place in the hex view.
inline constexpr HexJumpDef kHexJumps[] = {
    {ListId::Sections, 3, PlaceCell::HexOffset},            // R.偏移
    {ListId::Imports, 1, PlaceCell::HexOffset},             // Thunk 偏移
    {ListId::Exports, 2, PlaceCell::HexOffset},             // 偏移
    {ListId::Images, 1, PlaceCell::OneBasedDecimal},        // 起点
    {ListId::Signatures, 1, PlaceCell::HexVirtualAddress},  // 地址
};

// The address a cell's text gives, as the go-to takes it; nullopt for a cell that names
// none (empty, or not a number).
std::optional<TypedAddress> AddressOfCell(PlaceCell cell, std::wstring_view text);

}  // namespace tessor::ui
