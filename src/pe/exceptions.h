// The x64 exception directory: the RUNTIME_FUNCTION entries.
#pragma once

#include <cstdint>
#include <vector>

#include "pe/pe_headers.h"

namespace tessor {

struct RuntimeFunctionEntry {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t unwindInfo = 0;
};

struct ExceptionTable {
  bool present = false;  // a PE32+ image for x64 with the directory
  std::uint64_t offset = 0;
  std::vector<RuntimeFunctionEntry> functions;  // Size / 12 of them, those inside the file
  Diagnostics diagnostics{"exceptions"};
};

ExceptionTable ReadExceptions(const PeHeaders& headers, ByteView file);

}  // namespace tessor
