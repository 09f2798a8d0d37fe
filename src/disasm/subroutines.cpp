#include "disasm/subroutines.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "text/hex.h"
#include "text/text_ops.h"

namespace tessor {

namespace {

constexpr std::string_view kHyphens29 = "-----------------------------";
constexpr std::string_view kHyphens27 = "---------------------------";

// Dump texts are uppercase hexadecimal, blanks and nothing else: plain byte searches
// on them equal the character-stepping ones.
// A plain search for short texts: dumps and command texts are a few dozen bytes, where
// an inline loop beats a library call.
inline bool ShortHas(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  const char first = part[0];
  const std::size_t last = text.size() - part.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (text[i] != first) continue;
    std::size_t k = 1;
    while (k < part.size() && text[i + k] == part[k]) ++k;
    if (k == part.size()) return true;
  }
  return false;
}

bool DumpHas(std::string_view dump, std::string_view part) { return ShortHas(dump, part); }
bool DumpStarts(std::string_view dump, std::string_view part) { return dump.substr(0, part.size()) == part; }
bool DumpEnds(std::string_view dump, std::string_view part) {
  return dump.size() >= part.size() && dump.substr(dump.size() - part.size()) == part;
}

// True when `part` stands in `text` at `at`.
inline bool At(std::string_view text, std::size_t at, std::string_view part) {
  return text.size() - at >= part.size() && text.compare(at, part.size(), part) == 0;
}

// The containment tests that the rules make of every dump, found in one pass over it:
// every position is tested only against the parts that begin with its character.
struct DumpParts {
  bool eb = false;        // "EB "
  bool leaF8 = false;     // "8D45 F8"
  bool movEbx = false;    // "8B5D"
  bool cmpSlot = false;   // "837D"
  bool cmpEcx = false;    // "83F9"
  bool addEsp8 = false;   // "83C4 08"
  bool movEax = false;    // "B8"
  bool jmpSlot = false;   // "FF25"
  bool int3 = false;      // "CC"

  explicit DumpParts(std::string_view d) {
    for (std::size_t i = 0; i + 1 < d.size(); ++i) {
      switch (d[i]) {
        case 'E': eb = eb || At(d, i, "EB "); break;
        case '8':
          leaF8 = leaF8 || At(d, i, "8D45 F8");
          movEbx = movEbx || At(d, i, "8B5D");
          cmpSlot = cmpSlot || At(d, i, "837D");
          cmpEcx = cmpEcx || At(d, i, "83F9");
          addEsp8 = addEsp8 || At(d, i, "83C4 08");
          break;
        case 'B': movEax = movEax || d[i + 1] == '8'; break;
        case 'F': jmpSlot = jmpSlot || At(d, i, "FF25"); break;
        case 'C': int3 = int3 || d[i + 1] == 'C'; break;
        default: break;
      }
    }
  }
};

// The mnemonics that the rules look for in an ASCII command text, found in one pass.
struct CommandParts {
  bool sub = false, add = false, mov = false, call = false;

  explicit CommandParts(std::string_view t) {
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
      switch (t[i]) {
        case 'S': sub = sub || At(t, i, "SUB"); break;
        case 'A': add = add || At(t, i, "ADD"); break;
        case 'M': mov = mov || At(t, i, "MOV"); break;
        case 'C': call = call || At(t, i, "CALL"); break;
        default: break;
      }
    }
  }
};

// A comma is never part of a two-byte character (trail bytes are 0x40 or above), so
// replacing it byte by byte equals the character-stepping replace.
void ReplaceComma(std::string& text, char to) { std::replace(text.begin(), text.end(), ',', to); }

// Case-sensitive rewrites of a command text, in place when nothing changes.
void Replace(std::string& text, std::string_view from, std::string_view to) {
  if (Contains(text, from, CaseMode::Sensitive)) text = ReplaceAll(text, from, to, CaseMode::Sensitive);
}

void AppendLine(std::string& listing, std::string_view line) {
  listing += line;
  listing += "\r\n";
}

// Decoded instructions on their way from the decoding thread to the rules: a ring of
// batches, each filled by the decoder and emptied by the rules in turn.
struct InstructionBatch {
  static constexpr std::size_t kSize = 1024;
  std::array<DecodedInstruction, kSize> items;
  std::array<std::uint64_t, kSize> offsets{};  // of each instruction in the code
  std::size_t count = 0;
};

