/*
 * Builds test PE images in memory and provides the byte-level patch helpers that turn them into
 * hostile ones. Build works in passes. It plans the caller's sections, followed by the generated
 * import, export and debug sections with their content sizes. It gives each section an RVA and a
 * raw offset and writes every section's content. Only then does it write the DOS header, NT
 * headers, optional header and section table over the zero-filled start of the buffer. The PeImage
 * it returns records where each structure went, and OffsetOf and DataDirectoryOffset turn those
 * positions into file offsets for later patches. All writes go through PutU8 or PutRecord, which
 * grow the buffer with zeros rather than fail.
 */
#include "support/pe_builder.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace tessor::testing {

namespace {

// The size of a record as the 32-bit quantity RVAs and sizes are counted in.
template <typename Record>
constexpr std::uint32_t kSize = static_cast<std::uint32_t>(sizeof(Record));

// The entries of the data directory the builder fills itself.
constexpr std::size_t kExportEntry = 0;
// Build overwrites these three entries of the caller's dataDirectories whenever it generates the
// matching section; every other entry is written as given.
constexpr std::size_t kImportEntry = 1;
constexpr std::size_t kDebugEntry = 6;

// The generated .edata and .rdata sections: initialised data, read.
constexpr std::uint32_t kReadOnlyData = 0x40000040;

// Hint/name entries start on even offsets.
constexpr std::uint32_t kHintNameAlignment = 2;

// The operating system and subsystem version the headers claim (4.0).
constexpr std::uint16_t kMajorVersion = 4;

using Directories = std::array<std::pair<std::uint32_t, std::uint32_t>, layout::kDirectoryCount>;

// Rounds up to a multiple of alignment: AlignUp(0x2A8, 0x200) is (0x2A8 + 0x1FF) / 0x200 * 0x200 =
// 0x400, and an aligned value stays put. An alignment of 0 leaves the value unrounded, so headers
// with SectionAlignment or FileAlignment 0 still build. The result is cut to 32 bits.
std::uint32_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
  if (alignment == 0) return static_cast<std::uint32_t>(value);
  return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

// A section the builder generates: its bytes are written once its RVA is known.
struct Planned {
  // For a generated section, only the name and characteristics matter; its data stays empty.
  SectionDef def;
  enum class Kind { User, Imports, Exports, Debug } kind = Kind::User;
  // Summed in Build from the same pieces the content pass writes, so the planned raw size covers
  // every byte later put there; user sections take their size from def.data instead.
  std::uint32_t size = 0;  // generated sections: content size
};

void PutName(Bytes& bytes, std::uint64_t offset, const std::string& text) {
  PutText(bytes, offset, text);
  // The zero byte ends the text; the size sums in Build count it as the "+ 1".
  PutU8(bytes, offset + text.size(), 0);
}

// The space a hint/name entry takes, padding included.
std::uint32_t HintNameSize(const std::string& name) {
  // The fixed record, the name and its zero, rounded to even so the next entry starts on an even
  // offset; the pad byte is never written and stays zero from the buffer's fill.
  return AlignUp(std::uint64_t{kSize<layout::ImportByName>} + name.size() + 1, kHintNameAlignment);
}

// One slot of a lookup array or IAT: the RVA of the function's hint/name entry, or its
// ordinal with the layout's ordinal flag.
template <typename Format>
void PutThunk(Bytes& bytes, std::uint64_t offset, const ImportFunction& function, std::uint32_t hintNameRva) {
  using Thunk = typename Format::Thunk;
  using Value = decltype(Thunk{}.Value.value());
  Thunk thunk{};
  // An empty name means import by ordinal: the slot holds the layout's ordinal flag ORed with the
  // ordinal, and hintNameRva (0 for such functions) is ignored. The cast narrows to the slot's 32-
  // or 64-bit value type.
  thunk.Value = static_cast<Value>(function.name.empty() ? Format::kOrdinalFlag | function.ordinal : hintNameRva);
  PutRecord(bytes, offset, thunk);
}

// The optional header of one layout, with the sizes the builder worked out and the
// directories it fills.
template <typename Format>
void PutOptionalHeader(Bytes& bytes, std::uint64_t offset, const HeaderFields& h, std::uint32_t sizeOfImage,
                       std::uint32_t sizeOfHeaders, const Directories& directories) {
  // The layouts differ here in the default magic, the default image base and PE32's extra
  // BaseOfData field.
  constexpr bool plus = std::is_same_v<Format, layout::Pe32Plus>;
  using ImageBase = decltype(typename Format::OptionalHeader{}.ImageBase.value());
  typename Format::OptionalHeader o{};
  o.Magic = h.magic.value_or(plus ? layout::kMagicPe32Plus : layout::kMagicPe32);
  o.MajorLinkerVersion = h.majorLinkerVersion;
  o.MinorLinkerVersion = h.minorLinkerVersion;
  o.AddressOfEntryPoint = h.addressOfEntryPoint;
  o.BaseOfCode = h.baseOfCode;
  if constexpr (!plus) o.BaseOfData = h.baseOfData;
  // A caller's 64-bit image base is cut to 32 bits in a PE32 header.
  o.ImageBase = static_cast<ImageBase>(h.imageBase.value_or(plus ? 0x140000000ull : 0x400000ull));
  o.SectionAlignment = h.sectionAlignment;
  o.FileAlignment = h.fileAlignment;
  o.MajorOperatingSystemVersion = kMajorVersion;
  o.MajorSubsystemVersion = kMajorVersion;
  // A caller's sizeOfImage replaces the one Build computed from the section extents.
  o.SizeOfImage = h.sizeOfImage.value_or(sizeOfImage);
  o.SizeOfHeaders = sizeOfHeaders;
  o.CheckSum = h.checkSum;
  o.Subsystem = h.subsystem;
  // Written as given, while the loop below still fills all kDirectoryCount entries, so a smaller
  // count does not stop later entries from being written.
  o.NumberOfRvaAndSizes = h.numberOfRvaAndSizes;
  for (std::size_t i = 0; i < layout::kDirectoryCount; ++i) {
    o.DataDirectory[i].VirtualAddress = directories[i].first;
    o.DataDirectory[i].Size = directories[i].second;
  }
  PutRecord(bytes, offset, o);
}

}  // namespace

