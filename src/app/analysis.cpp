#include "app/analysis.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <future>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <system_error>

#include "app/disassembly.h"
#include "app/render.h"
#include "app/entropy_chart.h"
#include "app/identity_rows.h"
#include "app/structure_rows.h"
#include "app/subroutine_names.h"
#include "signatures/markers.h"
#include "text/text_ops.h"

namespace tessor {

namespace {

// The PE information list takes every row at its top, so it shows the rows in the
// reverse order of writing.
void WriteInfoRows(ReportTable& table, const InfoRows& rows) {
  for (const auto& [label, value] : rows) table.InsertTop({label, value});
}

// Runs the stages in their fixed order, each writing only its own records and lists.
class Driver {
 public:
  Driver(Analysis& a, const AnalysisOptions& options, const AnalysisControl& control)
      : a_(a), options_(options), control_(control) {}

  bool Run() {
    const ByteView file = a_.file->View();
    Report& report = a_.report;
    ReportTable& info = report.Table(ListId::PeInfo);

    if (!Step("入口点", 0.0)) return false;
    info.Clear();
    a_.headers = ReadPeHeaders(file);
    const AnalysisStages& stages = options_.stages;
    // The sweep needs only the headers and the section table, which the file fixes:
    // it runs on a thread of its own while the stages below read the rest of the file,
    // and its result is taken at the disassembly step. Leaving early stops it.
    a_.lengthText = options_.lengthText;
    if (stages.sweep) StartSweep();
    struct StopSweep {
      Driver& driver;
      ~StopSweep() { driver.EndSweep(); }
    } stop_sweep{*this};
    WriteInfoRows(info, EntryPointRows(a_.headers));

    if (!Step("导入表", 0.1)) return false;
    a_.imports = ReadImports(a_.headers, file);
    report.Table(ListId::Imports).ShowRows(ImportRows(a_.headers, a_.imports));

    if (!Step("PE头", 0.2)) return false;
    report.Table(ListId::Sections).Clear();
    report.Table(ListId::Exports).Clear();
    WriteInfoRows(info, HeaderRows(a_.headers));
    a_.imageBase = a_.headers.hasSignature ? a_.headers.ImageBase : 0;
    a_.fileAlignment = a_.headers.hasSignature ? a_.headers.FileAlignment : 0;

    if (!Step("区段", 0.3)) return false;
    // Each showing of the section table writes its own platform row.
    info.InsertTop({kPlatformLabel, PlatformText(a_.headers)});
    ReportTable& sections = report.Table(ListId::Sections);
    for (const auto& entry : a_.headers.sections) sections.AppendRow(SectionRow(entry));
    if (stages.signatures) MatchSignatures();

    if (!Step("保护标记", 0.4)) return false;
    ReportTable& markers = report.Table(ListId::Markers);
    markers.Clear();
    if (stages.markers)
      for (const auto& row : ScanMarkers(file)) markers.InsertTop(ReportTable::Row(row.begin(), row.end()));

    if (!Step("PE资源", 0.5)) return false;
    if (stages.images) a_.images = ScanEmbeddedImages(file);
    ReportTable& images = report.Table(ListId::Images);
    images.Clear();
    for (const auto& image : a_.images) images.InsertTop(ImageRow(image));

    if (!Step("导出表", 0.7)) return false;
    a_.exports = ReadExports(a_.headers, file);
    WriteInfoRows(info, ExportInfoRows(a_.exports));
    report.Table(ListId::Exports).ShowRows(ExportRows(a_.headers, a_.exports));

    if (!Step("调试表", 0.8)) return false;
    a_.debug = ReadDebugDirectory(a_.headers, file);
    WriteInfoRows(info, DebugRows(a_.headers, a_.debug));
    if (stages.structure) ReadStructure(file);
    if (stages.identity) Identify(file);
    else if (options_.findStrings) FindTheStrings(file);

    if (!Step("区段", 0.9)) return false;
    info.InsertTop({kPlatformLabel, PlatformText(a_.headers)});

    if (!Step("反汇编", 0.92)) return false;
    if (stages.sweep) {
      // A cancelled analysis stops its sweep rather than waiting for the whole of it.
      // (A deferred sweep, made when no thread was to be had, runs in get().)
      while (control_.cancel && sweep_.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout) {
        if (control_.cancel->load(std::memory_order_relaxed)) return false;
      }
      SweepResult swept = sweep_.get();
      a_.subroutines = std::move(swept.subroutines);
      a_.instructions = std::move(swept.instructions);
      NameSubroutines(a_);
    }
    report.Table(ListId::Subroutines).ShowRows(SubroutineRows(a_.subroutines));
    Step("完成", 1.0);
    return true;
  }

