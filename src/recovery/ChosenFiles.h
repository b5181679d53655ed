#pragma once

#include "filesystems/VolumeParser.h"

#include <unordered_set>
#include <vector>

namespace qis {

// The files a choice of entries stands for: a chosen file itself, a chosen
// folder every file below it at any depth. Each folder is read once and no
// deeper than the tree's bound, however a damaged volume links them.
std::unordered_set<EntryHandle> chosenFiles(const VolumeParser& parser, const std::vector<EntryHandle>& chosen);

} // namespace qis
