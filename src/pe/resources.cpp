/*
 * Walks the resource directory tree breadth-first from its root and collects each data leaf with
 * its type, name and language keys. The leaves are then sorted by the entry indices that lead to
 * each one. ReadResources then indexes icon leaves by numeric ID and decodes the first version
 * resource and the first manifest. The walk is bounded by an entry budget, a name budget, a set of
 * directory offsets already read, and three levels. The rest of the file decodes the data of
 * single leaves: VS_VERSION_INFO blocks and string-table blocks. It also rebuilds .ico files from
 * icon and icon-group leaves and .bmp files from DIB bitmaps.
 */
#include "pe/resources.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "text/utf16.h"

namespace tessor {

namespace {

// A subdirectory entry found at level 2 is refused, because level + 1 would reach 3.
constexpr int kLevels = 3;  // type, name, language

// A directory waiting in the queue. It holds its offset from the resource root, its depth (0 for
// the root), and copies of its parent's path and keys with this entry added.
struct PendingDirectory {
  std::uint32_t relative = 0;  // from the root
  int level = 0;
  std::vector<std::uint32_t> path;  // the entry indices that lead here
  std::vector<ResourceKey> keys;
};

struct FoundLeaf {
  std::vector<std::uint32_t> path;
  ResourceLeaf leaf;
};

class Walk {
 public:
  // entryBudget_ is how many entry records the file could hold in total, across all directories.
  // nameBudget_ caps the total UTF-16 units of every name read, at the file size.
  Walk(const PeHeaders& headers, ByteView file, std::uint64_t root, std::uint32_t directorySize, ResourceTable& table)
      : headers_(headers),
        file_(file),
        root_(root),
        directorySize_(directorySize),
        table_(table),
        entryBudget_(file.size() / sizeof(layout::ResourceDirectoryEntry)),
        nameBudget_(file.size()) {}

  void Run() {
    std::deque<PendingDirectory> queue;
    // The root is marked as visited before the walk starts, so an entry that points back to offset
    // 0 is refused.
    queue.push_back({0, 0, {}, {}});
    visited_.insert(0);
    std::vector<FoundLeaf> found;
    while (!queue.empty()) {
      PendingDirectory d = std::move(queue.front());
      queue.pop_front();
      const std::uint64_t at = root_ + d.relative;
      if (!file_.HoldsRecord<layout::ResourceDirectory>(at)) {
        Note(at, "resource directory lies outside the file");
        continue;
      }
      const auto dir = file_.Read<layout::ResourceDirectory>(at);
      // The sum is taken in 32 bits so that two counts of 65535 cannot wrap.
      const std::uint32_t count = std::uint32_t{dir.NumberOfNamedEntries} + dir.NumberOfIdEntries;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t e = at + sizeof(layout::ResourceDirectory) + sizeof(layout::ResourceDirectoryEntry) * i;
        if (!file_.HoldsRecord<layout::ResourceDirectoryEntry>(e)) {
          Note(e, "resource directory entries run past the end of the file");
          break;
        }
        if (entryBudget_ == 0) {
          Note(e, "resource entries outnumber what the file can hold; the walk ends here");
          // Clearing the queue ends the whole walk, not just this directory. The leaves found so
          // far are still sorted and stored.
          queue.clear();
          break;
        }
        --entryBudget_;
        const auto entry = file_.Read<layout::ResourceDirectoryEntry>(e);
        std::vector<std::uint32_t> path = d.path;
        path.push_back(i);
        std::vector<ResourceKey> keys = d.keys;
        keys.push_back(Key(entry.Name));
        // The high bit of OffsetToData marks a subdirectory. The remaining 31 bits are its offset
        // from the root in either case.
        const std::uint32_t target = entry.OffsetToData & ~layout::kResourceHighBit;
        if (entry.OffsetToData & layout::kResourceHighBit) {
          // The depth check comes before the visited check, so a refused deep entry is never added
          // to visited_.
          if (d.level + 1 >= kLevels) {
            Note(e, "resource tree deeper than type, name and language; the deeper level is not read");
            continue;
          }
          // The set holds relative offsets. A directory that two entries share, or a loop, is read
          // once; any later entry that reaches it only adds a note.
          if (!visited_.insert(target).second) {
            Note(e, "resource directory refers to a directory already read");
            continue;
          }
          queue.push_back({target, d.level + 1, std::move(path), std::move(keys)});
        } else {
          // Leaf gives nullopt only when the data entry itself is outside the file. A leaf whose
          // data is unmapped is still kept.
          if (auto leaf = Leaf(root_ + target, keys)) found.push_back({std::move(path), std::move(*leaf)});
        }
      }
    }
    // Every entry has its own path, so the vectors compare lexicographically with no ties. The
    // result is depth-first index order, whatever order the queue met the leaves in: for example
    // {0,1,0} comes before {1,0,0}.
    std::sort(found.begin(), found.end(), [](const FoundLeaf& a, const FoundLeaf& b) { return a.path < b.path; });
    table_.leaves.reserve(found.size());
    for (auto& f : found) table_.leaves.push_back(std::move(f.leaf));
  }

