// The crypto backend of Windows: the platform's own. Digests are CNG hashes (bcrypt);
// the signature is read with CryptoAPI (crypt32): CryptMsgOpenToDecode and
// CryptMsgGetParam for the SignedData, CertCreateCertificateContext for the
// certificates, CryptDecodeObjectEx for names, times and countersignatures.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "identity/crypto_backend.h"
#include "text/utf16.h"

namespace tessor::crypto {

namespace {

// The two encodings go to CryptDecodeObjectEx and CryptMsgOpenToDecode. Calls that read only
// certificate data (names, times, certificate contexts) pass X509_ASN_ENCODING alone.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// snprintf bounds the text to the 96-byte buffer, so a long `what` is cut short. The status is
// shown as eight hexadecimal digits.
std::string StatusText(const char* what, NTSTATUS status) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (NTSTATUS 0x%08lX)", what, static_cast<unsigned long>(status));
  return text;
}

// Must run right after the failing Win32 call, before any other call can change GetLastError.
std::string LastErrorText(const char* what) {
  char text[96];
  std::snprintf(text, sizeof text, "%s (error 0x%08lX)", what, static_cast<unsigned long>(GetLastError()));
  return text;
}

// Providers calls this with each index 0 to 4 cast to DigestAlgorithm, and Provider indexes its
// arrays by the same cast.
LPCWSTR CngAlgorithm(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5: return BCRYPT_MD5_ALGORITHM;
    case DigestAlgorithm::Sha1: return BCRYPT_SHA1_ALGORITHM;
    case DigestAlgorithm::Sha256: return BCRYPT_SHA256_ALGORITHM;
    case DigestAlgorithm::Sha384: return BCRYPT_SHA384_ALGORITHM;
    case DigestAlgorithm::Sha512: return BCRYPT_SHA512_ALGORITHM;
  }
  return nullptr;
}

// The algorithm providers, opened once and kept for the life of the process: one handle
// serves every thread.
struct Providers {
  // The two arrays run in parallel. A slot whose open failed keeps its failing status, and
  // Provider hands out the handle only when that status is a success.
  std::array<BCRYPT_ALG_HANDLE, 5> handles{};
  std::array<NTSTATUS, 5> statuses{};
  // All five providers are opened up front. An algorithm the system lacks shows up only as a
  // stored status, never as an exception.
  Providers() {
    for (int i = 0; i < 5; ++i)
      statuses[i] = BCryptOpenAlgorithmProvider(&handles[i], CngAlgorithm(static_cast<DigestAlgorithm>(i)), nullptr, 0);
  }
};

// The function-local static is built on first use, and C++ has one thread construct it while the
// others wait; after that each call only reads the arrays. status always receives the open status,
// so callers can report why a provider is missing.
BCRYPT_ALG_HANDLE Provider(DigestAlgorithm algorithm, NTSTATUS& status) {
  static const Providers providers;
  const auto i = static_cast<std::size_t>(algorithm);
  status = providers.statuses[i];
  return BCRYPT_SUCCESS(status) ? providers.handles[i] : nullptr;
}

}  // namespace

// Owns a CNG hash handle and the buffer the hash object lives in. Members are destroyed after the
// destructor body, so BCryptDestroyHash runs while `object` is still allocated.
struct Digest::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;  // the hash object's memory, which CNG asks the caller for
  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

