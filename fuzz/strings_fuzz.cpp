// The strings of the input in ASCII, UTF-16LE and GBK, with the length and the limit
// taken from its first two bytes: every text lies in the input, in file order, is long
// enough and is text of its encoding; the limit holds; and every run of printable ASCII
// is listed or lies inside a listed GBK text.
#include <algorithm>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "identity/strings.h"

using namespace tessor;

namespace {

// True when the bytes are a GBK text: ASCII and GB2312 characters, at least one of them
// double-byte, at most half of those level-2.
bool IsGbkText(std::span<const std::uint8_t> bytes) {
  std::size_t doubles = 0, level2 = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (IsStringAsciiByte(bytes[i])) {
      ++i;
      continue;
    }
    if (i + 1 >= bytes.size() || !IsGb2312Character(bytes[i], bytes[i + 1])) return false;
    ++doubles;
    level2 += IsGb2312Level2(bytes[i]);
    i += 2;
  }
  return doubles > 0 && 2 * level2 <= doubles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file = fuzz::InputView(data, size);
  const PeHeaders headers = ReadPeHeaders(file);
  StringOptions options;
  options.minLength = size > 0 ? data[0] % 12 : kDefaultStringMinLength;
  options.limit = size > 1 && data[1] != 0xFF ? std::uint64_t{data[1]} * 4 : kDefaultStringLimit;
  const std::uint64_t min = std::max<std::uint64_t>(1, options.minLength);
  const StringList list = FindStrings(headers, file, options);

  TESSOR_FUZZ_CHECK(!list.cancelled);
  TESSOR_FUZZ_CHECK(list.strings.size() <= options.limit);
  TESSOR_FUZZ_CHECK(list.limited == !list.diagnostics.empty());
  std::vector<const FoundString*> ascii, gbk;
  for (std::size_t i = 0; i < list.strings.size(); ++i) {
    const FoundString& s = list.strings[i];
    TESSOR_FUZZ_CHECK(s.size > 0 && s.offset < size && s.size <= size - s.offset);
    if (i > 0) {
      const FoundString& p = list.strings[i - 1];
      TESSOR_FUZZ_CHECK(std::tie(p.offset, p.encoding) < std::tie(s.offset, s.encoding));
    }
    TESSOR_FUZZ_CHECK(StringCharacterCount(file, s) >= min);
    const auto bytes = StringBytes(file, s);
    switch (s.encoding) {
      case StringEncoding::Ascii:
        TESSOR_FUZZ_CHECK(std::all_of(bytes.begin(), bytes.end(), IsStringAsciiByte));
        TESSOR_FUZZ_CHECK(s.offset == 0 || !IsStringAsciiByte(data[s.offset - 1]));
        TESSOR_FUZZ_CHECK(s.offset + s.size == size || !IsStringAsciiByte(data[s.offset + s.size]));
        ascii.push_back(&s);
        break;
      case StringEncoding::Utf16Le:
        TESSOR_FUZZ_CHECK(s.size % 2 == 0);
        for (std::size_t k = 0; k < bytes.size(); k += 2)
          TESSOR_FUZZ_CHECK(IsStringUtf16Unit(static_cast<char16_t>(bytes[k] | bytes[k + 1] << 8)));
        break;
      case StringEncoding::Gbk:
        TESSOR_FUZZ_CHECK(IsGbkText(bytes));
        gbk.push_back(&s);
        break;
    }
    if (s.section) {
      TESSOR_FUZZ_CHECK(*s.section < headers.sections.size());
      const SectionEntry& section = headers.sections[*s.section];
      const std::uint64_t raw = static_cast<std::uint32_t>(section.PointerToRawData);
      TESSOR_FUZZ_CHECK(raw <= s.offset && s.offset < raw + static_cast<std::uint32_t>(section.SizeOfRawData));
      TESSOR_FUZZ_CHECK(s.rva == static_cast<std::uint32_t>(section.VirtualAddress + (s.offset - raw)));
    } else {
      TESSOR_FUZZ_CHECK(s.rva == 0);
    }
    TESSOR_FUZZ_CHECK(!StringUtf8(file, s).empty() && !StringGbk(file, s).empty());
  }

  // Each run of printable ASCII of `min` bytes up to where the list ends: listed as
  // ASCII, or inside a listed GBK text (and then not listed as ASCII).
  const std::uint64_t end = list.limited ? list.diagnostics.List().front().offset : size;
  std::size_t nextAscii = 0, nextGbk = 0;
  for (std::uint64_t i = 0; i < size;) {
    if (!IsStringAsciiByte(data[i])) {
      ++i;
      continue;
    }
    const std::uint64_t start = i;
    while (i < size && IsStringAsciiByte(data[i])) ++i;
    if (i - start < min) continue;
    const bool listed = nextAscii < ascii.size() && ascii[nextAscii]->offset == start;
    // At the offset where the limit ended the list, the first text not listed may be
    // this one.
    if (start > end || (start == end && !listed)) continue;
    while (nextGbk < gbk.size() && gbk[nextGbk]->offset + gbk[nextGbk]->size <= start) ++nextGbk;
    const bool inGbk =
        nextGbk < gbk.size() && gbk[nextGbk]->offset <= start && i <= gbk[nextGbk]->offset + gbk[nextGbk]->size;
    TESSOR_FUZZ_CHECK(inGbk != listed);
    if (listed) {
      TESSOR_FUZZ_CHECK(ascii[nextAscii]->size == i - start);
      ++nextAscii;
    }
  }
  TESSOR_FUZZ_CHECK(nextAscii == ascii.size());
  return 0;
}
