// The crypto backend of Linux: OpenSSL's libcrypto. Digests are EVP digests; the
// signature is read with d2i_PKCS7 and the PKCS7 records, certificates as X509 records,
// names entry by entry with their texts as UTF-8.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <climits>
#include <new>
#include <ctime>

#include "identity/crypto_backend.h"

namespace tessor::crypto {

namespace {

// The reason of the latest failure of libcrypto; the thread's error queue is left empty.
std::string OpenSslError() {
  // Reads only the last error's code. Clearing the whole queue stops older errors from becoming
  // the reason for a later failure. Text longer than 256 bytes is cut.
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Gives nullptr only for a value outside the enumeration. The constructor reports that as the
// algorithm not being available.
const EVP_MD* MessageDigestOf(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5: return EVP_md5();
    case DigestAlgorithm::Sha1: return EVP_sha1();
    case DigestAlgorithm::Sha256: return EVP_sha256();
    case DigestAlgorithm::Sha384: return EVP_sha384();
    case DigestAlgorithm::Sha512: return EVP_sha512();
  }
  return nullptr;
}

}  // namespace

struct Digest::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

// nothrow new turns running out of memory into failure_ instead of an exception. Whenever setup
// fails, state_ is dropped: Update then does nothing, and Final returns failure_.
Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm), state_(new (std::nothrow) State) {
  if (!state_) {
    failure_ = "out of memory";
    return;
  }
  state_->context = EVP_MD_CTX_new();
  const EVP_MD* md = MessageDigestOf(algorithm);
  if (!state_->context || !md || EVP_DigestInit_ex(state_->context, md, nullptr) != 1) {
    failure_ = std::string(DigestName(algorithm)) + " is not available: " + OpenSslError();
    state_.reset();
  }
}

// These are defaulted here, where State is complete, because unique_ptr<State> needs the full type
// to destroy it.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::Update(ByteSpan bytes) {
  // Empty spans never reach the backend. A failed update frees the context, so later calls do
  // nothing and Final reports this reason.
  if (!state_ || bytes.empty()) return;
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) {
    failure_ = "digest update failed: " + OpenSslError();
    state_.reset();
  }
}

Result<Bytes> Digest::Final() {
  if (!state_) return Failure<Bytes>(failure_.empty() ? "the digest was already finished" : failure_);
  // EVP_MAX_MD_SIZE holds any EVP digest. size receives the real length, for example 32 for
  // SHA-256.
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool done = EVP_DigestFinal_ex(state_->context, value, &size) == 1;
  // The context is freed whether or not finishing worked. A second Final then returns the stored
  // reason, or "already finished" when there was none.
  state_.reset();
  if (!done) return Failure<Bytes>(failure_ = "digest finish failed: " + OpenSslError());
  return Success(Bytes(value, value + size));
}

namespace detail {

namespace {

// Let unique_ptr free each OpenSSL record with its own function on every return path.
struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct SignerInfoFree {
  void operator()(PKCS7_SIGNER_INFO* p) const { PKCS7_SIGNER_INFO_free(p); }
};
struct TimeFree {
  void operator()(ASN1_GENERALIZEDTIME* p) const { ASN1_GENERALIZEDTIME_free(p); }
};
using OwnedPkcs7 = std::unique_ptr<PKCS7, Pkcs7Free>;

// A view into the string's own memory, valid only while the string's owner lives. A null or empty
// string gives an empty span.
ByteSpan BytesOf(const ASN1_STRING* s) {
  if (!s || ASN1_STRING_length(s) <= 0) return {};
  return {ASN1_STRING_get0_data(s), static_cast<std::size_t>(ASN1_STRING_length(s))};
}

// The dotted text of an object identifier.
std::string OidText(const ASN1_OBJECT* object) {
  if (!object) return {};
  char text[128];
  const int length = OBJ_obj2txt(text, sizeof text, object, 1);
  if (length <= 0) return {};
  if (static_cast<std::size_t>(length) < sizeof text) return text;
  std::string longer(static_cast<std::size_t>(length) + 1, '\0');
  OBJ_obj2txt(longer.data(), length + 1, object, 1);
  longer.resize(static_cast<std::size_t>(length));
  return longer;
}

// X509_NAME_ENTRY_set gives the relative name each entry belongs to. Entries in sets 0, 1, 1 are
// written "C=..., O=... + OU=...".
std::string NameOf(const X509_NAME* name) {
  NameText text;
  if (!name) return {};
  const int count = X509_NAME_entry_count(name);
  int lastSet = -1;
  for (int i = 0; i < count && static_cast<std::size_t>(i) < kNameAttributeLimit; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const int set = X509_NAME_ENTRY_set(entry);
    const bool starts = set != lastSet;
    lastSet = set;
    const std::string oid = OidText(X509_NAME_ENTRY_get_object(entry));
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
    unsigned char* utf8 = nullptr;
    // The UTF-8 copy is allocated by OpenSSL and freed right after use. If conversion fails, the
    // error is cleared and the raw bytes are written after "#".
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length >= 0) {
      text.Add(oid, std::string_view(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length)), starts);
      OPENSSL_free(utf8);
    } else {
      ERR_clear_error();
      text.AddBytes(oid, BytesOf(value), starts);
    }
  }
  return text.text();
}

