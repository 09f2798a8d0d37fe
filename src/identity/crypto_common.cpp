// What the crypto interface does the same way on every platform.
#include <array>
#include <cstdio>
#include <new>

#include "identity/crypto_backend.h"
#include "identity/der.h"

namespace tessor::crypto {

namespace {

// One row of kDigests: the algorithm, the name DigestName returns, the dotted identifier
// DigestForOid matches, and the size in bytes DigestSize returns.
struct DigestInfo {
  DigestAlgorithm algorithm;
  std::string_view name;
  std::string_view oid;
  std::size_t size;
};
// Holds one row for each DigestAlgorithm, and every lookup below walks it in a line, so a new
// algorithm needs its row here too.
constexpr std::array<DigestInfo, 5> kDigests{{
    {DigestAlgorithm::Md5, "MD5", "1.2.840.113549.2.5", 16},
    {DigestAlgorithm::Sha1, "SHA-1", "1.3.14.3.2.26", 20},
    {DigestAlgorithm::Sha256, "SHA-256", "2.16.840.1.101.3.4.2.1", 32},
    {DigestAlgorithm::Sha384, "SHA-384", "2.16.840.1.101.3.4.2.2", 48},
    {DigestAlgorithm::Sha512, "SHA-512", "2.16.840.1.101.3.4.2.3", 64},
}};

// An algorithm with no row can only be a value cast outside the enumeration. It gets the first
// row's name and size.
const DigestInfo& InfoOf(DigestAlgorithm algorithm) {
  for (const DigestInfo& info : kDigests)
    if (info.algorithm == algorithm) return info;
  return kDigests[0];
}

// The short names of name attributes, as OpenSSL and RFC 4514 write them.
struct AttributeName {
  std::string_view oid;
  std::string_view name;
};
// AttributeShortName looks rows up by exact dotted text. An identifier missing here is written in
// its dotted form, so adding a row changes how names read.
constexpr std::array<AttributeName, 25> kAttributeNames{{
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "serialNumber"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.9", "street"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "title"},
    {"2.5.4.13", "description"},
    {"2.5.4.15", "businessCategory"},
    {"2.5.4.17", "postalCode"},
    {"2.5.4.42", "GN"},
    {"2.5.4.43", "initials"},
    {"2.5.4.44", "generationQualifier"},
    {"2.5.4.46", "dnQualifier"},
    {"2.5.4.65", "pseudonym"},
    {"2.5.4.97", "organizationIdentifier"},
    {"1.2.840.113549.1.9.1", "emailAddress"},
    {"0.9.2342.19200300.100.1.1", "UID"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"1.3.6.1.4.1.311.60.2.1.1", "jurisdictionL"},
    {"1.3.6.1.4.1.311.60.2.1.2", "jurisdictionST"},
    {"1.3.6.1.4.1.311.60.2.1.3", "jurisdictionC"},
}};

// Used for the "\XX" escapes, for the "#" hexadecimal of AddBytes and for serial numbers. All are
// uppercase, unlike LowerHex.
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// A value for one line: cut at kNameValueLimit bytes, control characters as "\XX".
std::string OneLineValue(std::string_view value) {
  std::string text;
  // The limit counts input bytes, and escapes make the text longer: 1024 control characters come
  // out as 3072 characters.
  for (std::size_t i = 0; i < value.size() && i < kNameValueLimit; ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // Only C0 controls and DEL are escaped, a line feed becoming "\0A". Bytes from 0x80 up pass
    // through, so UTF-8 text stays readable.
    if (c < 0x20 || c == 0x7F) {
      text += '\\';
      text += kUpperDigits[c >> 4];
      text += kUpperDigits[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// Links each signer to the carried certificate of its issuer and serial number.
void LinkSigners(SignedData& data) {
  // Matches on the one-line issuer and serial texts, which are formatted the same way on both
  // sides, and the first match wins. A signer whose certificate was not carried, or lay past
  // kCertificateLimit, keeps no index and an empty subject.
  for (Signer& signer : data.signers) {
    for (std::size_t i = 0; i < data.certificates.size(); ++i) {
      const Certificate& c = data.certificates[i];
      if (c.issuer == signer.issuer && c.serialNumber == signer.serialNumber) {
        signer.certificate = i;
        signer.subject = c.subject;
        break;
      }
    }
  }
}

}  // namespace

std::string_view DigestName(DigestAlgorithm algorithm) { return InfoOf(algorithm).name; }
std::size_t DigestSize(DigestAlgorithm algorithm) { return InfoOf(algorithm).size; }

std::optional<DigestAlgorithm> DigestForOid(std::string_view oid) {
  for (const DigestInfo& info : kDigests)
    if (info.oid == oid) return info.algorithm;
  return std::nullopt;
}

// Backend failures come back through Final's result. The catch is for allocations that throw along
// the way, such as the digest's bytes or a reason's text.
Result<Bytes> DigestOf(DigestAlgorithm algorithm, ByteSpan bytes) {
  try {
    Digest digest(algorithm);
    digest.Update(bytes);
    return digest.Final();
  } catch (const std::bad_alloc&) {
    return Failure<Bytes>("out of memory");
  }
}

// Writes each byte as its high nibble, then its low one: the bytes 0xA9 0x99 give "a999".
std::string LowerHex(ByteSpan bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

namespace {

// The order matters. First the bytes are trimmed, then the backend reads the structures, then the
// indirect data is read from the content the backend returns. Only after that are signers linked,
// which the backend leaves undone.
Result<SignedData> ReadSignedDataOrThrow(ByteSpan der) {
  // The table pads its entries to eight bytes: the backends get the ContentInfo alone.
  // A length DER does not allow (BER's indefinite one) is left for the library to read.
  if (der.empty()) return Failure<SignedData>("no signature bytes");
  // When the first element parses, only its bytes go on: a 1500-byte ContentInfo followed by 4
  // padding bytes reaches the backend as 1500 bytes. Otherwise the input goes on unchanged.
  if (const auto first = der::First(der)) der = first->whole;
  auto read = detail::ReadSignedDataStructures(der);
  if (!read) return Failure<SignedData>(std::move(read.reason));
  SignedData data = std::move(read.value->data);
  // Any other content type is no error. The signers and certificates are kept, indirectData stays
  // empty, and a note names the type.
  if (data.contentType == detail::kOidSpcIndirectData) {
    std::string reason;
    data.indirectData = detail::ReadIndirectData(read.value->content, reason);
    if (!data.indirectData) data.notes.push_back("SpcIndirectDataContent unreadable: " + reason);
  } else {
    data.notes.push_back("the content is " + data.contentType + ", not Authenticode's SpcIndirectDataContent");
  }
  LinkSigners(data);
  return Success(std::move(data));
}

}  // namespace

// Turns a bad_alloc thrown while building strings and vectors into the failure "out of memory".
Result<SignedData> ReadSignedData(ByteSpan der) {
  try {
    return ReadSignedDataOrThrow(der);
  } catch (const std::bad_alloc&) {
    return Failure<SignedData>("out of memory");
  }
}

namespace detail {

// The returned view is either a table row or the caller's own identifier, so it lives only as long
// as that string does.
std::string_view AttributeShortName(std::string_view oid) {
  for (const AttributeName& a : kAttributeNames)
    if (a.oid == oid) return a.name;
  return oid;
}

// The first attribute never gets a separator. After it, C=CN, then O=X starting a relative name,
// then CN=Y not starting one, give "C=CN, O=X + CN=Y".
void NameText::Add(std::string_view oid, std::string_view value, bool startsRelativeName) {
  if (!empty_) text_ += startsRelativeName ? ", " : " + ";
  empty_ = false;
  text_ += AttributeShortName(oid);
  text_ += '=';
  text_ += OneLineValue(value);
}

void NameText::AddBytes(std::string_view oid, ByteSpan value, bool startsRelativeName) {
  std::string hex = "#";
  // The text starts at 1 character and grows two at a time, so it stops at 1025. Add's cut then
  // brings it to kNameValueLimit. Short values stay whole: {0x0C, 0x01} gives "#0C01".
  for (std::size_t i = 0; i < value.size() && hex.size() < kNameValueLimit; ++i) {
    hex += kUpperDigits[value[i] >> 4];
    hex += kUpperDigits[value[i] & 15];
  }
  Add(oid, hex, startsRelativeName);
}

std::string AlgorithmName(std::string_view oid) {
  if (const auto algorithm = DigestForOid(oid)) return std::string(DigestName(*algorithm));
  return std::string(oid);
}

std::string SerialFromMagnitude(ByteSpan bigEndian, bool negative) {
  std::size_t first = 0;
  while (first < bigEndian.size() && bigEndian[first] == 0) ++first;
  // An empty or all-zero magnitude is "00" and never carries a sign.
  if (first == bigEndian.size()) return "00";
  std::string text = negative ? "-" : "";
  for (std::size_t i = first; i < bigEndian.size(); ++i) {
    text += kUpperDigits[bigEndian[i] >> 4];
    text += kUpperDigits[bigEndian[i] & 15];
  }
  return text;
}

std::string SerialFromTwosComplement(ByteSpan bigEndian) {
  // A clear top bit, or no bytes at all, means the value is not negative, and its bytes already
  // are the magnitude.
  if (bigEndian.empty() || !(bigEndian[0] & 0x80)) return SerialFromMagnitude(bigEndian, false);
  // Negative: the magnitude is the complement plus one.
  Bytes magnitude(bigEndian.begin(), bigEndian.end());
  unsigned carry = 1;
  // Works from the last byte up, inverting each byte and adding the carry: {0xFF, 0x38} becomes
  // {0x00, 0xC8}, written "-C8", that is -200.
  for (std::size_t i = magnitude.size(); i-- > 0;) {
    const unsigned v = static_cast<std::uint8_t>(~magnitude[i]) + carry;
    magnitude[i] = static_cast<std::uint8_t>(v);
    carry = v >> 8;
  }
  return SerialFromMagnitude(magnitude, true);
}

std::string IsoTime(int year, int month, int day, int hour, int minute, int second) {
  // Each field is checked on its own, so day 31 passes in any month, and second 60 allows a leap
  // second. The ranges also keep the text at 20 characters, which fits the 24-byte buffer with its
  // terminator.
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60)
    return {};
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
  return text;
}

namespace {

// The content itself, or the value of the OCTET STRING that holds it.
ByteSpan Unwrapped(ByteSpan content) {
  // Only the first element's tag is checked. Content in any other form is read as it is.
  const auto first = der::First(content);
  if (first && first->tag == der::kOctetString) return first->content;
  return content;
}

}  // namespace

// Fails only when a required element is missing: the outer SEQUENCE, its two fields, the
// algorithm's identifier or the digest. A missing data type just leaves dataType empty. An unknown
// algorithm just leaves algorithm empty. The digest's length is not compared with DigestSize.
std::optional<IndirectData> ReadIndirectData(ByteSpan content, std::string& reason) {
  // SpcIndirectDataContent ::= SEQUENCE {
  //   data SEQUENCE { type OBJECT IDENTIFIER, value ANY OPTIONAL },
  //   messageDigest SEQUENCE { digestAlgorithm SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL },
  //                            digest OCTET STRING } }
  der::Reader outer(Unwrapped(content));
  const auto sequence = outer.Expect(der::kSequence);
  if (!sequence) {
    reason = "no SEQUENCE";
    return std::nullopt;
  }
  der::Reader fields(sequence->content);
  const auto data = fields.Expect(der::kSequence);
  const auto messageDigest = fields.Expect(der::kSequence);
  if (!data || !messageDigest) {
    reason = "the data or the message digest is missing";
    return std::nullopt;
  }
  IndirectData indirect;
  der::Reader dataFields(data->content);
  if (const auto type = dataFields.Expect(der::kObjectIdentifier))
    indirect.dataType = der::ObjectIdentifierText(type->content).value_or("");
  der::Reader digestFields(messageDigest->content);
  const auto algorithm = digestFields.Expect(der::kSequence);
  const auto digest = digestFields.Expect(der::kOctetString);
  if (!algorithm || !digest) {
    reason = "the digest algorithm or the digest is missing";
    return std::nullopt;
  }
  der::Reader algorithmFields(algorithm->content);
  const auto oid = algorithmFields.Expect(der::kObjectIdentifier);
  const auto oidText = oid ? der::ObjectIdentifierText(oid->content) : std::nullopt;
  if (!oidText) {
    reason = "the digest algorithm has no readable identifier";
    return std::nullopt;
  }
  indirect.digestAlgorithm = AlgorithmName(*oidText);
  indirect.algorithm = DigestForOid(*oidText);
  indirect.digest.assign(digest->content.begin(), digest->content.end());
  return indirect;
}

// The four fields before genTime are passed over by their tags, and any other layout gives
// nullopt. The span points into content, so the caller must keep those bytes alive.
std::optional<ByteSpan> TstInfoGenTime(ByteSpan content) {
  // TSTInfo ::= SEQUENCE { version INTEGER, policy OBJECT IDENTIFIER, messageImprint SEQUENCE,
  //                        serialNumber INTEGER, genTime GeneralizedTime, ... }
  der::Reader outer(Unwrapped(content));
  const auto sequence = outer.Expect(der::kSequence);
  if (!sequence) return std::nullopt;
  der::Reader fields(sequence->content);
  if (!fields.Expect(der::kInteger) || !fields.Expect(der::kObjectIdentifier) || !fields.Expect(der::kSequence) ||
      !fields.Expect(der::kInteger))
    return std::nullopt;
  const auto genTime = fields.Expect(der::kGeneralizedTime);
  if (!genTime) return std::nullopt;
  // Returns the whole element, tag and length included, so a GeneralizedTime decoder can take it
  // as it is.
  return genTime->whole;
}

}  // namespace detail

}  // namespace tessor::crypto
