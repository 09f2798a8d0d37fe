// The decoder and the linear sweep over code bytes from the file. The first input byte
// chooses the mode, the length (the whole input or part of it) and whether a second
// thread decodes (as for long code, however short the input), the rest is the code. Every instruction must start where
// the previous one ended, be 1 to 15 bytes long, and the sweep must stop at the first instruction that starts past the
// length.
#include "disasm/subroutines.h"
#include "fuzz_support.h"

using namespace tessor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  SweepInput in;
  in.code = fuzz::InputView(data + 1, size - 1);
  in.basePosition = 0x1000;
  in.mode = (control & 1) ? DecodeMode::Bits64 : DecodeMode::Bits32;
  in.wideAddresses = in.mode == DecodeMode::Bits64;
  in.imageBase = in.wideAddresses ? 0x140000000ull : 0x400000;
  in.imageSize = 0x100000;
  // Mostly the whole code; now and then a length that ends inside it or is not positive.
  const std::int64_t whole = static_cast<std::int64_t>(size - 1);
  in.sweepLength = (control & 6) == 0 ? whole / 2 : (control & 6) == 2 ? -1 : whole;
  in.keepInstructions = true;
  if (control & 8) in.pipelineFrom = 0;
  const SweepResult result = SweepCode(in);
  TESSOR_FUZZ_CHECK(!result.subroutines.empty());
  std::uint64_t at = 0;
  for (const auto& instruction : result.instructions) {
    TESSOR_FUZZ_CHECK(instruction.position == in.basePosition + at);
    TESSOR_FUZZ_CHECK(instruction.length >= 1 && instruction.length <= 15);
    TESSOR_FUZZ_CHECK(!instruction.command.empty());
    TESSOR_FUZZ_CHECK(in.sweepLength > 0 && at < static_cast<std::uint64_t>(in.sweepLength));
    at += instruction.length;
  }
  // The sweep goes on until the length is reached or the code ends.
  if (in.sweepLength > 0) {
    TESSOR_FUZZ_CHECK(at >= std::min<std::uint64_t>(static_cast<std::uint64_t>(in.sweepLength), in.code.size()));
  }
  return 0;
}
