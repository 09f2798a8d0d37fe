#include "pe/rich_header.h"

namespace tessor {

namespace {

constexpr std::uint32_t kRich = 0x68636952;  // "Rich"
constexpr std::uint32_t kDans = 0x536E6144;  // "DanS"

std::uint32_t RotateLeft(std::uint32_t value, unsigned count) {
  count &= 31;
  return count ? (value << count) | (value >> (32 - count)) : value;
}

}  // namespace

RichHeader ReadRichHeader(const PeHeaders& headers, ByteView file) {
  RichHeader rich;
  if (!headers.hasSignature) return rich;
  // The stub lies between the DOS header and the NT headers; the header's dwords are
  // aligned to 4 like the stub itself.
  const std::uint64_t stubStart = sizeof(layout::DosHeader);
  const std::uint64_t stubEnd = headers.ntOffset;
  std::uint64_t richAt = 0;
  for (std::uint64_t at = stubStart; at + 8 <= stubEnd; at += 4) {
    if (file.U32(at) == kRich) {
      richAt = at;
      break;
    }
  }
  if (richAt == 0) return rich;
  const std::uint32_t key = file.U32(richAt + 4);
  std::uint64_t dansAt = 0;
  for (std::uint64_t at = richAt; at >= stubStart + 4;) {
    at -= 4;
    if ((file.U32(at) ^ key) == kDans) {
      dansAt = at;
      break;
    }
  }
  if (dansAt == 0) {
    rich.diagnostics.Add(richAt, "\"Rich\" without its \"DanS\" start");
    return rich;
  }
  rich.present = true;
  rich.offset = dansAt;
  rich.endOffset = richAt + 8;
  rich.key = key;
  // DanS is followed by three padding dwords (zero XOR the key), then the entries in
  // pairs: the product and build, and the count.
  for (std::uint64_t at = dansAt + 16; at + 8 <= richAt; at += 8) {
    const std::uint32_t id = file.U32(at) ^ key;
    const std::uint32_t count = file.U32(at + 4) ^ key;
    rich.entries.push_back({static_cast<std::uint16_t>(id >> 16), static_cast<std::uint16_t>(id & 0xFFFF), count});
  }
  if ((richAt - dansAt - 16) % 8 != 0) rich.diagnostics.Add(dansAt, "Rich header holds half an entry");

  // The checksum: the offset of DanS, every byte before it rotated by its offset (the
  // DOS header's e_lfanew left out), and every entry's ID rotated by its count.
  std::uint32_t sum = static_cast<std::uint32_t>(dansAt);
  for (std::uint64_t i = 0; i < dansAt; ++i) {
    if (i >= offsetof(layout::DosHeader, e_lfanew) && i < sizeof(layout::DosHeader)) continue;
    sum += RotateLeft(file.U8(i), static_cast<unsigned>(i));
  }
  for (const RichEntry& e : rich.entries) sum += RotateLeft(std::uint32_t{e.productId} << 16 | e.build, e.count);
  rich.computedChecksum = sum;
  rich.checksumValid = sum == key;
  return rich;
}

}  // namespace tessor