 private:
  // The last section named exactly ".text", else the first; its raw data, cut at the
  // end of the file, swept for as many bytes as the length chooser says.
  void StartSweep() {
    const SweptCode code = CodeOfSweep(a_.headers, a_.file->View());
    const ByteView bytes = code.bytes;

    std::int64_t length = 0;
    if (a_.lengthText == kWholeCodeSection) {
      length = static_cast<std::int64_t>(bytes.size());
    } else {
      if (LeadingInteger(a_.lengthText) > static_cast<std::int64_t>(bytes.size()))
        a_.lengthText = std::to_string(bytes.size());
      length = LeadingInteger(a_.lengthText);
    }

    SweepInput in;
    in.code = bytes;
    in.basePosition = code.basePosition;
    in.sweepLength = code.present ? length : 0;
    in.mode = code.mode;
    in.imageBase = code.imageBase;
    in.imageSize = code.imageSize;
    in.wideAddresses = a_.headers.isPe32Plus;
    in.keepInstructions = options_.keepInstructions;
    in.keepListings = options_.keepListings;
    in.stop = &stopSweep_;
    try {
      sweep_ = std::async(std::launch::async, SweepCode, in);
    } catch (const std::system_error&) {
      sweep_ = std::async(std::launch::deferred, SweepCode, in);  // no thread to be had
    }
  }

  // The structures the designed pages do not show, and their lists.
  void ReadStructure(ByteView file) {
    const PeHeaders& h = a_.headers;
    Report& report = a_.report;
    a_.resources = ReadResources(h, file);
    a_.tls = ReadTls(h, file);
    a_.loadConfig = ReadLoadConfig(h, file);
    a_.relocations = ReadRelocations(h, file);
    a_.exceptions = ReadExceptions(h, file);
    a_.delayImports = ReadDelayImports(h, file);
    a_.boundImports = ReadBoundImports(h, file);
    a_.rich = ReadRichHeader(h, file);
    a_.overlay = FindOverlay(h, file);
    report.Table(ListId::Resources).ShowRows(ResourceRows(a_.resources));
    SetRows(report.Table(ListId::Version), a_.resources.version ? VersionRows(*a_.resources.version) : InfoRows{});
    SetRows(report.Table(ListId::Tls), TlsRows(h, a_.tls));
    SetRows(report.Table(ListId::LoadConfig), LoadConfigRows(h, a_.loadConfig));
    report.Table(ListId::Relocations).ShowRows(RelocationRows(a_.relocations, file));
    report.Table(ListId::Exceptions).ShowRows(ExceptionRows(a_.exceptions));
    report.Table(ListId::DelayImports).ShowRows(DelayImportRows(h, a_.delayImports));
    ReportTable& bound = report.Table(ListId::BoundImports);
    bound.Clear();
    for (auto& row : BoundImportRows(a_.boundImports)) bound.AppendRow(std::move(row));
    ReportTable& rich = report.Table(ListId::Rich);
    rich.Clear();
    for (auto& row : RichRows(a_.rich)) rich.AppendRow(std::move(row));
    SetRows(report.Table(ListId::Overlay), OverlayRows(a_.overlay));
  }

  // Hashes, entropy, the signature and the strings, and their lists.
  void Identify(ByteView file) {
    const PeHeaders& h = a_.headers;
    Report& report = a_.report;
    // Each part reads the whole file: a cancelled analysis stops between them (the next
    // step then ends it).
    a_.identity = IdentifyFile(h, a_.imports, a_.rich, file);
    if (Cancelled()) return;
    a_.certificates = ReadCertificates(h, file);
    a_.authentihash = h.hasSignature ? AuthenticodeImageDigests(h, file, a_.certificates) : ImageDigests{};
    if (Cancelled()) return;
    a_.signature = CheckAuthenticode(h, file, a_.certificates);
    SetRows(report.Table(ListId::Hashes), HashRows(a_.identity, a_.authentihash));
    SetRows(report.Table(ListId::Signature), SignatureRows(a_.certificates, a_.signature));
    if (options_.findStrings) FindTheStrings(file);
  }

  void FindTheStrings(ByteView file) {
    StringOptions strings;
    strings.minLength = options_.minStringLength;
    strings.cancel = control_.cancel;
    a_.strings = FindStrings(a_.headers, file, strings);
    a_.report.Table(ListId::Strings).ShowRows(StringRows(a_.headers, a_.strings, file));
  }

  static void SetRows(ReportTable& table, const InfoRows& rows) {
    table.Clear();
    for (const auto& [label, value] : rows) table.AppendRow({label, value});
  }

