// Resource sections for the window tests: the directory tree of a list of leaves with
// their data, and the data of the kinds of resource the window shows (version
// information, icons and icon groups, bitmaps, string tables), plus a base relocation
// block. Every structure is written as a record of pe/layout.h (or of the Windows
// headers for the bitmap header).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/pe_builder.h"

namespace tessor::ui::testing {

using tessor::testing::Bytes;

// A type, name or language of the tree: a name when `name` is not empty, else the ID.
struct ResourceId {
  std::uint32_t id = 0;
  std::u16string name;
};

struct ResourceInput {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  Bytes data;
};

struct BuiltResources {
  Bytes bytes;                         // the section's raw data
  std::vector<std::uint32_t> dataRva;  // per input, the RVA of its data
};

// The section at `rva`: the leaves grouped by type and, within a type, by name, in the
// order they are given (give named entries first), each data entry pointing at its data.
BuiltResources ResourceSection(std::uint32_t rva, const std::vector<ResourceInput>& leaves);

// A VS_VERSIONINFO: the fixed file information with these file and product versions
// (most significant part first), one StringFileInfo table `table` ("080404B0") with
// the strings in order, and a VarFileInfo with one translation.
Bytes VersionResource(const std::uint16_t (&fileVersion)[4], const std::uint16_t (&productVersion)[4],
                      const std::u16string& table,
                      const std::vector<std::pair<std::u16string, std::u16string>>& strings);

// An RT_ICON image: a 32-bit DIB of side x side pixels, every pixel opaque in the colour
// (red, green, blue), with an all-zero AND mask.
Bytes IconImage(int side, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// An RT_GROUP_ICON of icons of these sides and IDs, each 32-bit with the image size given.
struct GroupMember {
  int side = 0;
  std::uint16_t id = 0;
  std::uint32_t bytes = 0;
};
Bytes IconGroup(const std::vector<GroupMember>& members);

// An RT_BITMAP: a bottom-up 24-bit DIB of width x height pixels in one colour.
Bytes BitmapResource(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// An RT_STRING block: 16 counted UTF-16 strings, `texts` at their index, empty elsewhere.
Bytes StringBlock(const std::vector<std::pair<int, std::u16string>>& texts);

// One base relocation block of `page` with these entries (type << 12 | offset).
Bytes RelocationBlock(std::uint32_t page, const std::vector<std::uint16_t>& entries);

}  // namespace tessor::ui::testing
