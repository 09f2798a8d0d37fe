// What a file is: the digests of the whole file and of each section's raw data, the
// entropy of both, the entropy along the file, the imphash and the Rich header's hash.
// The file's digests and its entropy come from one pass over its bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "identity/entropy.h"
#include "pe/imports.h"
#include "pe/pe_headers.h"
#include "pe/rich_header.h"

namespace tessor {

// Digests are lowercase hexadecimal; empty when the crypto backend could not make one
// (a note says why).
struct SectionIdentity {
  double entropy = 0.0;
  std::string md5;
  std::string sha256;
};

struct FileIdentity {
  std::uint64_t size = 0;
  std::string md5;
  std::string sha1;
  std::string sha256;
  double entropy = 0.0;
  EntropyProfile profile;
  // One per section of the table, of its raw data as far as the file holds it.
  std::vector<SectionIdentity> sections;
  std::optional<std::string> imphash;   // none without imported functions
  std::optional<std::string> richHash;  // MD5 of the decoded Rich header; none without one
  Diagnostics diagnostics{"hashes"};
};

FileIdentity IdentifyFile(const PeHeaders& headers, const ImportTable& imports, const RichHeader& rich, ByteView file);

// The Rich header as its linker wrote it before the key was applied: the bytes from
// "DanS" up to "Rich", each dword XOR the key.
std::vector<std::uint8_t> DecodedRichHeader(const RichHeader& rich, ByteView file);

}  // namespace tessor
