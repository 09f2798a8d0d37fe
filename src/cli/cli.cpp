#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/analysis.h"
#include "app/translation_jobs.h"
#include "cli/batch.h"
#include "cli/inputs.h"
#include "cli/output.h"
#include "text/encoding.h"
#include "text/hex.h"
#include "tessor_version.h"

namespace tessor {

namespace {

constexpr const char* kVersion = "tessor " TESSOR_VERSION;
constexpr std::string_view kWholeSection = "整个.text";
constexpr std::size_t kMostJobs = 256;

// The signature folder when none is given: `esig` beside the program (the Windows
// folders, a build), else the installed one, ../share/tessor/esig from the program's
// folder (/usr/bin/tessor reads /usr/share/tessor/esig).
std::filesystem::path DefaultSignatureFolder(const std::filesystem::path& programDir) {
  std::error_code error;
  const std::filesystem::path beside = programDir / "esig";
  if (std::filesystem::is_directory(beside, error)) return beside;
  const std::filesystem::path installed = programDir / ".." / "share" / "tessor" / "esig";
  if (std::filesystem::is_directory(installed, error)) return installed.lexically_normal();
  return beside;
}
constexpr double kLongestTimeout = 1e9;  // seconds: some thirty years
constexpr const char* kTimeout = "timeout";
constexpr std::string_view kCancelledAnalysis = "cancelled";  // AnalyseFile's reason
constexpr const char* kTooLarge = "file larger than --max-file-size";

struct CliOptions {
  std::vector<std::string> paths;
  std::vector<std::string> pages;
  std::string format = "text";
  std::string length = "2000";
  std::string pseudo;
  std::string listing;
  bool disasm = false;
  std::string esig;
  std::string exportImages;
  std::string exportResources;
  std::uint64_t minString = 5;
  std::string entropyChart;
  std::string encoding = "utf-8";
  std::size_t jobs = 0;  // 0: one per processor
  double timeout = 0;    // seconds; 0: none
  std::string maxFileSize;
  bool quiet = false;
};

// A count of bytes: decimal digits, then K, M or G (powers of 1024) or nothing.
std::optional<std::uint64_t> ParseByteCount(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  if (at == 0) return std::nullopt;
  int shift = 0;
  if (at < text.size()) {
    switch (text[at++]) {
      case 'K':
      case 'k': shift = 10; break;
      case 'M':
      case 'm': shift = 20; break;
      case 'G':
      case 'g': shift = 30; break;
      default: return std::nullopt;
    }
  }
  if (at != text.size() || value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

void Describe(CLI::App& app, CliOptions& o) {
  std::vector<std::string> names;
  for (const auto& def : kLists)
    if (!def.cliName.empty()) names.emplace_back(def.cliName);
  for (const auto& def : kStructureLists) names.emplace_back(def.cliName);
  app.add_option("PATH", o.paths,
                 "the files to analyse: a file, a folder (every file below it), @LIST (the paths in file LIST, one "
                 "a line) or - (the paths on standard input)")
      ->required();
  app.add_option("--page", o.pages,
                 "print only this page (repeatable): pe subs imports images sections exports markers esig; "
                 "and, never printed unless asked for: resources version tls loadconfig relocations exceptions "
                 "delayimports boundimports rich overlay hashes signature strings")
      ->check(CLI::IsMember(names))
      ->expected(1)
      ->allow_extra_args(false)  // one page a --page: the PATHs after it are not pages
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--format", o.format, "text (default), tsv, json, jsonl (one compact JSON document per file a line)")
      ->check(CLI::IsMember({"text", "tsv", "json", "jsonl"}));
  app.add_option("--length", o.length, "the sweep length: a number of bytes, or whole (default 2000)");
  app.add_option("--pseudo", o.pseudo,
                 "also print the pseudo-code of subroutine row ROW (0-based), or of every row (all)");
  app.add_option("--listing", o.listing, "also print the instruction listing of row ROW, or of every row (all)");
  app.add_flag("--disasm", o.disasm, "also print every swept instruction: position, length, dump, command");
  app.add_option("--esig", o.esig,
                 "signature folder (default: esig beside the program, else ../share/tessor/esig from it)");
  app.add_option("--export-images", o.exportImages, "write every embedded image into DIR (one FILE only)");
  app.add_option("--export-resources", o.exportResources,
                 "write every resource into DIR, one file per type, name and language (.ico, .bmp, .xml, .bin; "
                 "one FILE only)");
  app.add_option("--min-string", o.minString, "the fewest characters of a listed string (default 5)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 20));
  app.add_option("--entropy-chart", o.entropyChart,
                 "write the entropy chart of the file as an SVG file (one FILE only)");
  app.add_option("--encoding", o.encoding, "utf-8 (default) or gbk, for text and tsv; json is always UTF-8")
      ->check(CLI::IsMember({"utf-8", "gbk"}));
  app.add_option("--jobs", o.jobs, "files analysed at once (default: one per processor)")
      ->check(CLI::Range(std::size_t{1}, kMostJobs));
  app.add_option("--timeout", o.timeout, "give up a file after SECONDS (fractions allowed; default: never)")
      ->check(CLI::Validator(
          [](std::string& value) {
            double seconds = 0;
            try {
              seconds = std::stod(value);
            } catch (const std::exception&) {}
            return seconds > 0 && seconds <= kLongestTimeout ? std::string() : "a number of seconds above 0";
          },
          "SECONDS", "SECONDS"));
  app.add_option("--max-file-size", o.maxFileSize,
                 "refuse files larger than BYTES, unread (suffix K, M or G: 1024, 1024^2, 1024^3; default: no limit)")
      ->check(CLI::Validator(
          [](std::string& value) {
            return ParseByteCount(value) ? std::string() : "a count of bytes, with K, M or G after it or not";
          },
          "BYTES", "BYTES"));
  app.add_flag("--quiet", o.quiet, "no progress line on the terminal");
  app.set_version_flag("--version", kVersion);
}

// The rows a ROW|all option names, or nullopt when it names a row that does not exist.
std::optional<std::vector<std::size_t>> SelectRows(const std::string& choice, std::size_t rows) {
  std::vector<std::size_t> selected;
  if (choice.empty()) return selected;
  if (choice == "all") {
    for (std::size_t r = 0; r < rows; ++r) selected.push_back(r);
    return selected;
  }
  std::size_t row = 0;
  for (char c : choice) {
    if (c < '0' || c > '9' || row > rows) return std::nullopt;
    row = row * 10 + static_cast<std::size_t>(c - '0');
  }
  if (row >= rows) return std::nullopt;
  selected.push_back(row);
  return selected;
}

// What every file of the run is analysed with and prints.
struct RunSettings {
  AnalysisOptions analysis;
  std::vector<const ListDef*> pages;
  std::string listing;
  std::string pseudo;
  bool disasm = false;
  std::optional<std::uint64_t> maxFileSize;
  OutputFormat format = OutputFormat::Text;
  bool jsonLines = false;
  OutputEncoding encoding = OutputEncoding::Utf8;
};

enum class Failure {
  None,
  Unreadable,  // the file could not be read
  NoSuchRow,   // --listing or --pseudo named a row the file does not have
  Other,       // too large, out of time, or a folder that cannot be read
};

// One file: its analysis and what to print of it, or why there is none.
struct FileReport {
  std::string name;  // as given, UTF-8
  AnalysisSnapshot analysis;
  OutputContent content;
  Failure failure = Failure::None;
  std::string error;
};

bool Cancelled(const AnalysisControl& control) { return control.cancel && control.cancel->load(); }

void Fail(FileReport& report, Failure failure, std::string error) {
  report.failure = failure;
  report.error = std::move(error);
  report.analysis.reset();
  report.content = {};
}

FileReport ReportFile(const InputFile& input, const RunSettings& s, const AnalysisControl& control) {
  FileReport report;
  report.name = input.name;
  if (!input.error.empty()) {
    Fail(report, Failure::Other, input.error);
    return report;
  }
  if (s.maxFileSize) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(input.path, ec);
    if (!ec && size > *s.maxFileSize) {
      Fail(report, Failure::Other, kTooLarge);
      return report;
    }
  }
  std::string reason;
  report.analysis = AnalyseFile(input.path, s.analysis, reason, control);
  if (!report.analysis) {
    // A file that could not be read says why; one that could, was cancelled.
    if (Cancelled(control) && reason == kCancelledAnalysis) Fail(report, Failure::Other, kTimeout);
    else Fail(report, Failure::Unreadable, reason);
    return report;
  }
  const Analysis& analysis = *report.analysis;
  OutputContent& content = report.content;
  content.file = input.name;
  content.pages = s.pages;

  const std::size_t rows = analysis.subroutines.size();
  const auto listing_rows = SelectRows(s.listing, rows);
  const auto pseudo_rows = SelectRows(s.pseudo, rows);
  for (const auto& [selected, option, choice] :
       {std::tuple{&listing_rows, "--listing", &s.listing}, std::tuple{&pseudo_rows, "--pseudo", &s.pseudo}}) {
    if (!*selected) {
      Fail(
          report, Failure::NoSuchRow,
          std::string(option) + " " + *choice + ": no such subroutine row (the file has " + std::to_string(rows) + ")");
      return report;
    }
  }
  for (const std::size_t row : *listing_rows) {
    const SubroutineEntry& entry = analysis.subroutines[row];
    content.listings.push_back({row, entry.title, entry.listing});
  }
  if (!pseudo_rows->empty()) {
    const TranslationContext context = TranslationContextOf(analysis);
    for (const std::size_t row : *pseudo_rows) {
      if (Cancelled(control)) {
        Fail(report, Failure::Other, kTimeout);
        return report;
      }
      const SubroutineEntry& entry = analysis.subroutines[row];
      content.pseudo.push_back({row, entry.title, TranslateListing(entry.listing, context)});
    }
  }
  if (s.disasm)
    for (const auto& i : analysis.instructions) content.disasm.push_back({i.position, i.length, i.dump, i.command});
  return report;
}

// ReportFile, with what it throws as the file's failure.
std::shared_ptr<FileReport> ReportFileGuarded(const InputFile& input, const RunSettings& s,
                                              const AnalysisControl& control) {
  auto report = std::make_shared<FileReport>();
  try {
    *report = ReportFile(input, s, control);
  } catch (const std::bad_alloc&) {
    Fail(*report, Failure::Other, "out of memory");
  } catch (const std::exception& e) {
    Fail(*report, Failure::Other, std::string("failed: ") + e.what());
  }
  report->name = input.name;
  return report;
}

std::uint64_t FileSize(const FileReport& report) { return report.analysis ? report.analysis->file->size() : 0; }

// The failure as a line for stderr.
std::string FailureLine(const FileReport& report) {
  switch (report.failure) {
    case Failure::Unreadable: return "tessor: cannot open " + report.name + ": " + report.error + "\n";
    case Failure::NoSuchRow: return "tessor: " + report.error + "\n";
    default: return "tessor: " + report.name + ": " + report.error + "\n";
  }
}

// The readers' notes for stderr, which text and TSV do not hold; `prefix` names the file
// in a run of several.
std::string WarningLines(const Analysis& analysis, const std::string& prefix) {
  std::ostringstream lines;
  for (const Diagnostic& d : analysis.Warnings())
    lines << "tessor: warning: " << prefix << d.where << " at offset 0x" << IntToHex64(d.offset) << ": " << d.message
          << '\n';
  return std::move(lines).str();
}

// The files an export option wrote, or the first it could not.
std::optional<std::string> WriteExports(const Analysis& analysis, const CliOptions& o, std::string& notes) {
  for (const auto& [folder, what, exporter] : {std::tuple{&o.exportImages, "images", &ExportAllImages},
                                               std::tuple{&o.exportResources, "resources", &ExportAllResources}}) {
    if (folder->empty()) continue;
    const ExportResult result = exporter(analysis, PathFromUtf8(*folder));
    if (!result.firstFailure.empty()) return result.firstFailure;
    notes += "tessor: " + std::to_string(result.written) + " " + what + " written to " + *folder + "\n";
  }
  if (!o.entropyChart.empty()) {
    const std::string failure = WriteEntropyChart(analysis, PathFromUtf8(o.entropyChart));
    if (!failure.empty()) return failure;
  }
  return std::nullopt;
}

// One file as the tool has always printed it: no heading, failures on stderr, a row that
// does not exist bad usage.
int RunOne(const InputFile& input, const RunSettings& s, const CliOptions& o, const BatchSettings& batch,
           std::ostream& out, std::ostream& err) {
  const AnalyseOne analyse = [&](std::size_t, const AnalysisControl& control) {
    const std::shared_ptr<FileReport> report = ReportFileGuarded(input, s, control);
    auto notes = std::make_shared<std::string>();
    FileOutcome outcome;
    outcome.bytes = FileSize(*report);
    if (report->failure != Failure::None) {
      *notes = FailureLine(*report);
      outcome.status = report->failure == Failure::NoSuchRow ? kExitUsage : kExitUnreadable;
    } else if (const auto failure = WriteExports(*report->analysis, o, *notes)) {
      *notes = "tessor: cannot write " + *failure + "\n";
      outcome.status = kExitUnreadable;
    } else if (s.format != OutputFormat::Json) {
      *notes += WarningLines(*report->analysis, "");
    }
    const bool print = outcome.status == kExitDone;
    outcome.write = [report, notes, print, &s](std::ostream& out, std::ostream& err) {
      err << *notes;
      if (print) WriteOutput(*report->analysis, report->content, s.format, s.encoding, out);
    };
    return outcome;
  };
  return RunBatch(1, batch, analyse, out, err);
}

// Several files: one line each for JSON Lines, a JSON array of the documents for JSON,
// and for text and TSV each file's pages under a line "## PATH". A file that fails is a
// record {"file", "error"} in JSON, a line on stderr in text and TSV; the rest go on.
int RunMany(const std::vector<InputFile>& files, const RunSettings& s, const BatchSettings& batch, std::ostream& out,
            std::ostream& err) {
  const bool array = s.format == OutputFormat::Json && !s.jsonLines;
  if (array) out << (files.empty() ? "[]\n" : "[\n");
  const AnalyseOne analyse = [&](std::size_t index, const AnalysisControl& control) {
    const std::shared_ptr<FileReport> report = ReportFileGuarded(files[index], s, control);
    FileOutcome outcome;
    outcome.bytes = FileSize(*report);
    outcome.status = report->failure == Failure::None ? kExitDone : kExitUnreadable;
    outcome.write = [report, index, array, &s](std::ostream& out, std::ostream& err) {
      const FileReport& r = *report;
      const JsonLayout layout = s.jsonLines ? JsonLayout::Compact : JsonLayout::Indented;
      if (array && index > 0) out << ",\n";
      if (r.failure != Failure::None) {
        if (s.format == OutputFormat::Json) WriteJsonError(r.name, r.error, layout, out);
        else err << FailureLine(r);
      } else if (s.format == OutputFormat::Json) {
        WriteJsonDocument(*r.analysis, r.content, layout, out);
      } else {
        err << WarningLines(*r.analysis, r.name + ": ");
        out << "## " << (s.encoding == OutputEncoding::Gbk ? Utf8ToGbk(r.name) : r.name) << '\n';
        WriteOutput(*r.analysis, r.content, s.format, s.encoding, out);
      }
      if (s.jsonLines) out << '\n';
    };
    return outcome;
  };
  const int status = RunBatch(files.size(), batch, analyse, out, err);
  if (array && !files.empty()) out << "\n]\n";
  if (files.empty()) err << "tessor: no files to analyse\n";
  return status;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const std::filesystem::path& programDir, const CliEnvironment& environment) {
  CLI::App app{"Tessor: static analysis of Windows PE files", "tessor"};
  CliOptions o;
  Describe(app, o);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitDone;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return kExitDone;
  } catch (const CLI::CallForVersion&) {
    out << kVersion << '\n';
    return kExitDone;
  } catch (const CLI::ParseError& e) {
    err << "tessor: " << e.what() << "\n" << app.help();
    return kExitUsage;
  }

  // One file named as such prints as it always has; anything that may name more, and
  // JSON Lines, is a batch.
  const bool single = o.format != "jsonl" && o.paths.size() == 1 && !OperandIsCollection(o.paths.front());
  if (!single) {
    for (const auto& [value, option] :
         {std::pair{&o.exportImages, "--export-images"}, std::pair{&o.exportResources, "--export-resources"},
          std::pair{&o.entropyChart, "--entropy-chart"}}) {
      if (value->empty()) continue;
      err << "tessor: " << option << " writes the files of one analysis: give a single FILE\n";
      return kExitUsage;
    }
  }
  std::vector<InputFile> files;
  if (single) {
    files.push_back({o.paths.front(), PathFromUtf8(o.paths.front()), {}});
  } else {
    std::istringstream noInput;
    std::string usage;
    auto expanded = ExpandOperands(o.paths, environment.standardInput ? *environment.standardInput : noInput, usage);
    if (!expanded) {
      err << "tessor: " << usage << '\n';
      return kExitUsage;
    }
    files = std::move(*expanded);
  }

  RunSettings s;
  AnalysisOptions& options = s.analysis;
  options.keepInstructions = o.disasm;
  options.keepListings = !o.listing.empty() || !o.pseudo.empty();
  // Strings are many and slow to find: only when their page is asked for.
  options.findStrings = std::find(o.pages.begin(), o.pages.end(), "strings") != o.pages.end();
  options.minStringLength = o.minString;
  options.lengthText = o.length == "whole" ? std::string(kWholeSection) : Utf8ToGbk(o.length);
  const std::filesystem::path esig = o.esig.empty() ? DefaultSignatureFolder(programDir) : PathFromUtf8(o.esig);
  // Loaded once; every analysis of the run reads the same library.
  options.signatures = LoadSignatureFolder(esig, [](const std::filesystem::path& name) {
    const auto text = name.u8string();
    return Utf8ToGbk(std::string(text.begin(), text.end()));
  });
  if (o.pages.empty()) {
    for (const auto& def : kLists)
      if (!def.cliName.empty()) s.pages.push_back(&def);
  } else {
    for (const auto& name : o.pages) s.pages.push_back(FindListByCliName(name));
  }
  // Only the stages that the pages, the JSON members and the options need.
  std::vector<ListId> lists;
  for (const ListDef* def : s.pages) lists.push_back(def->id);
  const bool json = o.format == "json" || o.format == "jsonl";
  options.stages = StagesFor(lists, json, !o.listing.empty() || !o.pseudo.empty() || o.disasm);
  if (!o.exportImages.empty()) options.stages.images = true;
  if (!o.exportResources.empty()) options.stages.structure = true;
  if (!o.entropyChart.empty()) options.stages.identity = options.stages.structure = true;  // the overlay too
  // One file is mapped, so that the header pages of a large one read little of it. A
  // batch reads each file whole: another process cutting a mapped file shorter would end
  // the whole run on Linux, not just that file's analysis.
  options.mapFile = single;
  s.listing = o.listing;
  s.pseudo = o.pseudo;
  s.disasm = o.disasm;
  if (!o.maxFileSize.empty()) s.maxFileSize = ParseByteCount(o.maxFileSize);
  s.jsonLines = o.format == "jsonl";
  s.format = o.format == "json" || s.jsonLines ? OutputFormat::Json
             : o.format == "tsv"               ? OutputFormat::Tsv
                                               : OutputFormat::Text;
  s.encoding = o.encoding == "gbk" ? OutputEncoding::Gbk : OutputEncoding::Utf8;

  BatchSettings batch;
  batch.jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  if (o.timeout > 0) batch.timeout = std::chrono::duration<double>(o.timeout);
  if (environment.now) batch.now = environment.now;
  batch.progress = !single && environment.errIsTerminal && !o.quiet;

  if (single) return RunOne(files.front(), s, o, batch, out, err);
  return RunMany(files, s, batch, out, err);
}

}  // namespace tessor
