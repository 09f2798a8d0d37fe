/*
 * Builds the raw bytes of a PE resource section from a flat list of leaves, and the data blobs of
 * the resource kinds the window tests need. ResourceSection works in three passes. It first groups
 * the leaves into a tree of Directory records: the root, one directory per type and one per name,
 * with language entries as leaves. It then lays out offsets for all directories, then the data
 * entries, then the counted names, then each leaf's data. Last, it writes every record into one
 * zero-filled buffer. VersionResource nests VersionBlock calls from the inside out, because a
 * block's length is known only once its children are appended. The icon, bitmap, string-table and
 * relocation helpers each return a standalone blob for the caller to give as a leaf's data.
 */
#include "resource_section.h"

#include <windows.h>

#include <cstring>

#include "pe/layout.h"

namespace tessor::ui::testing {

namespace {

using tessor::testing::LeValue;
using tessor::testing::PutRecord;

// Record sizes as uint32 keep all offset arithmetic in the 32-bit type that the section's offsets
// and RVAs use.
template <typename Record>
constexpr std::uint32_t kSize = static_cast<std::uint32_t>(sizeof(Record));

// Rounds up to a multiple of a nonzero alignment: Align(13, 4) = 16/4*4 = 16, and Align(16, 4)
// stays 16. The result is cut to 32 bits.
std::uint32_t Align(std::size_t value, std::uint32_t alignment) {
  return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

// Writes each UTF-16 unit little-endian at offset + 2i. It adds no terminator, so the caller must
// already have sized `bytes` for 2 * size bytes.
void PutUtf16(Bytes& bytes, std::size_t offset, const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    PutRecord(bytes, offset + 2 * i, LeValue<std::uint16_t>(static_cast<std::uint16_t>(text[i])));
}

// Both the number and the name must agree, so an ID key and a named key are always distinct
// entries, even when their `id` fields match.
bool SameId(const ResourceId& a, const ResourceId& b) { return a.id == b.id && a.name == b.name; }

// One directory of the tree and what its entries lead to.
struct Directory {
  // One entry of a directory: its key, and either a subdirectory or a leaf's data entry.
  struct Entry {
    ResourceId key;
    std::size_t child = 0;  // a directory's index, or with `leaf` an input's index
    // Set only for the language entries added in ResourceSection; those entries point at a data
    // entry instead of a directory.
    bool leaf = false;
  };
  std::vector<Entry> entries;
  // Byte offset of this directory from the section start. It is assigned in the layout pass,
  // before any record is written.
  std::uint32_t offset = 0;
};

// A block of a version resource: header, key, value, children, each start 4-aligned.
Bytes VersionBlock(const std::u16string& key, const Bytes& value, bool text, const std::vector<Bytes>& children) {
  // Room for the header is reserved zeroed, and the header is written last, once the block's total
  // length is known.
  Bytes block(sizeof(layout::VersionBlockHeader), 0);
  std::size_t at = block.size();
  // The key plus its NUL terminator, two bytes per unit. The zero fill of resize already supplies
  // the terminator.
  block.resize(at + 2 * (key.size() + 1), 0);
  PutUtf16(block, at, key);
  // Pads to 4 before the value; for example, a block 38 bytes long at this point grows to 40.
  block.resize(Align(block.size(), 4), 0);
  block.insert(block.end(), value.begin(), value.end());
  // Each child starts 4-aligned. Padding goes only before a child, so the length excludes any
  // padding after the last one.
  for (const Bytes& child : children) {
    block.resize(Align(block.size(), 4), 0);
    block.insert(block.end(), child.begin(), child.end());
  }
  layout::VersionBlockHeader header{};
  // The length covers the header, key, padding, value and children. A block over 65535 bytes would
  // wrap in this cast.
  header.wLength = static_cast<std::uint16_t>(block.size());
  // Text values are measured in UTF-16 units, including the terminator that TextValue adds. Binary
  // values are measured in bytes.
  header.wValueLength = static_cast<std::uint16_t>(text ? value.size() / 2 : value.size());
  header.wType = text ? 1 : 0;
  // Overwrites the zeroed bytes reserved at offset 0.
  PutRecord(block, 0, header);
  return block;
}

// A NUL-terminated UTF-16 value: u"1.0" gives 4 units, which is 8 bytes.
Bytes TextValue(const std::u16string& text) {
  Bytes value(2 * (text.size() + 1), 0);
  PutUtf16(value, 0, text);
  return value;
}

}  // namespace

// `rva` is the section's own RVA. It is needed because data entries and dataRva hold RVAs, not
// offsets within the section.
BuiltResources ResourceSection(std::uint32_t rva, const std::vector<ResourceInput>& leaves) {
  // The tree: the root, a directory per type, one per name of a type.
  std::vector<Directory> dirs(1);
  // Each leaf reuses or creates its type and name directories, so two leaves with the same type
  // and name share one name directory.
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const ResourceInput& leaf = leaves[i];
    // Returns the index of the child directory under `key` in directory `dir`. When there is none,
    // it appends an empty directory and an entry pointing at it. Directories are addressed by
    // index, because emplace_back may reallocate `dirs`.
    auto childOf = [&](std::size_t dir, const ResourceId& key) {
      for (const auto& e : dirs[dir].entries)
        if (SameId(e.key, key)) return e.child;
      dirs.emplace_back();
      dirs[dir].entries.push_back({key, dirs.size() - 1, false});
      return dirs.size() - 1;
    };
    const std::size_t type = childOf(0, leaf.type);
    const std::size_t name = childOf(type, leaf.name);
    // The language is stored as an ID key. `child` is the input index i, so entry i's data entry
    // is found from it. Entries keep insertion order and are never sorted.
    dirs[name].entries.push_back({ResourceId{leaf.language, {}}, i, true});
  }
  // Directories, then data entries, then names, then the data.
  std::uint32_t at = 0;
  // First layout pass: each directory takes its header plus one entry record per child, back to
  // back in `dirs` order, with the root at offset 0.
  for (Directory& d : dirs) {
    d.offset = at;
    at += kSize<layout::ResourceDirectory> +
          kSize<layout::ResourceDirectoryEntry> * static_cast<std::uint32_t>(d.entries.size());
  }
  // One data entry per leaf, in input order, so leaf i's entry sits at entriesAt + i * size.
  const std::uint32_t entriesAt = at;
  at += kSize<layout::ResourceDataEntry> * static_cast<std::uint32_t>(leaves.size());
  // Name strings are collected in the same directory-then-entry order that the write loop below
  // walks, which consumes them through nextName.
  std::vector<std::pair<std::uint32_t, std::u16string>> names;
  for (const Directory& d : dirs)
    for (const auto& e : d.entries)
      if (!e.key.name.empty()) {
        names.push_back({at, e.key.name});
        // A counted string takes a 2-byte length, then 2 bytes per unit, with no terminator or
        // padding: "ABC" takes 8 bytes.
        at += static_cast<std::uint32_t>(2 + 2 * e.key.name.size());
      }
  BuiltResources built;
  for (const ResourceInput& leaf : leaves) {
    // Each leaf's data starts on an 8-byte boundary; if the names end at 0x6A, the first data
    // starts at 0x70.
    at = Align(at, 8);
    built.dataRva.push_back(rva + at);
    at += static_cast<std::uint32_t>(leaf.data.size());
  }
  // The total size is the end of the last data block. The zero fill leaves all padding and unset
  // header fields at zero.
  built.bytes.assign(at, 0);

