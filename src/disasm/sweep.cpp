// The sweep driver: decodes the code instruction by instruction, inline or on a
// decoding thread of its own, and applies the rules to each instruction in order.
#include "disasm/subroutines.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>

#include "disasm/idiom_rules.h"
#include "disasm/instruction_queue.h"
#include "disasm/rule_tables.h"
#include "disasm/rule_text.h"
#include "disasm/subroutine_split.h"

namespace tessor {

namespace {

class Sweep final : public ConditionLookAhead {
 public:
  explicit Sweep(const SweepInput& in) : in_(in), decoder_(in.mode, in.imageBase, in.imageSize), split_(in) {}

  SweepResult Run() {
    const std::uint64_t end =
        std::min<std::uint64_t>(in_.sweepLength > 0 ? static_cast<std::uint64_t>(in_.sweepLength) : 0, in_.code.size());
    if (end < in_.pipelineFrom || !RunPipelined(end)) RunInline(end);
    result_.subroutines = split_.Finish();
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

  // The rules, in their order, on the instruction at offset k.
  void Step(std::uint64_t k, const DecodedInstruction& decoded) {
    const std::uint32_t pos = Position(k);
    if (in_.keepInstructions) result_.instructions.push_back({pos, decoded.length, decoded.dump, decoded.command});
    length_ = decoded.length;
    lookAheadFrom_ = k;
    t_.Reset(decoded.command);

    const sweep::DumpScan scan(decoded.dump, sweep::kScanParts);
    idioms_.Apply(sweep::kEveryInstructionRules, scan, pos, t_, split_, *this);
    if (t_.text() != "NOP") {
      idioms_.Apply(sweep::kIdiomRules, scan, pos, t_, split_, *this);
      split_.ListingRule(scan, t_);
    }
    split_.OpeningRule(scan, pos, k);
    split_.ClosingRule(scan, pos, k, k + (decoded.length ? decoded.length : 1), t_);
  }

  // A compare of a frame slot followed by a jump-if-not-zero announces a condition: a
  // line of the listing, so nothing to decode when there is none.
  void Look(const sweep::CommandText& t, SubroutineSplit& split) override {
    if (!in_.keepListings) return;
    const auto code = in_.code.span();
    const std::uint64_t next = lookAheadFrom_ + length_;
    if (next >= code.size()) return;
    decoder_.Decode(code.subspan(static_cast<std::size_t>(next)), Position(next), lookAhead_);
    if (sweep::DumpHas(lookAhead_.dump, "0F85"))
      split.AddLine(std::string(kHyphens29) + "如果(" + ReplaceAll(t.text(), ",", "=", CaseMode::Sensitive) + ")");
  }

  const SweepInput& in_;
  Decoder decoder_;
  SubroutineSplit split_;
  IdiomRules idioms_;
  std::uint32_t length_ = 0;         // of the instruction the rules are applied to
  std::uint64_t lookAheadFrom_ = 0;  // its offset in the code
  DecodedInstruction lookAhead_;
  sweep::CommandText t_;
  SweepResult result_;
};

}  // namespace

SweepResult SweepCode(const SweepInput& input) { return Sweep(input).Run(); }

}  // namespace tessor
