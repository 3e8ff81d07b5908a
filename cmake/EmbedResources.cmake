# Turns files into a C++ source that holds their bytes, so the program carries
# its pictures inside the executable and finds them wherever it is started.
# Run as a script:
#   cmake -DOUTPUT=out.cpp -DNAMES="a|b" -DFILES="/x/a.png|/x/b.png" -P EmbedResources.cmake
# The source defines quillon::FindResource(name).
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND body "const unsigned char resource${i}[] = {\n    ${bytes}\n};\n")
  string(APPEND table "    {\"${name}\", resource${i}, ${size}},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from res/ by cmake/EmbedResources.cmake; do not edit.
#include <cstring>
#include \"ui/shell/Resources.h\"

namespace quillon {
namespace {
${body}
struct Entry {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
const Entry entries[] = {
${table}};
} // namespace

ResourceBytes FindResource(const char* name)
{
    for (const Entry& entry : entries)
        if (std::strcmp(entry.name, name) == 0)
            return {entry.data, entry.size};
    return {nullptr, 0};
}

} // namespace quillon
")
# Only touch the output when it changed, so an unchanged picture rebuilds nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
