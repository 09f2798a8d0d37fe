// The mapping of a file into memory, the one place that names the system's calls for it.
#include "pe/file_bytes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessor {

namespace {

#ifdef _WIN32

// Holds a view from MapViewOfFile and unmaps it on destruction; bytes() spans the file size
// measured before mapping.
class WindowsMapping final : public FileMapping {
 public:
  WindowsMapping(const void* view, std::size_t size) : view_(view), size_(size) {}
  ~WindowsMapping() override { UnmapViewOfFile(view_); }
  std::span<const std::uint8_t> bytes() const override { return {static_cast<const std::uint8_t*>(view_), size_}; }

 private:
  const void* view_;
  std::size_t size_;
};

#else

// Owns an mmap region of size_ bytes and releases it with munmap of that same length on
// destruction.
class PosixMapping final : public FileMapping {
 public:
  PosixMapping(void* address, std::size_t size) : address_(address), size_(size) {}
  ~PosixMapping() override { munmap(address_, size_); }
  std::span<const std::uint8_t> bytes() const override { return {static_cast<const std::uint8_t*>(address_), size_}; }

 private:
  void* address_;
  std::size_t size_;
};

#endif

}  // namespace

// Returns nullptr for every failure: the file can't be opened, its size can't be read, it is
// empty, it is larger than SIZE_MAX, or it can't be mapped.
std::unique_ptr<FileMapping> MapFile(const std::filesystem::path& path) {
#ifdef _WIN32
  // The share flags let other processes keep the file open for writing or deleting while it is
  // read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  // The size is checked before mapping, so the later cast to size_t cannot truncate.
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
    CloseHandle(file);
    return nullptr;
  }
  HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // The mapping object keeps its own reference to the file, so the file handle can be closed here.
  CloseHandle(file);
  if (!section) return nullptr;
  const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(section);  // the view keeps the mapping
  if (!view) return nullptr;
  return std::make_unique<WindowsMapping>(view, static_cast<std::size_t>(size.QuadPart));
#else
  // O_CLOEXEC keeps the descriptor from passing into programs started by exec.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // S_ISREG refuses directories, pipes and devices, whose st_size is not a length that can be
  // mapped.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<unsigned long long>(st.st_size) > SIZE_MAX) {
    close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);  // the mapping keeps the file
  if (address == MAP_FAILED) return nullptr;
  return std::make_unique<PosixMapping>(address, size);
#endif
}

}  // namespace tessor
