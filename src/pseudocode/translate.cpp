/*
 * Runs a subroutine listing through a fixed chain of text-to-text stages. Each stage reads the
 * whole text the previous one returned. The two public entry points share every stage and differ
 * only in which NameSubstitutions method applies the import and subroutine names.
 * MakeTranslationContext builds those name tables and the file data once; Translate only reads
 * them.
 */
#include "pseudocode/translate.h"

#include "pseudocode/conditions.h"
#include "pseudocode/rewrite_tables.h"
#include "pseudocode/statements.h"

namespace tessor {

namespace {

// Chooses Apply or ApplyInOrder for stages 3 and 7; no other stage depends on it.
enum class NamePath { Indexed, InOrder };

std::string ApplyNames(const NameSubstitutions& names, std::string_view text, NamePath path) {
  return path == NamePath::Indexed ? names.Apply(text) : names.ApplyInOrder(text);
}

// Each stage consumes the text the one before returned, so moving a stage changes which patterns
// the later ones see.
std::string Translate(std::string_view listing, const TranslationContext& context, NamePath path) {
  std::string text(listing);                           // 1
  text = ApplyRewrites(text, kOperandRewrites);        // 2
  text = ApplyNames(context.importNames, text, path);  // 3
  text = ApplyRewrites(text, kMemoryOperandRewrites);  // 4
  // The string-operand source gets the image base and section table. It gets file bytes only when
  // context.file is non-null; otherwise source.file keeps its default.
  StringOperandSource source;                          // 5
  source.imageBase = context.imageBase;
  source.sections = context.sections;
  if (context.file) source.file = context.file->View();
  Statements statements = AssembleStatements(text, source);                      // 6
  // Subroutine names go only into statements.body, after assembly; JoinStatements then receives
  // the statements with that body replaced.
  statements.body = ApplyNames(context.subroutineNames, statements.body, path);  // 7
  text = JoinStatements(statements);                                             // 8
  text = BuildComparisonBlocks(text);                                            // 9
  text = BuildCountedLoops(text);                                                // 10
  text = BuildTestConditions(text);                                              // 11
  text = DropDeletedLines(text);                                                 // 12
  text = RewriteRemainingComparisons(text);                                      // 13
  text = RewriteArithmeticAndWords(text);                                        // 14
  return ApplyRewrites(text, kFinalRewrites);                                    // 15
}

}  // namespace

// Both name tables are built here, once per analysis. Sections and file are taken by value and
// moved into the context.
TranslationContext MakeTranslationContext(std::span<const ImportSlotName> imports,
                                          std::span<const SubroutineEntry> subroutines, std::uint64_t imageBase,
                                          std::vector<SectionEntry> sections, SharedFileBytes file) {
  TranslationContext context;
  context.importNames = ImportNameSubstitutions(imports);
  context.subroutineNames = SubroutineNameSubstitutions(subroutines);
  context.imageBase = imageBase;
  context.sections = std::move(sections);
  context.file = std::move(file);
  return context;
}

std::string TranslateListing(std::string_view listing, const TranslationContext& context) {
  return Translate(listing, context, NamePath::Indexed);
}

// Uses the in-order name path; the other stages are the same as TranslateListing's.
std::string TranslateListingReference(std::string_view listing, const TranslationContext& context) {
  return Translate(listing, context, NamePath::InOrder);
}

}  // namespace tessor
