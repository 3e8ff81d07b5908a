// Crafted input files for the input library's tests: byte builders, the
// toolkit's own writers into memory, and the tables of hostile and valid
// files. Each format family keeps its own tables and builders in
// test_input_<family>.cpp and runs them through the shared tests of
// test_hostile_inputs.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/image.h>

#include "support/TestSupport.h"

namespace quillon::test {

using Bytes = std::string;

void PutLe16(Bytes& b, size_t at, unsigned v);
void PutLe32(Bytes& b, size_t at, std::uint32_t v);
void PutBe16(Bytes& b, size_t at, unsigned v);
void PutBe32(Bytes& b, size_t at, std::uint32_t v);
std::uint32_t GetLe32(const Bytes& b, size_t at);
Bytes Le16(unsigned v);
Bytes Le32(std::uint32_t v);
Bytes Be16(unsigned v);

/// A small picture with some structure, so that every writer has work.
wxImage Small(int w = 12, int h = 9);

/// The toolkit's own writer for `type`, into memory.
Bytes Encode(const wxImage& image, wxBitmapType type);

/// A PNG of Small() whose header claims w x h, with a correct checksum, so
/// that libpng would go on to the allocation.
Bytes PngClaiming(std::uint32_t w, std::uint32_t h);

/// The toolkit's TIFF of Small() whose first directory claims w x h.
Bytes TiffClaiming(std::uint32_t w, std::uint32_t h);

/// A DIB (header, palette, pixel rows padded to four bytes) with a palette
/// of `colours` grey entries, and for an icon its all-clear mask after the
/// rows.
Bytes Dib(int w, int h, int bpp, int colours, const std::vector<int>& indices, bool icon);
/// An icon with one palette picture.
Bytes IcoIndexed(int w, int h, int bpp, int colours, const std::vector<int>& indices);
/// An icon whose single entry is a PNG.
Bytes IcoWithPng(const Bytes& png);
/// An icon (or cursor) whose embedded DIB claims w x h (its height field
/// counts the mask too).
Bytes IcoClaiming(wxBitmapType type, std::int32_t w, std::int32_t h);

/// A file the input check must refuse, before the loader allocates what it
/// claims and without crashing.
struct Hostile {
    const char* name;
    std::function<Bytes()> make;
};

/// A file that must pass the check and load at its size.
struct Valid {
    const char* name;
    std::function<Bytes()> make;
    int width, height;
};

/// Each family's tables (test_input_<family>.cpp). BMP covers the DIBs of
/// ICO and CUR too.
const std::vector<Hostile>& AniHostileFiles();
const std::vector<Hostile>& BmpHostileFiles();
const std::vector<Hostile>& GifHostileFiles();
const std::vector<Hostile>& IffHostileFiles();
const std::vector<Hostile>& JpegHostileFiles();
const std::vector<Hostile>& PcxHostileFiles();
const std::vector<Hostile>& PngHostileFiles();
const std::vector<Hostile>& PnmHostileFiles();
const std::vector<Hostile>& TgaHostileFiles();
const std::vector<Hostile>& TiffHostileFiles();
const std::vector<Hostile>& XpmHostileFiles();
const std::vector<Hostile>& WebpHostileFiles();
const std::vector<Hostile>& HeifHostileFiles();

const std::vector<Valid>& AniValidFiles();
const std::vector<Valid>& BmpValidFiles();
const std::vector<Valid>& GifValidFiles();
const std::vector<Valid>& IffValidFiles();
const std::vector<Valid>& JpegValidFiles();
const std::vector<Valid>& PcxValidFiles();
const std::vector<Valid>& PngValidFiles();
const std::vector<Valid>& PnmValidFiles();
const std::vector<Valid>& TgaValidFiles();
const std::vector<Valid>& TiffValidFiles();
const std::vector<Valid>& XpmValidFiles();
const std::vector<Valid>& WebpValidFiles();
const std::vector<Valid>& HeifValidFiles();

/// Every family's table in one.
std::vector<Hostile> AllHostileFiles();
std::vector<Valid> AllValidFiles();

/// What the input check made of one file, asked in a child process.
struct ChildCheck {
    bool accepted = false;
    int width = 0, height = 0;
};

/// What a child process made of some files, checked one after the other.
struct ChildRun {
    /// One entry for each file checked before the child ended.
    std::vector<ChildCheck> checks;
    /// The signal that ended the child, 0 when it exited by itself.
    int signal = 0;
};

/// Runs CheckInput on each of `paths` in turn in a child process, so that a
/// crash or a hang (a watchdog ends the child after a minute) is a result
/// rather than the end of the test program. With `extraAddressSpace`, the
/// child's address space is capped at what it uses plus that many bytes
/// (the out-of-memory promise assumes such a cap).
ChildRun CheckInChild(const std::vector<std::string>& paths, std::uint64_t extraAddressSpace = 0);

/// Under an address-space cap of what the child uses plus `extra` bytes,
/// `file` is refused without a crash, and a small file checked next in the
/// same process still loads: running out of memory fails one file, as a
/// line, and the batch goes on. (Not under a sanitizer, whose runtime
/// reserves address space of its own.)
void ExpectRefusedUnderCapAndNextLoads(const Bytes& file, std::uint64_t extra);

/// A toolkit assertion reached from file contents fails the test instead of
/// only printing.
class FailOnToolkitAssert {
public:
    FailOnToolkitAssert();
    ~FailOnToolkitAssert();
    FailOnToolkitAssert(const FailOnToolkitAssert&) = delete;
    FailOnToolkitAssert& operator=(const FailOnToolkitAssert&) = delete;

private:
    wxAssertHandler_t previous;
};

/// Each hostile file is refused by the input check and fails the per-file
/// job (test_hostile_inputs.cpp); each family instantiates it with its
/// table under the name Claims.
class HostileFile : public testing::TestWithParam<Hostile> {
protected:
    FailOnToolkitAssert asserts;
    TempDir dir;
};

/// Each valid file passes the check and loads at its size
/// (test_hostile_inputs.cpp); each family instantiates it with its table
/// under the name Formats.
class ValidFile : public testing::TestWithParam<Valid> {};

/// A case's name as the test's name.
template <class Case> std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

} // namespace quillon::test
