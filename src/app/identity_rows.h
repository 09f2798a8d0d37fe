// The rows of the identity lists: the hashes, the signature and the strings, from the
// records of the identity stage.
#pragma once

#include <memory>

#include "app/render.h"
#include "identity/authenticode.h"
#include "identity/hashes.h"
#include "identity/strings.h"

namespace tessor {

// Entropy as the lists write it: three decimals.
std::string EntropyText(double entropy);

// "文件大小:", "MD5:", "SHA-1:", "SHA-256:", "导入哈希:", "Rich哈希:", "Authentihash SHA-1:",
// "Authentihash SHA-256:", "熵:"; the Rich hash only with a Rich header, the imphash only
// with imports.
InfoRows HashRows(const FileIdentity& identity, const ImageDigests& authentihash);

// The verdict first ("未签名", "签名相符", "签名不符: 文件在签名后被修改", or why the signature
// could not be read), then the certificate table's entries, the signers, the digests,
// the times and the chain.
InfoRows SignatureRows(const CertificateTable& table, const AuthenticodeCheck& check);
// The one-line verdict of SignatureRows.
std::string SignatureVerdictText(const CertificateTable& table, const AuthenticodeCheck& check);
// The signature in brief, for an overview of the file: "数字签名:" with the verdict, then,
// when the signature was read, "签名者:" with the first signer's subject and the times of
// SignatureRows ("签名时间:", "副署时间:") that it has.
InfoRows SignatureSummaryRows(const CertificateTable& table, const AuthenticodeCheck& check);

// "偏移", "区段", "RVA", "编码", "文本" of every string; the file must outlive the rows.
std::unique_ptr<const RowSource> StringRows(const PeHeaders& headers, const StringList& strings, ByteView file);

}  // namespace tessor
