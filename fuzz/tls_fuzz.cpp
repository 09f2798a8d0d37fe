// The TLS reader over the headers of the same input, and its rows.
#include "app/structure_rows.h"
#include "fuzz_support.h"
#include "pe/tls.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const TlsDirectory tls = ReadTls(headers, file);
  if (!tls.present) TESSOR_FUZZ_CHECK(tls.callbacks.empty());
  // Each callback is a distinct pointer of the file.
  TESSOR_FUZZ_CHECK(tls.callbacks.size() <= size / 4);
  for (const std::uint64_t callback : tls.callbacks) TESSOR_FUZZ_CHECK(callback != 0);
  TESSOR_FUZZ_CHECK(TlsRows(headers, tls).size() == (tls.present ? 6 + tls.callbacks.size() : 0));
  return 0;
}
