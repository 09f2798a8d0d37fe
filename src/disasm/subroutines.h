// The linear sweep over the code bytes: every instruction decoded, the idiom rules
// applied, and the code split into subroutines with the listings the translator reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disasm/decoder.h"
#include "pe/file_bytes.h"
#include "text/vocabulary.h"

namespace tessor {

// One subroutine: the four texts of its row in the subroutine list and its listing.
struct SubroutineEntry {
  std::string title;
  std::string thunkLabel;
  std::string listing;
  std::string address;
  std::string library;
  // The address `address` shows (the low 32 bits for PE32); meaningful when `address`
  // is not empty.
  std::uint64_t addressValue = 0;
  // The swept instructions that make the subroutine, as position values: from its first
  // byte up to just past its last instruction (its return, or the jump of a thunk; a push
  // of EBP that closes it opens the next one and is not counted here). Empty when the
  // sweep made no instruction of it.
  std::uint32_t firstPosition = 0;
  std::uint32_t endPosition = 0;
};

// One swept instruction as the decoder gave it.
struct SweptInstruction {
  std::uint32_t position = 0;
  std::uint32_t length = 0;
  std::string dump;
  std::string command;
};

// The first line of every listing that starts after a closing.
// Its return word is the one the translation's statement assembly looks for.
inline constexpr std::string_view kReturnValueDeclaration =
    words::Join<".局部变量 EAX, 整数型, , , ", words::kReturn, "值">();

struct SweepInput {
  ByteView code;                   // the code section's bytes
  std::uint32_t basePosition = 0;  // the position value of the first byte: the section's RVA
  std::int64_t sweepLength = 0;    // bytes to sweep from the first; 0 or less sweeps nothing
  DecodeMode mode = DecodeMode::Bits32;
  std::uint64_t imageBase = 0;
  std::uint64_t imageSize = 0;
  bool wideAddresses = false;     // PE32+: addresses keep all 64 bits
  bool keepInstructions = false;  // also return every instruction decoded
  bool keepListings = true;       // false leaves every listing empty (thunks and rows are the same)
  // Asked now and then; once it reads true the sweep ends early with what it has.
  const std::atomic<bool>* stop = nullptr;
  // Sweeps of at least this many bytes decode on a second thread while the rules are
  // applied; below it a thread costs more than it saves. The result is the same.
  std::uint64_t pipelineFrom = 64 * 1024;
};

struct SweepResult {
  std::vector<SubroutineEntry> subroutines;  // never empty
  std::vector<SweptInstruction> instructions;
};

// Sweeps the code: an instruction starts where the previous one ended, jumps are not
// followed, and the last instruction that starts before the end is decoded whole.
SweepResult SweepCode(const SweepInput& input);

}  // namespace tessor