  // Indexes into `names`. It stays in step only because this loop visits named entries in the same
  // order as the collection loop above.
  std::size_t nextName = 0;
  for (const Directory& d : dirs) {
    layout::ResourceDirectory header{};
    std::uint16_t named = 0;
    // The named and ID counts assume that each directory's named entries come before its ID
    // entries. Only the caller's input order provides this.
    for (const auto& e : d.entries) named += e.key.name.empty() ? 0 : 1;
    header.NumberOfNamedEntries = named;
    header.NumberOfIdEntries = static_cast<std::uint16_t>(d.entries.size() - named);
    PutRecord(built.bytes, d.offset, header);
    for (std::size_t k = 0; k < d.entries.size(); ++k) {
      const auto& e = d.entries[k];
      layout::ResourceDirectoryEntry entry{};
      if (e.key.name.empty()) {
        entry.Name = e.key.id;
      } else {
        const auto& [offset, text] = names[nextName++];
        // The high bit marks Name as an offset to a counted string, not as an ID; the string
        // itself is written here.
        entry.Name = layout::kResourceHighBit | offset;
        PutRecord(built.bytes, offset, LeValue<std::uint16_t>(static_cast<std::uint16_t>(text.size())));
        PutUtf16(built.bytes, offset + 2, text);
      }
      // A leaf's entry points plainly at its data entry. A subdirectory's offset carries the high
      // bit that marks it as a directory.
      entry.OffsetToData = e.leaf ? entriesAt + kSize<layout::ResourceDataEntry> * static_cast<std::uint32_t>(e.child)
                                  : layout::kResourceHighBit | dirs[e.child].offset;
      // Entry k follows its directory's header, at the same offset the layout pass reserved.
      PutRecord(built.bytes, d.offset + kSize<layout::ResourceDirectory> + kSize<layout::ResourceDirectoryEntry> * k,
                entry);
    }
  }
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    layout::ResourceDataEntry entry{};
    // OffsetToData of a data entry is an RVA, so the RVA from dataRva is used, not the offset
    // within the section.
    entry.OffsetToData = built.dataRva[i];
    entry.Size = static_cast<std::uint32_t>(leaves[i].data.size());
    PutRecord(built.bytes, entriesAt + kSize<layout::ResourceDataEntry> * i, entry);
    // The data goes to its offset within the section, which is its RVA minus the section's RVA.
    std::copy(leaves[i].data.begin(), leaves[i].data.end(), built.bytes.begin() + (built.dataRva[i] - rva));
  }
  return built;
}

