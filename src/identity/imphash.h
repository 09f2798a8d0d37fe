// The import hash: the imported functions as "dll.function" texts, lowercase, joined by
// commas, in descriptor and thunk order, hashed with MD5. DLL names lose an extension of
// .dll, .ocx or .sys; an import by ordinal is named from the tables of ws2_32, wsock32 and
// oleaut32 that pefile has, else "ordN", so that a file has the same imphash as pefile
// gives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pe/imports.h"

namespace tessor {

// The text that is hashed; nullopt for a file without imported functions.
std::optional<std::string> ImphashInput(const ImportTable& imports);

// The name pefile gives an import by ordinal from `dll` (any case): the table's name, or
// "ordN".
std::string OrdinalImportName(std::string_view dll, std::uint16_t ordinal);

}  // namespace tessor