// On any failure state_ is dropped and failure_ keeps the reason. A failed Digest then ignores
// Update and reports that reason from Final.
Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm), state_(new (std::nothrow) State) {
  if (!state_) {
    failure_ = "out of memory";
    return;
  }
  NTSTATUS status = 0;
  // Provider writes status even when it returns null, so the error text below can show why the
  // provider did not open.
  BCRYPT_ALG_HANDLE provider = Provider(algorithm, status);
  DWORD objectLength = 0;
  ULONG written = 0;
  if (provider) {
    // CNG makes the caller supply the hash object's memory, so its size is queried first and a
    // buffer of that size is handed to BCryptCreateHash.
    status = BCryptGetProperty(provider, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                               sizeof objectLength, &written, 0);
  }
  if (provider && BCRYPT_SUCCESS(status)) {
    state_->object.resize(objectLength);
    status = BCryptCreateHash(provider, &state_->hash, state_->object.data(), objectLength, nullptr, 0, 0);
  }
  // One check covers three failures: no provider, a failed size query, or a failed
  // BCryptCreateHash; status holds the result of whichever ran last.
  if (!provider || !BCRYPT_SUCCESS(status)) {
    failure_ = std::string(DigestName(algorithm)) + " is not available: " + StatusText("CNG", status);
    state_.reset();
  }
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

// After a failure state_ is null and later calls do nothing, so failure_ keeps the first reason.
void Digest::Update(ByteSpan bytes) {
  // BCryptHashData takes a 32-bit count: large runs go in pieces.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  // A span of 2^31 + 5 bytes goes in as 2^30, 2^30 and then 5 bytes, each count fitting a ULONG.
  while (state_ && !bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kPiece);
    // BCryptHashData takes a non-const PUCHAR, but the bytes are only read.
    const NTSTATUS status = BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0);
    if (!BCRYPT_SUCCESS(status)) {
      failure_ = StatusText("BCryptHashData", status);
      state_.reset();
      return;
    }
    bytes = bytes.subspan(n);
  }
}

// The state is given up on every path through here, so a second Final reports "already finished".
// A digest that failed earlier returns its stored reason instead.
Result<Bytes> Digest::Final() {
  if (!state_) return Failure<Bytes>(failure_.empty() ? "the digest was already finished" : failure_);
  // BCryptFinishHash needs a buffer as long as the hash, which DigestSize gives, for example 32
  // bytes for SHA-256.
  Bytes value(DigestSize(algorithm_));
  const NTSTATUS status = BCryptFinishHash(state_->hash, value.data(), static_cast<ULONG>(value.size()), 0);
  // Released before the status is checked, so even a failing finish leaves the digest finished.
  state_.reset();
  // The reason is also stored in failure_, so a later Final repeats it rather than reporting that
  // the digest was finished.
  if (!BCRYPT_SUCCESS(status)) return Failure<Bytes>(failure_ = StatusText("BCryptFinishHash", status));
  return Success(std::move(value));
}

namespace detail {

namespace {

// Deleters that close the message, LocalFree what CryptoAPI allocated, and free certificate
// contexts on every return path.
struct MessageClose {
  void operator()(void* message) const { CryptMsgClose(message); }
};
using OwnedMessage = std::unique_ptr<void, MessageClose>;

struct LocalMemoryFree {
  void operator()(void* p) const { LocalFree(p); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalMemoryFree>;

struct CertificateFree {
  void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};

// A null or empty blob maps to an empty span, so no span is ever built from a null pointer.
ByteSpan BytesOf(const CRYPT_DATA_BLOB& blob) {
  if (!blob.pbData || blob.cbData == 0) return {};
  return {blob.pbData, blob.cbData};
}

// A structure CryptDecodeObjectEx allocates (freed with LocalFree).
template <typename T>
LocalMemory<T> Decode(LPCSTR type, ByteSpan bytes) {
  // Empty input, and input whose size does not fit a DWORD, are refused before the call. nullptr
  // stands for every kind of failure.
  if (bytes.empty() || bytes.size() > MAXDWORD) return nullptr;
  void* decoded = nullptr;
  DWORD size = 0;
  // CRYPT_DECODE_ALLOC_FLAG makes CryptoAPI allocate the result with LocalAlloc, which is why the
  // result is freed with LocalFree. size is filled in but not used.
  if (!CryptDecodeObjectEx(kEncoding, type, bytes.data(), static_cast<DWORD>(bytes.size()), CRYPT_DECODE_ALLOC_FLAG,
                           nullptr, &decoded, &size))
    return nullptr;
  return LocalMemory<T>(static_cast<T*>(decoded));
}

// A parameter of a message, in memory of its own (suitably aligned for the structures
// CryptMsgGetParam writes).
std::optional<std::vector<std::uint64_t>> Param(HCRYPTMSG message, DWORD type, DWORD index, DWORD& size) {
  // Two calls: the first passes a null buffer to learn the size, the second fills a buffer of
  // 64-bit words. size is in and out both times, and ends as the byte count written.
  size = 0;
  if (!CryptMsgGetParam(message, type, index, nullptr, &size)) return std::nullopt;
  // The extra word covers the remainder of the division: size 20 gives 20 / 8 + 1 = 3 words, 24
  // bytes.
  std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);
  if (!CryptMsgGetParam(message, type, index, buffer.data(), &size)) return std::nullopt;
  return buffer;
}

// units counts UTF-16 code units, not bytes; WCHAR and char16_t are both 16 bits on Windows.
std::string Utf8Of(const WCHAR* text, std::size_t units) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), units));
}

