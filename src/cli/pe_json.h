// The members of the JSON document that describe the file itself: "pe", the typed
// records of the readers with numbers as numbers, "hashes", "strings", and "warnings",
// the readers' notes.
#pragma once

#include <vector>

#include "app/analysis.h"
#include "cli/json_writer.h"

namespace tessor {

// The "pe" object, or null when the file is not a PE image.
void WritePeJson(const Analysis& analysis, JsonWriter& json);

// "hashes": the file's digests, imphash, Rich hash and image digests, lowercase
// hexadecimal, null where there is none.
void WriteHashesJson(const Analysis& analysis, JsonWriter& json);

// "strings": {"offset", "encoding", "text", "section", "rva"} per string found.
void WriteStringsJson(const Analysis& analysis, JsonWriter& json);

// The "warnings" list: {"where", "offset", "message"} per note.
void WriteWarningsJson(const std::vector<Diagnostic>& warnings, JsonWriter& json);

}  // namespace tessor
