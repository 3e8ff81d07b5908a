// The window's choice of output format in its settings file: each choice
// comes back from the file, and a stored text is read as --format reads it.
#include <wx/fileconf.h>
#include <wx/sstream.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/panel/OutputFormatSetting.h"

namespace quillon {
namespace {

wxFileConfig FileConfig(const std::string& path)
{
    return wxFileConfig("Quillon", "Corvane", wxString::FromUTF8(path), wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE);
}

TEST(OutputFormatSetting, EachChoiceComesBackFromTheFile)
{
    test::TempDir dir;
    const std::string path = dir / "Quillon.conf";
    for (OutputFormat format :
         {OutputFormat::Png, OutputFormat::Jpeg, OutputFormat::Tiff, OutputFormat::Same}) {
        SCOPED_TRACE(OutputFormatWord(format));
        {
            wxFileConfig config = FileConfig(path);
            WriteOutputFormat(config, format);
        } // the file is written as the store goes
        const wxFileConfig again = FileConfig(path);
        EXPECT_EQ(ReadOutputFormat(again), format);
    }
    // Beside the window's other settings, in the command line's word.
    EXPECT_EQ(test::ReadFile(path), "[Dialog]\nOutputFormat=same\n");
}

TEST(OutputFormatSetting, StoredTextIsReadAsTheCommandLineReadsIt)
{
    const struct {
        const char* stored;
        OutputFormat format;
    } cases[] = {
        {"", OutputFormat::Same},
        {"[Dialog]\nOutputFormat=png\n", OutputFormat::Png},
        {"[Dialog]\nOutputFormat=JPEG\n", OutputFormat::Jpeg},
        {"[Dialog]\nOutputFormat=tiff\n", OutputFormat::Tiff},
        {"[Dialog]\nOutputFormat=jpg\n", OutputFormat::Jpeg},
        {"[Dialog]\nOutputFormat=gif\n", OutputFormat::Same},
        {"[Dialog]\nOutputFormat=\n", OutputFormat::Same},
        {"[Other]\nOutputFormat=png\n", OutputFormat::Same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        wxStringInputStream text(c.stored);
        const wxFileConfig config(text);
        EXPECT_EQ(ReadOutputFormat(config), c.format);
    }
}

} // namespace
} // namespace quillon
