/*
 * Loads a file for analysis, either through MapFile or by reading it whole into a vector, and
 * wraps the result in a shared immutable FileBytes. On failure, reason receives the system's
 * message for an errno value, and nullptr is returned.
 */
#include "pe/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace tessor {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
  // On Windows the path's native wide string needs _wfopen.
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

SharedFileBytes ReadFileBytes(const std::filesystem::path& path, std::string& reason, bool map) {
  std::error_code ec;
  // A directory is refused up front with the "Is a directory" message.
  if (std::filesystem::is_directory(path, ec)) {
    reason = std::generic_category().message(EISDIR);
    return nullptr;
  }
  // Only regular files are offered to MapFile. When mapping fails, the file is read as usual.
  if (map && std::filesystem::is_regular_file(path, ec))
    if (auto mapping = MapFile(path)) return std::make_shared<const FileBytes>(std::move(mapping));
  // errno is cleared so that an older value is not reported as this failure.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(OpenForReading(path));
  if (!file) {
    reason = std::generic_category().message(errno ? errno : ENOENT);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes;
  const auto expected = std::filesystem::file_size(path, ec);
  if (!ec && expected > 0) {
    bytes.resize(static_cast<std::size_t>(expected));
    // The vector shrinks to what fread actually returned.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
  }
  // Whatever follows the size asked for (a file that grew, or one whose size cannot be
  // asked for) is read in blocks until the end.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // One byte is probed to learn whether more follows the expected size.
  int next = std::fgetc(file.get());
  while (next != EOF) {
    bytes.push_back(static_cast<std::uint8_t>(next));
    const std::size_t old = bytes.size();
    bytes.resize(old + kBlock);
    const std::size_t got = std::fread(bytes.data() + old, 1, kBlock, file.get());
    bytes.resize(old + got);
    // A short block means the end of the file or an error, so no further byte is probed.
    next = got < kBlock ? EOF : std::fgetc(file.get());
  }
  // A read error discards everything read so far.
  if (std::ferror(file.get())) {
    reason = std::generic_category().message(errno ? errno : EIO);
    return nullptr;
  }
  return std::make_shared<const FileBytes>(std::move(bytes));
}

}  // namespace tessor
