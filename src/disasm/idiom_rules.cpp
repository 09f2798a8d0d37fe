#include "disasm/idiom_rules.h"

#include "text/hex.h"
#include "text/vocabulary.h"

namespace tessor {

using sweep::DumpEnds;
using sweep::DumpStarts;

void IdiomRules::RewriteEveryInstruction(std::string_view d, sweep::CommandText& t) {
  if (DumpStarts(d, "0F8F")) t.Set(words::Join<words::kCountLoopEntry, "？">());
  if (DumpStarts(d, "8B")) sweep::ReplaceComma(t.text(), '=');
}

void IdiomRules::ApplyLoopAndArrayRules(std::string_view d, const sweep::DumpParts& parts, std::uint32_t pos,
                                        sweep::CommandText& t, SubroutineSplit& split) {
  if (parts.eb) t.Set(words::Join<".", words::kCountLoopTail, "()\r\n">());
  if (countLoopArmed_ && d == "8D45 FC") {
    split.AddLine(words::Join<".", words::kCountLoopHead, "()">());
    countLoopArmed_ = false;
  }
  if (d == "33C9") countLoopArmed_ = true;
  if (forLoopOpen_) {
    // One test of the flag serves both rules.
    if (parts.cmpEcx) split.AddLine(std::string(kHyphens29) + "循环次数()" + Hex8(pos));
    if (parts.addEsp8) {
      split.AddLine(std::string(kHyphens29) + "for循环尾()" + Hex8(pos));
      forLoopOpen_ = false;
    }
  }
  if (parts.leaF8) {
    split.AddLine(std::string(kHyphens29) + "for循环首()" + Hex8(pos));
    forLoopOpen_ = true;
  }
  if (DumpStarts(d, "E9") && DumpEnds(d, "0000")) t.Set("跳出循环 ()");
  if (arrayArmed_ && arrayIndexArmed_ && parts.movEax) {
    split.AddLine(std::string(kHyphens27) + arrayBase_ + "[" +
                  ReplaceAll(t.text(), "MOV EAX,", "", CaseMode::Sensitive) + "]");
    arrayIndexArmed_ = false;
  }
  if (parts.movEbx) {
    split.AddLine(std::string(kHyphens29) + "动态数组EBP" + Hex8(pos));
    const TextPos bracket = Find(t.text(), "[", CaseMode::Sensitive);
    arrayBase_ =
        bracket == -1 ? std::string() : ReplaceAll(Mid(t.text(), bracket + 1, 100), "]", "", CaseMode::Sensitive);
    arrayArmed_ = true;
    arrayIndexArmed_ = true;
  }
}

void IdiomRules::ApplyMnemonicRules(sweep::CommandText& t) {
  if (t.ascii()) {
    // One pass finds all four; it stays valid for as long as T is unchanged.
    const sweep::CommandParts found(t.text());
    if (!found.sub && !found.add) {
      if (found.mov) sweep::ReplaceComma(t.text(), '=');
      if (found.call) t.text() += "()";
      return;
    }
  }
  if (t.Has("SUB")) {
    sweep::ReplaceComma(t.text(), '-');
    t.Remove("SUB");
  }
  if (t.Has("ADD")) {
    sweep::ReplaceComma(t.text(), '+');
    t.Remove("ADD");
  }
  if (t.Has("MOV")) sweep::ReplaceComma(t.text(), '=');
  if (t.Has("CALL")) t.text() += "()";
}

}  // namespace tessor
