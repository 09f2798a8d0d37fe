// Naming the swept subroutines from the signature matches, the exports and the
// imports, and filling the subroutine list.
#pragma once

#include "app/analysis.h"

namespace tessor {

// The three naming passes, in order, over `analysis.subroutines`, reading the
// signature matches, the export names and the imports of the analysis.
void NameSubroutines(Analysis& analysis);

}  // namespace tessor
