/*
 * Reads the x64 exception directory's RUNTIME_FUNCTION entries, but only for PE32+ images for
 * AMD64. The count read is the smaller of the count the directory's Size declares and the count of
 * whole entries that fit before the end of the file.
 */
#include "pe/exceptions.h"

namespace tessor {

ExceptionTable ReadExceptions(const PeHeaders& headers, ByteView file) {
  ExceptionTable table;
  const auto dir = PresentDirectory(headers, kExceptionDirectory);
  // The RUNTIME_FUNCTION layout is x64's; other machines keep other records here.
  if (!dir || !headers.isPe32Plus || headers.Machine != layout::kMachineAmd64) return table;
  const auto start = MappedOffset(headers, file, dir->rva);
  if (!start) {
    table.diagnostics.Add(0, "exception directory lies outside the file");
    return table;
  }
  table.present = true;
  table.offset = *start;
  // For example, a Size of 120 declares 10 entries of 12 bytes.
  const std::uint64_t declared = dir->size / sizeof(layout::RuntimeFunction);
  const std::uint64_t present = (file.size() - *start) / sizeof(layout::RuntimeFunction);
  if (declared > present) table.diagnostics.Add(*start, "exception directory runs past the end of the file");
  // If only 100 bytes remain after the start, 8 entries are read and a note is left.
  const std::uint64_t count = declared < present ? declared : present;
  // The reserve is bounded by the file, not by the declared Size.
  table.functions.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto f = file.Read<layout::RuntimeFunction>(*start + sizeof(layout::RuntimeFunction) * i);
    table.functions.push_back({f.BeginAddress, f.EndAddress, f.UnwindInfoAddress});
  }
  return table;
}

}  // namespace tessor