class InstructionQueue {
 public:
  // The next batch to fill, once the rules have released it; null when they stopped.
  InstructionBatch* Empty() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || filled_ - released_ < kBatches; });
    return abandoned_ ? nullptr : &batches_[filled_ % kBatches];
  }
  void Fill() { Change([&] { ++filled_; }); }
  void Finish() { Change([&] { finished_ = true; }); }
  // The next filled batch, or null when the decoder has finished and all are taken.
  InstructionBatch* Full() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return released_ < filled_ || finished_; });
    return released_ < filled_ ? &batches_[released_ % kBatches] : nullptr;
  }
  void Release() { Change([&] { ++released_; }); }
  // The rules stopped for good: the decoder gets no more batches.
  void Abandon() { Change([&] { abandoned_ = true; }); }

 private:
  // Changes the state under the lock and wakes the other side.
  template <typename Update>
  void Change(Update update) {
    {
      std::lock_guard lock(mutex_);
      update();
    }
    changed_.notify_all();
  }

  static constexpr std::size_t kBatches = 4;
  std::array<InstructionBatch, kBatches> batches_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0, released_ = 0;
  bool finished_ = false;
  bool abandoned_ = false;
};

class Sweep {
 public:
  explicit Sweep(const SweepInput& in) : in_(in), decoder_(in.mode, in.imageBase, in.imageSize) {}

  SweepResult Run() {
    const std::uint64_t end = std::min<std::uint64_t>(
        in_.sweepLength > 0 ? static_cast<std::uint64_t>(in_.sweepLength) : 0, in_.code.size());
    if (end < in_.pipelineFrom || !RunPipelined(end)) RunInline(end);
    if (result_.subroutines.empty()) result_.subroutines.push_back(current_);
    return std::move(result_);
  }

 private:
  static constexpr std::uint32_t kAskEvery = 4096;  // instructions between looks at the stop flag

  bool Stopped() const { return in_.stop && in_.stop->load(std::memory_order_relaxed); }

  // Decodes and applies the rules in turn.
  void RunInline(std::uint64_t end) {
    const auto code = in_.code.span();
    DecodedInstruction decoded;
    std::uint32_t untilAsked = kAskEvery;
    for (std::uint64_t k = 0; k < end;) {
      if (--untilAsked == 0) {
        untilAsked = kAskEvery;
        if (Stopped()) break;
      }
      decoder_.Decode(code.subspan(static_cast<std::size_t>(k)), Position(k), decoded);
      Step(k, decoded);
      k += decoded.length ? decoded.length : 1;
    }
  }