  // Stops a sweep whose result is not taken and waits for its thread.
  void EndSweep() {
    stopSweep_.store(true, std::memory_order_relaxed);
    if (sweep_.valid()) sweep_.wait();
  }

  // Each entry's first match past the headers, at the virtual address of the matched
  // offset; a match outside every section's raw data gives no row.
  void MatchSignatures() {
    ReportTable& list = a_.report.Table(ListId::Signatures);
    list.Clear();
    a_.signatureMatches.clear();
    a_.signatures = options_.signatures;
    if (!options_.signatures) return;
    const SignatureMatcher& matcher = *options_.signatures;
    for (const auto& hit : matcher.Match(a_.file->View())) {
      const auto address = OffsetToAddress(a_.headers.sections, a_.imageBase, hit.offset);
      if (!address) continue;
      a_.signatureMatches.push_back({hit.file, hit.entry, *address});
      const SignatureFile& file = matcher.library().files[hit.file];
      list.AppendRow({file.entries[hit.entry].name, AddressText(a_.headers, *address), file.library});
    }
  }

  bool Cancelled() const { return control_.cancel && control_.cancel->load(std::memory_order_relaxed); }

  bool Step(std::string_view stage, double fraction) {
    if (Cancelled()) return false;
    if (control_.progress) control_.progress(stage, fraction);
    return true;
  }

  Analysis& a_;
  const AnalysisOptions& options_;
  const AnalysisControl& control_;
  std::atomic<bool> stopSweep_{false};
  std::future<SweepResult> sweep_;
};

}  // namespace

AnalysisStages StagesFor(std::span<const ListId> lists, bool json, bool code) {
  AnalysisStages stages{false, false, false, false, false, false};
  auto need = [&](ListId id) { return std::find(lists.begin(), lists.end(), id) != lists.end(); };
  // The subroutines are named from the signature matches.
  stages.sweep = code || need(ListId::Subroutines);
  stages.signatures = stages.sweep || need(ListId::Signatures);
  stages.markers = need(ListId::Markers);
  // The "pe" member of the JSON document holds the embedded images and every structure,
  // and the document the file's identity.
  stages.images = json || need(ListId::Images);
  stages.structure = json;
  stages.identity = json || need(ListId::Hashes) || need(ListId::Signature);
  for (const ListId id :
       {ListId::Resources, ListId::Version, ListId::Tls, ListId::LoadConfig, ListId::Relocations, ListId::Exceptions,
        ListId::DelayImports, ListId::BoundImports, ListId::Rich, ListId::Overlay})
    stages.structure = stages.structure || need(id);
  // The Rich header's hash is one of the identity's.
  stages.structure = stages.structure || stages.identity;
  return stages;
}

std::vector<Diagnostic> Analysis::Warnings() const {
  std::vector<Diagnostic> all;
  for (const Diagnostics* notes :
       {&headers.diagnostics, &imports.diagnostics, &exports.diagnostics, &debug.diagnostics, &resources.diagnostics,
        &tls.diagnostics, &loadConfig.diagnostics, &relocations.diagnostics, &exceptions.diagnostics,
        &delayImports.diagnostics, &boundImports.diagnostics, &rich.diagnostics, &overlay.diagnostics})
    for (auto& note : notes->List()) all.push_back(std::move(note));
  return all;
}

std::int64_t LeadingInteger(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = std::min<std::int64_t>(value * 10 + (text[at] - '0'), std::int64_t{1} << 31);
  value = negative ? -value : value;
  return std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX);
}

AnalysisSnapshot AnalyseBytes(SharedFileBytes file, const std::filesystem::path& path, const AnalysisOptions& options,
                              const AnalysisControl& control) {
  auto analysis = std::make_shared<Analysis>();
  analysis->filePath = path;
  analysis->file = file ? std::move(file) : std::make_shared<const FileBytes>(std::vector<std::uint8_t>{});
  if (!Driver(*analysis, options, control).Run()) return nullptr;
  return analysis;
}

AnalysisSnapshot AnalyseFile(const std::filesystem::path& path, const AnalysisOptions& options, std::string& error,
                             const AnalysisControl& control) {
  SharedFileBytes file = ReadFileBytes(path, error, options.mapFile);
  if (!file) return nullptr;
  AnalysisSnapshot result = AnalyseBytes(std::move(file), path, options, control);
  if (!result) error = "cancelled";
  return result;
}

