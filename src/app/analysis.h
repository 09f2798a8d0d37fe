// One analysis of one file and the immutable snapshot it produces.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/report.h"
#include "disasm/subroutines.h"
#include "identity/authenticode.h"
#include "identity/hashes.h"
#include "identity/strings.h"
#include "pe/bound_imports.h"
#include "pe/debug_directory.h"
#include "pe/delay_imports.h"
#include "pe/embedded_images.h"
#include "pe/exceptions.h"
#include "pe/exports.h"
#include "pe/file_bytes.h"
#include "pe/imports.h"
#include "pe/load_config.h"
#include "pe/overlay.h"
#include "pe/pe_headers.h"
#include "pe/relocations.h"
#include "pe/resources.h"
#include "pe/rich_header.h"
#include "pe/sections.h"
#include "pe/tls.h"
#include "signatures/signature_matcher.h"

namespace tessor {

// The stages an analysis runs beyond the headers, imports, exports and debug directory,
// which it always reads. The window runs them all; the command-line tool only those its
// pages, options and members need (StagesFor).
struct AnalysisStages {
  bool sweep = true;       // the subroutines: the sweep and their naming
  bool signatures = true;  // matching the signature library
  bool markers = true;     // the protector and packer markers
  bool images = true;      // the embedded images
  bool structure =
      true;              // resources, TLS, load config, relocations, exceptions, delay and bound imports, Rich, overlay
  bool identity = true;  // digests, entropy, imphash, the certificate table and the signature
};

// The stages that printing these lists needs, and with `json` the members of the JSON
// document ("pe" with every record, "hashes", "entropy"), and with `code` the
// subroutines' listings, pseudo-code or instructions.
AnalysisStages StagesFor(std::span<const ListId> lists, bool json, bool code);

// What the user chose for an analysis.
struct AnalysisOptions {
  // The text of the length chooser: a decimal count of bytes, or "整个.text" for the
  // whole code section.
  std::string lengthText = "2000";
  // Keep every swept instruction in the snapshot (for listing them).
  bool keepInstructions = false;
  // Build each subroutine's listing, the translator's input. A front end that shows no
  // pseudo-code and no listing can leave them out: the lists are the same without.
  bool keepListings = true;
  AnalysisStages stages;
  // Map the file instead of reading it whole (see ReadFileBytes): for a short-lived
  // analysis that may need little of a large file.
  bool mapFile = false;
  // List the file's strings (ASCII, UTF-16LE, GBK) of at least this many characters.
  bool findStrings = true;
  std::uint64_t minStringLength = kDefaultStringMinLength;
  // The signature files loaded at start-up; none when null.
  std::shared_ptr<const SignatureMatcher> signatures;
};

// The whole-section choice of the length chooser.
inline constexpr const char* kWholeCodeSection = "整个.text";

// The leading decimal integer of a text: blanks, one sign, then digits up to the first
// other character; 0 when the text does not begin with a number. Clamped to 32 bits.
std::int64_t LeadingInteger(std::string_view text);

// Loads every *.esig file of a folder, in order of their names. `fileNameText` gives a
// file name as the system's GBK text. A file that cannot be read counts as empty; a
// missing folder gives an empty library.
std::shared_ptr<const SignatureMatcher> LoadSignatureFolder(
    const std::filesystem::path& folder, const std::function<std::string(const std::filesystem::path&)>& fileNameText);

// Progress and cancellation of a running analysis. The driver reports each stage as it
// starts, with the fraction of the work done, and checks `cancel` between stages.
struct AnalysisControl {
  std::function<void(std::string_view stage, double fraction)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

// A signature entry's first match past the headers, at the virtual address of the
// matched offset.
struct SignatureMatch {
  std::size_t file = 0;   // in the signature library
  std::size_t entry = 0;  // in that file
  std::uint64_t address = 0;
};

// Everything one analysis found: the records of the readers, the sweep's subroutines
// and the pages rendered from them. Front ends only read it; translation jobs keep it
// alive for as long as they run. It is made in place and never copied or moved (the
// pages of the import, export and subroutine lists read its records).
struct Analysis {
  Analysis() = default;
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  std::filesystem::path filePath;
  SharedFileBytes file;
  // The records; their texts are views of `file`.
  PeHeaders headers;  // with the section table, read once
  ImportTable imports;
  ExportTable exports;
  DebugDirectory debug;
  // The rest of the PE's structure, which the designed pages do not show.
  ResourceTable resources;
  TlsDirectory tls;
  LoadConfig loadConfig;
  Relocations relocations;
  ExceptionTable exceptions;
  DelayImportTable delayImports;
  BoundImportTable boundImports;
  RichHeader rich;
  Overlay overlay;
  // What the file is: digests, entropy, imphash, its signature, and its strings.
  FileIdentity identity;
  CertificateTable certificates;
  ImageDigests authentihash;
  AuthenticodeCheck signature;
  StringList strings;                 // empty unless the options asked for them
  std::vector<EmbeddedImage> images;  // in file order
  std::vector<SignatureMatch> signatureMatches;
  std::shared_ptr<const SignatureMatcher> signatures;  // the library the matches index
  std::uint64_t imageBase = 0;
  std::int32_t fileAlignment = 0;
  std::vector<SubroutineEntry> subroutines;    // element i is row i of the subroutine list
  std::vector<SweptInstruction> instructions;  // when the options asked for them
  std::string lengthText;                      // the length chooser's text after the analysis (it may be corrected)
  Report report;

  // The section table.
  const std::vector<SectionEntry>& sections() const { return headers.sections; }
  // Every reader's notes, in the order the stages ran.
  std::vector<Diagnostic> Warnings() const;
};

using AnalysisSnapshot = std::shared_ptr<const Analysis>;

// Analyses the file at `path`. When the file cannot be read (or the analysis was
// cancelled) the result is nullptr and `error` says why; every other file, PE or not,
// gives a snapshot.
AnalysisSnapshot AnalyseFile(const std::filesystem::path& path, const AnalysisOptions& options, std::string& error,
                             const AnalysisControl& control = {});

// The same over bytes already in memory; nullptr only when cancelled.
AnalysisSnapshot AnalyseBytes(SharedFileBytes file, const std::filesystem::path& path, const AnalysisOptions& options,
                              const AnalysisControl& control = {});

struct ExportResult {
  std::size_t written = 0;
  std::string firstFailure;  // empty when every file was written
};

// Writes every embedded image of the analysis into `folder`, creating it when needed,
// in the order of the list (the image found last first), each under ImageFileName.
ExportResult ExportAllImages(const Analysis& analysis, const std::filesystem::path& folder);

// Writes the entropy chart of the analysis as an SVG file; the reason it could not be,
// or empty.
std::string WriteEntropyChart(const Analysis& analysis, const std::filesystem::path& path);

// Writes every resource leaf into `folder`, creating it when needed, in tree order, each
// under ResourceFileName and the extension of its content.
ExportResult ExportAllResources(const Analysis& analysis, const std::filesystem::path& folder);

}  // namespace tessor
