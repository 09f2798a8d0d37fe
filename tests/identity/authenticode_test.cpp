// The crypto interface, the certificate table and the Authenticode check.
//
// Signed files come from tests/identity/make-signed-fixtures.sh: osslsigncode signs them
// with throw-away certificates that openssl makes, and the script keeps beside them what
// openssl and osslsigncode say about them (the certificates' names, serial numbers and
// dates; the digest osslsigncode finds signed and the one it calculates; the times), which
// the tests compare with. On Linux the tests run the script when they start, on images
// made by the PE builder and on the MinGW-built sample; the Windows build runs it on the
// build machine over the sample (tests/identity/signed_fixtures.cmake) and the test under
// Wine reads those files, so the Windows backend is checked against the same tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "identity/authenticode.h"
#include "identity/crypto.h"
#include "pe/certificates.h"
#include "support/pe_builder.h"
#include "support/temp_dir.h"

namespace tessor {
namespace {

namespace fs = std::filesystem;
using namespace tessor::testing;
using crypto::DigestAlgorithm;

// Views the string's own bytes without copying, so the span is valid only while the string it came
// from lives.
crypto::ByteSpan SpanOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// True when any diagnostic's message contains `text` as a substring; an empty list gives false, so
// a note test can only pass if something was reported.
bool Mentions(const Diagnostics& notes, std::string_view text) {
  const auto list = notes.List();
  return std::any_of(list.begin(), list.end(),
                     [&](const Diagnostic& d) { return d.message.find(text) != std::string::npos; });
}

// ---- digests --------------------------------------------------------------------------

// The known answers of RFC 1321 (MD5), FIPS 180-2 and its examples (SHA-1, SHA-2).
struct KnownAnswer {
  DigestAlgorithm algorithm;
  const char* message;
  const char* digest;
};
// Each digest is lowercase hex, the form LowerHex produces. The two empty-message answers also
// check that a digest fed no bytes at all still finalises correctly.
constexpr KnownAnswer kKnownAnswers[] = {
    {DigestAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {DigestAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {DigestAlgorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {DigestAlgorithm::Sha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {DigestAlgorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {DigestAlgorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {DigestAlgorithm::Sha384, "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {DigestAlgorithm::Sha512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
     "2a9ac94fa54ca49f"},
};

// Each answer is computed twice: once in a single DigestOf call, and once through a Digest fed one
// byte at a time. Both results must match the published hex, and the result's byte count must
// equal DigestSize (for example 32 for SHA-256, which prints as 64 hex characters).
TEST(Digest, KnownAnswersWholeAndInPieces) {
  for (const KnownAnswer& k : kKnownAnswers) {
    SCOPED_TRACE(std::string(crypto::DigestName(k.algorithm)) + " of \"" + k.message + "\"");
    const std::string message = k.message;
    const auto whole = crypto::DigestOf(k.algorithm, SpanOf(message));
    ASSERT_TRUE(whole) << whole.reason;
    EXPECT_EQ(crypto::LowerHex(*whole), k.digest);
    EXPECT_EQ(whole->size(), crypto::DigestSize(k.algorithm));
    // One byte at a time, with empty updates between.
    crypto::Digest pieces(k.algorithm);
    // For an empty message this loop never runs, so Final on a digest that was never updated must
    // equal DigestOf over nothing.
    for (std::size_t i = 0; i < message.size(); ++i) {
      pieces.Update(SpanOf(message).subspan(i, 1));
      // Empty updates between bytes must leave the state unchanged; otherwise the incremental
      // result would drift from the whole one.
      pieces.Update({});
    }
    const auto incremental = pieces.Final();
    ASSERT_TRUE(incremental) << incremental.reason;
    EXPECT_EQ(*incremental, *whole);
  }
}

// Final can be taken only once. Later updates are ignored, and a second Final must report failure
// with a non-empty reason rather than return a digest of "more".
TEST(Digest, ASpentDigestFailsWithAReason) {
  crypto::Digest digest(DigestAlgorithm::Sha256);
  ASSERT_TRUE(digest.Final());
  digest.Update(SpanOf("more"));
  const auto again = digest.Final();
  EXPECT_FALSE(again);
  EXPECT_FALSE(again.reason.empty());
}

TEST(Digest, AlgorithmsByTheirIdentifiers) {
  // Only identifiers of digest algorithms map to a DigestAlgorithm; the last check shows that an
  // identifier of a signature scheme built on SHA-256 is not taken for SHA-256 itself.
  EXPECT_EQ(crypto::DigestForOid("2.16.840.1.101.3.4.2.1"), DigestAlgorithm::Sha256);
  EXPECT_EQ(crypto::DigestForOid("1.3.14.3.2.26"), DigestAlgorithm::Sha1);
  EXPECT_EQ(crypto::DigestForOid("1.2.840.113549.2.5"), DigestAlgorithm::Md5);
  EXPECT_EQ(crypto::DigestForOid("1.2.840.113549.1.1.11"), std::nullopt);  // sha256WithRSAEncryption
}

// ---- PKCS#7 that is not an Authenticode signature --------------------------------------

TEST(SignedData, WhatIsNotSignedDataFailsWithAReason) {
  // A ContentInfo of type data (1.2.840.113549.1.7.1) holding "AB", written by hand.
  const Bytes data{0x30, 0x11, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                   0x01, 0x07, 0x01, 0xA0, 0x04, 0x04, 0x02, 0x41, 0x42};
  // The inputs in turn: nothing at all; a lone SEQUENCE tag with no length; a long-form length
  // claiming 0xFFFF bytes when one follows; 64 zeros; 64 0xFF bytes; and well-formed DER of the
  // wrong content type (0x30 0x11 announces 17 bytes, and 2 + 17 = 19, the array's size). Each
  // must be refused with a reason, not read out of bounds.
  const Bytes cases[] = {{}, {0x30}, {0x30, 0x82, 0xFF, 0xFF, 0x06}, Bytes(64, 0x00), Bytes(64, 0xFF), data};
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    const auto result = crypto::ReadSignedData(bytes);
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.reason.empty());
  }
}

// ---- the certificate table of crafted files ---------------------------------------------

// A small image with `table` appended and directory 4 naming it: at its offset in the
// file, of `size` bytes (by default the table's own size), or at `offset` when given.
struct TableImage {
  // The file with the table appended; its last bytes are the table, so a directory size beyond
  // them runs past the end of the file.
  Bytes bytes;
  // Where the builder put the appended bytes (the overlay offset), whatever offset the directory
  // is made to name.
  std::uint64_t tableOffset = 0;
};
TableImage WithTable(const Bytes& table, std::optional<std::uint32_t> size = std::nullopt,
                     std::optional<std::uint32_t> offset = std::nullopt) {
  // A one-section PE32 image; the table goes after it as overlay, where a certificate table
  // normally sits.
  PeBuilder b(ImageKind::Pe32);
  b.AddSection({.name = ".text", .data = Bytes(0x40, 0xC3), .characteristics = kCode});
  b.Append(table);
  PeImage image = b.Build();
  // For directory 4 the VirtualAddress field holds a file offset, not an RVA. It defaults to the
  // overlay's offset, so the directory points at the appended bytes unless a test aims it
  // elsewhere.
  const auto at = static_cast<std::uint32_t>(offset.value_or(static_cast<std::uint32_t>(image.overlayOffset)));
  layout::DataDirectory directory{};
  directory.VirtualAddress = at;
  directory.Size = size.value_or(static_cast<std::uint32_t>(table.size()));
  // Written after Build, so this entry overrides whatever the builder put in directory 4 and can
  // give a size or offset that disagrees with the real bytes.
  PutRecord(image.bytes, image.DataDirectoryOffset(4), directory);
  return {image.bytes, image.overlayOffset};
}

// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, `content`, zeros to 8 bytes
// unless `pad` is false.
Bytes Entry(std::uint32_t length, std::uint16_t revision, std::uint16_t type, const Bytes& content, bool pad = true) {
  // The length field is written as given rather than derived from `content`, so cases can state
  // lengths shorter or longer than what follows.
  Bytes e;
  PutU32(e, 0, length);
  PutU16(e, 4, revision);
  PutU16(e, 6, type);
  PutBytes(e, 8, content);
  // Rounds up to a multiple of 8: a 21-byte entry (8 + 13) becomes (21 + 7) / 8 * 8 = 24 bytes,
  // matching where the next entry must begin.
  if (pad) e.resize((e.size() + 7) / 8 * 8, 0);
  return e;
}

// Concatenates the parts in the order given.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One entry the reader must report, checked field by field against the CertificateEntry.
struct ExpectedEntry {
  std::uint64_t at;  // from the table's start
  std::uint32_t length;
  std::uint16_t type;
  // May be less than length - 8 when the entry is cut, for example 8 instead of 13 when the table
  // ends 16 bytes after its start.
  std::uint64_t contentSize;
  bool cut;
};

// One crafted table. `size` is the size the directory states; std::nullopt makes it the table's
// real byte count.
struct TableCase {
  const char* name;
  Bytes table;
  std::optional<std::uint32_t> size;
  std::vector<ExpectedEntry> entries;
  const char* note;  // a note that must be there; nullptr: none at all
};

// Worked cases. The first entry is 21 bytes padded to 24, so the second starts at 24. A 16-byte
// table holding a 21-byte entry yields a cut entry with 8 content bytes. A 6-byte table cannot
// hold an 8-byte header and yields no entry. An unpadded 13-byte entry under a stated size of 64
// is read whole, but the file's end is noted. Revision 0x0300 is noted but the entry is still
// read.
TEST(CertificateTable, EntriesOnEightByteBoundariesAndTablesCutShort) {
  const Bytes thirteen(13, 0xAB);
  const Bytes five(5, 0xCD);
  const std::vector<TableCase> cases = {
      {"two entries, the first padded to 24 bytes",
       Join({Entry(8 + 13, 0x0200, 2, thirteen), Entry(8 + 5, 0x0100, 1, five)}),
       std::nullopt,
       {{0, 21, 2, 13, false}, {24, 13, 1, 5, false}},
       nullptr},
      {"a length below the header", Entry(4, 0x0200, 2, {}), std::nullopt, {}, "below its 8-byte header"},
      {"an entry longer than the table",
       Entry(8 + 13, 0x0200, 2, thirteen),
       16,
       {{0, 21, 2, 8, true}},
       "runs past the end of the table"},
      {"a header cut short by the table's size", Entry(8 + 5, 0x0200, 2, five), 6, {}, "header cut short"},
      {"a table longer than the file",
       Entry(8 + 5, 0x0200, 2, five, false),
       64,
       {{0, 13, 2, 5, false}},
       "cut short by the end of the file"},
      {"an unknown revision", Entry(8 + 5, 0x0300, 2, five), std::nullopt, {{0, 13, 2, 5, false}}, "revision"},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TableImage image = WithTable(c.table, c.size);
    const ByteView file(image.bytes);
    // Headers are read first because the certificate reader takes directory 4 from them.
    const CertificateTable table = ReadCertificates(ReadPeHeaders(file), file);
    ASSERT_TRUE(table.present);
    EXPECT_EQ(table.offset, image.tableOffset);
    ASSERT_EQ(table.entries.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const CertificateEntry& e = table.entries[i];
      EXPECT_EQ(e.offset, image.tableOffset + c.entries[i].at);
      EXPECT_EQ(e.length, c.entries[i].length);
      EXPECT_EQ(e.type, c.entries[i].type);
      // Content always begins right after the 8-byte WIN_CERTIFICATE header, even when the entry
      // is cut.
      EXPECT_EQ(e.contentOffset, e.offset + 8);
      EXPECT_EQ(e.contentSize, c.entries[i].contentSize);
      EXPECT_EQ(e.cut, c.entries[i].cut);
      const auto content = e.Content(file);
      // The expected bytes come from the crafted table itself, limited to the content size the
      // reader reported, so a cut entry is checked against the prefix it kept.
      const Bytes expected(c.table.begin() + static_cast<std::ptrdiff_t>(c.entries[i].at + 8),
                           c.table.begin() + static_cast<std::ptrdiff_t>(c.entries[i].at + 8 + e.contentSize));
      EXPECT_EQ(Bytes(content.begin(), content.end()), expected);
    }
    // A case with no note requires the diagnostics to be completely empty, not just free of one
    // message.
    if (c.note) EXPECT_TRUE(Mentions(table.diagnostics, c.note));
    else EXPECT_TRUE(table.diagnostics.empty());
  }
}

TEST(CertificateTable, ATableOutsideTheFileIsNotedAndNotRead) {
  // Offset 0x7FFFFFF8 lies far past the end of this small image, while the real table bytes stay
  // appended where the builder put them.
  const TableImage image = WithTable(Entry(8 + 5, 0x0200, 2, Bytes(5, 1)), std::nullopt, 0x7FFFFFF8);
  const ByteView file(image.bytes);
  const CertificateTable table = ReadCertificates(ReadPeHeaders(file), file);
  EXPECT_TRUE(table.present);
  EXPECT_TRUE(table.entries.empty());
  EXPECT_TRUE(Mentions(table.diagnostics, "outside the file"));
  // The image digest then runs to the end of the file.
  const auto ranges = AuthenticodeHashRanges(ReadPeHeaders(file), file, table);
  // A table that was not read excludes nothing from the digest; the ranges still count as
  // complete.
  ASSERT_TRUE(ranges.complete);
  EXPECT_EQ(ranges.ranges.back().offset + ranges.ranges.back().size, file.size());
}

// PE32+ with nothing appended and directory 4 left empty: there is no table, and an unsigned file
// is reported without an error.
TEST(CertificateTable, AnImageWithoutTheDirectoryHasNoTable) {
  PeBuilder b(ImageKind::Pe32Plus);
  b.AddSection({.name = ".text", .data = Bytes(0x40, 0xC3), .characteristics = kCode});
  const PeImage image = b.Build();
  const ByteView file(image.bytes);
  const PeHeaders headers = ReadPeHeaders(file);
  const CertificateTable table = ReadCertificates(headers, file);
  EXPECT_FALSE(table.present);
  EXPECT_TRUE(table.entries.empty());
  const AuthenticodeCheck check = CheckAuthenticode(headers, file, table);
  EXPECT_FALSE(check.signedFile);
  EXPECT_TRUE(check.error.empty());
}

// ---- the image digest's ranges ------------------------------------------------------------

TEST(ImageDigest, SkipsTheCheckSumAndTheTableEntryAndTakesSectionsByTheirFileOrder) {
  // Three sections. The uninitialised .c has no raw data and so contributes no range; the 0x18
  // appended bytes become the final range.
  PeBuilder b(ImageKind::Pe32Plus);
  b.AddSection({.name = ".a", .data = Bytes(0x300, 0x11), .characteristics = kCode});
  b.AddSection({.name = ".b", .data = Bytes(0x100, 0x22)});
  b.AddSection({.name = ".c", .data = {}, .characteristics = kUninitialised, .virtualSize = 0x80});
  b.Append(Bytes(0x18, 0x33));
  PeImage image = b.Build();
  // The first two section headers swapped: the table no longer lists them by file order.
  const Bytes first(image.bytes.begin() + static_cast<std::ptrdiff_t>(image.SectionHeaderOffset(0)),
                    image.bytes.begin() + static_cast<std::ptrdiff_t>(image.SectionHeaderOffset(1)));
  const Bytes second(image.bytes.begin() + static_cast<std::ptrdiff_t>(image.SectionHeaderOffset(1)),
                     image.bytes.begin() + static_cast<std::ptrdiff_t>(image.SectionHeaderOffset(2)));
  PutBytes(image.bytes, image.SectionHeaderOffset(0), second);
  PutBytes(image.bytes, image.SectionHeaderOffset(1), first);
  const ByteView file(image.bytes);
  const PeHeaders headers = ReadPeHeaders(file);
  const auto ranges = AuthenticodeHashRanges(headers, file, ReadCertificates(headers, file));
  ASSERT_TRUE(ranges.complete);

  // PE32+ uses OptionalHeader64, so the 4-byte CheckSum is located by that layout's offset.
  const std::uint64_t checksum = image.optionalHeaderOffset + offsetof(layout::OptionalHeader64, CheckSum);
  const std::uint64_t entry = image.DataDirectoryOffset(4);
  // The builder places the first section's raw data right after the headers, so its offset serves
  // as the end of the hashed header bytes.
  const std::uint64_t sizeOfHeaders = image.sections[0].rawOffset;
  // Headers in three pieces, skipping the CheckSum (4 bytes) and directory entry 4 (8 bytes). Then
  // the sections ordered by raw offset rather than by header order, then the overlay.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {0, checksum},
      {checksum + 4, entry - (checksum + 4)},
      {entry + 8, sizeOfHeaders - (entry + 8)},
      {image.sections[0].rawOffset, image.sections[0].rawSize},
      {image.sections[1].rawOffset, image.sections[1].rawSize},
      {image.overlayOffset, 0x18},
  };
  ASSERT_EQ(ranges.ranges.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ranges.ranges[i].offset, expected[i].first) << i;
    EXPECT_EQ(ranges.ranges[i].size, expected[i].second) << i;
  }
}

TEST(ImageDigest, OverlappingSectionsBeyondTheBudgetAreNotHashed) {
  PeBuilder b(ImageKind::Pe32);
  b.AddSection({.name = ".text", .data = Bytes(0x200, 0x90), .characteristics = kCode});
  PeImage image = b.Build();
  // Every one of many section headers covers the whole file.
  const std::uint16_t count = 64;
  // Raises the section count to 64 so the reader walks 64 headers, all written below.
  PutU16(image.bytes, image.NumberOfSectionsOffset(), count);
  for (std::uint16_t i = 0; i < count; ++i) {
    layout::SectionHeader h{};
    h.VirtualAddress = 0x1000u * (i + 1);
    h.VirtualSize = 0x1000;
    // 0x400 + 40 * 64 = 3584 bytes from offset 0, enough to cover the enlarged header area. Every
    // header therefore spans the same bytes, and the sum of their sizes is many times the file.
    h.SizeOfRawData = static_cast<std::uint32_t>(0x400 + 40 * count);
    h.PointerToRawData = 0;
    PutRecord(image.bytes, image.SectionHeaderOffset(i), h);
  }
  const ByteView file(image.bytes);
  const PeHeaders headers = ReadPeHeaders(file);
  const CertificateTable table = ReadCertificates(headers, file);
  const auto ranges = AuthenticodeHashRanges(headers, file, table);
  // When the sections are refused, the result has no ranges and is marked incomplete with a "not
  // computed" note, rather than holding a partial list.
  EXPECT_FALSE(ranges.complete);
  EXPECT_TRUE(ranges.ranges.empty());
  EXPECT_TRUE(Mentions(ranges.diagnostics, "not computed"));
  const auto digests = AuthenticodeImageDigests(headers, file, table);
  // The digests are then empty strings, not digests of part of the file.
  EXPECT_TRUE(digests.sha1.empty());
  EXPECT_TRUE(digests.sha256.empty());
}

// ---- signed files -------------------------------------------------------------------------

std::string ReadText(const fs::path& path) {
  // Reads in binary mode so CRLF output from the tools reaches the parsers unchanged.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines KEY=VALUE of a file.
std::map<std::string, std::string> KeyValues(const fs::path& path) {
  std::map<std::string, std::string> values;
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);) {
    // Drops a trailing CR so files written with CRLF endings give the same keys and values as LF
    // ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    // Splits at the first '=', so a value may itself contain '='. Lines without '=' are ignored,
    // and a repeated key keeps its last value.
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::string Lower(std::string text) {
  // Converts through unsigned char because std::tolower is undefined for negative char values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The value of the first line of osslsigncode's output that begins with `label` (blanks
// before it allowed): the text after the colon, trimmed.
std::string VerifyValue(const std::string& output, std::string_view label) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(" \t");
    // A prefix match after leading blanks; the first matching line wins, so a label must not also
    // be the prefix of an earlier line's label.
    if (start == std::string::npos || line.compare(start, label.size(), label) != 0) continue;
    const auto colon = line.find(':', start + label.size());
    // A line that begins with the label but has no colon is skipped, and the search continues.
    if (colon == std::string::npos) continue;
    const auto first = line.find_first_not_of(" \t", colon + 1);
    const auto last = line.find_last_not_of(" \t\r");
    // The trimming at the end also drops a CR. For example "  Current message digest   : ABCD  "
    // with that label yields "ABCD"; a colon followed only by blanks yields "".
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
  }
  return {};
}

// A digest osslsigncode prints: its first word ("... MISMATCH!!!" may follow), lowercase.
std::string VerifyDigest(const std::string& output, std::string_view label) {
  const std::string value = VerifyValue(output, label);
  // "ABCD MISMATCH!!!" becomes "abcd". An empty value stays empty, because substr with npos takes
  // the whole (empty) string.
  return Lower(value.substr(0, value.find_first_of(" \t")));
}

// openssl's "2026-12-12 21:21:27Z" in the form of the interface.
std::string IsoFromOpenssl(std::string text) {
  // Only the first blank, between date and time, becomes 'T'; a string with no blank is returned
  // as it is.
  const auto blank = text.find(' ');
  if (blank != std::string::npos) text[blank] = 'T';
  return text;
}

struct SignedFixtures {
  fs::path root;                   // OUT of make-signed-fixtures.sh
  std::vector<std::string> names;  // its NAME folders
  std::string problem;             // why there are none
  bool failed = false;             // the tools are there but signing failed: a fault, not a skip
};

#ifdef _WIN32

const SignedFixtures& Fixtures() {
  // Built once, on the first call, from values fixed at build time; the names are separated by
  // whitespace.
  static const SignedFixtures fixtures = [] {
    SignedFixtures f;
    f.root = TESSOR_SIGNED_FIXTURES;
    std::istringstream names(TESSOR_SIGNED_FIXTURE_NAMES);
    for (std::string name; names >> name;) f.names.push_back(name);
    // With no names every SignedFiles test skips with this reason instead of failing, since
    // `failed` stays false.
    if (f.names.empty()) f.problem = "the build made no signed fixtures (osslsigncode, openssl or MinGW missing)";
    return f;
  }();
  return fixtures;
}

#else

// Wraps the path in single quotes so that blanks in it survive the shell command line.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Images of the PE builder to sign beside the samples: a PE32 file whose 13-byte
// overlay osslsigncode pads before the table, and a PE32+ file whose section table does
// not list the sections in file order.
Bytes BuilderImage(ImageKind kind) {
  PeBuilder b(kind);
  Bytes code(0x180);
  // A byte pattern rather than a fill, so the code section is not uniform; i * 7 wraps at 256, for
  // example i = 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7);
  b.AddSection({.name = ".text", .data = code, .characteristics = kCode});
  b.AddSection({.name = ".data", .data = Bytes(0x90, 0x5A)});
  b.AddSection({.name = ".bss", .data = {}, .characteristics = kUninitialised, .virtualSize = 0x100});
  b.AddImport({.name = "KERNEL32.dll", .functions = {ByName("ExitProcess")}});
  // The 13-byte overlay leaves the PE32 file's size off a multiple of 8, so the signing tool must
  // pad before the table.
  if (kind == ImageKind::Pe32) b.Append(Bytes(13, 0xEE));
  PeImage image = b.Build();
  if (kind == ImageKind::Pe32Plus) {
    const auto at = [&](std::size_t i) {
      return image.bytes.begin() + static_cast<std::ptrdiff_t>(image.SectionHeaderOffset(i));
    };
    // Swaps header 0 and header 1 in place, so the section table lists the sections out of file
    // order while the raw data stays put.
    std::swap_ranges(at(0), at(1), at(1));
  }
  return image.bytes;
}

const SignedFixtures& Fixtures() {
  // Static so that the signed files stay on disk for every test that reads them after Fixtures
  // first runs.
  static TempDir dir;
  static const SignedFixtures fixtures = [] {
    SignedFixtures f;
    // If either tool is missing, only `problem` is set: the tests skip rather than fail.
    if (std::system("command -v osslsigncode >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") != 0) {
      f.problem = "osslsigncode or openssl is not installed (scripts/setup installs them)";
      return f;
    }
    std::vector<std::pair<std::string, fs::path>> inputs = {
        {"builder32", dir.Write("builder32.exe", BuilderImage(ImageKind::Pe32))},
        {"builder64", dir.Write("builder64.exe", BuilderImage(ImageKind::Pe32Plus))},
    };
    // The sample images are signed only when the build names a sample directory; otherwise just
    // the two builder images are.
    if (!std::string(TESSOR_SAMPLE_DIR).empty()) {
      inputs.emplace_back("sample64-exe", fs::path(TESSOR_SAMPLE_DIR) / "sample64" / "sample.exe");
      inputs.emplace_back("sample32-dll", fs::path(TESSOR_SAMPLE_DIR) / "sample32" / "sample.dll");
    }
    f.root = dir.path() / "signed";
    std::string command = "/bin/bash " + Quoted(TESSOR_SIGNING_SCRIPT) + " " + Quoted(f.root);
    // Each input is passed to the script as one quoted NAME=PATH argument; NAME is also the folder
    // the results land in.
    for (const auto& [name, path] : inputs) command += " " + Quoted(name + "=" + path.string());
    const fs::path log = dir.path() / "signing.log";
    // All of the script's output goes to a log. A non-zero exit sets `failed`, so the tests fail
    // and show the log, since the tools were present.
    if (std::system((command + " >" + Quoted(log) + " 2>&1").c_str()) != 0) {
      f.problem = "make-signed-fixtures.sh failed:\n" + ReadText(log);
      f.failed = true;
      return f;
    }
    // The names are filled only once signing succeeded, so no test can look for a folder that was
    // not made.
    for (const auto& input : inputs) f.names.push_back(input.first);
    return f;
  }();
  return fixtures;
}

#endif

// One signed copy of an input, and what it was signed with.
struct Variant {
  const char* file;  // in the fixture's folder, without ".exe"
  const char* digestAlgorithm;
  // std::nullopt marks a file signed without any time stamp.
  std::optional<crypto::Countersignature::Kind> countersignature;
};
// Both stamped variants are signed with SHA-256 and differ only in how their time stamp is
// attached.
constexpr Variant kVariants[] = {
    {"sha256", "SHA-256", std::nullopt},
    {"sha1", "SHA-1", std::nullopt},
    {"sha384", "SHA-384", std::nullopt},
    {"sha512", "SHA-512", std::nullopt},
    {"rfc3161", "SHA-256", crypto::Countersignature::Kind::Rfc3161},
    {"pkcs9", "SHA-256", crypto::Countersignature::Kind::Pkcs9},
};

struct Read {
  Bytes bytes;
  PeHeaders headers;
  CertificateTable table;
  AuthenticodeCheck check;
};
// Runs the steps in the order they need: headers, then the table found through them, then the
// check, which uses both. Tests that need the file again make a fresh ByteView over r.bytes.
Read ReadSigned(Bytes bytes) {
  Read r;
  r.bytes = std::move(bytes);
  const ByteView file(r.bytes);
  r.headers = ReadPeHeaders(file);
  r.table = ReadCertificates(r.headers, file);
  r.check = CheckAuthenticode(r.headers, file, r.table);
  return r;
}

class SignedFiles : public ::testing::Test {
 protected:
  // Checked before `problem`, because a failed signing also sets `problem` and would otherwise be
  // skipped instead of reported.
  void SetUp() override {
    if (Fixtures().failed) FAIL() << Fixtures().problem;
    if (!Fixtures().problem.empty()) GTEST_SKIP() << Fixtures().problem;
  }
  static fs::path Path(const std::string& name, const std::string& file) { return Fixtures().root / name / file; }
  // Reads the KEY=VALUE file the script wrote for one certificate (subject, issuer, serial,
  // notBefore, notAfter).
  static std::map<std::string, std::string> Certificate(const char* which) {
    return KeyValues(Fixtures().root / "certs" / (std::string(which) + ".txt"));
  }
};

TEST_F(SignedFiles, TheTableHoldsOnePkcs7EntryWithTheSignatureOsslsigncodeExtracts) {
  for (const std::string& name : Fixtures().names) {
    for (const Variant& v : kVariants) {
      SCOPED_TRACE(name + "/" + v.file);
      const Read r = ReadSigned(ReadAll(Path(name, std::string(v.file) + ".exe")));
      ASSERT_TRUE(r.table.present);
      EXPECT_TRUE(r.table.diagnostics.empty());
      ASSERT_EQ(r.table.entries.size(), 1u);
      const CertificateEntry& e = r.table.entries[0];
      // The single entry starts exactly where the table does.
      EXPECT_EQ(e.offset, r.table.offset);
      EXPECT_EQ(e.revision, kWinCertRevision2);
      EXPECT_EQ(e.type, kWinCertTypePkcsSignedData);
      EXPECT_FALSE(e.cut);
      // The content is the DER of the signature, padded with zeros to the next 8 bytes.
      const Bytes der = ReadAll(Path(name, std::string(v.file) + ".p7"));
      const auto content = e.Content(ByteView(r.bytes));
      // Content may exceed the DER only by the zero padding checked next.
      ASSERT_GE(content.size(), der.size());
      EXPECT_TRUE(std::equal(der.begin(), der.end(), content.begin()));
      EXPECT_TRUE(std::all_of(content.begin() + static_cast<std::ptrdiff_t>(der.size()), content.end(),
                              [](std::uint8_t b) { return b == 0; }));
      // A content size of length - 8 means the entry was not cut.
      EXPECT_EQ(e.contentSize, e.length - 8u);
      // The padded entry ends exactly at the end of the file. For example, a length of 1237 pads
      // to 1240, so nothing follows the table.
      EXPECT_EQ(e.offset + (e.length + 7) / 8 * 8, r.bytes.size());
    }
  }
}

TEST_F(SignedFiles, SignerAndCertificatesAsOpensslPrintsThem) {
  const auto cert = Certificate("cert");
  const auto ca = Certificate("ca");
  for (const std::string& name : Fixtures().names) {
    for (const Variant& v : kVariants) {
      SCOPED_TRACE(name + "/" + v.file);
      const Read r = ReadSigned(ReadAll(Path(name, std::string(v.file) + ".exe")));
      ASSERT_TRUE(r.check.signedFile);
      ASSERT_TRUE(r.check.error.empty()) << r.check.error;
      const crypto::SignedData& s = r.check.signature;
      // The content type of Authenticode's indirect data; any other type would be ordinary signed
      // data, not a code signature.
      EXPECT_EQ(s.contentType, "1.3.6.1.4.1.311.2.1.4");
      ASSERT_EQ(s.signers.size(), 1u);
      const crypto::Signer& signer = s.signers[0];
      EXPECT_EQ(signer.subject, cert.at("subject"));
      EXPECT_EQ(signer.issuer, cert.at("issuer"));
      EXPECT_EQ(signer.serialNumber, cert.at("serial"));
      EXPECT_EQ(signer.digestAlgorithm, v.digestAlgorithm);

      // The chain: the code-signing certificate, then the root that issued it.
      ASSERT_EQ(r.check.chain.size(), 2u);
      // The chain holds indices into s.certificates, and its first index must be the signer's own
      // certificate.
      ASSERT_EQ(signer.certificate, r.check.chain[0]);
      // Pairs each chain index with the openssl description it must match: the signer's
      // certificate, then the issuing root.
      for (const auto& [index, expected] : {std::pair{r.check.chain[0], cert}, std::pair{r.check.chain[1], ca}}) {
        const crypto::Certificate& c = s.certificates.at(index);
        EXPECT_EQ(c.subject, expected.at("subject"));
        EXPECT_EQ(c.issuer, expected.at("issuer"));
        EXPECT_EQ(c.serialNumber, expected.at("serial"));
        EXPECT_EQ(c.notBefore, IsoFromOpenssl(expected.at("notBefore")));
        EXPECT_EQ(c.notAfter, IsoFromOpenssl(expected.at("notAfter")));
      }
    }
  }
}

TEST_F(SignedFiles, SignedAndComputedDigestsAreOsslsigncodes) {
  for (const std::string& name : Fixtures().names) {
    for (const Variant& v : kVariants) {
      SCOPED_TRACE(name + "/" + v.file);
      const std::string verify = ReadText(Path(name, std::string(v.file) + ".verify"));
      // "Current" is the digest stored inside the signature, and "Calculated" is the one
      // osslsigncode computed over the file; both are lowercased to match the interface.
      const std::string current = VerifyDigest(verify, "Current message digest");
      const std::string calculated = VerifyDigest(verify, "Calculated message digest");
      // Guards against output where the line is missing, which would otherwise let two empty
      // strings compare equal.
      ASSERT_FALSE(calculated.empty()) << verify;
      const Read r = ReadSigned(ReadAll(Path(name, std::string(v.file) + ".exe")));
      EXPECT_EQ(r.check.digestAlgorithm, v.digestAlgorithm);
      EXPECT_EQ(r.check.signedDigest, current);
      EXPECT_EQ(r.check.computedDigest, calculated);
      EXPECT_TRUE(r.check.digestMatches);
    }
  }
}

// The table is outside the digest: the SHA-256 image digest of the file signed with
// SHA-1 is the digest osslsigncode calculates for the file signed with SHA-256, and the
// other way round. The unsigned input has the same digest when osslsigncode had no
// padding to add before the table.
TEST_F(SignedFiles, ImageDigestsLeaveTheSignatureOut) {
  for (const std::string& name : Fixtures().names) {
    SCOPED_TRACE(name);
    const std::string sha1 = VerifyDigest(ReadText(Path(name, "sha1.verify")), "Calculated message digest");
    const std::string sha256 = VerifyDigest(ReadText(Path(name, "sha256.verify")), "Calculated message digest");
    // The signature's digest algorithm does not affect these digests; only the image's bytes,
    // without the table, are hashed.
    for (const char* file : {"sha1.exe", "sha256.exe", "pkcs9.exe", "unsigned.exe"}) {
      SCOPED_TRACE(file);
      const Read r = ReadSigned(ReadAll(Path(name, file)));
      // An unsigned file whose size is not a multiple of 8 got padding when signed, and that
      // padding is hashed. Its digest therefore differs and is not compared.
      if (std::string(file) == "unsigned.exe" && r.bytes.size() % 8 != 0) continue;
      const ImageDigests digests = AuthenticodeImageDigests(r.headers, ByteView(r.bytes), r.table);
      EXPECT_EQ(digests.sha1, sha1);
      EXPECT_EQ(digests.sha256, sha256);
    }
  }
}

TEST_F(SignedFiles, SigningTimeAndCountersignatures) {
  const auto times = KeyValues(Fixtures().root / "times.txt");
  const auto tsa = Certificate("tsa");
  for (const std::string& name : Fixtures().names) {
    for (const Variant& v : kVariants) {
      SCOPED_TRACE(name + "/" + v.file);
      const Read r = ReadSigned(ReadAll(Path(name, std::string(v.file) + ".exe")));
      ASSERT_EQ(r.check.signature.signers.size(), 1u);
      const crypto::Signer& signer = r.check.signature.signers[0];
      // The time reported by the check and the signer's own signing time must both match the time
      // the script recorded.
      EXPECT_EQ(r.check.signingTime, times.at("signing"));
      EXPECT_EQ(signer.signingTime, times.at("signing"));
      // An unstamped signature must report no countersignature and an empty countersignature time.
      if (!v.countersignature) {
        EXPECT_TRUE(signer.countersignatures.empty());
        EXPECT_TRUE(r.check.countersignatureTime.empty());
        continue;
      }
      ASSERT_EQ(signer.countersignatures.size(), 1u);
      const crypto::Countersignature& c = signer.countersignatures[0];
      EXPECT_EQ(c.kind, *v.countersignature);
      // The time the stamping server's openssl printed when it made the stamp.
      const std::string expected = ReadText(Path(name, std::string(v.file) + ".time")).substr(0, 20);
      EXPECT_EQ(c.time, expected);
      EXPECT_EQ(r.check.countersignatureTime, expected);
      EXPECT_EQ(c.issuer, tsa.at("issuer"));
      EXPECT_EQ(c.serialNumber, tsa.at("serial"));
      EXPECT_EQ(c.digestAlgorithm, "SHA-256");
    }
  }
}

TEST_F(SignedFiles, OneChangedSectionByteNoLongerMatches) {
  for (const std::string& name : Fixtures().names) {
    SCOPED_TRACE(name);
    Bytes bytes = ReadAll(Path(name, "sha256.exe"));
    const PeHeaders headers = ReadPeHeaders(ByteView(bytes));
    ASSERT_FALSE(headers.sections.empty());
    const SectionEntry& s = headers.sections[0];
    // The middle byte of the first section's raw data; for example, raw data at 0x400 of size
    // 0x200 gives offset 0x500.
    const std::uint64_t at = static_cast<std::uint32_t>(s.PointerToRawData) + s.SizeOfRawData / 2;
    bytes[at] ^= 0x01;
    const Read r = ReadSigned(bytes);
    const std::string verify = ReadText(Path(name, "sha256.verify"));
    // The signature was not touched, so the digest it holds is unchanged; only the computed digest
    // moves.
    EXPECT_EQ(r.check.signedDigest, VerifyDigest(verify, "Current message digest"));
    EXPECT_FALSE(r.check.computedDigest.empty());
    EXPECT_NE(r.check.computedDigest, r.check.signedDigest);
    EXPECT_FALSE(r.check.digestMatches);
#ifndef _WIN32
    // osslsigncode calculates the same digest for the changed file.
    TempDir dir;
    const fs::path changed = dir.Write("changed.exe", bytes);
    const fs::path log = dir.path() / "verify.txt";
    // Lets osslsigncode verify the same changed bytes, so both sides compute their digest from
    // identical input.
    const int status =
        std::system(("osslsigncode verify -in " + Quoted(changed) + " >" + Quoted(log) + " 2>&1").c_str());
    EXPECT_NE(status, 0);  // its verification fails too
    EXPECT_EQ(r.check.computedDigest, VerifyDigest(ReadText(log), "Calculated message digest"));
#endif
  }
}

TEST_F(SignedFiles, ACutInsideTheTableIsNotedAndNothingBreaks) {
  for (const std::string& name : Fixtures().names) {
    const Bytes whole = ReadAll(Path(name, "rfc3161.exe"));
    const Read signed_ = ReadSigned(whole);
    ASSERT_EQ(signed_.table.entries.size(), 1u);
    const std::uint64_t table = signed_.table.offset;
    struct Cut {
      std::uint64_t size;
      bool entryRead;
    };
    // Cuts in turn: inside the 8-byte header (no entry is read); right after it (empty content);
    // 100 bytes into the DER; and one byte short of the file's end, which falls in the padding or,
    // when the DER fills a multiple of 8, in its last byte.
    const Cut cuts[] = {{table + 4, false}, {table + 8, true}, {table + 8 + 100, true}, {whole.size() - 1, true}};
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(name + " cut at " + std::to_string(cut.size));
      const Read r = ReadSigned(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.size)));
      EXPECT_TRUE(r.table.present);
      EXPECT_TRUE(Mentions(r.table.diagnostics, "cut short by the end of the file"));
      ASSERT_EQ(r.table.entries.size(), cut.entryRead ? 1u : 0u);
      if (!cut.entryRead) {
        EXPECT_FALSE(r.check.signedFile);
        continue;
      }
      EXPECT_TRUE(r.table.entries[0].cut);
      EXPECT_TRUE(r.check.signedFile);
      // Every cut that leaves an entry must still leave a note in the check.
      EXPECT_FALSE(r.check.diagnostics.empty());
      // The cut falls before the signature's last byte, or in the padding after it.
      const std::uint64_t derSize = ReadAll(Path(name, "rfc3161.p7")).size();
      // The branch turns on where the cut lands relative to the DER. If any DER byte is lost, the
      // signature cannot be read and nothing matches. If only padding is lost, the signature
      // parses and its digest still matches the image.
      if (cut.size < table + 8 + derSize) {
        EXPECT_FALSE(r.check.error.empty());
        EXPECT_FALSE(r.check.digestMatches);
      } else {
        EXPECT_TRUE(r.check.error.empty()) << r.check.error;
        EXPECT_TRUE(r.check.digestMatches);
      }
    }
  }
}

TEST_F(SignedFiles, TheUnsignedInputHasNoSignature) {
  for (const std::string& name : Fixtures().names) {
    SCOPED_TRACE(name);
    const Read r = ReadSigned(ReadAll(Path(name, "unsigned.exe")));
    // The unsigned input has no certificate table, so it is not signed, and that is no error.
    EXPECT_FALSE(r.table.present);
    EXPECT_FALSE(r.check.signedFile);
    EXPECT_TRUE(r.check.error.empty());
    EXPECT_TRUE(r.check.signedDigest.empty());
    EXPECT_FALSE(r.check.digestMatches);
    const ImageDigests digests = AuthenticodeImageDigests(r.headers, ByteView(r.bytes), r.table);
    // Lowercase hex of a 20-byte SHA-1 and a 32-byte SHA-256 digest: 40 and 64 characters. An
    // unsigned file is still hashed.
    EXPECT_EQ(digests.sha1.size(), 40u);
    EXPECT_EQ(digests.sha256.size(), 64u);
  }
}

}  // namespace
}  // namespace tessor
