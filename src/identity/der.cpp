#include "identity/der.h"

namespace tessor::der {

std::optional<Element> Reader::Next() {
  if (failed_ || rest_.size() < 2) {
    if (!rest_.empty()) failed_ = true;
    return std::nullopt;
  }
  const std::uint8_t tag = rest_[0];
  if ((tag & 0x1F) == 0x1F) {  // a tag number of more than one byte
    failed_ = true;
    return std::nullopt;
  }
  std::size_t at = 2;
  std::uint64_t length = rest_[1];
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || rest_.size() < at + count) {  // indefinite, too long, cut short
      failed_ = true;
      return std::nullopt;
    }
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | rest_[at + i];
    at += count;
  }
  if (length > rest_.size() - at) {
    failed_ = true;
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(length);
  Element element{tag, rest_.subspan(at, size), rest_.first(at + size)};
  rest_ = rest_.subspan(at + size);
  return element;
}

std::optional<Element> Reader::Expect(std::uint8_t tag) {
  auto element = Next();
  if (element && element->tag == tag) return element;
  failed_ = true;
  return std::nullopt;
}

std::optional<Element> First(ByteSpan bytes) { return Reader(bytes).Next(); }

std::optional<std::string> ObjectIdentifierText(ByteSpan content) {
  if (content.empty()) return std::nullopt;
  std::string text;
  std::uint64_t arc = 0;
  bool first = true;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (arc > (std::uint64_t{1} << 56)) return std::nullopt;  // the next seven bits would pass 2^63
    arc = (arc << 7) | (content[i] & 0x7F);
    if (content[i] & 0x80) continue;
    if (first) {
      // The first arc holds two: 40 * X + Y, X at most 2.
      const std::uint64_t x = arc < 80 ? arc / 40 : 2;
      text = std::to_string(x) + "." + std::to_string(arc - 40 * x);
      first = false;
    } else {
      text += "." + std::to_string(arc);
    }
    arc = 0;
  }
  if (content.back() & 0x80) return std::nullopt;  // the last arc runs off the end
  return text;
}

}  // namespace tessor::der