Bytes VersionResource(const std::uint16_t (&fileVersion)[4], const std::uint16_t (&productVersion)[4],
                      const std::u16string& table,
                      const std::vector<std::pair<std::u16string, std::u16string>>& strings) {
  layout::FixedFileInfo fixed{};
  fixed.dwSignature = layout::kFixedFileInfoSignature;
  fixed.dwStrucVersion = 0x00010000;
  // Each 32-bit half packs two parts, with the first in the high word: file version {1,2,3,4}
  // gives MS 0x00010002 and LS 0x00030004.
  fixed.dwFileVersionMS = static_cast<std::uint32_t>(fileVersion[0]) << 16 | fileVersion[1];
  fixed.dwFileVersionLS = static_cast<std::uint32_t>(fileVersion[2]) << 16 | fileVersion[3];
  fixed.dwProductVersionMS = static_cast<std::uint32_t>(productVersion[0]) << 16 | productVersion[1];
  fixed.dwProductVersionLS = static_cast<std::uint32_t>(productVersion[2]) << 16 | productVersion[3];
  Bytes fixedBytes;
  PutRecord(fixedBytes, 0, fixed);

  std::vector<Bytes> stringBlocks;
  // Each string becomes a text block with no children, whose value is the NUL-terminated string.
  for (const auto& [key, value] : strings) stringBlocks.push_back(VersionBlock(key, TextValue(value), true, {}));
  // Built from the inside out, because every parent's length needs its children's finished bytes.
  // Container blocks have an empty value but are typed as text.
  const Bytes stringTable = VersionBlock(table, {}, true, stringBlocks);
  const Bytes stringFileInfo = VersionBlock(u"StringFileInfo", {}, true, {stringTable});
  Bytes translation;
  PutRecord(translation, 0, LeValue<std::uint32_t>(0x04B00804));
  // The translation is a binary block with a 4-byte value.
  const Bytes var = VersionBlock(u"Translation", translation, false, {});
  const Bytes varFileInfo = VersionBlock(u"VarFileInfo", {}, true, {var});
  // The root block's value is the fixed file information, typed binary, with the string and var
  // blocks as its two children.
  return VersionBlock(u"VS_VERSION_INFO", fixedBytes, false, {stringFileInfo, varFileInfo});
}