std::shared_ptr<const SignatureMatcher> LoadSignatureFolder(
    const std::filesystem::path& folder, const std::function<std::string(const std::filesystem::path&)>& fileNameText) {
  SignatureLibrary library;
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    const std::string name = fileNameText(it->path().filename());
    // "*.esig": the name ends in ".esig", letter case ignored.
    if (name.size() >= 5 && ToUpperAscii(name.substr(name.size() - 5)) == ".ESIG") paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    SignatureFile file;
    file.library = LibraryNameFromFileName(fileNameText(path.filename()));
    std::string reason;
    if (const auto bytes = ReadFileBytes(path, reason)) {
      const auto span = bytes->View().span();
      file.entries = ParseSignatureText(std::string_view(reinterpret_cast<const char*>(span.data()), span.size()));
    }
    library.files.push_back(std::move(file));
  }
  return std::make_shared<const SignatureMatcher>(std::move(library));
}

namespace {

std::string PathText(const std::filesystem::path& path) {
  const auto name = path.u8string();
  return std::string(name.begin(), name.end());
}

// Writes one file; the reason it could not be, or empty.
std::string WriteWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  errno = 0;
#ifdef _WIN32
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(_wfopen(path.c_str(), L"wb"), &std::fclose);
#else
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
#endif
  bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
  const int err = errno;
  if (out) ok = (std::fclose(out.release()) == 0) && ok;
  if (ok) return {};
  return PathText(path) + ": " + std::generic_category().message(err ? err : EIO);
}

// Writes each file of a list into `folder`, creating it when needed. `write` gives the
// reason an item was not written, empty when it was; nullopt ends the list.
template <typename Items, typename Write>
ExportResult WriteAll(const std::filesystem::path& folder, const Items& items, Write write) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return {0, PathText(folder) + ": " + ec.message()};
  ExportResult result;
  for (const auto& item : items) {
    const std::optional<std::string> failure = write(item);
    if (!failure) break;
    if (failure->empty()) ++result.written;
    else if (result.firstFailure.empty()) result.firstFailure = *failure;
  }
  return result;
}

}  // namespace

ExportResult ExportAllImages(const Analysis& analysis, const std::filesystem::path& folder) {
  // The list shows the image found last first; the files are written in list order.
  const ByteView file = analysis.file->View();
  std::vector<const EmbeddedImage*> inListOrder;
  for (auto it = analysis.images.rbegin(); it != analysis.images.rend(); ++it) inListOrder.push_back(&*it);
  return WriteAll(folder, inListOrder, [&](const EmbeddedImage* image) -> std::optional<std::string> {
    return WriteWholeFile(folder / ImageFileName(*image), file.Slice(image->offset, image->length));
  });
}

std::string WriteEntropyChart(const Analysis& analysis, const std::filesystem::path& path) {
  const std::uint64_t size = analysis.file->size();
  const auto shapes = ChartShapesOf(analysis.identity.profile, analysis.headers, analysis.overlay, size);
  const auto name = analysis.filePath.filename().u8string();
  const std::string svg =
      EntropyChartSvg(analysis.identity.profile, shapes, size, std::string(name.begin(), name.end()));
  return WriteWholeFile(path, std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
}

ExportResult ExportAllResources(const Analysis& analysis, const std::filesystem::path& folder) {
  const ByteView file = analysis.file->View();
  std::set<std::string> taken;
  std::map<std::string, int> uses;  // per name, how many leaves asked for it
  // Leaves may share their data: a hostile file can name one megabyte a million times.
  // What is written stays within a budget of a few times the file's size.
  std::uint64_t budget = (std::uint64_t{64} << 20) + 4 * file.size();
  bool spent = false;
  return WriteAll(folder, analysis.resources.leaves, [&](const ResourceLeaf& leaf) -> std::optional<std::string> {
    if (spent) return std::nullopt;
    const ResourceExport content = ResourceFileContent(analysis.resources, leaf, file);
    if (content.bytes.size() > budget) {
      spent = true;
      return "the resources repeat more data than " + std::to_string((std::uint64_t{64} << 20) + 4 * file.size()) +
             " bytes; the rest are not written";
    }
    budget -= content.bytes.size();
    // Two leaves whose names differ only in characters a file name cannot hold would
    // share a name: the later one gets a number.
    const std::string base = ResourceFileName(leaf);
    std::string name = base + content.extension;
    const int asked = ++uses[name];
    if (asked > 1 || !taken.insert(name).second) {
      for (int n = std::max(asked, 2);; ++n) {
        name = base + "_" + std::to_string(n) + content.extension;
        if (taken.insert(name).second) break;
      }
    }
    const auto path = folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
    return WriteWholeFile(path, content.bytes);
  });
}

}  // namespace tessor
