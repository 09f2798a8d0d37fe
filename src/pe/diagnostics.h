// What a reader met in a damaged or hostile file: a structure cut short by the end of the
// file, a walk bounded by a budget, a part skipped or unreadable. Each note names the
// reader, the file offset and what happened, in English; the reader goes on with what it
// has, so a note never changes a result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessor {

// The file offset a note names for an offset computed from the file's fields: one that
// falls before the start of the file is noted at 0.
inline std::uint64_t NoteOffset(std::int64_t offset) { return offset < 0 ? 0 : static_cast<std::uint64_t>(offset); }

struct Diagnostic {
  std::string_view where;  // the reader: "headers", "imports", ...
  std::uint64_t offset = 0;
  std::string message;
};

// The notes of one reader. A hostile file can repeat one fault a million times, so
// after kLimit notes only a count is kept, and the last note says how many were left
// out.
class Diagnostics {
 public:
  static constexpr std::size_t kLimit = 100;

  explicit Diagnostics(std::string_view where = {}) : where_(where) {}

  void Add(std::uint64_t offset, std::string message) {
    if (notes_.size() < kLimit) notes_.push_back({where_, offset, std::move(message)});
    else ++leftOut_;
  }

  // The notes, with one more that counts those left out.
  std::vector<Diagnostic> List() const {
    std::vector<Diagnostic> list = notes_;
    if (leftOut_)
      list.push_back({where_, notes_.back().offset, std::to_string(leftOut_) + " more notes of this reader left out"});
    return list;
  }
  bool empty() const { return notes_.empty(); }

 private:
  std::string_view where_;
  std::vector<Diagnostic> notes_;
  std::uint64_t leftOut_ = 0;
};

}  // namespace tessor