std::string NameOf(const CERT_NAME_BLOB& blob) {
  const auto info = Decode<CERT_NAME_INFO>(X509_UNICODE_NAME, BytesOf(blob));
  if (!info) {
    // A name CryptoAPI cannot take apart attribute by attribute: its own one-line text.
    if (!blob.pbData || blob.cbData == 0) return {};
    CERT_NAME_BLOB copy = blob;
    const DWORD flags = CERT_X500_NAME_STR | CERT_NAME_STR_NO_QUOTING_FLAG;
    // The result counts characters including the terminating zero, so 0 means failure and 1 means
    // an empty name.
    const DWORD length = CertNameToStrW(X509_ASN_ENCODING, &copy, flags, nullptr, 0);
    if (length <= 1) return {};
    std::wstring text(length, L'\0');
    CertNameToStrW(X509_ASN_ENCODING, &copy, flags, text.data(), length);
    // length - 1 drops the terminating zero, and the text is also cut to kNameValueLimit code
    // units.
    return Utf8Of(text.c_str(), std::min<std::size_t>(length - 1, kNameValueLimit));
  }
  NameText text;
  std::size_t count = 0;
  for (DWORD r = 0; r < info->cRDN; ++r) {
    const CERT_RDN& rdn = info->rgRDN[r];
    // count runs across all RDNs, so the limit caps the whole name rather than each RDN. Once it
    // is reached, the remaining RDNs are looped over but add nothing.
    for (DWORD a = 0; a < rdn.cRDNAttr && count < kNameAttributeLimit; ++a, ++count) {
      const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[a];
      const std::string_view oid = attribute.pszObjId ? attribute.pszObjId : "";
      // True for the first attribute of each RDN and false for the further attributes of a
      // multi-valued RDN.
      const bool starts = a == 0;
      // Values that CryptoAPI leaves undecoded come as raw bytes and go to AddBytes.
      if (attribute.dwValueType == CERT_RDN_ENCODED_BLOB || attribute.dwValueType == CERT_RDN_OCTET_STRING) {
        text.AddBytes(oid, BytesOf(attribute.Value), starts);
      } else {
        // The value is a wide string; Wine counts its terminating zero in cbData, Windows
        // does not.
        const auto* units = reinterpret_cast<const WCHAR*>(attribute.Value.pbData);
        // A two-character value has cbData 6 under Wine, giving 3 units with a zero last, so
        // length drops to 2. Windows gives cbData 4 and length 2 directly.
        std::size_t length = units ? attribute.Value.cbData / sizeof(WCHAR) : 0;
        if (length > 0 && units[length - 1] == 0) --length;
        text.Add(oid, Utf8Of(units, length), starts);
      }
    }
  }
  return text.text();
}

