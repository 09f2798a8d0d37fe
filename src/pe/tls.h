// The TLS directory: its fields and the callbacks the loader runs before the entry
// point.
#pragma once

#include <cstdint>
#include <vector>

#include "pe/pe_headers.h"

namespace tessor {

struct TlsDirectory {
  bool present = false;  // the directory lies whole in the file
  std::uint64_t offset = 0;
  std::uint64_t StartAddressOfRawData = 0;
  std::uint64_t EndAddressOfRawData = 0;
  std::uint64_t AddressOfIndex = 0;
  std::uint64_t AddressOfCallBacks = 0;
  std::uint32_t SizeOfZeroFill = 0;
  std::uint32_t Characteristics = 0;
  // The VAs of the callback array up to its zero terminator; when the array runs out of
  // the file before one, those present (and a note).
  std::vector<std::uint64_t> callbacks;
  Diagnostics diagnostics{"tls"};
};

TlsDirectory ReadTls(const PeHeaders& headers, ByteView file);

}  // namespace tessor
