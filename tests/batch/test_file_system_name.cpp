// The file name conversion both programs install: every byte string is a
// name and comes back as the same bytes, so a file named in any encoding can
// be opened, checked, enlarged and saved beside.
#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/image.h>

#include "batch/FileSystemName.h"
#include "batch/input/InputCheck.h"
#include "support/TestSupport.h"

namespace quillon {
namespace {

class FileSystemNameTest : public testing::Test {
protected:
    void SetUp() override { UseLosslessFileNames(); }
};

TEST_F(FileSystemNameTest, EveryByteStringComesBackAsItsBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring text; // what the toolkit holds
    } const cases[] = {
        {"ASCII", "photo 1.png", L"photo 1.png"},
        {"UTF-8", "caf\xC3\xA9.png", L"caf\u00E9.png"},
        {"four-byte UTF-8", "\xF0\x9F\x93\xB7", L"\U0001F4F7"},
        {"Latin-1", "caf\xE9.png", L"caf\U001000E9.png"},
        {"a sequence cut short", "\xE2\x82", L"\U001000E2\U00100082"},
        {"overlong", "\xC0\xAF", L"\U001000C0\U001000AF"},
        {"an encoded surrogate", "\xED\xA0\x80", L"\U001000ED\U001000A0\U00100080"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", L"\U001000F4\U00100090\U00100080\U00100080"},
        // Valid UTF-8 for a character that stands for a byte is taken byte
        // by byte, or it and the byte would have the same name.
        {"a byte character spelt out", "\xF4\x80\x83\xA9",
         L"\U001000F4\U00100080\U00100083\U001000A9"},
        {"the next character", "\xF4\x80\x84\x80", L"\U00100100"},
        {"every byte from 0x80", std::string("\x80\xBF\xFE\xFF"),
         L"\U00100080\U001000BF\U001000FE\U001000FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString name = FileSystemName(c.bytes);
        EXPECT_EQ(name.ToStdWstring(), c.text);
        EXPECT_EQ(FileSystemBytes(name), c.bytes);
    }
}

TEST_F(FileSystemNameTest, AFileNamedInLatin1IsFoundAndRead)
{
    test::TempDir dir;
    const std::string bytes = dir / "caf\xE9.png";
    ASSERT_TRUE(test::MakeNaturalImage(5, 3).SaveFile(wxString::FromUTF8(dir / "plain.png")));
    test::WriteFile(bytes, test::ReadFile(dir / "plain.png"));

    const wxFileName file(FileSystemName(bytes));
    EXPECT_TRUE(file.FileExists());
    wxString refusal;
    wxImage image;
    EXPECT_TRUE(CheckInput(file.GetFullPath(), refusal, &image)) << refusal;
    EXPECT_EQ(image.GetSize(), wxSize(5, 3));
}

} // namespace
} // namespace quillon