 private:
  void Note(std::uint64_t offset, std::string message) { table_.diagnostics.Add(offset, std::move(message)); }

  // A name with the high bit clear is a numeric ID. With the bit set, its low 31 bits give an
  // offset from the root to a 16-bit length followed by that many UTF-16 units.
  ResourceKey Key(std::uint32_t name) {
    ResourceKey key;
    if (!(name & layout::kResourceHighBit)) {
      key.id = name;
      return key;
    }
    key.isName = true;
    const std::uint64_t at = root_ + (name & ~layout::kResourceHighBit);
    if (!file_.Holds(at, 2)) {
      Note(at, "resource name lies outside the file");
      return key;
    }
    const std::uint16_t length = file_.U16(at);
    // If the length exceeds the remaining budget, the key is kept with isName set and an empty
    // name.
    if (length > nameBudget_) {
      Note(at, "resource names exceed the budget for this file");
      return key;
    }
    // Slice can return fewer bytes than asked for near the end of the file, which the next check
    // notes.
    const auto units = file_.Slice(at + 2, std::uint64_t{length} * 2);
    if (units.size() < std::uint64_t{length} * 2) Note(at, "resource name cut short by the end of the file");
    // An odd trailing byte is dropped.
    for (std::size_t i = 0; i + 1 < units.size(); i += 2)
      key.name += static_cast<char16_t>(units[i] | (units[i + 1] << 8));
    nameBudget_ -= key.name.size();
    return key;
  }

  // The keys fill type, name and language in that order. A leaf met at a shallower level leaves
  // the later fields at their defaults.
  std::optional<ResourceLeaf> Leaf(std::uint64_t at, const std::vector<ResourceKey>& keys) {
    if (!file_.HoldsRecord<layout::ResourceDataEntry>(at)) {
      Note(at, "resource data entry lies outside the file");
      return std::nullopt;
    }
    const auto data = file_.Read<layout::ResourceDataEntry>(at);
    ResourceLeaf leaf;
    if (keys.size() > 0) leaf.type = keys[0];
    if (keys.size() > 1) leaf.name = keys[1];
    if (keys.size() > 2) leaf.language = keys[2];
    leaf.entryOffset = at;
    leaf.rva = data.OffsetToData;
    leaf.size = data.Size;
    leaf.codePage = data.CodePage;
    // The RVA is mapped as MappedOffset does it. A leaf whose offset is nullopt still appears in
    // the table, so each reader of its data has to check.
    leaf.offset = MappedOffset(headers_, file_, leaf.rva);
    if (!leaf.offset) Note(at, "resource data lies outside the file");
    else if (!file_.Holds(*leaf.offset, leaf.size)) Note(at, "resource data runs past the end of the file");
    return leaf;
  }

