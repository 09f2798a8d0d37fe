#include "text/encoding.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <optional>

#include "text/wide_gbk.h"
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace tessor {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

#ifdef _WIN32

// UTF-16 and UTF-8; the GBK side of each conversion is text/wide_gbk's.
std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

// Appends the one GBK character `gbk` as UTF-8; false when it is no GBK character.
bool AppendGbkCharacter(std::string_view gbk, std::string& out) {
  const std::optional<std::wstring> wide = StrictWideFromGbk(gbk);
  if (!wide) return false;
  out += Utf8FromWide(*wide);
  return true;
}

#else

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`, replacing each byte that starts no valid sequence by `bad`.
  std::string Run(std::string_view in, std::string_view bad) const {
    std::string out;
    out.reserve(in.size() * 3 / 2 + 4);
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char buffer[4096];
    while (src_left > 0) {
      char* dst = buffer;
      std::size_t dst_left = sizeof buffer;
      const std::size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
        // EILSEQ or EINVAL (a sequence cut off at the end): replace one byte, go on.
        out.append(bad);
        ++src;
        --src_left;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

#endif

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
#ifdef _WIN32
  // Step by GBK character so that one bad byte spoils only itself.
  std::string out;
  out.reserve(gbk.size() * 3 / 2 + 4);
  std::size_t run = 0;  // start of the pending run of ASCII bytes
  std::size_t at = 0;
  while (at < gbk.size()) {
    if (static_cast<unsigned char>(gbk[at]) < 0x80) {
      ++at;
      continue;
    }
    out.append(gbk.substr(run, at - run));
    if (at + 1 < gbk.size() && AppendGbkCharacter(gbk.substr(at, 2), out)) {
      at += 2;
    } else if (AppendGbkCharacter(gbk.substr(at, 1), out)) {
      at += 1;
    } else {
      out.append(kReplacement);
      at += 1;
    }
    run = at;
  }
  out.append(gbk.substr(run));
  return out;
#else
  thread_local const Converter converter("UTF-8", "CP936");
  return converter.Run(gbk, kReplacement);
#endif
}

std::string Utf8ToGbk(std::string_view utf8) {
#ifdef _WIN32
  if (utf8.empty()) return {};
  const std::wstring wide = WideFromUtf8(utf8);
  if (wide.empty()) return std::string(utf8);
  return GbkFromWide(wide);
#else
  thread_local const Converter converter("CP936", "UTF-8");
  return converter.Run(utf8, "?");
#endif
}

}  // namespace tessor
