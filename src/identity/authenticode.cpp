/*
 * Works out which runs of a PE file's bytes make up the Authenticode image digest, hashes those
 * runs in one or more algorithms, and checks the file's first PKCS#7 certificate entry against
 * that digest. AuthenticodeHashRanges builds the runs in this order: the header bytes minus the
 * excluded fields, the raw data of each section sorted by file offset, then the tail up to the
 * certificate table. AuthenticodeDigests feeds every run to every requested digest, and both
 * AuthenticodeImageDigests and CheckAuthenticode go through it. CheckAuthenticode reads the
 * signature, orders the certificates it carries by name, and compares the signed digest with the
 * computed one.
 */
#include "identity/authenticode.h"

#include <algorithm>
#include <cstddef>

#include "text/hex.h"

namespace tessor {

namespace {

// The CheckSum field and the certificate table's directory entry, as file offsets.
template <typename Format>
void HeaderExclusions(const PeHeaders& headers, std::vector<HashRange>& exclusions) {
  using Optional = typename Format::OptionalHeader;
  // The optional header begins where NtHeadersStart ends, so offsetof into the format's
  // OptionalHeader turns a field into a file offset. The template picks the PE32 or PE32+ layout,
  // because the two place DataDirectory at different offsets.
  const std::uint64_t optional = headers.ntOffset + sizeof(layout::NtHeadersStart);
  exclusions.push_back({optional + offsetof(Optional, CheckSum), sizeof(layout::U32)});
  // The directory entry is excluded only when the header declares enough directories to include
  // it; otherwise those bytes are hashed like the rest of the header.
  if (static_cast<std::uint32_t>(headers.NumberOfRvaAndSizes) > kCertificateDirectory)
    exclusions.push_back({optional + offsetof(Optional, DataDirectory) +
                              sizeof(layout::DataDirectory) * std::uint64_t{kCertificateDirectory},
                          sizeof(layout::DataDirectory)});
}

// Appends [start, end) without the excluded runs (sorted, not overlapping).
void AddWithout(std::vector<HashRange>& ranges, std::uint64_t start, std::uint64_t end,
                const std::vector<HashRange>& exclusions) {
  // The exclusions must be ascending, and they are pushed CheckSum first. Example: start 0, end
  // 0x400, exclusions {0xD8,4} and {0x118,8} give [0,0xD8), then [0xDC,0x118), then [0x120,0x400)
  // from the last line.
  for (const HashRange& x : exclusions) {
    if (x.offset >= end) break;
    if (x.offset > start) ranges.push_back({start, x.offset - start});
    // The max keeps start from moving back when an exclusion ends before the current start.
    start = std::max(start, x.offset + x.size);
  }
  if (end > start) ranges.push_back({start, end - start});
}

std::string Hex(std::uint64_t value) { return "0x" + IntToHex64(value); }

}  // namespace

AuthenticodeRanges AuthenticodeHashRanges(const PeHeaders& headers, ByteView file, const CertificateTable& table) {
  AuthenticodeRanges result;
  Diagnostics& notes = result.diagnostics;
  if (!headers.hasSignature) {
    notes.Add(0, "no PE image: nothing to hash");
    return result;
  }
  const std::uint64_t size = file.size();

  // The headers, without the CheckSum and the certificate table's entry.
  std::vector<HashRange> exclusions;
  if (headers.isPe32Plus) HeaderExclusions<layout::Pe32Plus>(headers, exclusions);
  else HeaderExclusions<layout::Pe32>(headers, exclusions);
  // SizeOfHeaders is read as 32 bits and clipped to the file, so a short file hashes only the
  // header bytes it has.
  const std::uint64_t headerEnd = std::min<std::uint64_t>(static_cast<std::uint32_t>(headers.SizeOfHeaders), size);
  if (static_cast<std::uint32_t>(headers.SizeOfHeaders) > size)
    notes.Add(size, "SizeOfHeaders runs past the end of the file; the headers are hashed as far as they go");
  std::vector<HashRange> ranges;
  AddWithout(ranges, 0, headerEnd, exclusions);

  // The sections with raw data, by PointerToRawData.
  struct Raw {
    std::uint64_t start;
    std::uint64_t size;
    std::size_t index;
  };
  std::vector<Raw> raws;
  for (std::size_t i = 0; i < headers.sections.size(); ++i) {
    const SectionEntry& s = headers.sections[i];
    const std::uint64_t rawSize = static_cast<std::uint32_t>(s.SizeOfRawData);
    if (rawSize != 0) raws.push_back({static_cast<std::uint32_t>(s.PointerToRawData), rawSize, i});
  }
  // A stable sort keeps sections that share a PointerToRawData in section-table order, so the same
  // file always gives the same run order.
  std::stable_sort(raws.begin(), raws.end(), [](const Raw& a, const Raw& b) { return a.start < b.start; });
  // The running total starts with the header bytes. For a 1000-byte file the budget is 4000, and
  // overlapping sections that push the total past it stop the function with complete left false
  // and no ranges.
  const std::uint64_t budget = kHashBudgetFactor * size;
  std::uint64_t hashed = headerEnd;
  std::uint64_t imageEnd = headerEnd;
  for (const Raw& raw : raws) {
    // Sections that start outside the file add nothing to the total.
    if (raw.start >= size) {
      notes.Add(raw.start, "raw data of section " + std::to_string(raw.index) + " lies outside the file; not hashed");
      continue;
    }
    std::uint64_t present = raw.size;
    // This clips the section to the file. Example: start 0x300, size 0x200, file 0x400 gives
    // present 0x100.
    if (raw.size > size - raw.start) {
      present = size - raw.start;
      notes.Add(raw.start, "raw data of section " + std::to_string(raw.index) +
                               " runs past the end of the file; hashed as far as it goes");
    }
    hashed += present;
    if (hashed > budget) {
      notes.Add(raw.start, "the sections' raw data overlap beyond " + std::to_string(kHashBudgetFactor) +
                               " times the file's size; the image digest is not computed");
      return result;
    }
    ranges.push_back({raw.start, present});
    // imageEnd is the furthest byte reached by the headers or any section; the tail run starts
    // there.
    imageEnd = std::max(imageEnd, raw.start + present);
  }

  // What follows the last section, up to the certificate table.
  std::uint64_t end = size;
  // A table offset at or past the end of the file is ignored, and the tail then runs to the end of
  // the file.
  if (table.present && table.offset < size) {
    end = table.offset;
    if (end < imageEnd)
      notes.Add(table.offset, "certificate table at " + Hex(table.offset) +
                                  " lies inside the headers or a section; those bytes are hashed with them");
  }
  // When the table starts before imageEnd, no tail run is added; the bytes before the table were
  // already hashed with the header or section that holds them.
  if (end > imageEnd) ranges.push_back({imageEnd, end - imageEnd});

  result.ranges = std::move(ranges);
  result.complete = true;
  return result;
}

std::vector<crypto::Result<crypto::Bytes>> AuthenticodeDigests(const PeHeaders& headers, ByteView file,
                                                               const CertificateTable& table,
                                                               std::span<const crypto::DigestAlgorithm> algorithms) {
  std::vector<crypto::Result<crypto::Bytes>> results;
  const AuthenticodeRanges ranges = AuthenticodeHashRanges(headers, file, table);
  if (!ranges.complete) {
    const auto notes = ranges.diagnostics.List();
    // When the ranges are incomplete, the last note added names the reason, and every algorithm
    // fails with it.
    const std::string reason = notes.empty() ? "the image cannot be hashed" : notes.back().message;
    for (std::size_t i = 0; i < algorithms.size(); ++i) results.push_back(crypto::Failure<crypto::Bytes>(reason));
    return results;
  }
  std::vector<crypto::Digest> digests;
  digests.reserve(algorithms.size());
  for (const auto algorithm : algorithms) digests.emplace_back(algorithm);
  // Each run is sliced once and passed to all digests, so the file is read a single time whatever
  // the number of algorithms.
  for (const HashRange& range : ranges.ranges) {
    const auto bytes = file.Slice(range.offset, range.size);
    for (auto& digest : digests) digest.Update(bytes);
  }
  for (auto& digest : digests) results.push_back(digest.Final());
  return results;
}

ImageDigests AuthenticodeImageDigests(const PeHeaders& headers, ByteView file, const CertificateTable& table) {
  static constexpr crypto::DigestAlgorithm kBoth[] = {crypto::DigestAlgorithm::Sha1, crypto::DigestAlgorithm::Sha256};
  const auto results = AuthenticodeDigests(headers, file, table, kBoth);
  ImageDigests digests;
  // The results follow the order of kBoth; a failed digest leaves its string empty.
  if (results[0]) digests.sha1 = crypto::LowerHex(*results[0]);
  if (results[1]) digests.sha256 = crypto::LowerHex(*results[1]);
  return digests;
}

namespace {

// The carried certificates from `first` up, each next one the issuer of the one before.
std::vector<std::size_t> ChainFrom(std::size_t first, const std::vector<crypto::Certificate>& certificates) {
  std::vector<std::size_t> chain{first};
  // used stops a certificate from being taken twice, so certificates that name each other as
  // issuer end the chain instead of looping.
  std::vector<bool> used(certificates.size(), false);
  used[first] = true;
  while (chain.size() < certificates.size()) {
    const crypto::Certificate& last = certificates[chain.back()];
    if (last.subject == last.issuer) break;  // self-issued: the top
    std::optional<std::size_t> next;
    for (std::size_t i = 0; i < certificates.size() && !next; ++i)
      if (!used[i] && certificates[i].subject == last.issuer) next = i;
    if (!next) break;
    used[*next] = true;
    chain.push_back(*next);
  }
  return chain;
}

}  // namespace

AuthenticodeCheck CheckAuthenticode(const PeHeaders& headers, ByteView file, const CertificateTable& table) {
  AuthenticodeCheck check;
  Diagnostics& notes = check.diagnostics;
  std::size_t signatures = 0;
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    if (table.entries[i].type != kWinCertTypePkcsSignedData) continue;
    // Only the first signed-data entry is read; the rest are only counted, for the note below.
    if (!check.entry) check.entry = i;
    ++signatures;
  }
  if (!check.entry) return check;
  check.signedFile = true;
  const CertificateEntry& entry = table.entries[*check.entry];
  if (signatures > 1)
    notes.Add(entry.offset, std::to_string(signatures - 1) + " further signature entries are not checked");
  if (entry.cut) notes.Add(entry.offset, "the signature entry is cut short; its bytes present are read");