  const PeHeaders& headers_;
  ByteView file_;
  std::uint64_t root_;
  [[maybe_unused]] std::uint32_t directorySize_;
  ResourceTable& table_;
  std::unordered_set<std::uint32_t> visited_;
  std::uint64_t entryBudget_;
  std::uint64_t nameBudget_;
};

// One block of a version resource within [start, limit) of the data.
struct VersionBlock {
  std::size_t end = 0;  // start + wLength, within the limit
  std::uint16_t valueLength = 0;
  std::uint16_t type = 0;
  std::u16string key;
  std::size_t valueStart = 0;
  std::size_t childrenStart = 0;
};

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Reads the block header at `start`, then the key, which is UTF-16 text starting right after the
// header. The value begins at the 4-aligned position after the key and its terminator, and the
// children begin at the 4-aligned position after the value. Every position is clamped to the
// block's end. For example, with the 6-byte header at 0 and the 15-character key VS_VERSION_INFO:
// 6 + 16 × 2 = 38, which aligns to a value start of 40.
std::optional<VersionBlock> ReadVersionBlock(std::span<const std::uint8_t> data, std::size_t start, std::size_t limit) {
  if (limit > data.size()) limit = data.size();
  if (start + sizeof(layout::VersionBlockHeader) > limit) return std::nullopt;
  layout::VersionBlockHeader header;
  std::memcpy(&header, data.data() + start, sizeof header);
  // A wLength below the header size gives nullopt, so each block read moves ForEachChild forward.
  if (header.wLength < sizeof header) return std::nullopt;
  VersionBlock b;
  // A block that claims to run past its parent is cut at the parent's end.
  b.end = std::min<std::size_t>(start + header.wLength, limit);
  b.valueLength = header.wValueLength;
  b.type = header.wType;
  const std::size_t keyStart = start + sizeof header;
  // The subspan length is end minus min(keyStart, end), so it is 0 rather than wrapping when the
  // header fills the block.
  b.key = Utf16FromLittleEndian(data.subspan(keyStart, b.end - std::min(keyStart, b.end)));
  b.valueStart = std::min(Align4(keyStart + (b.key.size() + 1) * 2), b.end);
  // With type 1 the value is text, and valueLength counts 16-bit units, so the byte count is
  // doubled.
  const std::size_t valueBytes = b.type == 1 ? std::size_t{b.valueLength} * 2 : b.valueLength;
  b.childrenStart = std::min(Align4(b.valueStart + valueBytes), b.end);
  return b;
}

// Calls visit(child start, block) for every child of a block.
template <typename Visit>
void ForEachChild(std::span<const std::uint8_t> data, const VersionBlock& parent, std::size_t from, Visit visit) {
  std::size_t at = from;
  // A further child is read only if its whole header lies inside the parent.
  while (at + sizeof(layout::VersionBlockHeader) <= parent.end) {
    const auto child = ReadVersionBlock(data, at, parent.end);
    if (!child) return;
    visit(*child);
    at = Align4(child->end);  // past `at` by at least 6: wLength is at least the header's size
  }
}

// For example, ms 0x00010002 and ls 0x00030004 give {1, 2, 3, 4}.
std::array<std::uint16_t, 4> VersionParts(std::uint32_t ms, std::uint32_t ls) {
  return {static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
          static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

}  // namespace

// IDs without a name here give an empty view.
std::string_view ResourceTypeName(std::uint32_t id) {
  switch (id) {
    case 1: return "RT_CURSOR";
    case 2: return "RT_BITMAP";
    case 3: return "RT_ICON";
    case 4: return "RT_MENU";
    case 5: return "RT_DIALOG";
    case 6: return "RT_STRING";
    case 7: return "RT_FONTDIR";
    case 8: return "RT_FONT";
    case 9: return "RT_ACCELERATOR";
    case 10: return "RT_RCDATA";
    case 11: return "RT_MESSAGETABLE";
    case 12: return "RT_GROUP_CURSOR";
    case 14: return "RT_GROUP_ICON";
    case 16: return "RT_VERSION";
    case 17: return "RT_DLGINCLUDE";
    case 19: return "RT_PLUGPLAY";
    case 20: return "RT_VXD";
    case 21: return "RT_ANICURSOR";
    case 22: return "RT_ANIICON";
    case 23: return "RT_HTML";
    case 24: return "RT_MANIFEST";
    default: return {};
  }
}

std::string ResourceKeyUtf8(const ResourceKey& key) {
  return key.isName ? Utf16ToUtf8(key.name) : std::to_string(key.id);
}

ResourceTable ReadResources(const PeHeaders& headers, ByteView file) {
  ResourceTable table;
  const auto dir = PresentDirectory(headers, kResourceDirectory);
  if (!dir) return table;
  const auto root = MappedOffset(headers, file, dir->rva);
  // The root must hold a whole directory header. Only then is the table marked present.
  if (!root || !file.HoldsRecord<layout::ResourceDirectory>(*root)) {
    table.diagnostics.Add(root.value_or(0), "resource directory lies outside the file");
    return table;
  }
  table.present = true;
  table.rootOffset = *root;
  Walk(headers, file, *root, dir->size, table).Run();

  // iconsById pairs each numeric icon ID with its leaf index. Icons named by text are left out.
  // The list is sorted so that IconFile can find an ID with equal_range.
  for (std::size_t i = 0; i < table.leaves.size(); ++i)
    if (table.leaves[i].type.Is(resource_type::kIcon) && !table.leaves[i].name.isName)
      table.iconsById.emplace_back(table.leaves[i].name.id, i);
  std::sort(table.iconsById.begin(), table.iconsById.end());

  // The version and the manifest come from the first leaf of each type, in sorted leaf order, that
  // has a mapped offset.
  for (const ResourceLeaf& leaf : table.leaves) {
    if (!leaf.offset) continue;
    if (!table.version && leaf.type.Is(resource_type::kVersion))
      table.version = DecodeVersionInfo(LeafData(leaf, file), table.diagnostics, *leaf.offset);
    if (!table.manifest && leaf.type.Is(resource_type::kManifest)) {
      const auto bytes = LeafData(leaf, file);
      // The view points into the span that LeafData returns, so it is valid only while those bytes
      // are.
      table.manifest = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }
  return table;
}

// Without a mapped offset the result is empty. Near the end of the file the span can hold fewer
// than `size` bytes.
std::span<const std::uint8_t> LeafData(const ResourceLeaf& leaf, ByteView file) {
  if (!leaf.offset) return {};
  return file.Slice(*leaf.offset, leaf.size);
}

std::optional<VersionInfo> DecodeVersionInfo(std::span<const std::uint8_t> data, Diagnostics& notes,
                                             std::uint64_t offset) {
  const auto top = ReadVersionBlock(data, 0, data.size());
  if (!top || top->key != u"VS_VERSION_INFO") {
    notes.Add(offset, "version resource does not begin with VS_VERSION_INFO");
    return std::nullopt;
  }
  VersionInfo info;
  // The fixed information is read only when the value is large enough for it and lies wholly
  // inside the top block.
  if (top->valueLength >= sizeof(layout::FixedFileInfo) &&
      top->valueStart + sizeof(layout::FixedFileInfo) <= top->end) {
    layout::FixedFileInfo fixed;
    std::memcpy(&fixed, data.data() + top->valueStart, sizeof fixed);
    if (fixed.dwSignature == layout::kFixedFileInfoSignature) {
      info.fileVersion = VersionParts(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
      info.productVersion = VersionParts(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
      info.fileFlags = fixed.dwFileFlags;
      info.fileOs = fixed.dwFileOS;
      info.fileType = fixed.dwFileType;
    } else {
      notes.Add(offset, "version resource's fixed file information has a wrong signature");
    }
  }
  // Only two kinds of child are read. Under StringFileInfo, each string table, keyed by its own
  // text, holds key/value strings. Under VarFileInfo, each Translation value is read as a run of
  // 32-bit words.
  ForEachChild(data, *top, top->childrenStart, [&](const VersionBlock& child) {
    if (child.key == u"StringFileInfo") {
      ForEachChild(data, child, child.childrenStart, [&](const VersionBlock& stringTable) {
        ForEachChild(data, stringTable, stringTable.childrenStart, [&](const VersionBlock& string) {
          // valueStart is clamped again, so the subspan never starts past the block's end.
          const std::size_t from = std::min(string.valueStart, string.end);
          const std::u16string value = Utf16FromLittleEndian(data.subspan(from, string.end - from));
          info.strings.push_back({stringTable.key, string.key, value});
        });
      });
    } else if (child.key == u"VarFileInfo") {
      ForEachChild(data, child, child.childrenStart, [&](const VersionBlock& var) {
        if (var.key != u"Translation") return;
        // Only whole 4-byte groups inside both the stated value and the block are read. The first
        // 16-bit word becomes the low half: the bytes 09 04 B0 04 give 0x04B00409.
        for (std::size_t at = var.valueStart;
             at + 4 <= std::min<std::size_t>(var.valueStart + var.valueLength, var.end); at += 4)
          info.translations.push_back(static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8)) |
                                      static_cast<std::uint32_t>(data[at + 2] | (data[at + 3] << 8)) << 16);
      });
    }
  });
  return info;
}

std::vector<ResourceString> DecodeStringTable(const ResourceLeaf& leaf, std::span<const std::uint8_t> data) {
  std::vector<ResourceString> strings;
  // A block with name ID N holds strings (N - 1) × 16 to (N - 1) × 16 + 15; ID 3 gives 32 to 47. A
  // text name or ID 0 gives a base of 0.
  const std::uint32_t base = leaf.name.isName || leaf.name.id == 0 ? 0 : (leaf.name.id - 1) * 16;
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < 16 && at + 2 <= data.size(); ++i) {
    const std::size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    // A length is cut to the bytes left, so the last string may be short and `at` never passes the
    // data's end.
    const std::size_t bytes = std::min(length * 2, data.size() - at);
    // An empty slot adds nothing, but it still uses up its number i.
    if (length) {
      std::u16string text;
      for (std::size_t k = 0; k + 1 < bytes; k += 2)
        text += static_cast<char16_t>(data[at + k] | (data[at + k + 1] << 8));
      strings.push_back({base + i, std::move(text)});
    }
    at += bytes;
  }
  return strings;
}

namespace {

// Width, height and bit count of an icon image: a PNG's IHDR, or a DIB whose height
// counts the image and its mask.
layout::IconFileEntry IconEntryOf(std::span<const std::uint8_t> image) {
  // For a PNG, the width and height are the big-endian words at 16 and 20 inside IHDR. For a DIB,
  // they are little-endian at 4 and 8, and the stored height is halved because it covers the mask
  // too (128 gives 64). The bit count is read at 14. A size of 256 or more is stored as 0.
  layout::IconFileEntry entry{};
  auto u32be = [&](std::size_t at) {
    return at + 4 <= image.size() ? (std::uint32_t{image[at]} << 24 | std::uint32_t{image[at + 1]} << 16 |
                                     std::uint32_t{image[at + 2]} << 8 | image[at + 3])
                                  : 0u;
  };
  auto u32le = [&](std::size_t at) {
    return at + 4 <= image.size() ? (std::uint32_t{image[at]} | std::uint32_t{image[at + 1]} << 8 |
                                     std::uint32_t{image[at + 2]} << 16 | std::uint32_t{image[at + 3]} << 24)
                                  : 0u;
  };
  std::uint32_t width = 0, height = 0, bits = 0;
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  if (image.size() >= 24 && std::equal(std::begin(kPng), std::end(kPng), image.begin())) {
    width = u32be(16);
    height = u32be(20);
    bits = 32;
  } else {
    width = u32le(4);
    height = u32le(8) / 2;
    bits = image.size() >= 16 ? static_cast<std::uint32_t>(image[14] | (image[15] << 8)) : 0;
  }
  entry.bWidth = static_cast<std::uint8_t>(width >= 256 ? 0 : width);
  entry.bHeight = static_cast<std::uint8_t>(height >= 256 ? 0 : height);
  entry.wPlanes = 1;
  entry.wBitCount = static_cast<std::uint16_t>(bits);
  return entry;
}

// Lays out the directory header, then every entry, then every image in the same order. The first
// image's offset is the header size plus all the entries. Each later image starts where the one
// before it ended.
std::vector<std::uint8_t> IcoOf(
    const std::vector<std::pair<layout::IconFileEntry, std::span<const std::uint8_t>>>& icons) {
  std::vector<std::uint8_t> out;
  if (icons.empty()) return out;
  auto put = [&](const auto& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    out.insert(out.end(), p, p + sizeof record);
  };
  layout::IconDirHeader header{};
  header.idType = 1;
  header.idCount = static_cast<std::uint16_t>(icons.size());
  put(header);
  std::uint32_t at = static_cast<std::uint32_t>(sizeof header + sizeof(layout::IconFileEntry) * icons.size());
  // The structured binding copies each pair, so setting the size and offset here leaves `icons`
  // untouched.
  for (auto [entry, image] : icons) {
    entry.dwBytesInRes = static_cast<std::uint32_t>(image.size());
    entry.dwImageOffset = at;
    at += static_cast<std::uint32_t>(image.size());
    put(entry);
  }
  for (const auto& icon : icons) out.insert(out.end(), icon.second.begin(), icon.second.end());
  return out;
}

}  // namespace

// An icon leaf gives a one-image .ico when it holds at least 16 bytes. A group-icon leaf gives one
// image for each group entry whose ID resolves to a mapped icon leaf. Any other type, or a group
// too short for its header, gives an empty vector.
std::vector<std::uint8_t> IconFile(const ResourceTable& table, const ResourceLeaf& leaf, ByteView file) {
  const auto data = LeafData(leaf, file);
  std::vector<std::pair<layout::IconFileEntry, std::span<const std::uint8_t>>> icons;
  if (leaf.type.Is(resource_type::kIcon)) {
    if (data.size() >= 16) icons.push_back({IconEntryOf(data), data});
    return IcoOf(icons);
  }
  if (!leaf.type.Is(resource_type::kGroupIcon) || data.size() < sizeof(layout::IconDirHeader)) return {};
  layout::IconDirHeader header;
  std::memcpy(&header, data.data(), sizeof header);
  for (std::size_t i = 0; i < header.idCount; ++i) {
    const std::size_t at = sizeof header + sizeof(layout::GroupIconEntry) * i;
    if (at + sizeof(layout::GroupIconEntry) > data.size()) break;
    layout::GroupIconEntry g;
    std::memcpy(&g, data.data() + at, sizeof g);
    // The icon of that ID, in the group's language when there is one.
    const ResourceLeaf* image = nullptr;
    // The comparison looks only at the ID, which matches the sort order built in ReadResources.
    const auto range = std::equal_range(table.iconsById.begin(), table.iconsById.end(),
                                        std::pair<std::uint32_t, std::size_t>{g.nID, 0},
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
    // A real file has an icon of one ID in a language or two; a hostile one may repeat
    // it without end, so only the first few are looked at.
    int looked = 0;
    for (auto it = range.first; it != range.second && looked < 16; ++it, ++looked) {
      const ResourceLeaf& l = table.leaves[it->second];
      if (!l.offset) continue;
      // The first mapped icon is kept as a fallback. A later one in the group's language replaces
      // it and ends the search.
      if (!image) image = &l;
      if (l.language == leaf.language) {
        image = &l;
        break;
      }
    }
    // A group entry with no usable image is skipped, so the .ico can have fewer images than
    // idCount.
    if (!image) continue;
    const auto bytes = LeafData(*image, file);
    if (bytes.empty()) continue;
    // Sizes and colours come from the group entry, not from the image itself.
    layout::IconFileEntry entry{};
    entry.bWidth = g.bWidth;
    entry.bHeight = g.bHeight;
    entry.bColorCount = g.bColorCount;
    entry.wPlanes = g.wPlanes;
    entry.wBitCount = g.wBitCount;
    icons.push_back({entry, bytes});
  }
  return IcoOf(icons);
}

// Puts a file header in front of the DIB. bfOffBits is the header plus the DIB header plus its
// palette, clamped to the DIB's size. For example, a 40-byte header with 8 bits and ColorsUsed 0
// gives a palette of 256 × 4 = 1024 and bfOffBits = file header + 1064.
std::vector<std::uint8_t> BitmapFile(std::span<const std::uint8_t> dib) {
  if (dib.size() < 16) return {};
  auto u32 = [&](std::size_t at) {
    return at + 4 <= dib.size() ? (std::uint32_t{dib[at]} | std::uint32_t{dib[at + 1]} << 8 |
                                   std::uint32_t{dib[at + 2]} << 16 | std::uint32_t{dib[at + 3]} << 24)
                                : 0u;
  };
  const std::uint32_t headerSize = u32(0);
  // A header smaller than the 12-byte core header, or one larger than the data, gives an empty
  // vector.
  if (headerSize < 12 || headerSize > dib.size()) return {};
  std::uint32_t palette = 0;
  if (headerSize == 12) {  // BITMAPCOREHEADER: 3-byte palette entries
    const std::uint32_t bits = dib[10] | (dib[11] << 8);
    // A core header keeps its bit count at 10, and each palette entry takes 3 bytes, so 8 bits
    // gives 768.
    palette = bits <= 8 ? (1u << bits) * 3 : 0;
  } else {
    const std::uint32_t bits = dib.size() >= 16 ? static_cast<std::uint32_t>(dib[14] | (dib[15] << 8)) : 0;
    const std::uint32_t compression = u32(16);
    const std::uint32_t used = u32(32);
    // ColorsUsed, capped at 256, sets the palette size when it is not 0. Otherwise images of 8
    // bits or fewer get 2^bits entries. Each entry takes 4 bytes.
    palette = (used ? std::min<std::uint32_t>(used, 256) : (bits <= 8 ? 1u << bits : 0)) * 4;
    // With a 40-byte header, compression 3 adds 12 bytes of masks after the header and compression
    // 6 adds 16.
    if (headerSize == 40 && (compression == 3 || compression == 6)) palette += compression == 3 ? 12 : 16;
  }
  layout::BitmapFileHeader header{};
  header.bfType = 0x4D42;  // "BM"
  header.bfSize = static_cast<std::uint32_t>(sizeof header + dib.size());
  header.bfOffBits =
      static_cast<std::uint32_t>(sizeof header + std::min<std::uint64_t>(headerSize + palette, dib.size()));
  std::vector<std::uint8_t> out(sizeof header);
  std::memcpy(out.data(), &header, sizeof header);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

}  // namespace tessor
