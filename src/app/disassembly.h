// The instructions behind a subroutine, as the sweep decoded them: the code the sweep
// reads, the listing of one subroutine (decoded again on demand, so that a subroutine
// of a million instructions costs one pass over its bytes and no text until a line is
// asked for), and the subroutine a name or a branch target points at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/analysis.h"
#include "disasm/decoder.h"
#include "pe/file_bytes.h"
#include "pe/pe_headers.h"

namespace tessor {

// The code the sweep reads and how it decodes it: the last section named exactly
// ".text", else the first, its raw data cut at the end of the file.
struct SweptCode {
  ByteView bytes;
  bool present = false;            // false: the file has no section to sweep
  std::uint32_t basePosition = 0;  // the position value of the first byte: the section's RVA
  DecodeMode mode = DecodeMode::Bits32;
  std::uint64_t imageBase = 0;
  std::uint64_t imageSize = 0;
};

SweptCode CodeOfSweep(const PeHeaders& headers, ByteView file);

// One line of a listing: the position value (8 digits), the dump and the command text,
// each as the decoder wrote it.
struct DisassemblyLine {
  std::string address;
  std::string bytes;
  std::string instruction;
};

// The swept instructions of one subroutine. It keeps the snapshot it reads alive.
class SubroutineListing {
 public:
  SubroutineListing() = default;
  // The instructions of subroutine row `row` of the snapshot; none for a row out of range.
  SubroutineListing(AnalysisSnapshot snapshot, std::size_t row);

  std::size_t size() const { return offsets_.size(); }
  bool empty() const { return offsets_.empty(); }
  std::uint32_t Position(std::size_t line) const { return code_.basePosition + offsets_[line]; }
  // Line `line` (< size()).
  DisassemblyLine Line(std::size_t line) const;
  // The line of the instruction at `position`, when it is one of the listing's.
  std::optional<std::size_t> LineAt(std::uint32_t position) const;

 private:
  AnalysisSnapshot snapshot_;
  SweptCode code_;
  std::optional<Decoder> decoder_;
  std::vector<std::uint32_t> offsets_;  // of each instruction in the code
};

// The position value a subroutine name "sub_XXXXXXXX" (one to eight hexadecimal digits,
// either case) stands for; none for any other word.
std::optional<std::uint32_t> SubroutineNamePosition(std::string_view word);

// The position a direct call or jump's command text names ("CALL 00001000",
// "JNZ SHORT 00001234"); none for any other command.
std::optional<std::uint32_t> BranchTargetPosition(std::string_view command);

// The row of the subroutine list of the subroutine at `position`: the first that starts
// there, else the first whose instructions hold it; none when no subroutine does.
std::optional<std::size_t> SubroutineRowAt(const Analysis& analysis, std::uint32_t position);

}  // namespace tessor
