/*
 * Finds the code section the sweep reads and decodes one subroutine's instructions from it,
 * reading names and branch texts that point at subroutines. CodeOfSweep picks the section and
 * decode settings. SubroutineListing builds on it: its constructor walks the subroutine once and
 * keeps only each instruction's offset, and Line decodes again from a stored offset when text is
 * needed. LineAt, SubroutineNamePosition, BranchTargetPosition and SubroutineRowAt turn a
 * position, a "sub_" word or a branch command into a line or a subroutine row.
 */
#include "app/disassembly.h"

#include <algorithm>
#include <utility>

#include "text/hex.h"

namespace tessor {

namespace {

// Parses one to eight hex digits of either case; any other character or length gives none. Eight
// digits at most keeps the value within 32 bits, so it cannot overflow: "1A" gives 1*16+10 = 26.
std::optional<std::uint32_t> HexValue(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

// The loop keeps the last ".text" match, so a later section of that name wins over an earlier one.
SweptCode CodeOfSweep(const PeHeaders& headers, ByteView file) {
  const std::vector<SectionEntry>& table = headers.sections;
  const SectionEntry* section = nullptr;
  for (const auto& s : table)
    if (s.Name == ".text") section = &s;
  if (!section && !table.empty()) section = &table.front();
  SweptCode code;
  // A section with no raw data keeps an empty byte view, but it still counts as present and still
  // sets the base position.
  if (section && section->PointerToRawData >= 0 && section->SizeOfRawData > 0)
    code.bytes = ByteView(file.Slice(static_cast<std::uint64_t>(section->PointerToRawData),
                                     static_cast<std::uint64_t>(section->SizeOfRawData)));
  code.present = section != nullptr;
  code.basePosition = section ? static_cast<std::uint32_t>(section->VirtualAddress) : 0;
  code.mode = headers.isPe32Plus ? DecodeMode::Bits64 : DecodeMode::Bits32;
  code.imageBase = headers.hasSignature ? headers.ImageBase : 0;  // the image base the PE头 step publishes
  code.imageSize = static_cast<std::uint32_t>(headers.SizeOfImage);
  return code;
}

// Without a snapshot or a valid row the listing stays empty and decoder_ stays unset, which Line
// checks before decoding.
SubroutineListing::SubroutineListing(AnalysisSnapshot snapshot, std::size_t row) : snapshot_(std::move(snapshot)) {
  if (!snapshot_ || row >= snapshot_->subroutines.size()) return;
  const SubroutineEntry& entry = snapshot_->subroutines[row];
  code_ = CodeOfSweep(snapshot_->headers, snapshot_->file->View());
  decoder_.emplace(code_.mode, code_.imageBase, code_.imageSize);
  // An empty or inverted range, or one that starts below the section, gives an empty listing.
  if (entry.endPosition <= entry.firstPosition || entry.firstPosition < code_.basePosition) return;
  const std::uint64_t first = entry.firstPosition - code_.basePosition;
  const std::uint64_t end = entry.endPosition - code_.basePosition;
  const auto bytes = code_.bytes.span();
  // The sweep steps from one instruction to the next; so does this pass, from the
  // subroutine's first byte (where an instruction of the sweep starts).
  DecodedInstruction decoded;
  for (std::uint64_t k = first; k < end;) {
    offsets_.push_back(static_cast<std::uint32_t>(k));
    // The start is clamped to the end of the bytes, so a subroutine that runs past the raw data
    // decodes from an empty span rather than reading out of range.
    const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(k, bytes.size()));
    decoder_->Decode(bytes.subspan(at), code_.basePosition + static_cast<std::uint32_t>(k), decoded);
    // Each step advances at least one byte, so the loop ends even when nothing decodes; this also
    // keeps offsets_ strictly increasing, which LineAt relies on.
    k += decoded.length ? decoded.length : 1;
  }
}

// The same bytes and position as in the constructor's pass give the same instruction, so the
// line's text matches the offset it was stored with.
DisassemblyLine SubroutineListing::Line(std::size_t line) const {
  DisassemblyLine out;
  if (line >= offsets_.size() || !decoder_) return out;
  const auto bytes = code_.bytes.span();
  const std::uint32_t k = offsets_[line];
  DecodedInstruction decoded;
  decoder_->Decode(bytes.subspan(std::min<std::size_t>(k, bytes.size())), code_.basePosition + k, decoded);
  out.address = Hex8(code_.basePosition + k);
  out.bytes = std::move(decoded.dump);
  out.instruction = std::move(decoded.command);
  return out;
}

std::optional<std::size_t> SubroutineListing::LineAt(std::uint32_t position) const {
  if (position < code_.basePosition) return std::nullopt;
  const std::uint32_t k = position - code_.basePosition;
  const auto it = std::lower_bound(offsets_.begin(), offsets_.end(), k);
  if (it == offsets_.end() || *it != k) return std::nullopt;
  return static_cast<std::size_t>(it - offsets_.begin());
}

std::optional<std::uint32_t> SubroutineNamePosition(std::string_view word) {
  constexpr std::string_view kPrefix = "sub_";
  // The prefix check is case-sensitive, and "sub_" with no digits is rejected: "sub_401000" gives
  // 0x401000.
  if (word.size() <= kPrefix.size() || word.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  return HexValue(word.substr(kPrefix.size()));
}

std::optional<std::uint32_t> BranchTargetPosition(std::string_view command) {
  // The printer writes a direct target as the last word, exactly 8 digits, after CALL,
  // JMP, a conditional jump or LOOP (with SHORT between for 8-bit distances).
  const bool branch = command.starts_with("CALL ") || command.starts_with("J") || command.starts_with("LOOP");
  // "J" covers JMP and every conditional jump.
  if (!branch) return std::nullopt;
  const std::size_t space = command.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view target = command.substr(space + 1);
  // An indirect operand such as "JMP EAX" ends in a word that is not 8 characters long, or not
  // hex, so it gives none: "JNZ SHORT 00001234" gives 0x1234.
  if (target.size() != 8) return std::nullopt;
  return HexValue(target);
}

// The first pass prefers a subroutine that starts exactly at the position over one that only
// contains it. Requiring an end past the position skips empty entries in both passes.
std::optional<std::size_t> SubroutineRowAt(const Analysis& analysis, std::uint32_t position) {
  const std::vector<SubroutineEntry>& entries = analysis.subroutines;
  for (std::size_t row = 0; row < entries.size(); ++row)
    if (entries[row].firstPosition == position && entries[row].endPosition > position) return row;
  for (std::size_t row = 0; row < entries.size(); ++row)
    if (entries[row].firstPosition <= position && position < entries[row].endPosition) return row;
  return std::nullopt;
}

}  // namespace tessor
