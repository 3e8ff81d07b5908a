// What the input list holds, in a form other threads may ask about.
//
// A tree item id is a raw pointer with no way to validate it, and the list
// itself belongs to the GUI thread. The registry mirrors it: the GUI thread
// records every entry it appends and every entry the list deletes, under a
// mutex. Add-files workers test and reserve paths here instead of reading the
// list, and a queued notification about an entry checks here that the entry
// is still the one it was posted for (an id's address can be reused by a new
// entry, so each entry also gets a generation number).
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>

#include <wx/string.h>

namespace quillon {

class EntryRegistry {
public:
    /// GUI thread: an entry was appended. `inputPath` is the full path of an
    /// input entry, empty for an output entry. Returns its generation.
    std::uint64_t Added(const void* id, const wxString& inputPath);
    /// GUI thread: an entry was deleted.
    void Removed(const void* id);

    /// The generation of a live entry, 0 when it is gone.
    std::uint64_t Generation(const void* id) const;
    bool IsLive(const void* id, std::uint64_t generation) const;

    /// Any thread: the duplicate test. True, with the path reserved, when no
    /// input entry and no other reservation has exactly this path (case
    /// sensitive). A reservation ends with Release or when the entry is added.
    bool Reserve(const wxString& path);
    void Release(const wxString& path);

    std::size_t InputCount() const;

private:
    struct Entry {
        std::uint64_t generation;
        wxString inputPath;
    };
    mutable std::mutex mutex;
    std::unordered_map<const void*, Entry> entries;
    std::multiset<wxString> inputPaths;
    std::set<wxString> reserved;
    std::uint64_t lastGeneration = 0;
};

} // namespace quillon
