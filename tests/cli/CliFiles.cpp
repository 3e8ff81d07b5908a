#include "CliFiles.h"

#include <regex>

#include "support/TestSupport.h"

namespace quillon::test {

int PngColourType(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 26 || bytes.compare(1, 3, "PNG") != 0)
        return -1;
    return static_cast<unsigned char>(bytes[25]);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string ProjectVersion()
{
    // Built up in place: GCC 12 warns wrongly (array-bounds) about a
    // temporary string extended by a literal once <string> comes from the
    // precompiled header.
    std::string path = QUILLON_SOURCE_DIR;
    path += "/CMakeLists.txt";
    const std::string cmake = ReadFile(path);
    std::smatch match;
    if (std::regex_search(cmake, match,
                          std::regex(R"(project\s*\(\s*Quillon\s+VERSION\s+([0-9.]+))")))
        return match[1];
    return {};
}

} // namespace quillon::test
