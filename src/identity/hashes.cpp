/*
 * Builds a FileIdentity. The whole file is read once in 1 MiB slices, which feed three digests and
 * a byte histogram. Each section's raw data is then hashed and measured on its own. The imphash
 * and the Rich hash are MD5s of text and bytes prepared by other helpers. A digest the backend
 * cannot make leaves an empty string and adds a note to the identity's diagnostics.
 */
#include "identity/hashes.h"

#include "identity/crypto.h"
#include "identity/imphash.h"

namespace tessor {

namespace {

using crypto::DigestAlgorithm;

// The hexadecimal digest, or empty with a note.
std::string HexOf(crypto::Result<crypto::Bytes> digest, Diagnostics& notes, std::string_view what) {
  // The note starts with `what` and then the backend's reason, for example "section MD5: "
  // followed by why CNG failed.
  if (!digest) {
    notes.Add(0, std::string(what) + ": " + digest.reason);
    return {};
  }
  return crypto::LowerHex(*digest);
}

std::string HexDigest(DigestAlgorithm algorithm, std::span<const std::uint8_t> bytes, Diagnostics& notes,
                      std::string_view what) {
  return HexOf(crypto::DigestOf(algorithm, bytes), notes, what);
}

}  // namespace

FileIdentity IdentifyFile(const PeHeaders& headers, const ImportTable& imports, const RichHeader& rich, ByteView file) {
  FileIdentity id;
  id.size = file.size();
  {
    // One pass: the three digests and the byte counts, a piece at a time.
    crypto::Digest md5(DigestAlgorithm::Md5), sha1(DigestAlgorithm::Sha1), sha256(DigestAlgorithm::Sha256);
    ByteHistogram histogram;
    constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;
    // A digest gives the same result however its input is split, so feeding 1 MiB slices matches
    // hashing the file in one call while keeping each Slice small.
    for (std::uint64_t at = 0; at < file.size(); at += kPiece) {
      const auto piece = file.Slice(at, kPiece);
      md5.Update(piece);
      sha1.Update(piece);
      sha256.Update(piece);
      histogram.Add(piece);
    }
    id.md5 = HexOf(md5.Final(), id.diagnostics, "MD5");
    id.sha1 = HexOf(sha1.Final(), id.diagnostics, "SHA-1");
    id.sha256 = HexOf(sha256.Final(), id.diagnostics, "SHA-256");
    id.entropy = histogram.Entropy();
  }
  id.profile = ProfileEntropy(file);

  for (const SectionEntry& s : headers.sections) {
    const auto start = static_cast<std::uint32_t>(s.PointerToRawData);
    const auto size = static_cast<std::uint32_t>(s.SizeOfRawData);
    const auto bytes = file.Slice(start, size);
    SectionIdentity section;
    section.entropy = Entropy(bytes);
    section.md5 = HexDigest(DigestAlgorithm::Md5, bytes, id.diagnostics, "section MD5");
    section.sha256 = HexDigest(DigestAlgorithm::Sha256, bytes, id.diagnostics, "section SHA-256");
    id.sections.push_back(std::move(section));
  }

  // Without any import that yields a name, ImphashInput gives nullopt and imphash stays unset.
  if (const auto text = ImphashInput(imports)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
    id.imphash = HexDigest(DigestAlgorithm::Md5, std::span(bytes, text->size()), id.diagnostics, "imphash");
  }
  if (rich.present) {
    const auto decoded = DecodedRichHeader(rich, file);
    id.richHash = HexDigest(DigestAlgorithm::Md5, decoded, id.diagnostics, "Rich header hash");
  }
  return id;
}

// The byte at offset + k is XORed with byte k % 4 of the key, taken from the lowest byte up: key
// 0x11223344 applies 44, 33, 22, 11, 44 and so on. The 8 bytes before endOffset are left out, and
// fewer than 8 between offset and endOffset gives an empty result.
std::vector<std::uint8_t> DecodedRichHeader(const RichHeader& rich, ByteView file) {
  std::vector<std::uint8_t> out;
  if (!rich.present || rich.endOffset < rich.offset + 8) return out;
  const std::uint64_t richAt = rich.endOffset - 8;
  for (std::uint64_t at = rich.offset; at < richAt; ++at)
    out.push_back(static_cast<std::uint8_t>(file.U8(at) ^ (rich.key >> (8 * ((at - rich.offset) % 4)))));
  return out;
}

}  // namespace tessor
