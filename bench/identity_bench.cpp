// The identity of a file as the analysis computes it: MD5, SHA-1 and SHA-256 and the byte
// entropy in one pass (IdentifyFile, with the sections' digests, the entropy profile and
// the imphash), and the Authenticode image digests in SHA-1 and SHA-256.
//
//   identity_bench [--rounds R] FILE
//
// Prints the median of R rounds (default 3) of each, in seconds and MB/s (10^6 bytes a
// second). Time the whole process against sha256sum or md5sum with farm-bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "identity/authenticode.h"
#include "identity/hashes.h"
#include "pe/certificates.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double MedianSeconds(int rounds, Work work) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else path = arg;
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: identity_bench [--rounds R] FILE\n");
    return 2;
  }
  std::string reason;
  const auto bytes = tessor::ReadFileBytes(path, reason);
  if (!bytes) {
    std::fprintf(stderr, "identity_bench: %s: %s\n", path.c_str(), reason.c_str());
    return 1;
  }
  const tessor::ByteView file = bytes->View();
  const tessor::PeHeaders headers = tessor::ReadPeHeaders(file);
  const tessor::ImportTable imports = tessor::ReadImports(headers, file);
  const tessor::RichHeader rich = tessor::ReadRichHeader(headers, file);
  const tessor::CertificateTable table = tessor::ReadCertificates(headers, file);
  const double mb = static_cast<double>(file.size()) / 1e6;

  std::string sha256;
  const double identity = MedianSeconds(rounds, [&] { sha256 = IdentifyFile(headers, imports, rich, file).sha256; });
  std::printf("identity (md5+sha1+sha256+entropy, sections, profile): %.3f s, %.1f MB/s  sha256 %s\n", identity,
              mb / identity, sha256.c_str());
  if (headers.hasSignature) {
    const double image = MedianSeconds(rounds, [&] { AuthenticodeImageDigests(headers, file, table); });
    std::printf("authenticode image digests (sha1+sha256): %.3f s, %.1f MB/s\n", image, mb / image);
  }
  return 0;
}
