/*
 * Reads the TLS directory in its 32- or 64-bit record form and follows AddressOfCallBacks, a
 * virtual address, to the zero-terminated callback array. ReadTls picks the width from the
 * optional header and Read does the rest, noting in the diagnostics each point where it has to
 * stop.
 */
#include "pe/tls.h"

namespace tessor {

namespace {

template <typename Address>
void Read(const PeHeaders& headers, ByteView file, std::uint64_t at, TlsDirectory& tls) {
  using Record = layout::TlsDirectory<Address>;
  if (!file.HoldsRecord<Record>(at)) {
    tls.diagnostics.Add(at, "TLS directory runs past the end of the file");
    return;
  }
  const auto d = file.Read<Record>(at);
  tls.present = true;
  tls.offset = at;
  tls.StartAddressOfRawData = d.StartAddressOfRawData;
  tls.EndAddressOfRawData = d.EndAddressOfRawData;
  tls.AddressOfIndex = d.AddressOfIndex;
  tls.AddressOfCallBacks = d.AddressOfCallBacks;
  tls.SizeOfZeroFill = d.SizeOfZeroFill;
  tls.Characteristics = d.Characteristics;
  if (tls.AddressOfCallBacks == 0) return;

  // The pointer is a VA, and subtracting ImageBase gives the RVA that MappedOffset takes; the next
  // line refuses pointers below ImageBase, whose unsigned difference would wrap.
  const std::uint64_t rva = tls.AddressOfCallBacks - headers.ImageBase;
  const auto array = tls.AddressOfCallBacks >= headers.ImageBase ? MappedOffset(headers, file, rva) : std::nullopt;
  if (!array) {
    tls.diagnostics.Add(at, "TLS callback array lies outside the file");
    return;
  }
  // Each callback is a distinct pointer of the file: the array cannot be longer.
  for (std::uint64_t p = *array;; p += sizeof(Address)) {
    // The loop ends only at a zero entry or at the file's end, so the file's size bounds the
    // array's length.
    if (!file.HoldsRecord<Address>(p)) {
      tls.diagnostics.Add(p, "TLS callback array runs past the end of the file without its zero terminator");
      return;
    }
    const std::uint64_t callback = file.Read<Address>(p).value();
    if (callback == 0) return;
    tls.callbacks.push_back(callback);
  }
}

}  // namespace

TlsDirectory ReadTls(const PeHeaders& headers, ByteView file) {
  TlsDirectory tls;
  const auto dir = PresentDirectory(headers, kTlsDirectory);
  if (!dir) return tls;
  const auto at = MappedOffset(headers, file, dir->rva);
  if (!at) {
    tls.diagnostics.Add(0, "TLS directory lies outside the file");
    return tls;
  }
  if (headers.isPe32Plus) Read<layout::U64>(headers, file, *at, tls);
  else Read<layout::U32>(headers, file, *at, tls);
  return tls;
}

}  // namespace tessor