std::string SerialOf(const ASN1_INTEGER* serial) {
  if (!serial) return {};
  // OpenSSL keeps the magnitude in the bytes and the sign in the type.
  return SerialFromMagnitude(BytesOf(serial), ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER);
}

std::string TimeOf(const ASN1_TIME* time) {
  if (!time) return {};  // ASN1_TIME_to_tm would give the present time
  std::tm tm{};
  if (ASN1_TIME_to_tm(time, &tm) != 1) {
    ERR_clear_error();
    return {};
  }
  // tm counts years from 1900 and months from 0, hence the corrections.
  return IsoTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The time of an attribute value that is UTCTime or GeneralizedTime.
std::string TimeOf(const ASN1_TYPE* value) {
  // UTCTime and GeneralizedTime are both ASN1_STRING, so the union member can be read as an
  // ASN1_TIME.
  if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME)) return {};
  return TimeOf(static_cast<const ASN1_TIME*>(value->value.utctime));
}

Certificate CertificateOf(const X509* x) {
  Certificate c;
  c.subject = NameOf(X509_get_subject_name(x));
  c.issuer = NameOf(X509_get_issuer_name(x));
  c.serialNumber = SerialOf(X509_get0_serialNumber(x));
  c.notBefore = TimeOf(X509_get0_notBefore(x));
  c.notAfter = TimeOf(X509_get0_notAfter(x));
  return c;
}

// The bytes of a SignedData's inner content: the value of a data content, the whole
// encoding of any other.
Bytes ContentBytes(const PKCS7* contents) {
  if (!contents) return {};
  switch (OBJ_obj2nid(contents->type)) {
    case NID_pkcs7_data: {
      const ByteSpan b = BytesOf(contents->d.data);
      return Bytes(b.begin(), b.end());
    }
    case NID_pkcs7_signed:
    case NID_pkcs7_enveloped:
    case NID_pkcs7_signedAndEnveloped:
    case NID_pkcs7_digest:
    case NID_pkcs7_encrypted: return {};
    default: break;
  }
  if (!contents->d.other) return {};
  unsigned char* encoded = nullptr;
  const int length = i2d_ASN1_TYPE(contents->d.other, &encoded);
  if (length <= 0) {
    ERR_clear_error();
    return {};
  }
  Bytes bytes(encoded, encoded + length);
  OPENSSL_free(encoded);
  return bytes;
}

OwnedPkcs7 ParseSignedData(ByteSpan der, std::string& reason) {
  // d2i_PKCS7 takes its length as a long, so larger inputs are refused before the cast.
  if (der.size() > static_cast<std::size_t>(LONG_MAX)) {
    reason = "the signature is too large";
    return nullptr;
  }
  const unsigned char* p = der.data();
  OwnedPkcs7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7) {
    reason = "not a PKCS#7 ContentInfo: " + OpenSslError();
    return nullptr;
  }
  // Callers use d.sign without checking it again, so any other ContentInfo is refused here.
  if (!PKCS7_type_is_signed(p7.get()) || !p7->d.sign) {
    reason = "the PKCS#7 content is not SignedData";
    return nullptr;
  }
  return p7;
}

// Leaves both strings as they were when there is no IssuerAndSerialNumber.
void ReadIssuerAndSerial(const PKCS7_SIGNER_INFO* si, std::string& issuer, std::string& serial) {
  if (!si->issuer_and_serial) return;
  issuer = NameOf(si->issuer_and_serial->issuer);
  serial = SerialOf(si->issuer_and_serial->serial);
}

std::string DigestAlgorithmOf(const PKCS7_SIGNER_INFO* si) {
  return si->digest_alg ? AlgorithmName(OidText(si->digest_alg->algorithm)) : std::string();
}

std::string SigningTimeOf(PKCS7_SIGNER_INFO* si) {
  return TimeOf(PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime));
}

// A PKCS#9 countersignature: a SignerInfo whose signing time is the time.
std::optional<Countersignature> ReadPkcs9(ByteSpan der) {
  const unsigned char* p = der.data();
  std::unique_ptr<PKCS7_SIGNER_INFO, SignerInfoFree> si(
      d2i_PKCS7_SIGNER_INFO(nullptr, &p, static_cast<long>(der.size())));
  if (!si) {
    ERR_clear_error();
    return std::nullopt;
  }
  Countersignature c;
  c.kind = Countersignature::Kind::Pkcs9;
  ReadIssuerAndSerial(si.get(), c.issuer, c.serialNumber);
  c.digestAlgorithm = DigestAlgorithmOf(si.get());
  c.time = SigningTimeOf(si.get());
  return c;
}

