/*
 * Applies a table of idiom rules to one instruction's command text, in table order. A rule fires
 * when its dump test holds, all of its `needs` flags are set in `flags_`, and its command word, if
 * it has one, is in the text. Its action rewrites the text or adds lines to `split`. `flags_` and
 * `arrayBase_` persist across calls, so an AppendArrayBase rule sets up a later AppendArrayIndex.
 */
#include "disasm/idiom_rules.h"

#include "text/hex.h"

namespace tessor {

using sweep::RuleAction;

void IdiomRules::Apply(std::span<const sweep::IdiomRule> rules, const sweep::DumpScan& scan, std::uint32_t pos,
                       sweep::CommandText& t, SubroutineSplit& split, ConditionLookAhead& lookAhead) {
  // The command words found in T by one pass, while T is the ASCII text that pass saw.
  std::uint32_t words = 0;
  // The one FindParts pass runs lazily, and only once; actions that change the text reset this so
  // the next test rescans.
  bool words_valid = false;
  auto command_has = [&](const sweep::IdiomRule& rule) {
    // Non-ASCII text is tested directly, since the bit scan covers only the ASCII form.
    if (!t.ascii()) return t.Has(rule.command);
    if (!words_valid) {
      words = sweep::FindParts(t.text(), sweep::kCommandParts);
      words_valid = true;
    }
    return ((words >> rule.commandBit) & 1) != 0;
  };
  for (const sweep::IdiomRule& rule : rules) {
    if (!scan.Holds(rule.dump)) continue;
    if ((flags_ & rule.needs) != rule.needs) continue;
    if (!rule.command.empty() && !command_has(rule)) continue;
    switch (rule.action) {
      case RuleAction::None: break;
      case RuleAction::SetCommand:
        t.Set(rule.text);
        words_valid = false;
        break;
      case RuleAction::CommasTo: sweep::ReplaceComma(t.text(), rule.sign); break;
      case RuleAction::AppendLine: split.AddLine(rule.text); break;
      case RuleAction::AppendMarker: split.AddLine(std::string(kHyphens29) + std::string(rule.text) + Hex8(pos)); break;
      case RuleAction::AppendArrayIndex:
        split.AddLine(std::string(kHyphens27) + arrayBase_ + "[" +
                      ReplaceAll(t.text(), "MOV EAX,", "", CaseMode::Sensitive) + "]");
        break;
      case RuleAction::AppendArrayBase: {
        split.AddLine(std::string(kHyphens29) + std::string(rule.text) + Hex8(pos));
        const TextPos bracket = Find(t.text(), "[", CaseMode::Sensitive);
        // Keeps at most 100 characters after the first "[", with every "]" removed; no bracket
        // gives an empty base.
        arrayBase_ =
            bracket == -1 ? std::string() : ReplaceAll(Mid(t.text(), bracket + 1, 100), "]", "", CaseMode::Sensitive);
        break;
      }
      case RuleAction::LookAhead: lookAhead.Look(t, split); break;
      case RuleAction::SignAndDrop:
        sweep::ReplaceComma(t.text(), rule.sign);
        t.Remove(rule.command);
        words_valid = false;
        break;
      case RuleAction::AppendToCommand:
        t.text() += rule.text;
        words_valid = false;
        break;
    }
    // Clears win over sets: with flags_ 01, sets 11 and clears 01, the result is 10.
    flags_ = static_cast<std::uint8_t>((flags_ | rule.sets) & ~rule.clears);
  }
}

}  // namespace tessor
