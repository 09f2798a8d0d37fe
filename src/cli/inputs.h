// The files of a run: the PATH operands of the command line, with folders walked and
// lists of paths read.
#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace tessor {

// One file to analyse, or a folder that could not be read.
struct InputFile {
  std::string name;            // as the output shows it: the path as given, UTF-8
  std::filesystem::path path;  // to open
  std::string error;           // why it gives no file (a folder that cannot be read), or empty
};

// The path of a command-line argument, a line of a list or a name in a folder, given as
// UTF-8 (on Linux, the bytes as they are).
std::filesystem::path PathFromUtf8(const std::string& text);
// The path as UTF-8 (on Linux, its bytes as they are).
std::string PathToUtf8(const std::filesystem::path& path);

// True when the operand names more than one file or may: a folder, "@LIST" or "-".
bool OperandIsCollection(const std::string& operand);

// The files the operands name, in their order:
// - a folder: every regular file below it, depth first, each folder's entries in byte
//   order of their UTF-8 names; a symbolic link is taken only when it leads to a file
//   inside the folder (a linked folder is never entered);
// - "@LIST": the paths of the file LIST, one a line (blank lines ignored, a line's CR
//   and a leading UTF-8 byte order mark dropped), each a file or a folder;
// - "-": the same read from `standardInput`;
// - anything else: a file (one that does not exist fails when it is opened).
// nullopt when a list cannot be read; `usageError` then says why.
std::optional<std::vector<InputFile>> ExpandOperands(const std::vector<std::string>& operands,
                                                     std::istream& standardInput, std::string& usageError);

}  // namespace tessor
