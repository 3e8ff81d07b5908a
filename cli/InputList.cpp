#include "cli/InputList.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include "batch/input/InputCheck.h"
#include "cli/NameText.h"

namespace quillon::cli {

namespace {

using FileId = std::pair<dev_t, ino_t>;

std::string Join(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string Plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Whether an image handler recognises the first bytes of the regular file
// at `path`, as the input check recognises them: each handler's probe reads
// a header's worth. The file is opened without blocking, so a FIFO put in
// its place cannot hold the walk up.
bool LooksLikePicture(const std::string& path)
{
    const int fd = OpenRegularFile(path.c_str());
    FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (file == nullptr) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    wxLogNull quiet;
    wxFFileInputStream stream(file); // closes the file
    return stream.IsOk() && RecognisedAsPicture(stream);
}

// The sub-folder `folder` has below `base`, "" for the base itself; none when
// it is not below it. Both are made absolute and normalised as written.
std::optional<std::string> FolderBelow(const std::string& base, const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto normal = [&error](const std::string& path) {
        fs::path p = fs::absolute(path.empty() ? "." : path, error).lexically_normal();
        return p.has_filename() ? p : p.parent_path(); // no trailing slash
    };
    const fs::path relative = normal(folder).lexically_relative(normal(base));
    if (error || relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    return relative == "." ? std::string() : relative.string();
}

std::string ParentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

class Gatherer {
public:
    Gatherer(const InputRules& rules, InputList& list) : rules(rules), list(list)
    {
        struct stat st;
        if (::stat(rules.outputDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            output = FileId(st.st_dev, st.st_ino);
    }

    void Take(const std::string& name)
    {
        struct stat st;
        if (::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            Add(name, FolderFor(name, ParentOf(name)));
            return;
        }
        if (output && *output == FileId(st.st_dev, st.st_ino)) {
            list.error = "'" + TerminalText(name) +
                         "' is the output directory; choose another with '--output-dir'";
            return;
        }
        const std::optional<std::string> folder = FolderFor(name, name);
        if (!folder)
            return;
        // Loops are looked for within one folder given; a folder given twice
        // is taken twice, like a file.
        entered = {FileId(st.st_dev, st.st_ino)};
        counts = Counts();
        Walk(name, *folder);
        // Links are entered last, so a folder is found under its own path
        // when it is also in the tree itself.
        while (!links.empty()) {
            const auto [path, below] = links.front();
            links.erase(links.begin());
            struct stat target;
            if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
                Enter(path, below, target);
        }
        const std::string shown = "'" + TerminalText(name) + "': ";
        if (counts.foldersLeft > 0)
            list.notes.push_back(shown + Plural(counts.foldersLeft, "sub-folder", "sub-folders") +
                                 " left out (give --recursive to take them too)");
        if (counts.linksLeft > 0)
            list.notes.push_back(shown +
                                 Plural(counts.linksLeft, "link to a folder", "links to folders") +
                                 " not followed (give --follow-links to follow them)");
        if (counts.pictures == 0)
            list.notes.push_back(shown + "no pictures found");
    }

private:
    struct Counts {
        std::size_t pictures = 0, foldersLeft = 0, linksLeft = 0;
    };

    // The output sub-folder for `name`, whose folder is `folder`: below the
    // base, if there is one. None, with the name refused, when it is not
    // below the base.
    std::optional<std::string> FolderFor(const std::string& name, const std::string& folder)
    {
        if (rules.base.empty())
            return std::string();
        std::optional<std::string> below = FolderBelow(rules.base, folder);
        if (!below)
            list.inputs.push_back(
                {name, std::string(), name + " - Not in the folder given with --base."});
        return below;
    }

    void Add(const std::string& path, const std::optional<std::string>& folder)
    {
        if (folder)
            list.inputs.push_back(
                {path, folder->empty() ? "" : Join(rules.outputDir, *folder), ""});
    }

    void Walk(const std::string& dir, const std::string& folder)
    {
        DIR* stream = ::opendir(dir.c_str());
        if (stream == nullptr) {
            list.inputs.push_back({dir, std::string(), dir + " - Could not read the folder."});
            return;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(stream))
            if (entry->d_name[0] != '.') // hidden, and the folder itself and its parent
                names.push_back(entry->d_name);
        ::closedir(stream);
        std::sort(names.begin(), names.end());

        for (const std::string& name : names) {
            const std::string path = Join(dir, name);
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            const bool link = S_ISLNK(st.st_mode);
            if (link && ::stat(path.c_str(), &st) != 0)
                continue; // a dangling link
            if (S_ISDIR(st.st_mode)) {
                if (!rules.recursive)
                    ++counts.foldersLeft;
                else if (link && !rules.followLinks)
                    ++counts.linksLeft;
                else if (link)
                    links.emplace_back(path, Join(folder, name));
                else
                    Enter(path, Join(folder, name), st);
            } else if (S_ISREG(st.st_mode) && LooksLikePicture(path)) {
                ++counts.pictures;
                Add(path, folder);
            }
        }
    }

    void Enter(const std::string& path, const std::string& folder, const struct stat& st)
    {
        const FileId id(st.st_dev, st.st_ino);
        // The outputs are not inputs, and a folder seen before is not
        // walked again (a link back up would never end).
        if ((output && *output == id) || !entered.insert(id).second)
            return;
        Walk(path, folder);
    }

    const InputRules& rules;
    InputList& list;
    std::optional<FileId> output;
    std::set<FileId> entered;
    std::vector<std::pair<std::string, std::string>> links; // to enter: path, sub-folder
    Counts counts;
};

} // namespace

bool ReadNameList(const std::string& listFile, bool nulSeparated, std::vector<std::string>& names,
                  std::string& error)
{
    const bool standardInput = listFile == "-";
    FILE* file = standardInput ? stdin : std::fopen(listFile.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read the list '" + TerminalText(listFile) + "': " + std::strerror(errno);
        return false;
    }
    const char end = nulSeparated ? '\0' : '\n';
    std::string name;
    for (int c; (c = std::getc(file)) != EOF;) {
        if (char(c) != end) {
            name += char(c);
        } else if (!name.empty()) {
            names.push_back(name);
            name.clear();
        }
    }
    if (!name.empty())
        names.push_back(name);
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    if (!standardInput)
        std::fclose(file);
    if (failed) {
        error =
            "cannot read the list '" + TerminalText(listFile) + "': " + std::strerror(readError);
        return false;
    }
    return true;
}

InputList GatherInputs(const std::vector<std::string>& names, const InputRules& rules)
{
    InputList list;
    Gatherer gatherer(rules, list);
    for (const std::string& name : names) {
        gatherer.Take(name);
        if (!list.error.empty())
            break;
    }
    return list;
}

} // namespace quillon::cli
