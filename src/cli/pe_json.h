// The members of the JSON document that describe the file itself: "pe", the typed
// records of the readers with numbers as numbers, and "warnings", their notes.
#pragma once

#include <vector>

#include "app/analysis.h"
#include "cli/json_writer.h"

namespace tessor {

// The "pe" object, or null when the file is not a PE image.
void WritePeJson(const Analysis& analysis, JsonWriter& json);

// The "warnings" list: {"where", "offset", "message"} per note.
void WriteWarningsJson(const std::vector<Diagnostic>& warnings, JsonWriter& json);

}  // namespace tessor
