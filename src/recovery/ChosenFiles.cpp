#include "recovery/ChosenFiles.h"

#include "filesystems/EntryWalk.h"

#include <utility>

namespace qis {

std::unordered_set<EntryHandle> chosenFiles(const VolumeParser& parser, const std::vector<EntryHandle>& chosen)
{
    std::unordered_set<EntryHandle> files;
    std::unordered_set<EntryHandle> foldersRead;
    std::vector<std::pair<EntryHandle, std::size_t>> todo;
    for (EntryHandle e : chosen)
        if (e != kNoEntry)
            todo.emplace_back(e, 0);
    while (!todo.empty()) {
        const auto [entry, depth] = todo.back();
        todo.pop_back();
        if (!parser.isFolder(entry)) {
            files.insert(entry);
            continue;
        }
        if (depth >= kMaxTreeDepth || !foldersRead.insert(entry).second)
            continue;
        // A sibling chain that loops back ends where it does.
        std::unordered_set<EntryHandle> inChain;
        for (EntryHandle c = parser.firstChild(entry); c != kNoEntry && inChain.insert(c).second;
             c = parser.nextSibling(c))
            todo.emplace_back(c, depth + 1);
    }
    return files;
}

} // namespace qis