  // Decoding and the rules take about the same time, and the rules need nothing of the
  // decoder but its output: a thread of its own decodes the instructions in batches
  // while this one applies the rules to the batches already decoded. The instructions
  // and the order are those of RunInline. False when no thread could be started.
  bool RunPipelined(std::uint64_t end) {
    InstructionQueue queue;
    std::exception_ptr decodingFailed;  // what the decoding thread threw (out of memory)
    std::thread decoding;
    try {
      decoding = std::thread([&] {
        try {
          DecodeInto(queue, end);
        } catch (...) {
          decodingFailed = std::current_exception();
          queue.Finish();
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
    try {
      while (InstructionBatch* batch = queue.Full()) {
        for (std::size_t i = 0; i < batch->count; ++i) Step(batch->offsets[i], batch->items[i]);
        queue.Release();
      }
    } catch (...) {
      queue.Abandon();
      decoding.join();
      throw;
    }
    decoding.join();
    if (decodingFailed) std::rethrow_exception(decodingFailed);
    return true;
  }

  void DecodeInto(InstructionQueue& queue, std::uint64_t end) const {
    const auto code = in_.code.span();
    const Decoder decoder(in_.mode, in_.imageBase, in_.imageSize);
    std::uint64_t k = 0;
    while (k < end && !Stopped()) {
      InstructionBatch* batch = queue.Empty();
      if (!batch) return;
      std::size_t n = 0;
      for (; n < InstructionBatch::kSize && k < end; ++n) {
        decoder.Decode(code.subspan(static_cast<std::size_t>(k)), Position(k), batch->items[n]);
        batch->offsets[n] = k;
        k += batch->items[n].length ? batch->items[n].length : 1;
      }
      batch->count = n;
      queue.Fill();
    }
    queue.Finish();
  }

  std::uint32_t Position(std::uint64_t k) const { return in_.basePosition + static_cast<std::uint32_t>(k); }

  std::string Address(std::uint64_t value) const {
    return in_.wideAddresses ? IntToHex64(value) : IntToHex(static_cast<std::int64_t>(value));
  }

  // The current entry's address, as text and as the value the text shows.
  void SetAddress(std::uint64_t value) {
    current_.address = Address(value);
    current_.addressValue = in_.wideAddresses ? value : (value & 0xFFFFFFFF);
  }

  void Step(std::uint64_t k, const DecodedInstruction& decoded) {
    const std::string_view d = decoded.dump;
    const std::uint32_t pos = Position(k);
    if (in_.keepInstructions) result_.instructions.push_back({pos, decoded.length, decoded.dump, decoded.command});
    length_ = decoded.length;
    t_ = decoded.command;
    tAscii_ = true;  // the decoder writes ASCII; only the rewrites below bring in GBK text

    // Rewrites of every instruction.
    if (DumpStarts(d, "0F8F")) SetT("计次循环进入？");
    if (DumpStarts(d, "8B")) ReplaceComma(t_, '=');

    const DumpParts parts(d);
    if (t_ != "NOP") {
      IdiomRules(d, parts, pos, k);
      ListingRule(d, parts);
    }
    OpeningRule(parts, pos, k);
    ClosingRule(d, parts, pos, k);
  }

  void IdiomRules(std::string_view d, const DumpParts& parts, std::uint32_t pos, std::uint64_t k) {
    if (parts.eb) SetT(".计次循环尾()\r\n");
    if (countLoopArmed_ && d == "8D45 FC") {
      AddLine(".计次循环首()");
      countLoopArmed_ = false;
    }
    if (d == "33C9") countLoopArmed_ = true;
    if (forLoopOpen_) {
      // One test of the flag serves both rules.
      if (parts.cmpEcx) AddLine(std::string(kHyphens29) + "循环次数()" + Hex8(pos));
      if (parts.addEsp8) {
        AddLine(std::string(kHyphens29) + "for循环尾()" + Hex8(pos));
        forLoopOpen_ = false;
      }
    }
    if (parts.leaF8) {
      AddLine(std::string(kHyphens29) + "for循环首()" + Hex8(pos));
      forLoopOpen_ = true;
    }
    if (DumpStarts(d, "E9") && DumpEnds(d, "0000")) SetT("跳出循环 ()");
    if (arrayArmed_ && arrayIndexArmed_ && parts.movEax) {
      AddLine(std::string(kHyphens27) + arrayBase_ + "[" + ReplaceAll(t_, "MOV EAX,", "", CaseMode::Sensitive) + "]");
      arrayIndexArmed_ = false;
    }
    if (parts.movEbx) {
      AddLine(std::string(kHyphens29) + "动态数组EBP" + Hex8(pos));
      const TextPos bracket = Find(t_, "[", CaseMode::Sensitive);
      arrayBase_ = bracket == -1 ? std::string() : ReplaceAll(Mid(t_, bracket + 1, 100), "]", "", CaseMode::Sensitive);
      arrayArmed_ = true;
      arrayIndexArmed_ = true;
    }
    if (parts.cmpSlot) LookAheadCondition(k);
    MnemonicRules();
  }

  // SUB and ADD lose their mnemonic and their commas become the sign; MOV's commas
  // become "="; CALL gets "()". Each test reads T as the rules before it left it.
  void MnemonicRules() {
    if (tAscii_) {
      // One pass finds all four; it stays valid for as long as T is unchanged.
      const CommandParts found(t_);
      if (!found.sub && !found.add) {
        if (found.mov) ReplaceComma(t_, '=');
        if (found.call) t_ += "()";
        return;
      }
    }
    if (THas("SUB")) {
      ReplaceComma(t_, '-');
      RemoveFromT("SUB");
    }
    if (THas("ADD")) {
      ReplaceComma(t_, '+');
      RemoveFromT("ADD");
    }
    if (THas("MOV")) ReplaceComma(t_, '=');
    if (THas("CALL")) t_ += "()";
  }

  // T as the rewrites set it; a text with GBK characters is searched by characters.
  void SetT(std::string_view text) {
    t_ = text;
    tAscii_ = false;
  }

  // Case-sensitive containment in T. Over ASCII text a plain search equals the
  // character-stepping one, and it is what almost every instruction needs.
  bool THas(std::string_view part) const {
    return tAscii_ ? ShortHas(t_, part) : Contains(t_, part, CaseMode::Sensitive);
  }

  void RemoveFromT(std::string_view part) {
    if (!tAscii_) {
      Replace(t_, part, "");
      return;
    }
    for (std::size_t at = t_.find(part); at != std::string::npos; at = t_.find(part, at)) t_.erase(at, part.size());
  }

  // A line of the current listing, when the listings are kept.
  void AddLine(std::string_view line) {
    if (in_.keepListings) AppendLine(current_.listing, line);
  }

  // A compare of a frame slot followed by a jump-if-not-zero announces a condition: a
  // line of the listing, so nothing to decode when there is none.
  void LookAheadCondition(std::uint64_t k) {
    if (!in_.keepListings) return;
    const auto code = in_.code.span();
    const std::uint64_t next = k + length_;
    if (next >= code.size()) return;
    decoder_.Decode(code.subspan(static_cast<std::size_t>(next)), Position(next), lookAhead_);
    if (DumpHas(lookAhead_.dump, "0F85"))
      AddLine(std::string(kHyphens29) + "如果(" + ReplaceAll(t_, ",", "=", CaseMode::Sensitive) + ")");
  }

  void ListingRule(std::string_view d, const DumpParts& parts) {
    if (DumpStarts(d, "0000") || d == "55" || d == "8BE5" || d == "FF25" || d == "8BEC" || d == "5D" ||
        DumpStarts(d, "81EC") || parts.jmpSlot)
      return;
    ++openCount_;
    AddLine(t_);
  }

  // A subroutine starts at its first byte: the push of EBP that closed the previous
  // one when it opens right after it, otherwise the opening instruction itself.
  void OpeningRule(const DumpParts& parts, std::uint32_t pos, std::uint64_t k) {
    const bool after_push = previousClosedOnPush_;
    previousClosedOnPush_ = false;
    if (!current_.title.empty() || parts.int3) return;
    const std::uint64_t first = after_push ? pushOffset_ : k;
    const std::uint32_t first_pos = after_push ? Position(pushOffset_) : pos;
    current_.title = ".子程序 sub_" + Hex8(first_pos);
    SetAddress(in_.imageBase + in_.basePosition + first);
  }

  void ClosingRule(std::string_view d, const DumpParts& parts, std::uint32_t pos, std::uint64_t k) {
    const bool thunk = parts.jmpSlot;
    if (d != "55" && d != "C3" && !thunk) return;
    if (openCount_ > 1) {
      // The entry is handed over whole; the address and library stay for a thunk.
      std::string address = current_.address, library = current_.library;
      const std::uint64_t address_value = current_.addressValue;
      result_.subroutines.push_back(std::move(current_));
      current_ = SubroutineEntry{};
      current_.address = std::move(address);
      current_.addressValue = address_value;
      current_.library = std::move(library);
    }
    if (thunk) {
      current_.thunkLabel = "sub_" + Hex8(pos);
      current_.title = ".子程序 " + t_;
      if (in_.keepListings) current_.listing = t_;
      result_.subroutines.push_back(current_);
      current_.thunkLabel.clear();
    }
    current_.title.clear();
    SetAddress(in_.imageBase + 0x1000 + k);
    current_.listing.clear();
    AddLine(kReturnValueDeclaration);
    openCount_ = 0;
    if (d == "55") {
      previousClosedOnPush_ = true;
      pushOffset_ = k;
    }
  }

  const SweepInput& in_;
  Decoder decoder_;
  std::uint32_t length_ = 0;  // of the instruction the rules are applied to
  DecodedInstruction lookAhead_;
  std::string t_;
  bool tAscii_ = true;
  SweepResult result_;
  SubroutineEntry current_;
  std::int64_t openCount_ = 0;
  bool previousClosedOnPush_ = false;
  std::uint64_t pushOffset_ = 0;
  // Idiom state; it lives for the whole sweep, across subroutine boundaries.
  bool countLoopArmed_ = false;
  bool forLoopOpen_ = false;
  bool arrayArmed_ = false;
  bool arrayIndexArmed_ = false;
  std::string arrayBase_;
};

}  // namespace

SweepResult SweepCode(const SweepInput& input) { return Sweep(input).Run(); }

}  // namespace tessor
