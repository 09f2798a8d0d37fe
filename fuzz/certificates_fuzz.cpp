// The certificate table of the input and the Authenticode check of its first signature:
// the table walk, the PKCS#7 reading of the crypto backend (OpenSSL's in this build) and
// the image digest's ranges. An input that is no PE image is read as the DER of a
// signature itself. Seeds: fuzz/make-certificate-seeds.sh.
#include <set>

#include "fuzz_support.h"
#include "identity/authenticode.h"

using namespace tessor;

namespace {

// A time is either absent, as an empty string, or exactly 20 characters ending in 'Z'.
bool TimeText(const std::string& time) { return time.empty() || (time.size() == 20 && time.back() == 'Z'); }

// Invariants of any parsed signature: counts stay within their limits, a signer's certificate
// index is in range and names the same subject, every time is well formed, and a known digest
// algorithm carries its canonical name.
void CheckSignedData(const crypto::SignedData& data) {
  TESSOR_FUZZ_CHECK(data.signers.size() <= crypto::kSignerLimit);
  TESSOR_FUZZ_CHECK(data.certificates.size() <= crypto::kCertificateLimit);
  for (const crypto::Signer& signer : data.signers) {
    if (signer.certificate) {
      TESSOR_FUZZ_CHECK(*signer.certificate < data.certificates.size());
      TESSOR_FUZZ_CHECK(data.certificates[*signer.certificate].subject == signer.subject);
    }
    TESSOR_FUZZ_CHECK(TimeText(signer.signingTime));
    TESSOR_FUZZ_CHECK(signer.countersignatures.size() <= crypto::kCountersignatureLimit);
    for (const auto& c : signer.countersignatures) TESSOR_FUZZ_CHECK(TimeText(c.time));
  }
  for (const crypto::Certificate& c : data.certificates)
    TESSOR_FUZZ_CHECK(TimeText(c.notBefore) && TimeText(c.notAfter));
  if (data.indirectData && data.indirectData->algorithm)
    TESSOR_FUZZ_CHECK(data.indirectData->digestAlgorithm == crypto::DigestName(*data.indirectData->algorithm));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  // An input without a PE signature is parsed whole as a DER signature; a failed parse must give a
  // reason.
  if (!headers.hasSignature) {
    const auto signature = crypto::ReadSignedData(file.span());
    if (signature) CheckSignedData(*signature);
    else TESSOR_FUZZ_CHECK(!signature.reason.empty());
    return 0;
  }

  const CertificateTable table = ReadCertificates(headers, file);
  if (!table.present) TESSOR_FUZZ_CHECK(table.entries.empty());
  TESSOR_FUZZ_CHECK(table.entries.size() <= kCertificateEntryLimit);
  // Each entry must start exactly where the previous one ended, beginning at the table's offset.
  std::uint64_t next = table.offset;
  for (const CertificateEntry& e : table.entries) {
    TESSOR_FUZZ_CHECK(e.offset == next);  // each entry where the one before ends, padded to 8
    TESSOR_FUZZ_CHECK(e.length >= 8 && e.contentOffset == e.offset + 8);
    TESSOR_FUZZ_CHECK(e.contentSize <= e.length - 8u && e.contentOffset + e.contentSize <= size);
    TESSOR_FUZZ_CHECK(e.Content(file).size() == e.contentSize);
    // An entry is cut exactly when its content is shorter than its declared length less the 8-byte
    // header.
    TESSOR_FUZZ_CHECK(e.cut == (e.contentSize < e.length - 8u));
    // Rounds the length up to a multiple of 8: a length of 13 puts the next entry 16 bytes later.
    next = e.offset + (std::uint64_t{e.length} + 7) / 8 * 8;
  }

  const AuthenticodeRanges ranges = AuthenticodeHashRanges(headers, file, table);
  std::uint64_t hashed = 0;
  for (const HashRange& r : ranges.ranges) {
    TESSOR_FUZZ_CHECK(r.size > 0 && r.offset + r.size <= size);
    hashed += r.size;
  }
  // The ranges may cover the input more than once, but at most kHashBudgetFactor + 1 times its
  // size in total.
  TESSOR_FUZZ_CHECK(hashed <= (kHashBudgetFactor + 1) * size);
  if (!ranges.complete) TESSOR_FUZZ_CHECK(ranges.ranges.empty());

  const AuthenticodeCheck check = CheckAuthenticode(headers, file, table);
  if (!check.signedFile) TESSOR_FUZZ_CHECK(!check.entry && check.signature.signers.empty());
  if (check.entry) TESSOR_FUZZ_CHECK(table.entries[*check.entry].type == kWinCertTypePkcsSignedData);
  CheckSignedData(check.signature);
  if (check.digestMatches)
    TESSOR_FUZZ_CHECK(!check.computedDigest.empty() && check.computedDigest == check.signedDigest);
  // Chain entries must be in range and distinct; insert returns false for an index already seen.
  std::set<std::size_t> seen;
  for (const std::size_t i : check.chain) {
    TESSOR_FUZZ_CHECK(i < check.signature.certificates.size());
    TESSOR_FUZZ_CHECK(seen.insert(i).second);
  }
  return 0;
}