// An RFC 3161 time-stamp token: SignedData over a TSTInfo, whose genTime is the time.
std::optional<Countersignature> ReadRfc3161(ByteSpan der) {
  std::string reason;
  const OwnedPkcs7 token = ParseSignedData(der, reason);
  if (!token) return std::nullopt;
  Countersignature c;
  c.kind = Countersignature::Kind::Rfc3161;
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(token.get());
  if (signers && sk_PKCS7_SIGNER_INFO_num(signers) > 0) {
    const PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    ReadIssuerAndSerial(si, c.issuer, c.serialNumber);
    c.digestAlgorithm = DigestAlgorithmOf(si);
  }
  const PKCS7* contents = token->d.sign->contents;
  if (contents && OidText(contents->type) == kOidTstInfo) {
    // content must outlive genTime, which points into it, until the decode below has run.
    const Bytes content = ContentBytes(contents);
    if (const auto genTime = TstInfoGenTime(content)) {
      // d2i moves the pointer it is given, so it gets a copy.
      const unsigned char* p = genTime->data();
      std::unique_ptr<ASN1_GENERALIZEDTIME, TimeFree> time(
          d2i_ASN1_GENERALIZEDTIME(nullptr, &p, static_cast<long>(genTime->size())));
      if (time) c.time = TimeOf(time.get());
      else ERR_clear_error();
    }
  }
  return c;
}

// Looks at only the first kAttributeLimit unsigned attributes. Reaching kCountersignatureLimit
// adds one note and stops at once.
void ReadCountersignatures(const PKCS7_SIGNER_INFO* si, Signer& signer, std::vector<std::string>& notes) {
  const STACK_OF(X509_ATTRIBUTE)* attributes = si->unauth_attr;
  const int count = attributes ? sk_X509_ATTRIBUTE_num(attributes) : 0;
  for (int i = 0; i < count && static_cast<std::size_t>(i) < kAttributeLimit; ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    const std::string oid = OidText(X509_ATTRIBUTE_get0_object(attribute));
    const bool pkcs9 = oid == kOidCounterSignature;
    if (!pkcs9 && oid != kOidRfc3161Timestamp) continue;
    for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
      if (signer.countersignatures.size() >= kCountersignatureLimit) {
        notes.push_back("more than " + std::to_string(kCountersignatureLimit) +
                        " countersignatures; the rest left out");
        return;
      }
      const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
      std::optional<Countersignature> c;
      // OpenSSL keeps a SEQUENCE value as its whole encoding, which is what the d2i calls expect.
      // A value of any other type is noted as unreadable.
      if (value && value->type == V_ASN1_SEQUENCE) {
        const ByteSpan der = BytesOf(value->value.sequence);
        c = pkcs9 ? ReadPkcs9(der) : ReadRfc3161(der);
      }
      if (c) signer.countersignatures.push_back(std::move(*c));
      else notes.push_back(std::string(pkcs9 ? "a countersignature" : "a time-stamp token") + " is unreadable");
    }
  }
}

}  // namespace

// Reads certificates before signers, each in the order carried. Without inner content, the type
// stays empty and the caller notes it.
Result<BackendSignedData> ReadSignedDataStructures(ByteSpan der) {
  std::string reason;
  const OwnedPkcs7 p7 = ParseSignedData(der, reason);
  if (!p7) return Failure<BackendSignedData>(reason);
  BackendSignedData read;
  SignedData& data = read.data;
  const PKCS7_SIGNED* sign = p7->d.sign;
  if (sign->contents) {
    data.contentType = OidText(sign->contents->type);
    read.content = ContentBytes(sign->contents);
  }

  if (const STACK_OF(X509)* certificates = sign->cert) {
    const int count = sk_X509_num(certificates);
    for (int i = 0; i < count; ++i) {
      if (data.certificates.size() >= kCertificateLimit) {
        data.notes.push_back("more than " + std::to_string(kCertificateLimit) + " certificates; the rest left out");
        break;
      }
      data.certificates.push_back(CertificateOf(sk_X509_value(certificates, i)));
    }
  }

  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
  const int count = signers ? sk_PKCS7_SIGNER_INFO_num(signers) : 0;
  for (int i = 0; i < count; ++i) {
    if (data.signers.size() >= kSignerLimit) {
      data.notes.push_back("more than " + std::to_string(kSignerLimit) + " signers; the rest left out");
      break;
    }
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, i);
    Signer signer;
    ReadIssuerAndSerial(si, signer.issuer, signer.serialNumber);
    signer.digestAlgorithm = DigestAlgorithmOf(si);
    signer.signingTime = SigningTimeOf(si);
    ReadCountersignatures(si, signer, data.notes);
    data.signers.push_back(std::move(signer));
  }
  // Drops whatever the library queued while reading, so the next OpenSslError reports only its own
  // failure.
  ERR_clear_error();
  return Success(std::move(read));
}

}  // namespace detail

}  // namespace tessor::crypto
