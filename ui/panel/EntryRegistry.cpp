/*
 * Three containers behind one mutex: entries by id, a multiset of input paths and a set of
 * reservations. Adding an input entry moves its path from the reservations to the multiset under
 * one lock, so Reserve cannot slip in between.
 */
#include "ui/panel/EntryRegistry.h"

namespace quillon {

std::uint64_t EntryRegistry::Added(const void* id, const wxString& inputPath)
{
    std::lock_guard<std::mutex> hold(mutex);
    Entry& entry = entries[id];
    // An id recorded again without Removed still holds its old path, which must leave the multiset
    // first.
    if (!entry.inputPath.empty()) {
        auto listed = inputPaths.find(entry.inputPath);
        if (listed != inputPaths.end())
            inputPaths.erase(listed);
    }
    entry.generation = ++lastGeneration;
    entry.inputPath = inputPath;
    if (!inputPath.empty()) {
        inputPaths.insert(inputPath);
        reserved.erase(inputPath);
    }
    return entry.generation;
}

void EntryRegistry::Removed(const void* id)
{
    std::lock_guard<std::mutex> hold(mutex);
    auto found = entries.find(id);
    if (found == entries.end())
        return;
    if (!found->second.inputPath.empty()) {
        // Erasing through the iterator drops one occurrence; erasing by value would drop every
        // equal path.
        auto listed = inputPaths.find(found->second.inputPath);
        if (listed != inputPaths.end())
            inputPaths.erase(listed);
    }
    entries.erase(found);
}

std::uint64_t EntryRegistry::Generation(const void* id) const
{
    std::lock_guard<std::mutex> hold(mutex);
    auto found = entries.find(id);
    return found == entries.end() ? 0 : found->second.generation;
}

bool EntryRegistry::IsLive(const void* id, std::uint64_t generation) const
{
    // Generation returns 0 for an unknown id, so without the first test a stamp of 0 would match a
    // missing entry. Generation locks the non-recursive mutex itself, so it must not be held here.
    return generation != 0 && Generation(id) == generation;
}

bool EntryRegistry::Reserve(const wxString& path)
{
    std::lock_guard<std::mutex> hold(mutex);
    if (inputPaths.count(path) != 0)
        return false;
    return reserved.insert(path).second;
}

void EntryRegistry::Release(const wxString& path)
{
    std::lock_guard<std::mutex> hold(mutex);
    reserved.erase(path);
}

std::size_t EntryRegistry::InputCount() const
{
    std::lock_guard<std::mutex> hold(mutex);
    return inputPaths.size();
}

} // namespace quillon
