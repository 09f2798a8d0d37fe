// What the two crypto backends share (crypto_common.cpp): the object identifiers, the
// one-line form of names, serial numbers and times, and the structures that neither
// platform reads for us, read with the DER reader of der.h. Each backend implements
// Digest and ReadSignedDataStructures; ReadSignedData completes what they read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "identity/crypto.h"

namespace tessor::crypto::detail {

inline constexpr std::string_view kOidData = "1.2.840.113549.1.7.1";
inline constexpr std::string_view kOidSignedData = "1.2.840.113549.1.7.2";
inline constexpr std::string_view kOidSpcIndirectData = "1.3.6.1.4.1.311.2.1.4";
inline constexpr std::string_view kOidSigningTime = "1.2.840.113549.1.9.5";
inline constexpr std::string_view kOidCounterSignature = "1.2.840.113549.1.9.6";
inline constexpr std::string_view kOidRfc3161Timestamp = "1.3.6.1.4.1.311.3.3.1";
inline constexpr std::string_view kOidTstInfo = "1.2.840.113549.1.9.16.1.4";

// At most this many attributes of one name, and of one signer's attribute sets, are read.
inline constexpr std::size_t kNameAttributeLimit = 64;
inline constexpr std::size_t kAttributeLimit = 64;

// What the backend reads for ReadSignedData, from the bytes of one whole DER element: the
// content type, the signers (issuer, serial number, digest algorithm, signing time,
// countersignatures), the certificates, and the bytes of the inner content as the
// library gives them (for ReadIndirectData). Signers are not yet linked to certificates.
struct BackendSignedData {
  SignedData data;
  Bytes content;
};
Result<BackendSignedData> ReadSignedDataStructures(ByteSpan der);

// A name written attribute by attribute, in the one-line form crypto.h describes.
class NameText {
 public:
  // One attribute; `startsRelativeName` when it begins a relative name of its own (the
  // first attribute of a SET).
  void Add(std::string_view oid, std::string_view value, bool startsRelativeName);
  // One attribute whose value is no text: its bytes in hexadecimal after "#".
  void AddBytes(std::string_view oid, ByteSpan value, bool startsRelativeName);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool empty_ = true;
};

// The short name of a name attribute ("CN", "O", "emailAddress", ...); the dotted
// identifier for one without a short name.
std::string_view AttributeShortName(std::string_view oid);

// DigestName of the algorithm of a dotted identifier, or the identifier itself.
std::string AlgorithmName(std::string_view oid);

// Serial numbers as Certificate::serialNumber: from the big-endian magnitude and its sign
// (as OpenSSL holds an INTEGER), or from the big-endian two's complement bytes of the
// encoding (as CryptoAPI holds one, once its bytes are put the other way round).
std::string SerialFromMagnitude(ByteSpan bigEndian, bool negative);
std::string SerialFromTwosComplement(ByteSpan bigEndian);

// "YYYY-MM-DDTHH:MM:SSZ"; empty for a field out of its range.
std::string IsoTime(int year, int month, int day, int hour, int minute, int second);

// The SpcIndirectDataContent of Authenticode, from the inner content's bytes (the
// SEQUENCE itself, or an OCTET STRING holding it). nullopt, with the reason, when it is
// not one.
std::optional<IndirectData> ReadIndirectData(ByteSpan content, std::string& reason);

// The genTime of an RFC 3161 TSTInfo, as its whole DER element (tag, length, value), from
// the token's content (the TSTInfo, or an OCTET STRING holding it).
std::optional<ByteSpan> TstInfoGenTime(ByteSpan content);

}  // namespace tessor::crypto::detail
