/*
 * Turns the identity stage's records (hashes, the Authenticode check, the found strings) into
 * label and value rows for the report lists. Labels are GBK text, so text from certificates, which
 * is UTF-8, passes through Gbk first. SignatureVerdictText is shared by the full signature rows
 * and the summary, so both give the same verdict. Strings go through a RowSource that builds each
 * cell only when it is asked for, instead of copying every string into rows.
 */
#include "app/identity_rows.h"

#include <cstdio>

#include "text/encoding.h"
#include "text/hex.h"

namespace tessor {

namespace {

// Holds references to the headers and the string list, so both must outlive it, just as the file
// must.
class StringSource final : public RowSource {
 public:
  StringSource(const PeHeaders& headers, const StringList& strings, ByteView file)
      : headers_(headers), strings_(strings), file_(file) {}
  std::size_t RowCount() const override { return strings_.strings.size(); }
  std::string Cell(std::size_t row, std::size_t column) const override {
    const FoundString& s = strings_.strings[row];
    switch (column) {
      // The file offset is cut to 32 bits to fit the 8-digit column.
      case 0: return Hex8(static_cast<std::uint32_t>(s.offset));
      // A section index outside the header's table gives an empty cell instead of an out-of-range
      // read.
      case 1: return s.section && *s.section < headers_.sections.size() ? headers_.sections[*s.section].Name : "";
      case 2: return s.section ? Hex8(s.rva) : "";
      case 3: return std::string(StringEncodingName(s.encoding));
      // Column 4 and any higher one give the string's text read from the file as GBK.
      default: return StringGbk(file_, s);
    }
  }

 private:
  const PeHeaders& headers_;
  const StringList& strings_;
  ByteView file_;
};

// A text of a certificate (UTF-8) for the GBK pages.
std::string Gbk(const std::string& utf8) { return Utf8ToGbk(utf8); }

}  // namespace

// Three decimals: 7.2 gives "7.200".
std::string EntropyText(double entropy) {
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", entropy);
  return text;
}

// The rows keep a fixed order. The imphash and Rich hash rows appear only when those values exist,
// and each Authentihash row appears only when its digest is non-empty.
InfoRows HashRows(const FileIdentity& identity, const ImageDigests& authentihash) {
  InfoRows rows;
  rows.emplace_back("文件大小:", std::to_string(identity.size));
  rows.emplace_back("MD5:", identity.md5);
  rows.emplace_back("SHA-1:", identity.sha1);
  rows.emplace_back("SHA-256:", identity.sha256);
  if (identity.imphash) rows.emplace_back("导入哈希:", *identity.imphash);
  if (identity.richHash) rows.emplace_back("Rich哈希:", *identity.richHash);
  if (!authentihash.sha1.empty()) rows.emplace_back("Authentihash SHA-1:", authentihash.sha1);
  if (!authentihash.sha256.empty()) rows.emplace_back("Authentihash SHA-256:", authentihash.sha256);
  rows.emplace_back("熵:", EntropyText(identity.entropy));
  return rows;
}

// The checks go in order: unsigned, then unreadable, then a digest that could not be computed,
// then match or mismatch. A mismatch is reported only once the file's digest exists.
std::string SignatureVerdictText(const CertificateTable& table, const AuthenticodeCheck& check) {
  if (!table.present || !check.signedFile) return "未签名";
  if (!check.error.empty()) return "签名无法读取: " + Gbk(check.error);
  if (check.computedDigest.empty()) return "签名的摘要算法无法计算";
  return check.digestMatches ? "签名相符" : "签名不符: 文件在签名后被修改";
}

InfoRows SignatureSummaryRows(const CertificateTable& table, const AuthenticodeCheck& check) {
  InfoRows rows;
  rows.emplace_back("数字签名:", SignatureVerdictText(table, check));
  // A signature that cannot be read stops after the verdict. A mismatch or a digest that could not
  // be computed still lists the signer and the times.
  if (!table.present || !check.signedFile || !check.error.empty()) return rows;
  if (!check.signature.signers.empty()) rows.emplace_back("签名者:", Gbk(check.signature.signers.front().subject));
  if (!check.signingTime.empty()) rows.emplace_back("签名时间:", check.signingTime);
  if (!check.countersignatureTime.empty()) rows.emplace_back("副署时间:", check.countersignatureTime);
  return rows;
}

InfoRows SignatureRows(const CertificateTable& table, const AuthenticodeCheck& check) {
  InfoRows rows;
  rows.emplace_back("结论:", SignatureVerdictText(table, check));
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const CertificateEntry& e = table.entries[i];
    // The certificate table's entries are listed even when the file is unsigned or the signature
    // cannot be read, since they come from the table rather than from the check.
    rows.emplace_back("证书表项 " + std::to_string(i + 1) + ":",
                      "版本 " + Hex4Text(e.revision) + ", 类型 " + Hex4Text(e.type) + ", 长度 " + Hex8(e.length));
  }
  if (!check.signedFile || !check.error.empty()) return rows;
  const crypto::SignedData& data = check.signature;
  for (std::size_t i = 0; i < data.signers.size(); ++i) {
    const crypto::Signer& s = data.signers[i];
    // Numbers are added only when there are several signers: the second gets "签名者 2:", and a
    // single signer gets plain "签名者:".
    const std::string n = data.signers.size() > 1 ? " " + std::to_string(i + 1) : "";
    rows.emplace_back("签名者" + n + ":", Gbk(s.subject));
    rows.emplace_back("颁发者" + n + ":", Gbk(s.issuer));
    rows.emplace_back("序列号" + n + ":", s.serialNumber);
    rows.emplace_back("摘要算法" + n + ":", s.digestAlgorithm);
  }
  rows.emplace_back("签名摘要:", check.signedDigest);
  rows.emplace_back("文件摘要:", check.computedDigest);
  rows.emplace_back("摘要相符:", check.digestMatches ? "是" : "否");
  if (!check.signingTime.empty()) rows.emplace_back("签名时间:", check.signingTime);
  if (!check.countersignatureTime.empty()) rows.emplace_back("副署时间:", check.countersignatureTime);
  for (std::size_t i = 0; i < check.chain.size(); ++i) {
    // The chain holds indexes into the signature's certificates; an index outside that list is
    // skipped, and the numbering still follows the chain position.
    if (check.chain[i] >= data.certificates.size()) continue;
    const crypto::Certificate& c = data.certificates[check.chain[i]];
    const std::string n = std::to_string(i + 1);
    rows.emplace_back("证书 " + n + " 主题:", Gbk(c.subject));
    rows.emplace_back("证书 " + n + " 颁发者:", Gbk(c.issuer));
    rows.emplace_back("证书 " + n + " 有效期:", c.notBefore + " - " + c.notAfter);
  }
  return rows;
}

// The source reads the headers, the list and the file on each cell request, so all three must
// outlive the returned object.
std::unique_ptr<const RowSource> StringRows(const PeHeaders& headers, const StringList& strings, ByteView file) {
  return std::make_unique<StringSource>(headers, strings, file);
}

}  // namespace tessor
