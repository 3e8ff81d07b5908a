// Golden images: tiny inputs whose enlargements are pinned byte for byte.
//
// The kernel is deterministic 8-bit arithmetic, so outputs must match the
// references exactly. On a mismatch the actual image and a difference image
// are written next to the test's working files (the path is printed).
//
// To regenerate the references after an intended change of the output, run
//   scripts/update-goldens.sh
// which runs this program with QUILLON_UPDATE_GOLDENS=1. It also creates the
// inputs when they are missing; existing inputs are never rewritten.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <wx/image.h>

#include "batch/ProcessFile.h"
#include "support/TestSupport.h"

using namespace quillon;

namespace {

const std::string kGoldenDir = std::string(QUILLON_SOURCE_DIR) + "/tests/golden";

bool Updating()
{
    const char* v = std::getenv("QUILLON_UPDATE_GOLDENS");
    return v != nullptr && std::string(v) == "1";
}

struct Golden {
    const char* input; // file name under input/
    int exponent;
    wxImage (*make)();
};

wxImage Edges()
{
    // A disc, a slanted bar and a hard vertical edge: the structures the
    // edge-directed weights exist for.
    return test::MakeImage(24, 24, [](int x, int y, int c) {
        const int dx = x - 9, dy = y - 10;
        if (dx * dx + dy * dy < 36)
            return std::uint8_t(220 - 40 * c);
        if (std::abs(x - y / 2 - 12) < 2)
            return std::uint8_t(30 + 20 * c);
        return std::uint8_t(x < 18 ? 90 : 160);
    });
}

wxImage Natural()
{
    return test::MakeNaturalImage(32, 20, 7);
}

wxImage Checker()
{
    return test::MakeImage(
        9, 7, [](int x, int y, int c) { return std::uint8_t(((x + y) % 2) ? 250 - c : 5 + c); });
}

wxImage Strip()
{
    return test::MakeImage(1, 12, [](int, int y, int c) { return std::uint8_t(20 * y + c); });
}

const Golden kGoldens[] = {
    {"edges.png", 1, Edges},     {"edges.png", 2, Edges},     {"natural.png", 1, Natural},
    {"natural.png", 3, Natural}, {"checker.png", 2, Checker}, {"strip.png", 2, Strip},
};

std::string RefName(const Golden& g)
{
    const std::string stem = std::filesystem::path(g.input).stem().string();
    return stem + "-x" + std::to_string(1 << g.exponent) + ".png";
}

class GoldenTest : public testing::TestWithParam<Golden> {};

} // namespace

TEST_P(GoldenTest, MatchesReference)
{
    const Golden& g = GetParam();
    const std::string input = kGoldenDir + "/input/" + g.input;
    const std::string ref = kGoldenDir + "/ref/" + RefName(g);
    if (Updating() && !test::Exists(input)) {
        ASSERT_TRUE(g.make().SaveFile(input));
    }

    test::TempDir dir;
    const std::string out = dir / "out.png";
    CancelFlag abort{0};
    test::RecordingPanel panel;
    wxArrayString failures;
    ASSERT_TRUE(
        ProcessFile(wxFileName(input), wxFileName(out), g.exponent, &abort, &panel, failures))
        << (failures.empty() ? wxString() : failures[0]);

    if (Updating()) {
        std::filesystem::copy_file(out, ref, std::filesystem::copy_options::overwrite_existing);
        GTEST_SKIP() << "reference rewritten: " << ref;
    }

    wxImage expected(ref);
    wxImage actual(out);
    ASSERT_TRUE(expected.IsOk()) << "missing reference " << ref;
    ASSERT_EQ(actual.GetWidth(), expected.GetWidth());
    ASSERT_EQ(actual.GetHeight(), expected.GetHeight());

    const std::size_t bytes = std::size_t(actual.GetWidth()) * actual.GetHeight() * 3;
    const unsigned char* a = actual.GetData();
    const unsigned char* e = expected.GetData();
    std::size_t differing = 0;
    wxImage diff(actual.GetWidth(), actual.GetHeight(), true);
    for (std::size_t i = 0; i < bytes; ++i) {
        if (a[i] != e[i]) {
            ++differing;
            diff.GetData()[i] = 255;
        }
    }
    if (differing != 0) {
        const std::string keep =
            (std::filesystem::temp_directory_path() / ("quillon-golden-" + RefName(g))).string();
        actual.SaveFile(keep + ".actual.png");
        diff.SaveFile(keep + ".diff.png");
        FAIL() << differing << " bytes differ from " << ref << "; actual and difference images at "
               << keep << ".{actual,diff}.png";
    }
}

INSTANTIATE_TEST_SUITE_P(Images, GoldenTest, testing::ValuesIn(kGoldens), [](const auto& info) {
    std::string name = RefName(info.param);
    name = name.substr(0, name.size() - 4);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});
