// The cryptography the identity pages need, behind one small interface: digests, and the
// reading of the PKCS#7 SignedData that an Authenticode signature is. The backend is the
// platform's, chosen when the program is built: OpenSSL's libcrypto on Linux
// (crypto_openssl.cpp), CNG and CryptoAPI on Windows (crypto_windows.cpp). Nothing here
// throws: every failure, running out of memory included, comes back as a result that
// holds the reason.
//
// Texts read from certificates are UTF-8, as the certificate holds them; times are UTC
// in ISO 8601, "YYYY-MM-DDTHH:MM:SSZ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessor::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// A value, or the reason there is none.
template <typename T>
struct Result {
  std::optional<T> value;
  std::string reason;  // set when there is no value

  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
};

template <typename T>
Result<T> Success(T value) {
  return {std::optional<T>(std::move(value)), {}};
}
template <typename T>
Result<T> Failure(std::string reason) {
  return {std::nullopt, std::move(reason)};
}

// ---- digests ---------------------------------------------------------------------------

enum class DigestAlgorithm { Md5, Sha1, Sha256, Sha384, Sha512 };

// "MD5", "SHA-1", "SHA-256", "SHA-384", "SHA-512".
std::string_view DigestName(DigestAlgorithm algorithm);
// The size of the digest in bytes.
std::size_t DigestSize(DigestAlgorithm algorithm);
// The algorithm of a dotted object identifier ("2.16.840.1.101.3.4.2.1"), when it is one
// of the above.
std::optional<DigestAlgorithm> DigestForOid(std::string_view oid);

// An incremental digest: Update with the bytes in pieces, then Final once.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  DigestAlgorithm algorithm() const { return algorithm_; }
  // Adds bytes; after a failure of the backend, or after Final, it does nothing.
  void Update(ByteSpan bytes);
  // The digest of every byte added, or why the backend could not make it. The object is
  // spent afterwards: a second Final fails.
  Result<Bytes> Final();

 private:
  struct State;  // the backend's
  DigestAlgorithm algorithm_;
  std::unique_ptr<State> state_;
  std::string failure_;  // the first failure of the backend
};

// The digest of one run of bytes.
Result<Bytes> DigestOf(DigestAlgorithm algorithm, ByteSpan bytes);

// Two lowercase hexadecimal digits per byte, no separator: "a9993e36".
std::string LowerHex(ByteSpan bytes);

// ---- PKCS#7 SignedData ----------------------------------------------------------------

// One certificate the signature carries.
struct Certificate {
  std::string subject;  // one line: "C=CN, O=..., CN=..." (see the note on names below)
  std::string issuer;
  std::string serialNumber;  // uppercase hexadecimal, "-" before a negative one
  std::string notBefore;     // ISO 8601 UTC; empty when the certificate's time is unreadable
  std::string notAfter;
};
// Names are written attribute by attribute in the order of their encoding (the country
// usually first), each as SHORTNAME=value: C, ST, L, O, OU, CN, emailAddress, ... and the
// dotted identifier for an attribute without a short name; ", " between relative names,
// " + " between the attributes of one. A value that is no text is "#" and its
// hexadecimal bytes, and control characters are written "\XX". Values longer than
// kNameValueLimit bytes are cut there, and a name's attributes after its 64th are left out.
inline constexpr std::size_t kNameValueLimit = 1024;

// A countersignature: who signed the signer's signature, and when.
struct Countersignature {
  enum class Kind {
    Pkcs9,    // the unsigned attribute counterSignature (1.2.840.113549.1.9.6): a SignerInfo
    Rfc3161,  // the unsigned attribute 1.3.6.1.4.1.311.3.3.1: an RFC 3161 time-stamp token
  };
  Kind kind = Kind::Pkcs9;
  std::string issuer;        // of the countersigner's certificate
  std::string serialNumber;  // as Certificate::serialNumber
  std::string digestAlgorithm;
  // The time: the signing-time attribute of a PKCS#9 countersignature, the genTime of the
  // token's TSTInfo. Empty when it is missing or unreadable.
  std::string time;
};

struct Signer {
  std::string issuer;        // of the signer's certificate (the SignerInfo's IssuerAndSerialNumber)
  std::string serialNumber;  // as Certificate::serialNumber
  // The certificate of that issuer and serial number among those carried, and its subject;
  // none and empty when the signature does not carry it.
  std::optional<std::size_t> certificate;
  std::string subject;
  std::string digestAlgorithm;  // DigestName of the algorithm, or its dotted identifier
  std::string signingTime;      // the signed attribute signingTime (1.2.840.113549.1.9.5); empty without
  std::vector<Countersignature> countersignatures;
};

// Authenticode's SpcIndirectDataContent: the digest of the file that was signed.
struct IndirectData {
  std::string dataType;         // the SpcAttributeTypeAndOptionalValue's type (1.3.6.1.4.1.311.2.1.15 for PE)
  std::string digestAlgorithm;  // DigestName of the algorithm, or its dotted identifier
  std::optional<DigestAlgorithm> algorithm;  // when it is one of ours
  Bytes digest;
};

struct SignedData {
  std::string contentType;                   // the inner content's type, dotted: 1.3.6.1.4.1.311.2.1.4 for Authenticode
  std::optional<IndirectData> indirectData;  // when the content is SpcIndirectDataContent and readable
  std::vector<Signer> signers;
  std::vector<Certificate> certificates;
  // What was left out or could not be read, in English: a bounded count was reached, an
  // attribute was unreadable, ...
  std::vector<std::string> notes;
};

// At most this many signers, certificates and countersignatures per signer are read;
// a note says when more were left out.
inline constexpr std::size_t kSignerLimit = 16;
inline constexpr std::size_t kCertificateLimit = 256;
inline constexpr std::size_t kCountersignatureLimit = 8;

// Reads the DER bytes of a ContentInfo holding SignedData: the content of a
// WIN_CERTIFICATE of type PKCS_SIGNED_DATA. Trailing bytes after the ContentInfo (the
// table's padding) are ignored. This reads the signature; it does not verify it.
Result<SignedData> ReadSignedData(ByteSpan der);

}  // namespace tessor::crypto
