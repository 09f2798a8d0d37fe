/*
 * Reads the load configuration directory into a LoadConfig, reading it with PE32+ pointer widths
 * when the headers say PE32+ and PE32 widths otherwise. The structure's own Size decides which
 * fields exist. Each field is kept only when it ends within both that Size and the file, so the
 * fields an older, shorter structure lacks stay empty.
 */
#include "pe/load_config.h"

#include <algorithm>

namespace tessor {

namespace {

template <typename Pointer>
void Read(const PeHeaders& headers, ByteView file, std::uint64_t at, LoadConfig& config) {
  using Record = layout::LoadConfigDirectory<Pointer>;
  // Only the Size field has to lie in the file; every later field is checked one by one.
  if (!file.Holds(at, sizeof(layout::U32))) {
    config.diagnostics.Add(at, "load configuration directory lies outside the file");
    return;
  }
  const auto d = file.Read<Record>(at);
  config.present = true;
  config.offset = at;
  config.Size = d.Size;
  // The bytes that both the structure's Size and the file cover.
  const std::uint64_t covered = std::min<std::uint64_t>(d.Size, file.size() - at);
  if (covered < d.Size) config.diagnostics.Add(at, "load configuration directory runs past the end of the file");
  auto field = [&](std::size_t offset, std::size_t size) { return offset + size <= covered; };
#define TESSOR_FIELD(name) \
  if (field(offsetof(Record, name), sizeof d.name)) config.name = d.name.value()
  TESSOR_FIELD(TimeDateStamp);
  TESSOR_FIELD(MajorVersion);
  TESSOR_FIELD(MinorVersion);
  TESSOR_FIELD(SecurityCookie);
  // SEH fields are read only for PE32; in PE32+ they stay empty.
  if (!headers.isPe32Plus) {
    TESSOR_FIELD(SEHandlerTable);
    TESSOR_FIELD(SEHandlerCount);
  }
  TESSOR_FIELD(GuardCFCheckFunctionPointer);
  TESSOR_FIELD(GuardCFDispatchFunctionPointer);
  TESSOR_FIELD(GuardCFFunctionTable);
  TESSOR_FIELD(GuardCFFunctionCount);
  TESSOR_FIELD(GuardFlags);
#undef TESSOR_FIELD
}

}  // namespace

LoadConfig ReadLoadConfig(const PeHeaders& headers, ByteView file) {
  LoadConfig config;
  const auto dir = PresentDirectory(headers, kLoadConfigDirectory);
  if (!dir) return config;
  const auto at = MappedOffset(headers, file, dir->rva);
  if (!at) {
    // The directory's RVA maps to no file offset, so the note is placed at offset 0.
    config.diagnostics.Add(0, "load configuration directory lies outside the file");
    return config;
  }
  if (headers.isPe32Plus) Read<layout::U64>(headers, file, *at, config);
  else Read<layout::U32>(headers, file, *at, config);
  return config;
}

}  // namespace tessor
