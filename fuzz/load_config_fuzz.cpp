// The load-configuration reader over the headers of the same input, and its rows.
#include "app/structure_rows.h"
#include "fuzz_support.h"
#include "pe/load_config.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  const LoadConfig config = ReadLoadConfig(headers, file);
  if (!config.present) TESSOR_FUZZ_CHECK(!config.SecurityCookie && !config.GuardFlags);
  // A field is read only inside the structure's Size.
  if (config.GuardFlags) TESSOR_FUZZ_CHECK(config.Size >= (headers.isPe32Plus ? 148u : 92u));
  if (config.SEHandlerTable) TESSOR_FUZZ_CHECK(!headers.isPe32Plus);
  TESSOR_FUZZ_CHECK(config.offset < size || !config.present);
  LoadConfigRows(headers, config);
  return 0;
}
