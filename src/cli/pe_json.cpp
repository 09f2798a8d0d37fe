/*
 * Writes the analysis as JSON through one JsonWriter: the "pe" object with every reader's records,
 * the hashes object, the found strings and the warnings list. Members opens an object when it is
 * built, puts ", " between its keys on one line, and writes its "}" only when Close is called.
 * List writes an array with one element per line at a given indent. Each Write helper emits
 * exactly one JSON value (an object, an array or null), so the caller can write a key with Raw and
 * then call the helper. All output goes straight to the writer, so objects must be closed in
 * nesting order.
 */
#include "cli/pe_json.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "app/render.h"
#include "app/structure_rows.h"
#include "text/utf16.h"

namespace tessor {

namespace {

// The members of one object, written one after another: "key": value, ...
class Members {
 public:
  // Nothing closes the object on destruction: every Members, including an unnamed temporary at the
  // head of a chain, needs a Close or a hand-written "}".
  explicit Members(JsonWriter& json) : json_(json) { json_.Raw("{"); }
  void Close() { json_.Raw("}"); }

  Members& Key(std::string_view key) {
    // The first key gets only its opening quote and later ones get ", " first. The key goes out
    // through Raw, so it must be a literal that needs no escaping.
    json_.Raw(first_ ? "\"" : ", \"");
    first_ = false;
    json_.Raw(key);
    json_.Raw("\": ");
    return *this;
  }
  Members& Number(std::string_view key, std::uint64_t value) {
    Key(key);
    json_.Number(value);
    return *this;
  }
  Members& Text(std::string_view key, std::string_view gbk) {
    Key(key);
    json_.Gbk(gbk);
    return *this;
  }
  Members& String(std::string_view key, std::string_view utf8) {
    Key(key);
    json_.String(utf8);
    return *this;
  }
  // An empty optional becomes null, so the key is present in every object whether or not the value
  // is.
  Members& OptionalText(std::string_view key, std::optional<std::string_view> gbk) {
    Key(key);
    if (gbk) json_.Gbk(*gbk);
    else json_.Null();
    return *this;
  }
  Members& Utf16(std::string_view key, std::u16string_view text) {
    Key(key);
    json_.String(Utf16ToUtf8(text));
    return *this;
  }
  Members& Bool(std::string_view key, bool value) {
    Key(key);
    json_.Bool(value);
    return *this;
  }
  Members& OptionalNumber(std::string_view key, std::optional<std::uint64_t> value) {
    Key(key);
    if (value) json_.Number(*value);
    else json_.Null();
    return *this;
  }