  // Content holds the entry's bytes as far as they are present, so a cut entry is still parsed.
  auto signature = crypto::ReadSignedData(entry.Content(file));
  if (!signature) {
    check.error = signature.reason;
    notes.Add(entry.contentOffset, "signature unreadable: " + signature.reason);
    return check;
  }
  check.signature = std::move(*signature.value);
  const crypto::SignedData& data = check.signature;
  for (const std::string& note : data.notes) notes.Add(entry.contentOffset, note);

  // Only the first signer gives the times and the chain start; a signer without a certificate
  // index leaves the chain empty.
  if (!data.signers.empty()) {
    const crypto::Signer& signer = data.signers.front();
    check.signingTime = signer.signingTime;
    if (!signer.countersignatures.empty()) check.countersignatureTime = signer.countersignatures.front().time;
    if (signer.certificate) check.chain = ChainFrom(*signer.certificate, data.certificates);
  }

  if (!data.indirectData) {
    check.error = "the signature holds no signed image digest";
    return check;
  }
  const crypto::IndirectData& indirect = *data.indirectData;
  check.digestAlgorithm = indirect.digestAlgorithm;
  check.signedDigest = crypto::LowerHex(indirect.digest);
  // When the algorithm name cannot be mapped to a known algorithm, no digest is computed, so
  // computedDigest stays empty and digestMatches stays false.
  if (!indirect.algorithm) {
    notes.Add(entry.contentOffset, "the signed digest's algorithm " + indirect.digestAlgorithm + " is not known");
    return check;
  }
  const crypto::DigestAlgorithm algorithm[] = {*indirect.algorithm};
  const auto computed = AuthenticodeDigests(headers, file, table, algorithm);
  if (!computed[0]) {
    notes.Add(entry.contentOffset, "the image digest is not computed: " + computed[0].reason);
    return check;
  }
  check.computedDigest = crypto::LowerHex(*computed[0]);
  // The raw digest bytes are compared, not their hexadecimal text.
  check.digestMatches = *computed[0] == indirect.digest;
  return check;
}

}  // namespace tessor
