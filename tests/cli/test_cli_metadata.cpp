// The input's metadata travels into the enlarged file; a file whose metadata
// cannot be copied is still written, and named at the end under its own
// heading.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>

#include "CliFiles.h"
#include "CliRunner.h"
#include "support/ImageFiles.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

using namespace quillon::test;

namespace {

// A header promising a directory far beyond the block.
const std::string kBrokenExif = std::string("II*\0", 4) + "\xf0\xff\xff\x7f";

std::string BigEndian(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A PNG file's bytes with an uncompressed iTXt chunk holding `packet` as its
// XMP, put right after the header chunk.
std::string WithXmpChunk(const std::string& png, const std::string& packet)
{
    const std::string data = std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + packet;
    const std::string typed = "iTXt" + data;
    std::uint32_t crc = 0xffffffffu;
    for (const char c : typed) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    const std::size_t afterHeader = 8 + 25;
    return png.substr(0, afterHeader) + BigEndian(std::uint32_t(data.size())) + typed +
           BigEndian(~crc) + png.substr(afterHeader);
}

// An XMP packet whose description (an alternative-language text) is `size`
// bytes long.
std::string XmpWithDescription(std::size_t size)
{
    return "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           std::string(size, 'A') +
           "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>"
           "<?xpacket end=\"w\"?>";
}

} // namespace

TEST(CliMetadata, CameraDataArrivesAndAFileWithoutItsMetadataIsKeptAndNamed)
{
    TempDir dir;
    const std::string out = dir / "out";
    const std::string camera = dir / "camera.jpg", broken = dir / "broken.jpg",
                      gone = dir / "gone.png";
    const std::string jpeg = JpegBytes(MakeNaturalImage(24, 16));
    WriteFile(camera, WithExifBlock(jpeg, ExifWithMake("Quillon Test Camera")));
    WriteFile(broken, WithExifBlock(jpeg, kBrokenExif));
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);

    // Metadata alone: the files are written and the run succeeds, with the
    // note at the end.
    const CliResult r = RunCli({"--factor", "2", "--output-dir", out, camera, broken});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{out + "/camera - 2 1.jpg", out + "/broken - 2 1.jpg"}));
    EXPECT_NE(ReadFile(out + "/camera - 2 1.jpg").find("Quillon Test Camera"), std::string::npos);
    const wxImage kept = LoadImage(out + "/broken - 2 1.jpg");
    ASSERT_TRUE(kept.IsOk());
    EXPECT_EQ(kept.GetSize(), wxSize(48, 32));
    EXPECT_EQ(r.err, "Metadata could not be copied for:\n\n" + broken + "\n");

    // After failures, under its own heading.
    const CliResult both = RunCli({"--factor", "2", "--output-dir", out, gone, broken});
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_EQ(both.err, "The file was not processed:\n\n" + gone +
                            " - Could not load file.\n\n"
                            "Metadata could not be copied for:\n\n" +
                            broken + "\n");
}

// Exiv2's XMP toolkit, running out of memory as it writes a huge packet,
// keeps its lock and waits on it for good. Under a memory cap the file is
// kept without its metadata instead, and the run goes on.
TEST(CliMetadata, AHugeXmpPacketUnderAMemoryCapIsLeftOutAndTheRunGoesOn)
{
    if (kAnySanitizer)
        GTEST_SKIP() << "a sanitizer's runtime reserves address space of its own";
    TempDir dir;
    const std::string out = dir / "out", notes = dir / "notes.png", plain = dir / "plain.png";
    ASSERT_TRUE(SaveImage(MakeNaturalImage(16, 12), plain));
    WriteFile(notes, WithXmpChunk(ReadFile(plain), XmpWithDescription(std::size_t(10) << 20)));
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);

    CliRun run;
    // Two computing threads, whatever the machine: each reserves its stack
    // and a share of the allocator's address space. Room for the program
    // (its libraries, the codecs' included, take some 80 MB), not for the
    // XMP toolkit's work on the packet (over 330 MB).
    run.args = {"--threads", "2", "--factor", "2", "--output-dir", out, notes, plain};
    run.addressSpaceLimit = std::uint64_t(300) << 20;
    const CliResult r = RunCli(run);
    ASSERT_FALSE(r.timedOut) << "the run hung";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{out + "/notes - 2 1.png", out + "/plain - 2 1.png"}));
    EXPECT_EQ(r.err, "Metadata could not be copied for:\n\n" + notes + "\n");
    EXPECT_EQ(LoadImage(out + "/notes - 2 1.png").GetSize(), wxSize(32, 24));
}
