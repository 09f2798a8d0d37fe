/*
 * Turns command-line operands into the ordered list of files to analyse. ExpandOperands handles
 * each operand in turn: "-" and "@LIST" go through AddList, which reads one path a line and hands
 * each to AddOperand. AddOperand either appends the path as one file or walks it as a folder with
 * FolderWalk. FolderWalk appends into the caller's vector depth first, sorting each folder's
 * entries, and keeps the canonical root so it can test where symbolic links lead. PathFromUtf8 and
 * PathToUtf8 convert between UTF-8 text and platform paths, going through u8string on Windows.
 */
#include "cli/inputs.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

namespace tessor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStandardInput = "-";
constexpr char kListMark = '@';

// A bare "@" is not a list: with size 1 it falls through to AddOperand as an ordinary file name.
bool IsList(const std::string& operand) { return operand.size() > 1 && operand.front() == kListMark; }

// True when `path` lies inside `folder`; both are canonical.
bool Inside(const fs::path& path, const fs::path& folder) {
  // Compares whole elements, not text prefixes: "/a/b/c" is inside "/a/b" because "a" and "b"
  // match, but "/a/bc" is not, since "bc" differs from "b".
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last element of a folder path that ends in a separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

class FolderWalk {
 public:
  FolderWalk(const fs::path& root, std::vector<InputFile>& files) : files_(files) {
    std::error_code ec;
    // If canonical fails, root_ stays empty, and every symbolic link below is then skipped by the
    // root_ test further down.
    root_ = fs::canonical(root, ec);
    Walk(root);
  }

 private:
  void Walk(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::path>> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      entries.emplace_back(PathToUtf8(it->path().filename()), it->path());
    // A read failure becomes an InputFile carrying an error, and the entries gathered before the
    // failure are still walked.
    if (ec) files_.push_back({PathToUtf8(folder), folder, "cannot read the folder: " + ec.message()});
    // std::string compares as unsigned bytes: the byte order of the UTF-8 names.
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, path] : entries) {
      std::error_code type_ec;
      const fs::file_status own = fs::symlink_status(path, type_ec);
      // An entry whose own status cannot be read is dropped silently.
      if (type_ec) continue;
      if (fs::is_symlink(own)) {
        // Only links that resolve to a regular file qualify, so a linked folder is never entered
        // and links cannot make the walk loop.
        if (!fs::is_regular_file(fs::status(path, type_ec)) || type_ec) continue;
        const fs::path target = fs::canonical(path, type_ec);
        // The link is recorded under its own path, not under its canonical target.
        if (!type_ec && !root_.empty() && Inside(target, root_)) files_.push_back({PathToUtf8(path), path, {}});
      } else if (fs::is_directory(own)) {
        Walk(path);
      } else if (fs::is_regular_file(own)) {
        files_.push_back({PathToUtf8(path), path, {}});
      }
    }
  }

  std::vector<InputFile>& files_;
  fs::path root_;
};

void AddOperand(const std::string& operand, std::vector<InputFile>& files) {
  const fs::path path = PathFromUtf8(operand);
  std::error_code ec;
  if (fs::is_directory(path, ec)) FolderWalk(path, files);
  else files.push_back({operand, path, {}});
}

// Every path of a list, one a line.
void AddList(std::istream& list, std::vector<InputFile>& files) {
  bool first = true;
  for (std::string line; std::getline(list, line);) {
    // The byte order mark is stripped only from the first line of each list.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines of only blanks and tabs are skipped; any other line keeps its leading and trailing
    // blanks as part of the path.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    AddOperand(line, files);
  }
}

}  // namespace

fs::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
  return fs::path(std::u8string(text.begin(), text.end()));
#else
  return fs::path(text);
#endif
}

std::string PathToUtf8(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

bool OperandIsCollection(const std::string& operand) {
  std::error_code ec;
  // is_directory with an error_code gives false on failure, so a missing path counts as a single
  // file.
  return operand == kStandardInput || IsList(operand) || fs::is_directory(PathFromUtf8(operand), ec);
}

std::optional<std::vector<InputFile>> ExpandOperands(const std::vector<std::string>& operands,
                                                     std::istream& standardInput, std::string& usageError) {
  std::vector<InputFile> files;
  for (const std::string& operand : operands) {
    if (operand == kStandardInput) {
      AddList(standardInput, files);
    } else if (IsList(operand)) {
      const fs::path path = PathFromUtf8(operand.substr(1));
      std::error_code ec;
      const fs::file_status status = fs::status(path, ec);
      std::ifstream list;
      // A folder is rejected explicitly as is_a_directory instead of being handed to the stream to
      // open.
      if (!ec && fs::is_directory(status)) ec = std::make_error_code(std::errc::is_a_directory);
      else if (!ec) list.open(path, std::ios::binary);
      if (ec || !list) {
        usageError = "cannot read the list " + operand.substr(1) + ": " +
                     (ec ? ec.message() : std::string("it cannot be opened"));
        // One unreadable list aborts the whole expansion, and the files gathered so far are
        // discarded.
        return std::nullopt;
      }
      AddList(list, files);
    } else {
      AddOperand(operand, files);
    }
  }
  return files;
}

}  // namespace tessor