// CryptoAPI holds an INTEGER's bytes little-endian.
std::string SerialOf(const CRYPT_INTEGER_BLOB& blob) {
  // The blob bytes 34 12 become 12 34, the most significant byte first, before
  // SerialFromTwosComplement reads them.
  const ByteSpan littleEndian = BytesOf(blob);
  const Bytes bigEndian(littleEndian.rbegin(), littleEndian.rend());
  return SerialFromTwosComplement(bigEndian);
}

// Converts to calendar UTC fields; a FILETIME that FileTimeToSystemTime rejects gives empty text.
std::string TimeOf(const FILETIME& time) {
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&time, &st)) return {};
  return IsoTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

// The time of a DER UTCTime or GeneralizedTime.
std::string TimeOf(ByteSpan der) {
  // X509_CHOICE_OF_TIME decodes either form into a FILETIME written straight into a local, with no
  // allocation; size tells the call how much room there is.
  if (der.empty() || der.size() > MAXDWORD) return {};
  FILETIME time{};
  DWORD size = sizeof time;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_CHOICE_OF_TIME, der.data(), static_cast<DWORD>(der.size()), 0,
                           nullptr, &time, &size))
    return {};
  return TimeOf(time);
}

// Searches by dotted OID, looking at no more than kAttributeLimit entries; entries without an OID
// are skipped.
const CRYPT_ATTRIBUTE* FindAttribute(const CRYPT_ATTRIBUTES& attributes, std::string_view oid) {
  for (DWORD i = 0; i < attributes.cAttr && i < kAttributeLimit; ++i)
    if (attributes.rgAttr[i].pszObjId && oid == attributes.rgAttr[i].pszObjId) return &attributes.rgAttr[i];
  return nullptr;
}

// Only the first value of the signing-time attribute is read. An absent attribute, or one with no
// values, gives empty text.
std::string SigningTimeOf(const CMSG_SIGNER_INFO& si) {
  const CRYPT_ATTRIBUTE* attribute = FindAttribute(si.AuthAttrs, kOidSigningTime);
  if (!attribute || attribute->cValue == 0) return {};
  return TimeOf(BytesOf(attribute->rgValue[0]));
}

// Empty when the SignerInfo carries no digest OID; otherwise AlgorithmName turns the OID into a
// name.
std::string AlgorithmOf(const CMSG_SIGNER_INFO& si) {
  return si.HashAlgorithm.pszObjId ? AlgorithmName(si.HashAlgorithm.pszObjId) : std::string();
}

// A field that cannot be decoded becomes empty text; the certificate is still returned.
Certificate CertificateOf(const CERT_INFO& info) {
  Certificate c;
  c.subject = NameOf(info.Subject);
  c.issuer = NameOf(info.Issuer);
  c.serialNumber = SerialOf(info.SerialNumber);
  c.notBefore = TimeOf(info.NotBefore);
  c.notAfter = TimeOf(info.NotAfter);
  return c;
}

