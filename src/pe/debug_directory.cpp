/*
 * Reads the debug directory's entries into records. The directory's RVA becomes a file offset, and
 * entries are read in order until the declared count is reached or one would run past the end of
 * the file, which leaves a note. Nothing is read without the signature or with a Size of 0.
 */
#include "pe/debug_directory.h"

#include <algorithm>

namespace tessor {

DebugDirectory ReadDebugDirectory(const PeHeaders& headers, ByteView file) {
  DebugDirectory d;
  const DataDirectory& dir = headers.DataDirectories[kDebugDirectory];
  if (!headers.hasSignature || dir.Size == 0) return d;
  constexpr std::uint64_t kEntry = sizeof(layout::DebugDirectory);
  // Size is taken as unsigned; 56 gives 2 entries of 28 bytes, 10 gives 0.
  d.declaredCount = static_cast<std::uint32_t>(dir.Size) / kEntry;
  const std::int64_t start = RvaToOffset(headers, dir.VirtualAddress);
  // At least one entry is read, so a Size of 10 still yields the first entry when it fits.
  const std::uint64_t wanted = std::max<std::uint64_t>(d.declaredCount, 1);
  for (std::uint64_t i = 0; i < wanted; ++i) {
    const std::int64_t at = start + static_cast<std::int64_t>(kEntry * i);
    // A negative offset or a partial entry ends the walk, and the entries read so far are kept.
    if (at < 0 || !file.HoldsRecord<layout::DebugDirectory>(static_cast<std::uint64_t>(at))) {
      d.diagnostics.Add(NoteOffset(at), "debug directory runs past the end of the file after " + std::to_string(i) +
                                            " of " + std::to_string(wanted) + " entries");
      break;
    }
    const auto e = file.Read<layout::DebugDirectory>(static_cast<std::uint64_t>(at));
    d.entries.push_back({static_cast<std::uint64_t>(at), e.Characteristics, e.TimeDateStamp, e.MajorVersion,
                         e.MinorVersion, e.Type, e.SizeOfData, e.AddressOfRawData, e.PointerToRawData});
  }
  return d;
}

}  // namespace tessor