Bytes IconImage(int side, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = side;
  header.biHeight = 2 * side;  // the colour image and the AND mask
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  const std::size_t pixels = static_cast<std::size_t>(side) * side;
  // Mask rows hold 1 bit per pixel, padded to 4 bytes: side 16 gives (47/32)*4 = 4 bytes per row,
  // and side 48 gives 8.
  const std::size_t maskStride = static_cast<std::size_t>((side + 31) / 32 * 4);
  // The buffer holds the header, then 4 bytes per colour pixel, then the mask. The mask is left as
  // zeros.
  Bytes image(sizeof header + pixels * 4 + maskStride * side, 0);
  std::memcpy(image.data(), &header, sizeof header);
  for (std::size_t p = 0; p < pixels; ++p) {
    // Pixels are stored blue, green, red, then alpha, as 32-bit DIBs order them; alpha 0xFF makes
    // each pixel opaque.
    std::uint8_t* pixel = image.data() + sizeof header + p * 4;
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
    pixel[3] = 0xFF;
  }
  return image;
}

Bytes IconGroup(const std::vector<GroupMember>& members) {
  Bytes group;
  layout::IconDirHeader header{};
  header.idType = 1;
  // The count is cut to 16 bits, like each member's side, which is cut to one byte below.
  header.idCount = static_cast<std::uint16_t>(members.size());
  PutRecord(group, 0, header);
  for (std::size_t i = 0; i < members.size(); ++i) {
    layout::GroupIconEntry entry{};
    entry.bWidth = static_cast<std::uint8_t>(members[i].side);
    entry.bHeight = static_cast<std::uint8_t>(members[i].side);
    entry.wPlanes = 1;
    entry.wBitCount = 32;
    // The size and ID must match the RT_ICON leaves the caller adds separately; nothing here
    // checks that they do.
    entry.dwBytesInRes = members[i].bytes;
    entry.nID = members[i].id;
    // Entries are packed directly after the header, at sizes taken from the layout records.
    PutRecord(group, sizeof header + sizeof entry * i, entry);
  }
  return group;
}

Bytes BitmapResource(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  // A positive height makes the rows bottom-up.
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  // Rows of 3-byte pixels are padded to 4 bytes: width 5 gives (120+31)/32*4 = 16 bytes, of which
  // 15 are used.
  const std::size_t stride = static_cast<std::size_t>((width * 24 + 31) / 32 * 4);
  Bytes dib(sizeof header + stride * height, 0);
  std::memcpy(dib.data(), &header, sizeof header);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Row y starts stride * y bytes after the header. The padding bytes at each row's end stay
      // zero.
      std::uint8_t* pixel = dib.data() + sizeof header + stride * y + 3 * x;
      pixel[0] = blue;
      pixel[1] = green;
      pixel[2] = red;
    }
  return dib;
}

Bytes StringBlock(const std::vector<std::pair<int, std::u16string>>& texts) {
  Bytes block;
  // There are always 16 slots. A later pair for the same index replaces an earlier one, and
  // indexes outside 0 to 15 are never used.
  for (int index = 0; index < 16; ++index) {
    std::u16string text;
    for (const auto& [at, value] : texts)
      if (at == index) text = value;
    const std::size_t start = block.size();
    // An empty slot still takes 2 bytes for its zero length: a single pair {3, u"ab"} gives 15 * 2
    // + 6 = 36 bytes.
    block.resize(start + 2 + 2 * text.size(), 0);
    PutRecord(block, start, LeValue<std::uint16_t>(static_cast<std::uint16_t>(text.size())));
    PutUtf16(block, start + 2, text);
  }
  return block;
}

Bytes RelocationBlock(std::uint32_t page, const std::vector<std::uint16_t>& entries) {
  Bytes block;
  layout::BaseRelocationBlock header{};
  header.VirtualAddress = page;
  // The size counts the header plus 2 bytes per entry. No padding entry is added for an odd count.
  header.SizeOfBlock = static_cast<std::uint32_t>(sizeof header + 2 * entries.size());
  PutRecord(block, 0, header);
  for (std::size_t i = 0; i < entries.size(); ++i) PutRecord(block, sizeof header + 2 * i, LeValue(entries[i]));
  return block;
}

}  // namespace tessor::ui::testing
