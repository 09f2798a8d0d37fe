// The load configuration directory: the fields an analyst reads (security cookie, SEH
// handler table, Control Flow Guard), each present only when the structure's Size covers
// it.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/pe_headers.h"

namespace tessor {

struct LoadConfig {
  bool present = false;
  std::uint64_t offset = 0;
  std::uint32_t Size = 0;  // the structure's own Size field
  std::optional<std::uint32_t> TimeDateStamp;
  std::optional<std::uint16_t> MajorVersion;
  std::optional<std::uint16_t> MinorVersion;
  std::optional<std::uint64_t> SecurityCookie;
  std::optional<std::uint64_t> SEHandlerTable;
  std::optional<std::uint64_t> SEHandlerCount;
  std::optional<std::uint64_t> GuardCFCheckFunctionPointer;
  std::optional<std::uint64_t> GuardCFDispatchFunctionPointer;
  std::optional<std::uint64_t> GuardCFFunctionTable;
  std::optional<std::uint64_t> GuardCFFunctionCount;
  std::optional<std::uint32_t> GuardFlags;
  Diagnostics diagnostics{"load config"};
};

// A field is read when it lies wholly within the structure's Size and wholly inside the
// file; the SEH fields only in a PE32 image (PE32+ images keep their handlers in the
// exception directory).
LoadConfig ReadLoadConfig(const PeHeaders& headers, ByteView file);

}  // namespace tessor