void PutU8(Bytes& bytes, std::uint64_t offset, std::uint8_t value) {
  // Grows the buffer with zeros up to and including offset, so a patch past the end lengthens the
  // file and zero-fills the gap; every other Put helper goes through here byte by byte.
  if (offset >= bytes.size()) bytes.resize(static_cast<std::size_t>(offset) + 1, 0);
  bytes[static_cast<std::size_t>(offset)] = value;
}

void PutU16(Bytes& bytes, std::uint64_t offset, std::uint16_t value) {
  // Little-endian: byte i takes bits 8i to 8i+7, so 014C is written as 4C 01.
  for (int i = 0; i < 2; ++i) PutU8(bytes, offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutU32(Bytes& bytes, std::uint64_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) PutU8(bytes, offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutU64(Bytes& bytes, std::uint64_t offset, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) PutU8(bytes, offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutBytes(Bytes& bytes, std::uint64_t offset, const Bytes& value) {
  for (std::size_t i = 0; i < value.size(); ++i) PutU8(bytes, offset + i, value[i]);
}

void PutText(Bytes& bytes, std::uint64_t offset, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) PutU8(bytes, offset + i, static_cast<std::uint8_t>(text[i]));
}

void Truncate(Bytes& bytes, std::uint64_t size) {
  // Only shrinks; a size at or past the end leaves the bytes as they are.
  if (size < bytes.size()) bytes.resize(static_cast<std::size_t>(size));
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string HexText(std::uint64_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  // Fills from the last digit leftwards, one nibble per step, and drops digits above the width:
  // HexText(0x14C, 4) is "014C", HexText(0x12345, 4) is "2345".
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 15];
  return text;
}

std::uint64_t PeImage::OffsetOf(std::uint32_t rva) const {
  for (const auto& s : sections) {
    // A section covers its RVA up to the larger of its virtual and raw sizes, so an RVA in raw
    // padding past VirtualSize still maps. The first section in build order that contains the RVA
    // wins, which decides the result when caller-given RVAs make sections overlap.
    const std::uint32_t extent = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.rva && rva < s.rva + extent) return s.rawOffset + (rva - s.rva);
  }
  // RVAs in the headers or between sections throw here instead of mapping to an offset.
  throw std::out_of_range("RVA outside every built section");
}

std::uint64_t PeImage::DataDirectoryOffset(int index) const {
  // The directory array starts at a different offset in the two optional-header layouts, so the
  // image kind picks the offsetof; index is not checked against kDirectoryCount.
  const std::uint64_t first =
      optionalHeaderOffset + (kind == ImageKind::Pe32Plus ? offsetof(layout::OptionalHeader64, DataDirectory)
                                                          : offsetof(layout::OptionalHeader32, DataDirectory));
  return first + sizeof(layout::DataDirectory) * static_cast<std::uint64_t>(index);
}

PeBuilder& PeBuilder::AddSection(SectionDef section) {
  // The order of AddSection calls is the order the sections are laid out in; each adder returns
  // the builder so calls chain.
  sections_.push_back(std::move(section));
  return *this;
}

PeBuilder& PeBuilder::AddImport(ImportDll dll) {
  imports_.push_back(std::move(dll));
  return *this;
}

PeBuilder& PeBuilder::SetExports(ExportDef exports) {
  exports_ = std::move(exports);
  return *this;
}

PeBuilder& PeBuilder::AddDebugEntry(DebugEntry entry) {
  debug_.push_back(entry);
  return *this;
}

PeBuilder& PeBuilder::Append(const Bytes& bytes) {
  // Repeated calls concatenate; Build puts these bytes after the last raw data or SizeOfHeaders,
  // whichever is further.
  overlay_.insert(overlay_.end(), bytes.begin(), bytes.end());
  return *this;
}

PeImage PeBuilder::Build() const {
  const bool plus = kind_ == ImageKind::Pe32Plus;
  const HeaderFields& h = headers_;
  PeImage image;
  image.kind = kind_;
  const std::uint32_t thunk = image.ThunkSize();
  // One descriptor per DLL plus the zero descriptor that ends the list: two DLLs give three
  // records.
  const auto descriptorsSize = kSize<layout::ImportDescriptor> * static_cast<std::uint32_t>(imports_.size() + 1);

  // Plan the sections: the caller's, then the generated ones with their content sizes.
  std::vector<Planned> plan;
  for (const auto& s : sections_) plan.push_back({s, Planned::Kind::User, 0});
  if (!imports_.empty()) {
    std::uint32_t size = descriptorsSize;
    for (const auto& dll : imports_) {
      // The function slots plus a terminating zero slot, needed once for the IAT and again for the
      // lookup array when withLookup is set.
      const auto slots = static_cast<std::uint32_t>(dll.functions.size() + 1) * thunk;
      size += slots * (dll.withLookup ? 2 : 1);
      for (const auto& f : dll.functions)
        if (!f.name.empty()) size += HintNameSize(f.name);
      size += static_cast<std::uint32_t>(dll.name.size() + 1);
    }
    plan.push_back({{".idata", {}, kData, std::nullopt, std::nullopt}, Planned::Kind::Imports, size});
  }
  if (exports_) {
    // The directory, AddressOfFunctions, and per name an AddressOfNames and an
    // AddressOfNameOrdinals entry and the name; the module name last.
    std::uint32_t size =
        kSize<layout::ExportDirectory> + kSize<layout::U32> * static_cast<std::uint32_t>(exports_->functions.size());
    for (const auto& f : exports_->functions)
      if (!f.name.empty())
        size += kSize<layout::U32> + kSize<layout::U16> + static_cast<std::uint32_t>(f.name.size() + 1);
    // This total must match what the export case writes, since the export directory's Size is
    // taken from this section's virtual size.
    size += static_cast<std::uint32_t>(exports_->moduleName.size() + 1);
    plan.push_back({{".edata", {}, kReadOnlyData, std::nullopt, std::nullopt}, Planned::Kind::Exports, size});
  }
  if (!debug_.empty()) {
    plan.push_back({{".rdata", {}, kReadOnlyData, std::nullopt, std::nullopt},
                    Planned::Kind::Debug,
                    kSize<layout::DebugDirectory> * static_cast<std::uint32_t>(debug_.size())});
  }

  image.ntOffset = h.e_lfanew;
  // A caller's sizeOfOptionalHeader moves only the section table; the optional header is still
  // written whole.
  image.optionalHeaderOffset = image.ntOffset + sizeof(layout::NtHeadersStart);
  const std::uint16_t optionalSize =
      h.sizeOfOptionalHeader.value_or(plus ? sizeof(layout::OptionalHeader64) : sizeof(layout::OptionalHeader32));
  image.sectionTableOffset = image.optionalHeaderOffset + optionalSize;
  const std::uint64_t headersEnd = image.SectionHeaderOffset(plan.size());
  // With file alignment 200 and headers ending at 228, SizeOfHeaders becomes 400 unless the caller
  // set one.
  const std::uint32_t sizeOfHeaders = h.sizeOfHeaders.value_or(AlignUp(headersEnd, h.fileAlignment));

  // Addresses and file positions.
  std::uint32_t nextRva = AlignUp(std::max<std::uint64_t>(headersEnd, 1), h.sectionAlignment);
  // Raw data starts past both the real header end and the claimed SizeOfHeaders, so a too-small
  // sizeOfHeaders never puts section data over the section table. The first RVA above is at least
  // one alignment unit, because max(headersEnd, 1) keeps headers ending at 0 from giving RVA 0.
  std::uint32_t nextRaw = AlignUp(std::max<std::uint64_t>(headersEnd, sizeOfHeaders), h.fileAlignment);
  for (auto& p : plan) {
    const std::uint32_t dataSize =
        p.kind == Planned::Kind::User ? static_cast<std::uint32_t>(p.def.data.size()) : p.size;
    BuiltSection s;
    // Longer names are cut to the 8 bytes of the header field.
    s.name = p.def.name.substr(0, sizeof(layout::SectionHeader::Name));
    s.rva = p.def.rva.value_or(nextRva);
    s.virtualSize = p.def.virtualSize.value_or(dataSize);
    // A section without data gets PointerToRawData and SizeOfRawData 0 and takes no file space.
    if (dataSize > 0) {
      s.rawOffset = nextRaw;
      s.rawSize = AlignUp(dataSize, h.fileAlignment);
      nextRaw += s.rawSize;
    }
    // The next default RVA follows the larger extent: with alignment 1000, a section at 1000 with
    // virtual size 10 and raw size 200 ends at 1200, so the next starts at 2000.
    nextRva = AlignUp(std::uint64_t{s.rva} + std::max(s.virtualSize, s.rawSize), h.sectionAlignment);
    // An empty section at an aligned RVA would leave nextRva at its own RVA; stepping one unit on
    // keeps the next default section from sharing it.
    if (nextRva == s.rva) nextRva += h.sectionAlignment;
    image.sections.push_back(s);
  }
  // The buffer is zero-filled up to here, so padding, terminating thunks and the zero descriptor
  // need no writes of their own.
  image.overlayOffset = std::max<std::uint32_t>(nextRaw, sizeOfHeaders);
  Bytes& b = image.bytes;
  b.assign(static_cast<std::size_t>(image.overlayOffset), 0);

  // Section contents.
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& p = plan[i];
    const auto& s = image.sections[i];
    const std::uint64_t at = s.rawOffset;
    switch (p.kind) {
      case Planned::Kind::User: PutBytes(b, at, p.def.data); break;
      case Planned::Kind::Imports: {
        // The descriptors (a zero one ends them), the lookup arrays, the IATs, the
        // hint/name entries, the DLL names.
        image.importRva = s.rva;
        // An offset within the section; each import piece starts where the previous one ended, in
        // the order above.
        std::uint32_t cursor = descriptorsSize;
        image.imports.resize(imports_.size());
        for (std::size_t d = 0; d < imports_.size(); ++d) {
          const auto slots = static_cast<std::uint32_t>(imports_[d].functions.size() + 1) * thunk;
          image.imports[d].descriptorRva = s.rva + kSize<layout::ImportDescriptor> * static_cast<std::uint32_t>(d);
          if (imports_[d].withLookup) {
            image.imports[d].lookupRva = s.rva + cursor;
            cursor += slots;
          }
        }
        for (std::size_t d = 0; d < imports_.size(); ++d) {
          image.imports[d].firstThunkRva = s.rva + cursor;
          cursor += static_cast<std::uint32_t>(imports_[d].functions.size() + 1) * thunk;
        }
        for (std::size_t d = 0; d < imports_.size(); ++d) {
          auto& built = image.imports[d];
          for (const auto& f : imports_[d].functions) {
            if (f.name.empty()) {
              // Ordinal imports get no hint/name entry; the 0 keeps hintNameRvas index-aligned
              // with the functions.
              built.hintNameRvas.push_back(0);
              continue;
            }
            built.hintNameRvas.push_back(s.rva + cursor);
            layout::ImportByName entry{};
            entry.Hint = f.hint;
            PutRecord(b, at + cursor, entry);
            PutName(b, at + cursor + sizeof(layout::ImportByName), f.name);
            cursor += HintNameSize(f.name);
          }
        }
        for (std::size_t d = 0; d < imports_.size(); ++d) {
          image.imports[d].nameRva = s.rva + cursor;
          PutName(b, at + cursor, imports_[d].name);
          cursor += static_cast<std::uint32_t>(imports_[d].name.size() + 1);
        }
        // Descriptors and thunks are written last because they need the RVAs gathered by the loops
        // above.
        for (std::size_t d = 0; d < imports_.size(); ++d) {
          const auto& built = image.imports[d];
          layout::ImportDescriptor descriptor{};
          descriptor.OriginalFirstThunk = built.lookupRva;
          descriptor.Name = built.nameRva;
          descriptor.FirstThunk = built.firstThunkRva;
          PutRecord(b, at + (built.descriptorRva - s.rva), descriptor);
          const auto& functions = imports_[d].functions;
          for (std::size_t k = 0; k < functions.size(); ++k) {
            for (std::uint32_t table : {built.lookupRva, built.firstThunkRva}) {
              // A lookupRva of 0 means no lookup array, so only the IAT is filled. Slot
              // functions.size() is never written and stays the zero terminator.
              if (table == 0) continue;
              const std::uint64_t slot = at + (table - s.rva) + thunk * k;
              if (plus) PutThunk<layout::Pe32Plus>(b, slot, functions[k], built.hintNameRvas[k]);
              else PutThunk<layout::Pe32>(b, slot, functions[k], built.hintNameRvas[k]);
            }
          }
        }
        break;
      }
      case Planned::Kind::Exports: {
        // The directory, AddressOfFunctions, AddressOfNames, AddressOfNameOrdinals, the
        // module name, the export names.
        const auto& e = *exports_;
        image.exportRva = s.rva;
        std::uint32_t named = 0;
        for (const auto& f : e.functions) named += f.name.empty() ? 0 : 1;
        const auto count = static_cast<std::uint32_t>(e.functions.size());
        image.functionsRva = s.rva + kSize<layout::ExportDirectory>;
        image.namesRva = image.functionsRva + kSize<layout::U32> * count;
        image.ordinalsRva = image.namesRva + kSize<layout::U32> * named;
        // With three functions, two of them named, namesRva lies 12 bytes after functionsRva,
        // ordinalsRva 8 bytes after that, and the module name 4 bytes after that.
        image.exportNameRva = image.ordinalsRva + kSize<layout::U16> * named;
        layout::ExportDirectory directory{};
        directory.Characteristics = e.characteristics;
        directory.TimeDateStamp = e.timeDateStamp;
        directory.MajorVersion = e.majorVersion;
        directory.MinorVersion = e.minorVersion;
        directory.Name = image.exportNameRva;
        directory.Base = e.base;
        directory.NumberOfFunctions = count;
        directory.NumberOfNames = named;
        directory.AddressOfFunctions = image.functionsRva;
        directory.AddressOfNames = image.namesRva;
        directory.AddressOfNameOrdinals = image.ordinalsRva;
        PutRecord(b, at, directory);
        PutName(b, at + (image.exportNameRva - s.rva), e.moduleName);
        // Export names follow the module name, in the order of the functions.
        std::uint32_t nameRva = image.exportNameRva + static_cast<std::uint32_t>(e.moduleName.size() + 1);
        std::uint32_t n = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
          const auto& f = e.functions[i];
          // AddressOfFunctions has an entry for every function, named or not; n counts only the
          // named ones.
          PutRecord(b, at + (image.functionsRva - s.rva) + sizeof(layout::U32) * i, LeValue(f.rva));
          if (f.name.empty()) continue;
          PutRecord(b, at + (image.namesRva - s.rva) + sizeof(layout::U32) * n, LeValue(nameRva));
          // The stored ordinal is the index i into AddressOfFunctions, without Base added.
          PutRecord(b, at + (image.ordinalsRva - s.rva) + sizeof(layout::U16) * n,
                    LeValue(static_cast<std::uint16_t>(i)));
          PutName(b, at + (nameRva - s.rva), f.name);
          nameRva += static_cast<std::uint32_t>(f.name.size() + 1);
          ++n;
        }
        break;
      }
      case Planned::Kind::Debug: {
        image.debugRva = s.rva;
        for (std::size_t i = 0; i < debug_.size(); ++i) {
          const auto& d = debug_[i];
          layout::DebugDirectory entry{};
          entry.Characteristics = d.characteristics;
          entry.TimeDateStamp = d.timeDateStamp;
          entry.MajorVersion = d.majorVersion;
          entry.MinorVersion = d.minorVersion;
          entry.Type = d.type;
          entry.SizeOfData = d.sizeOfData;
          entry.AddressOfRawData = d.addressOfRawData;
          entry.PointerToRawData = d.pointerToRawData;
          PutRecord(b, at + sizeof(layout::DebugDirectory) * i, entry);
        }
        break;
      }
    }
  }

  // The headers, each record whole, in file order: where a caller's e_lfanew or
  // SizeOfOptionalHeader makes them overlap, the later record wins.
  layout::DosHeader dos{};
  dos.e_magic = layout::kDosSignature;
  // With e_lfanew below the DOS header's size, the NT records written next overwrite part of this
  // header, and whatever they leave at e_lfanew's offset is what the file holds.
  dos.e_lfanew = h.e_lfanew;
  PutRecord(b, 0, dos);

  layout::NtHeadersStart start{};
  start.Signature = layout::kNtSignature;
  start.FileHeader.Machine = h.machine.value_or(plus ? kMachineX64 : kMachineI386);
  // The planned section count, cut to 16 bits.
  start.FileHeader.NumberOfSections = static_cast<std::uint16_t>(plan.size());
  start.FileHeader.TimeDateStamp = h.timeDateStamp;
  start.FileHeader.SizeOfOptionalHeader = optionalSize;
  start.FileHeader.Characteristics = h.characteristics;
  PutRecord(b, image.ntOffset, start);

  // SizeOfImage covers the headers and every section's larger extent, each rounded up to the
  // section alignment.
  std::uint32_t sizeOfImage = AlignUp(headersEnd, h.sectionAlignment);
  for (const auto& s : image.sections)
    sizeOfImage =
        std::max(sizeOfImage, AlignUp(std::uint64_t{s.rva} + std::max(s.virtualSize, s.rawSize), h.sectionAlignment));
  Directories directories = h.dataDirectories;
  // The import Size counts the descriptors, the zero one included.
  if (image.importRva) directories[kImportEntry] = {image.importRva, descriptorsSize};
  for (std::size_t i = 0; i < plan.size(); ++i)
    if (plan[i].kind == Planned::Kind::Exports)
      directories[kExportEntry] = {image.exportRva, image.sections[i].virtualSize};
  if (image.debugRva)
    directories[kDebugEntry] = {image.debugRva,
                                kSize<layout::DebugDirectory> * static_cast<std::uint32_t>(debug_.size())};
  if (plus)
    PutOptionalHeader<layout::Pe32Plus>(b, image.optionalHeaderOffset, h, sizeOfImage, sizeOfHeaders, directories);
  else PutOptionalHeader<layout::Pe32>(b, image.optionalHeaderOffset, h, sizeOfImage, sizeOfHeaders, directories);

  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const auto& s = image.sections[i];
    layout::SectionHeader header{};
    // The header is zero-initialised, so a name under 8 bytes is zero-padded and an 8-byte name
    // has no terminator.
    std::memcpy(header.Name, s.name.data(), s.name.size());
    header.VirtualSize = s.virtualSize;
    header.VirtualAddress = s.rva;
    header.SizeOfRawData = s.rawSize;
    header.PointerToRawData = s.rawOffset;
    header.Characteristics = plan[i].def.characteristics;
    PutRecord(b, image.SectionHeaderOffset(i), header);
  }

  // The overlay starts at overlayOffset, past every section's raw data.
  b.insert(b.end(), overlay_.begin(), overlay_.end());
  return image;
}

}  // namespace tessor::testing
