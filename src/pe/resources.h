// The resource directory as records: every leaf of the tree with its type, name and
// language, and the decoders of the resources an analyst reads: the version
// information, the manifest, icons and icon groups, bitmaps and string tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/pe_headers.h"

namespace tessor {

// The standard resource types (RT_*).
namespace resource_type {
inline constexpr std::uint32_t kCursor = 1;
inline constexpr std::uint32_t kBitmap = 2;
inline constexpr std::uint32_t kIcon = 3;
inline constexpr std::uint32_t kMenu = 4;
inline constexpr std::uint32_t kDialog = 5;
inline constexpr std::uint32_t kString = 6;
inline constexpr std::uint32_t kGroupCursor = 12;
inline constexpr std::uint32_t kGroupIcon = 14;
inline constexpr std::uint32_t kVersion = 16;
inline constexpr std::uint32_t kManifest = 24;
}  // namespace resource_type

// The name "RT_ICON", ... of a standard type; empty for any other ID.
std::string_view ResourceTypeName(std::uint32_t id);

// A type, name or language of the tree: an ID, or a UTF-16 name.
struct ResourceKey {
  bool isName = false;
  std::uint32_t id = 0;  // when not a name
  std::u16string name;   // when a name

  bool operator==(const ResourceKey&) const = default;
  bool Is(std::uint32_t value) const { return !isName && id == value; }
};

// One data entry of the tree, reached by type, name and language.
struct ResourceLeaf {
  ResourceKey type;
  ResourceKey name;
  ResourceKey language;
  std::uint64_t entryOffset = 0;  // the IMAGE_RESOURCE_DATA_ENTRY's file offset
  std::uint32_t rva = 0;          // OffsetToData
  std::uint32_t size = 0;
  std::uint32_t codePage = 0;
  std::optional<std::uint64_t> offset;  // the data's file offset, when the RVA maps into the file
};

// The decoded version resource (VS_VERSIONINFO).
struct VersionInfo {
  // From VS_FIXEDFILEINFO, when present: the four parts, most significant first.
  std::optional<std::array<std::uint16_t, 4>> fileVersion;
  std::optional<std::array<std::uint16_t, 4>> productVersion;
  std::uint32_t fileFlags = 0;
  std::uint32_t fileOs = 0;
  std::uint32_t fileType = 0;
  // Every String of every StringTable, in file order: the table's key ("040904B0"),
  // the String's key and its value.
  struct String {
    std::u16string table;
    std::u16string key;
    std::u16string value;
  };
  std::vector<String> strings;
  // The language and code-page pairs of VarFileInfo's Translation.
  std::vector<std::uint32_t> translations;
};

// One string of an RT_STRING block: block n holds the IDs (n - 1) * 16 to n * 16 - 1.
struct ResourceString {
  std::uint32_t id = 0;
  std::u16string text;
};

struct ResourceTable {
  bool present = false;  // the directory's root was read
  std::uint64_t rootOffset = 0;
  // Tree order: the entries of each directory in the order the file lists them (names
  // first, then IDs), depth first.
  std::vector<ResourceLeaf> leaves;
  // Decoded from the first RT_VERSION leaf and the first RT_MANIFEST leaf whose data
  // lies in the file.
  std::optional<VersionInfo> version;
  std::optional<std::string_view> manifest;  // the bytes, a view of the file
  // The RT_ICON leaves with an ID name, as (ID, leaf index) sorted: an icon group finds
  // its images here.
  std::vector<std::pair<std::uint32_t, std::size_t>> iconsById;
  Diagnostics diagnostics{"resources"};
};

// Walks the tree breadth first, reading every directory once (a directory that refers
// to itself or to one above it is not read again), at most three levels deep (type,
// name, language); the entries read together are bounded by what the file can hold.
ResourceTable ReadResources(const PeHeaders& headers, ByteView file);

// The data of a leaf as it lies in the file: the bytes present, empty when it maps
// nowhere.
std::span<const std::uint8_t> LeafData(const ResourceLeaf& leaf, ByteView file);

// Decoders of one leaf's data. Each reads only the bytes given and notes what it could
// not read.
std::optional<VersionInfo> DecodeVersionInfo(std::span<const std::uint8_t> data, Diagnostics& notes,
                                             std::uint64_t offset);
std::vector<ResourceString> DecodeStringTable(const ResourceLeaf& leaf, std::span<const std::uint8_t> data);

// The file a viewer opens for a leaf: an .ico file for an icon group (with every RT_ICON
// of the group that the table holds, in the group's language or any other) or for a
// single icon; a .bmp file for a bitmap. Empty when the leaf is none of these or its data
// is unreadable.
std::vector<std::uint8_t> IconFile(const ResourceTable& table, const ResourceLeaf& leaf, ByteView file);
std::vector<std::uint8_t> BitmapFile(std::span<const std::uint8_t> dib);

// A text of the tree as written in lists and file names: the ID in decimal, or the name.
std::string ResourceKeyUtf8(const ResourceKey& key);

}  // namespace tessor