 private:
  JsonWriter& json_;
  // False once any key has been written; only Key reads or changes it.
  bool first_ = true;
};

// A list whose elements take a line each: "[" then "\n   element", ... then "]".
template <typename Items, typename Write>
void List(JsonWriter& json, const Items& items, std::string_view indent, Write write) {
  json.Raw("[");
  bool first = true;
  for (const auto& item : items) {
    json.Raw(first ? "\n" : ",\n");
    first = false;
    json.Raw(indent);
    write(item);
  }
  // An empty list stays "[]". Otherwise the "]" goes on its own line, one character less indented
  // than the elements: with indent "    ", elements sit at four blanks and "]" at three.
  if (!first) {
    json.Raw("\n");
    json.Raw(indent.substr(0, indent.size() > 1 ? indent.size() - 1 : 0));
  }
  json.Raw("]");
}

const char* FormatName(bool pe32Plus) { return pe32Plus ? "PE32+" : "PE32"; }

void WriteSections(const PeHeaders& h, const FileIdentity& identity, JsonWriter& json) {
  std::size_t index = 0;
  List(json, h.sections, "   ", [&](const SectionEntry& s) {
    // Identity entries are matched to sections by position. A section past the end of
    // identity.sections gets entropy 0 and null hashes.
    const SectionIdentity* id = index < identity.sections.size() ? &identity.sections[index] : nullptr;
    ++index;
    Members members(json);
    members.Text("name", s.Name)
        .Number("virtual_address", static_cast<std::uint32_t>(s.VirtualAddress))
        .Number("virtual_size", static_cast<std::uint32_t>(s.VirtualSize))
        .Number("pointer_to_raw_data", static_cast<std::uint32_t>(s.PointerToRawData))
        .Number("size_of_raw_data", static_cast<std::uint32_t>(s.SizeOfRawData))
        .Number("characteristics", static_cast<std::uint32_t>(s.Characteristics))
        .Key("entropy");
    json.Real(id ? id->entropy : 0.0);
    // An empty hash string is written as null, the same as a missing identity entry.
    members.OptionalText("md5", id && !id->md5.empty() ? std::optional<std::string_view>(id->md5) : std::nullopt)
        .OptionalText("sha256", id && !id->sha256.empty() ? std::optional<std::string_view>(id->sha256) : std::nullopt)
        .Close();
  });
}

// Serves both the import and the delay-import tables, which only need dlls with name,
// firstFunction and functionCount, and a shared functions array.
template <typename Table>
void WriteImports(const Table& imports, JsonWriter& json) {
  List(json, imports.dlls, "   ", [&](const auto& dll) {
    Members members(json);
    members.Text("dll", dll.name).Key("functions");
    // Each DLL owns a contiguous run of the shared functions array. subspan requires that run to
    // lie within that array.
    const auto functions =
        std::span<const ImportFunction>(imports.functions).subspan(dll.firstFunction, dll.functionCount);
    List(json, functions, "    ", [&](const ImportFunction& f) {
      Members m(json);
      m.Number("thunk_rva", f.slotRva);
      // hintOrOrdinal is the ordinal for an import by ordinal and the hint otherwise. Each
      // function object gets the same four keys, with the unused ones null.
      if (f.byOrdinal)
        m.OptionalText("name", std::nullopt).OptionalNumber("hint", std::nullopt).Number("ordinal", f.hintOrOrdinal);
      else m.Text("name", f.name).Number("hint", f.hintOrOrdinal).OptionalNumber("ordinal", std::nullopt);
      m.Close();
    });
    members.Close();
  });
}

void WriteExports(const ExportTable& exports, JsonWriter& json) {
  // No export directory gives null rather than an empty object.
  if (!exports.present) {
    json.Null();
    return;
  }
  Members members(json);
  members.OptionalText("name", exports.moduleName)
      .Number("base", exports.Base)
      .Number("time_date_stamp", exports.TimeDateStamp)
      .Key("functions");
  List(json, exports.functions, "    ", [&](const ExportFunction& f) {
    // The sum is taken in 64 bits, so it cannot wrap. For example, Base 1 with index 0 gives
    // ordinal 1.
    Members(json)
        .Number("ordinal", std::uint64_t{exports.Base} + f.index)
        .Number("rva", f.rva)
        .OptionalText("name", f.name == ExportFunction::kNoName
                                  ? std::nullopt
                                  : std::optional<std::string_view>(exports.names[f.name].name))
        .OptionalText("forwarder", f.isForwarder ? std::optional<std::string_view>(f.forwarder) : std::nullopt)
        .Close();
  });
  members.Close();
}

void WriteDebug(const DebugDirectory& debug, JsonWriter& json) {
  // Only as many entries as the directory declares are written, and never more than were read.
  // With 3 read and 2 declared, 2 are written.
  const std::size_t count = std::min<std::uint64_t>(debug.entries.size(), debug.declaredCount);
  List(json, std::span(debug.entries).first(count), "   ", [&](const DebugEntry& e) {
    Members(json)
        .Number("type", e.Type)
        .Number("size_of_data", e.SizeOfData)
        .Number("address_of_raw_data", e.AddressOfRawData)
        .Number("pointer_to_raw_data", e.PointerToRawData)
        .Number("time_date_stamp", e.TimeDateStamp)
        .Close();
  });
}

// An ID as a number, a name as a string.
void WriteResourceKey(Members& members, std::string_view key, const ResourceKey& value) {
  if (value.isName) members.Utf16(key, value.name);
  else members.Number(key, value.id);
}

// Gives an empty string when there is no version. Its callers check first and write null instead.
std::string VersionString(const std::optional<std::array<std::uint16_t, 4>>& parts) {
  return parts ? VersionText(*parts) : std::string();
}

void WriteResources(const ResourceTable& resources, JsonWriter& json) {
  Members members(json);
  members.Key("entries");
  List(json, resources.leaves, "    ", [&](const ResourceLeaf& leaf) {
    Members m(json);
    WriteResourceKey(m, "type", leaf.type);
    WriteResourceKey(m, "name", leaf.name);
    WriteResourceKey(m, "language", leaf.language);
    // offset is null when the leaf has none, while rva is always written.
    m.Number("rva", leaf.rva).OptionalNumber("offset", leaf.offset).Number("size", leaf.size);
    m.Number("code_page", leaf.codePage).Close();
  });
  members.Key("version_info");
  if (const auto& v = resources.version) {
    Members version(json);
    version.Key("file_version");
    if (v->fileVersion) json.String(VersionString(v->fileVersion));
    else json.Null();
    version.Key("product_version");
    if (v->productVersion) json.String(VersionString(v->productVersion));
    else json.Null();
    // One member per key: the first string table that has it gives its value.
    version.Key("strings");
    // Written by hand rather than through Members, because these keys come from the file as UTF-16
    // and need the escaping of json.String, which Members::Key does not do.
    Members strings(json);
    std::vector<std::u16string_view> seen;
    for (const auto& string : v->strings) {
      // A linear search over the keys kept so far: a repeated key is skipped, so a later table
      // never overrides the first.
      if (std::find(seen.begin(), seen.end(), string.key) != seen.end()) continue;
      seen.push_back(string.key);
      // The separator depends on how many keys have been written, so skipped duplicates leave no
      // stray commas.
      json.Raw(seen.size() == 1 ? "" : ", ");
      json.String(Utf16ToUtf8(string.key));
      json.Raw(": ");
      json.String(Utf16ToUtf8(string.value));
    }
    strings.Close();
    version.Close();
  } else {
    json.Null();
  }
  members.Key("manifest");
  if (resources.manifest) json.String(*resources.manifest);
  else json.Null();
  members.Close();
}

void WriteTls(const TlsDirectory& tls, JsonWriter& json) {
  if (!tls.present) {
    json.Null();
    return;
  }
  // The chain ends on a Key and is never closed. The "]}" below closes both the callbacks array
  // and this object.
  Members(json)
      .Number("start_address_of_raw_data", tls.StartAddressOfRawData)
      .Number("end_address_of_raw_data", tls.EndAddressOfRawData)
      .Number("address_of_index", tls.AddressOfIndex)
      .Number("address_of_callbacks", tls.AddressOfCallBacks)
      .Number("size_of_zero_fill", tls.SizeOfZeroFill)
      .Number("characteristics", tls.Characteristics)
      .Key("callbacks");
  // The callbacks stay on one line, unlike the one-per-line arrays of List.
  json.Raw("[");
  for (std::size_t i = 0; i < tls.callbacks.size(); ++i) {
    if (i) json.Raw(", ");
    json.Number(tls.callbacks[i]);
  }
  json.Raw("]}");
}

void WriteLoadConfig(const LoadConfig& c, JsonWriter& json) {
  if (!c.present) {
    json.Null();
    return;
  }
  // Turns each optional field, whatever its integer width, into an optional 64-bit value, so an
  // empty one is written as null.
  auto opt = [](const auto& value) -> std::optional<std::uint64_t> {
    if (value) return static_cast<std::uint64_t>(*value);
    return std::nullopt;
  };
  Members(json)
      .Number("size", c.Size)
      .OptionalNumber("time_date_stamp", opt(c.TimeDateStamp))
      .OptionalNumber("security_cookie", opt(c.SecurityCookie))
      .OptionalNumber("se_handler_table", opt(c.SEHandlerTable))
      .OptionalNumber("se_handler_count", opt(c.SEHandlerCount))
      .OptionalNumber("guard_cf_function_table", opt(c.GuardCFFunctionTable))
      .OptionalNumber("guard_cf_function_count", opt(c.GuardCFFunctionCount))
      .OptionalNumber("guard_flags", opt(c.GuardFlags))
      .Close();
}

void WriteRelocations(const Relocations& r, JsonWriter& json) {
  Members members(json);
  members.Key("blocks");
  List(json, r.blocks, "    ",
       [&](const RelocationBlock& b) { Members(json).Number("page_rva", b.pageRva).Number("count", b.count).Close(); });
  members.Number("entries", r.entryCount).Key("types");
  Members types(json);
  // typeCounts is indexed by relocation type, and only non-zero counts are written, keyed by the
  // type's name. A table with no entries gives "types": {}.
  for (std::size_t t = 0; t < r.typeCounts.size(); ++t)
    if (r.typeCounts[t]) types.Number(RelocationTypeName(static_cast<std::uint8_t>(t)), r.typeCounts[t]);
  types.Close();
  members.Close();
}

void WriteExceptions(const ExceptionTable& e, JsonWriter& json) {
  if (!e.present) {
    json.Null();
    return;
  }
  Members members(json);
  members.Number("count", e.functions.size()).Key("functions");
  List(json, e.functions, "    ", [&](const RuntimeFunctionEntry& f) {
    Members(json).Number("begin", f.begin).Number("end", f.end).Number("unwind_info", f.unwindInfo).Close();
  });
  members.Close();
}

void WriteBoundImports(const BoundImportTable& bound, JsonWriter& json) {
  List(json, bound.dlls, "   ", [&](const BoundImport& dll) {
    Members m(json);
    m.Text("dll", dll.name).Number("time_date_stamp", dll.TimeDateStamp).Key("forwarders");
    // Forwarders are written inline on one line. The "]" closes this array before m.Close closes
    // the DLL object.
    json.Raw("[");
    for (std::size_t i = 0; i < dll.forwarders.size(); ++i) {
      if (i) json.Raw(", ");
      Members(json)
          .Text("dll", dll.forwarders[i].name)
          .Number("time_date_stamp", dll.forwarders[i].TimeDateStamp)
          .Close();
    }
    json.Raw("]");
    m.Close();
  });
}

void WriteRich(const RichHeader& rich, JsonWriter& json) {
  if (!rich.present) {
    json.Null();
    return;
  }
  Members members(json);
  members.Number("key", rich.key).Bool("checksum_valid", rich.checksumValid).Key("entries");
  List(json, rich.entries, "    ", [&](const RichEntry& e) {
    Members(json).Number("product_id", e.productId).Number("build", e.build).Number("count", e.count).Close();
  });
  members.Close();
}

void WriteOverlay(const Overlay& overlay, JsonWriter& json) {
  if (!overlay.present) {
    json.Null();
    return;
  }
  Members(json).Number("offset", overlay.offset).Number("size", overlay.size).Close();
}

void WriteSignature(const Analysis& a, JsonWriter& json) {
  const CertificateTable& table = a.certificates;
  const AuthenticodeCheck& check = a.signature;
  // A missing table and a table without entries both give null, with no signer or digest keys.
  if (!table.present || table.entries.empty()) {
    json.Null();
    return;
  }
  // An empty string is written as null.
  auto text = [](const std::string& value) {
    return value.empty() ? std::nullopt : std::optional<std::string_view>(value);
  };
  Members members(json);
  members.Key("certificates");
  List(json, table.entries, "    ", [&](const CertificateEntry& e) {
    Members(json).Number("revision", e.revision).Number("type", e.type).Number("length", e.length).Close();
  });
  const crypto::SignedData& data = check.signature;
  members.Key("signers");
  List(json, data.signers, "    ", [&](const crypto::Signer& s) {
    Members(json)
        .String("subject", s.subject)
        .String("issuer", s.issuer)
        .String("serial", s.serialNumber)
        .String("digest_algorithm", s.digestAlgorithm)
        .Close();
  });
  members.Key("signed_digest");
  if (const auto v = text(check.signedDigest)) json.String(*v);
  else json.Null();
  members.Key("computed_digest");
  if (const auto v = text(check.computedDigest)) json.String(*v);
  else json.Null();
  members.Bool("digest_matches", check.digestMatches).Key("signing_time");
  if (const auto v = text(check.signingTime)) json.String(*v);
  else json.Null();
  members.Key("countersignature_time");
  if (const auto v = text(check.countersignatureTime)) json.String(*v);
  else json.Null();
  members.Key("chain");
  // check.chain holds indexes into data.certificates. An out-of-range index is dropped, so the
  // written chain can be shorter than check.chain.
  std::vector<const crypto::Certificate*> chain;
  for (const std::size_t i : check.chain)
    if (i < data.certificates.size()) chain.push_back(&data.certificates[i]);
  List(json, chain, "    ", [&](const crypto::Certificate* c) {
    Members m(json);
    m.String("subject", c->subject).String("issuer", c->issuer).Key("not_before");
    if (c->notBefore.empty()) json.Null();
    else json.String(c->notBefore);
    m.Key("not_after");
    if (c->notAfter.empty()) json.Null();
    else json.String(c->notAfter);
    m.Close();
  });
  members.Close();
}

void WriteImages(const std::vector<EmbeddedImage>& images, JsonWriter& json) {
  List(json, images, "   ", [&](const EmbeddedImage& image) {
    Members(json)
        .Number("offset", image.offset)
        .Number("size", image.length)
        .Number("machine", image.machine)
        .String("format", FormatName(image.magic == layout::kMagicPe32Plus))
        .Key("is_dll");
    json.Bool(image.characteristics & layout::kFileDll);
    json.Raw("}");
  });
}

}  // namespace

void WritePeJson(const Analysis& a, JsonWriter& json) {
  const PeHeaders& h = a.headers;
  // A file without a PE signature gives null for the whole "pe" member.
  if (!h.hasSignature) {
    json.Null();
    return;
  }
  // Reinterprets a signed 32-bit header field as unsigned before it is widened for Number. Without
  // it, -1 would print as 18446744073709551615; with it, -1 prints as 4294967295.
  auto u32 = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  Members pe(json);
  pe.String("format", FormatName(h.isPe32Plus))
      .Number("machine", h.Machine)
      .Number("number_of_sections", h.NumberOfSections)
      .Number("time_date_stamp", u32(h.TimeDateStamp))
      .Number("characteristics", h.Characteristics)
      .Number("size_of_optional_header", h.SizeOfOptionalHeader)
      .Number("image_base", h.ImageBase)
      .Number("entry_point", u32(h.AddressOfEntryPoint))
      .Number("section_alignment", u32(h.SectionAlignment))
      .Number("file_alignment", u32(h.FileAlignment))
      .Number("size_of_image", u32(h.SizeOfImage))
      .Number("size_of_headers", u32(h.SizeOfHeaders))
      .Number("checksum", u32(h.CheckSum))
      .Number("subsystem", h.Subsystem)
      .Number("dll_characteristics", h.DllCharacteristics)
      .Number("number_of_rva_and_sizes", u32(h.NumberOfRvaAndSizes));
  // From here on, each remaining member is written by hand on its own line with a two-blank
  // indent, after the header fields that share the first line. pe's first_ is already false, and
  // Close only adds the "}".
  json.Raw(",\n  \"data_directories\": ");
  // The indexes 0 to directoryCount-1 give List something to iterate over. DataDirectories must
  // hold at least directoryCount entries.
  std::vector<std::size_t> indexes(h.directoryCount);
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  List(json, indexes, "   ", [&](std::size_t i) {
    Members(json)
        .Number("index", i)
        .Number("rva", u32(h.DataDirectories[i].VirtualAddress))
        .Number("size", u32(h.DataDirectories[i].Size))
        .Close();
  });
  json.Raw(",\n  \"sections\": ");
  WriteSections(h, a.identity, json);
  json.Raw(",\n  \"imports\": ");
  WriteImports(a.imports, json);
  json.Raw(",\n  \"exports\": ");
  WriteExports(a.exports, json);
  json.Raw(",\n  \"debug\": ");
  WriteDebug(a.debug, json);
  json.Raw(",\n  \"embedded_images\": ");
  WriteImages(a.images, json);
  json.Raw(",\n  \"resources\": ");
  WriteResources(a.resources, json);
  json.Raw(",\n  \"tls\": ");
  WriteTls(a.tls, json);
  json.Raw(",\n  \"load_config\": ");
  WriteLoadConfig(a.loadConfig, json);
  json.Raw(",\n  \"relocations\": ");
  WriteRelocations(a.relocations, json);
  json.Raw(",\n  \"exceptions\": ");
  WriteExceptions(a.exceptions, json);
  json.Raw(",\n  \"delay_imports\": ");
  WriteImports(a.delayImports, json);
  json.Raw(",\n  \"bound_imports\": ");
  WriteBoundImports(a.boundImports, json);
  json.Raw(",\n  \"rich_header\": ");
  WriteRich(a.rich, json);
  json.Raw(",\n  \"overlay\": ");
  WriteOverlay(a.overlay, json);
  json.Raw(",\n  \"signature\": ");
  WriteSignature(a, json);
  // Puts the closing brace of "pe" on its own line, one blank in.
  json.Raw("\n ");
  pe.Close();
}

void WriteHashesJson(const Analysis& a, JsonWriter& json) {
  const FileIdentity& id = a.identity;
  // Each empty digest string, and each missing imphash or Rich hash, becomes null.
  auto hex = [](const std::string& value) {
    return value.empty() ? std::nullopt : std::optional<std::string_view>(value);
  };
  Members(json)
      .OptionalText("md5", hex(id.md5))
      .OptionalText("sha1", hex(id.sha1))
      .OptionalText("sha256", hex(id.sha256))
      .OptionalText("imphash", id.imphash ? hex(*id.imphash) : std::nullopt)
      .OptionalText("rich_hash", id.richHash ? hex(*id.richHash) : std::nullopt)
      .OptionalText("authentihash_sha1", hex(a.authentihash.sha1))
      .OptionalText("authentihash_sha256", hex(a.authentihash.sha256))
      .Close();
}

void WriteStringsJson(const Analysis& a, JsonWriter& json) {
  // StringUtf8 reads the text from the file bytes at the string's offset, so the view is taken
  // once for all strings.
  const ByteView file = a.file->View();
  List(json, a.strings.strings, "  ", [&](const FoundString& s) {
    Members m(json);
    m.Number("offset", s.offset).String("encoding", StringEncodingName(s.encoding)).String("text", StringUtf8(file, s));
    // The section name is written only when the index is within the section table. Otherwise it is
    // null.
    m.OptionalText("section", s.section && *s.section < a.headers.sections.size()
                                  ? std::optional<std::string_view>(a.headers.sections[*s.section].Name)
                                  : std::nullopt);
    // rva is written whenever a section index is set, even one that is out of range for the name
    // above.
    m.OptionalNumber("rva", s.section ? std::optional<std::uint64_t>(s.rva) : std::nullopt).Close();
  });
}

void WriteWarningsJson(const std::vector<Diagnostic>& warnings, JsonWriter& json) {
  List(json, warnings, "  ", [&](const Diagnostic& d) {
    Members(json).String("where", d.where).Number("offset", d.offset).String("message", d.message).Close();
  });
}

}  // namespace tessor
