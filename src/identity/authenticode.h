// Authenticode: the digest of the image that a signature signs, and the check that the
// file still matches its signature.
//
// The image digest follows Microsoft's description of the Authenticode PE image hash: the
// headers up to SizeOfHeaders without the CheckSum field and without the certificate
// table's data directory entry; then the raw data of each section with raw data, in the
// order of PointerToRawData; then the data after the last section up to the
// certificate table (or up to the end of the file when there is none). The table itself
// is never hashed.
//
// The check reads the first PKCS#7 entry of the certificate table, and compares the
// digest it signs with the digest of the file. It tells whether the file is the one that
// was signed; it does not verify the signature's cryptography, nor build and validate the
// certificate chain up to a trusted root: the chain below is the carried certificates put
// in order by their names, as the signature presents them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "identity/crypto.h"
#include "pe/certificates.h"

namespace tessor {

// One run of file bytes that the image digest takes in.
struct HashRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct AuthenticodeRanges {
  std::vector<HashRange> ranges;  // in the order they are hashed
  // False when the file cannot be hashed (no PE image, or the sections' data would pass
  // the budget below): then `ranges` is empty and a note says why.
  bool complete = false;
  Diagnostics diagnostics{"authenticode"};
};

// Sections may overlap, and each is hashed whole however often its bytes recur: the
// bytes hashed are bounded to kHashBudgetFactor times the file's size (a real file hashes
// each byte at most once).
inline constexpr std::uint64_t kHashBudgetFactor = 4;

// The runs of the image digest. Ranges are clipped to the file; a section whose raw data
// runs past the end is hashed as far as it is present, with a note.
AuthenticodeRanges AuthenticodeHashRanges(const PeHeaders& headers, ByteView file, const CertificateTable& table);

// The image digest in each of `algorithms`, in one pass over the file; one result per
// algorithm, in the same order. Every result fails, with the reason, when the ranges are
// not complete.
std::vector<crypto::Result<crypto::Bytes>> AuthenticodeDigests(const PeHeaders& headers, ByteView file,
                                                               const CertificateTable& table,
                                                               std::span<const crypto::DigestAlgorithm> algorithms);

// The image digest in SHA-1 and SHA-256, as lowercase hexadecimal (empty when it cannot
// be computed).
struct ImageDigests {
  std::string sha1;
  std::string sha256;
};
ImageDigests AuthenticodeImageDigests(const PeHeaders& headers, ByteView file, const CertificateTable& table);

// What the check found.
struct AuthenticodeCheck {
  bool signedFile = false;           // the certificate table holds a PKCS#7 entry
  std::optional<std::size_t> entry;  // which entry of the table was read
  std::string error;                 // why the signature could not be read; empty when it was

  crypto::SignedData signature;  // its signers, certificates, content
  std::string digestAlgorithm;   // the algorithm of the signed digest ("SHA-256")
  std::string signedDigest;      // lowercase hexadecimal, as the signature holds it
  std::string computedDigest;    // the file's image digest in that algorithm; empty when it is unknown
  bool digestMatches = false;

  std::string signingTime;           // the first signer's signing time; empty without
  std::string countersignatureTime;  // the first signer's first countersignature's time; empty without
  // The carried certificates from the first signer's up towards a root, as indices of
  // signature.certificates: each next one is the certificate whose subject is the
  // previous one's issuer. It ends at a self-issued certificate or one whose issuer is not
  // carried.
  std::vector<std::size_t> chain;

  Diagnostics diagnostics{"authenticode"};
};

AuthenticodeCheck CheckAuthenticode(const PeHeaders& headers, ByteView file, const CertificateTable& table);

}  // namespace tessor