// The decoder is opened with no expected type (0) and given the whole DER in one final update;
// then the message type must be SignedData. On failure the result is null and reason says why, and
// OwnedMessage closes any handle already opened.
OwnedMessage OpenSignedData(ByteSpan der, std::string& reason) {
  // CryptMsgUpdate takes a DWORD count, so larger input is refused before a decoder is opened.
  if (der.size() > MAXDWORD) {
    reason = "the signature is too large";
    return nullptr;
  }
  OwnedMessage message(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
  if (!message) {
    reason = LastErrorText("CryptMsgOpenToDecode failed");
    return nullptr;
  }
  if (!CryptMsgUpdate(message.get(), der.data(), static_cast<DWORD>(der.size()), TRUE)) {
    reason = LastErrorText("not a PKCS#7 message");
    return nullptr;
  }
  DWORD type = 0;
  DWORD size = sizeof type;
  // A single DWORD output is enough for CMSG_TYPE_PARAM.
  if (!CryptMsgGetParam(message.get(), CMSG_TYPE_PARAM, 0, &type, &size) || type != CMSG_SIGNED) {
    reason = "the PKCS#7 content is not SignedData";
    return nullptr;
  }
  return message;
}

std::string InnerContentType(HCRYPTMSG message) {
  DWORD size = 0;
  const auto param = Param(message, CMSG_INNER_CONTENT_TYPE_PARAM, 0, size);
  // Returns empty when the query fails or returns no bytes.
  if (!param || size == 0) return {};
  const char* text = reinterpret_cast<const char*>(param->data());
  // strnlen stops at the returned size, so a missing terminator cannot read past the buffer.
  return std::string(text, strnlen(text, size));
}

Bytes Content(HCRYPTMSG message) {
  DWORD size = 0;
  const auto param = Param(message, CMSG_CONTENT_PARAM, 0, size);
  // Empty when the message has no content or the query fails.
  if (!param) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(param->data());
  return Bytes(bytes, bytes + size);
}

// The first signer's SignerInfo of a message.
std::optional<std::vector<std::uint64_t>> SignerInfo(HCRYPTMSG message, DWORD index) {
  DWORD size = 0;
  // The whole buffer is returned; callers keep it alive while they read the CMSG_SIGNER_INFO at
  // its start.
  return Param(message, CMSG_SIGNER_INFO_PARAM, index, size);
}

// A PKCS#9 countersignature is a bare SignerInfo, so it is decoded directly, and its own
// signing-time attribute gives the time. Empty or unparsable bytes give nullopt.
std::optional<Countersignature> ReadPkcs9(ByteSpan der) {
  const auto si = Decode<CMSG_SIGNER_INFO>(PKCS7_SIGNER_INFO, der);
  if (!si) return std::nullopt;
  Countersignature c;
  c.kind = Countersignature::Kind::Pkcs9;
  c.issuer = NameOf(si->Issuer);
  c.serialNumber = SerialOf(si->SerialNumber);
  c.digestAlgorithm = AlgorithmOf(*si);
  c.time = SigningTimeOf(*si);
  return c;
}

// An RFC 3161 token is itself SignedData. Its signer fields come from the first SignerInfo, and
// the time comes from TSTInfo's genTime when the content type is the TSTInfo OID. Either part may
// be missing and the countersignature is still returned; only a token that does not open as
// SignedData gives nullopt.
std::optional<Countersignature> ReadRfc3161(ByteSpan der) {
  std::string reason;
  const OwnedMessage token = OpenSignedData(der, reason);
  if (!token) return std::nullopt;
  Countersignature c;
  c.kind = Countersignature::Kind::Rfc3161;
  if (const auto buffer = SignerInfo(token.get(), 0)) {
    // buffer lives until the end of this if, which is as long as si is used.
    const auto& si = *reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer->data());
    c.issuer = NameOf(si.Issuer);
    c.serialNumber = SerialOf(si.SerialNumber);
    c.digestAlgorithm = AlgorithmOf(si);
  }
  if (InnerContentType(token.get()) == kOidTstInfo) {
    const Bytes content = Content(token.get());
    if (const auto genTime = TstInfoGenTime(content)) c.time = TimeOf(*genTime);
  }
  return c;
}

