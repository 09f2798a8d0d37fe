#include "pseudocode/conditions.h"

#include <array>
#include <cstdint>
#include <vector>

#include "text/text_ops.h"
#include "text/vocabulary.h"

namespace tessor {

namespace {

struct ConditionRecord {
  std::string left;
  std::string right;
  std::string relation;  // empty until a jump sets it
};

struct CountLoopRecord {
  std::string limit;
  std::string counter;
};

constexpr std::int64_t kLoopOperandBytes = 10;

// The 10 bytes after the first "," of the line; empty when it has no comma.
std::string AfterFirstComma(const std::string& line) { return Mid(line, Find(line, ",") + 1, kLoopOperandBytes); }

}  // namespace

std::string BuildComparisonBlocks(std::string_view text) {
  std::vector<ConditionRecord> conditions;
  std::vector<std::string> kept;
  for (std::string line : SplitLines(text)) {
    if (!conditions.empty() && Contains(line, "j")) {
      ConditionRecord& top = conditions.back();
      if (!top.relation.empty()) continue;
      for (const JumpRelation& jump : kJumpRelations)
        if (Contains(line, jump.word)) top.relation = jump.relation;
      line = ".如果(" + top.left + top.relation + top.right + "）";
    }
    if (Contains(line, "CMP r_4")) {
      const std::vector<std::string> pieces = Split(line, ",");
      ConditionRecord record;
      if (!pieces.empty()) record.left = ReplaceAll(pieces[0], "cmp", "");
      if (pieces.size() >= 2) record.right = pieces[1];
      conditions.push_back(std::move(record));
      continue;
    }
    if (Contains(line, "pop")) {
      if (conditions.size() < 2) continue;
      line = ".如果结束";
      conditions.pop_back();
    }
    kept.push_back(std::move(line));
  }
  return JoinLines(kept);
}

// The loop pass as rows, tried in order on each line: the first row whose word the
// line contains (and whose loop condition holds) acts; a line no row drops is kept.
enum class LoopStep : std::uint8_t {
  Drop,       // the line goes
  OpenLoop,   // a loop record with the line's counter opens; the line goes
  HeadLoop,   // the innermost loop takes the line's limit; the line becomes its head
  CloseLoop,  // the innermost loop closes; the line stays
};
struct LoopRule {
  std::string_view word;
  bool needsLoop;  // only while a loop is open
  LoopStep step;
};
constexpr std::array<LoopRule, 7> kLoopRules = {{
    {words::kXor.view(), false, LoopStep::Drop},
    {words::kCountLoopHead.view(), false, LoopStep::Drop},
    {words::kFetchResult.view(), false, LoopStep::OpenLoop},
    {"INC", false, LoopStep::Drop},
    {"CMP", true, LoopStep::HeadLoop},
    {words::kCountLoopTail.view(), true, LoopStep::CloseLoop},
    {words::kCountLoopEntry.view(), false, LoopStep::Drop},
}};

std::string BuildCountedLoops(std::string_view text) {
  std::vector<CountLoopRecord> loops;
  std::vector<std::string> kept;
  for (std::string line : SplitLines(text)) {
    bool keep = true;
    for (const LoopRule& rule : kLoopRules) {
      if (!Contains(line, rule.word) || (rule.needsLoop && loops.empty())) continue;
      if (rule.step == LoopStep::Drop) {
        keep = false;
        break;
      }
      if (rule.step == LoopStep::OpenLoop) {
        loops.push_back({"", AfterFirstComma(line)});
        keep = false;
        break;
      }
      if (rule.step == LoopStep::HeadLoop) {
        CountLoopRecord& top = loops.back();
        top.limit = AfterFirstComma(line);
        line = std::string(words::Join<".", words::kCountLoopHead, " (">()) + top.limit + "," + top.counter + ")";
      } else {
        loops.pop_back();
      }
    }
    if (keep) kept.push_back(std::move(line));
  }
  return JoinLines(kept);
}

std::string BuildTestConditions(std::string_view text) {
  std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    if (Contains(line, "TEST") && i + 1 < lines.size()) {
      line = ReplaceAll(line, "TEST", "如果(") + ")";
      for (const JumpRelation& jump : kJumpRelations)
        if (Contains(lines[i + 1], jump.word)) line = ReplaceAll(line, ",", jump.relation);
      lines[i + 1].clear();
    }
    if (!line.empty()) kept.push_back(std::move(line));
  }
  return JoinLines(kept);
}

std::string DropDeletedLines(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string& line : SplitLines(text))
    if (!Contains(line, words::kDeleteLine.view())) kept.push_back(std::move(line));
  return JoinLines(kept);
}

std::string RewriteRemainingComparisons(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string line : SplitLines(text)) {
    if (Contains(line, "cmp")) {
      line = ReplaceAll(ReplaceAll(line, "cmp", "如果("), ",", "=") + ")";
    }
    bool dropped = false;
    for (const std::string_view word : kDroppedJumpWords) dropped = dropped || Contains(line, word);
    if (!dropped) kept.push_back(std::move(line));
  }
  return JoinLines(kept);
}

}  // namespace tessor
