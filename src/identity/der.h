// A small reader of DER, the distinguished encoding of ASN.1, for the few structures the
// platforms' libraries leave to us: Authenticode's SpcIndirectDataContent and the
// TSTInfo of an RFC 3161 time stamp. It knows definite lengths only (DER has no other
// kind) of at most four length bytes and one-byte tags, and never reads past the bytes
// it was given. Parsing only: nothing here is cryptography.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessor::der {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kNull = 0x05;
inline constexpr std::uint8_t kObjectIdentifier = 0x06;
inline constexpr std::uint8_t kUtcTime = 0x17;
inline constexpr std::uint8_t kGeneralizedTime = 0x18;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;
// [n] of the context-specific class, constructed (as an EXPLICIT tag is).
constexpr std::uint8_t ContextTag(int n) { return static_cast<std::uint8_t>(0xA0 | n); }

struct Element {
  std::uint8_t tag = 0;
  ByteSpan content;  // the value's bytes
  ByteSpan whole;    // tag, length and value
};

// The elements of one run of bytes, one after the other.
class Reader {
 public:
  explicit Reader(ByteSpan bytes) : rest_(bytes) {}

  // The next element; nullopt at the end, and for an element that is not whole (a
  // multi-byte tag, an indefinite or too long length, a value past the end): then the
  // reader stops and failed() says so.
  std::optional<Element> Next();
  // The next element when it has this tag; nullopt (and failed) otherwise.
  std::optional<Element> Expect(std::uint8_t tag);

  bool AtEnd() const { return rest_.empty(); }
  bool failed() const { return failed_; }

 private:
  ByteSpan rest_;
  bool failed_ = false;
};

// The first element of the bytes, when it is whole.
std::optional<Element> First(ByteSpan bytes);

// The dotted text of an OBJECT IDENTIFIER's content: "1.3.6.1.4.1.311.2.1.4". nullopt
// for an empty content, an arc that runs off the end, or one above 2^63.
std::optional<std::string> ObjectIdentifierText(ByteSpan content);

}  // namespace tessor::der