// Takes each value of the countersignature and RFC 3161 time-stamp attributes among the unsigned
// attributes, skipping all other OIDs. An unreadable value adds a note and reading goes on.
void ReadCountersignatures(const CMSG_SIGNER_INFO& si, Signer& signer, std::vector<std::string>& notes) {
  const CRYPT_ATTRIBUTES& attributes = si.UnauthAttrs;
  for (DWORD i = 0; i < attributes.cAttr && i < kAttributeLimit; ++i) {
    const CRYPT_ATTRIBUTE& attribute = attributes.rgAttr[i];
    const std::string_view oid = attribute.pszObjId ? attribute.pszObjId : "";
    const bool pkcs9 = oid == kOidCounterSignature;
    if (!pkcs9 && oid != kOidRfc3161Timestamp) continue;
    for (DWORD v = 0; v < attribute.cValue; ++v) {
      // Counts the countersignatures already on this signer. Once the limit is reached a note is
      // added and the whole walk ends, so later attributes are not read.
      if (signer.countersignatures.size() >= kCountersignatureLimit) {
        notes.push_back("more than " + std::to_string(kCountersignatureLimit) +
                        " countersignatures; the rest left out");
        return;
      }
      const ByteSpan der = BytesOf(attribute.rgValue[v]);
      auto c = pkcs9 ? ReadPkcs9(der) : ReadRfc3161(der);
      if (c) signer.countersignatures.push_back(std::move(*c));
      else notes.push_back(std::string(pkcs9 ? "a countersignature" : "a time-stamp token") + " is unreadable");
    }
  }
}

}  // namespace

// Reads the SignedData into plain structures: the content type and content, then the certificates,
// then the signers with their countersignatures. Only a message that fails to open is an error;
// unreadable certificates and signers become notes and are skipped.
Result<BackendSignedData> ReadSignedDataStructures(ByteSpan der) {
  std::string reason;
  const OwnedMessage message = OpenSignedData(der, reason);
  if (!message) return Failure<BackendSignedData>(reason);
  BackendSignedData read;
  SignedData& data = read.data;
  data.contentType = InnerContentType(message.get());
  read.content = Content(message.get());

  DWORD count = 0;
  DWORD size = sizeof count;
  // A failed count query is treated as no certificates.
  if (!CryptMsgGetParam(message.get(), CMSG_CERT_COUNT_PARAM, 0, &count, &size)) count = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (data.certificates.size() >= kCertificateLimit) {
      data.notes.push_back("more than " + std::to_string(kCertificateLimit) + " certificates; the rest left out");
      break;
    }
    DWORD length = 0;
    // length receives the DER size of certificate i. The context is freed at the end of each pass,
    // after CertificateOf has copied its fields out.
    const auto encoded = Param(message.get(), CMSG_CERT_PARAM, i, length);
    std::unique_ptr<const CERT_CONTEXT, CertificateFree> certificate(
        encoded
            ? CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(encoded->data()), length)
            : nullptr);
    if (!certificate) {
      // The note carries the certificate's index in the message, for example "certificate 2 is
      // unreadable", and the loop moves on to the next one.
      data.notes.push_back("certificate " + std::to_string(i) + " is unreadable");
      continue;
    }
    data.certificates.push_back(CertificateOf(*certificate->pCertInfo));
  }

  // Both are reset because the certificate count query overwrote size.
  count = 0;
  size = sizeof count;
  if (!CryptMsgGetParam(message.get(), CMSG_SIGNER_COUNT_PARAM, 0, &count, &size)) count = 0;
  for (DWORD i = 0; i < count; ++i) {
    // The check comes before reading, so at most kSignerLimit signers are kept and the note is
    // added once.
    if (data.signers.size() >= kSignerLimit) {
      data.notes.push_back("more than " + std::to_string(kSignerLimit) + " signers; the rest left out");
      break;
    }
    const auto buffer = SignerInfo(message.get(), i);
    if (!buffer) {
      data.notes.push_back("signer " + std::to_string(i) + " is unreadable");
      continue;
    }
    const auto& si = *reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer->data());
    Signer signer;
    signer.issuer = NameOf(si.Issuer);
    signer.serialNumber = SerialOf(si.SerialNumber);
    signer.digestAlgorithm = AlgorithmOf(si);
    signer.signingTime = SigningTimeOf(si);
    ReadCountersignatures(si, signer, data.notes);
    data.signers.push_back(std::move(signer));
  }
  return Success(std::move(read));
}

}  // namespace detail

}  // namespace tessor::crypto
