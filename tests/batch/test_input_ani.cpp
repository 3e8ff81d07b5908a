// ANI: animated cursors whose headers, sequences or icons the decoder would
// trust too far, and well-formed ones (made by hand; the toolkit cannot
// write ANI).
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

struct AniHeader {
    std::int32_t frames = 1, steps = 1;
};

// An animated cursor: the header, then the icons; `sequence` adds a "seq "
// chunk with those indices.
Bytes Ani(const std::vector<Bytes>& icons, AniHeader head = {},
          const std::vector<std::int32_t>& sequence = {})
{
    auto chunk = [](const char* id, const Bytes& data) {
        Bytes c = Bytes(id, 4) + Le32(std::uint32_t(data.size())) + data;
        if (data.size() % 2 == 1)
            c.push_back('\0');
        return c;
    };
    Bytes anih = Le32(36) + Le32(std::uint32_t(head.frames)) + Le32(std::uint32_t(head.steps)) +
                 Le32(0) + Le32(0) + Le32(0) + Le32(1) + Le32(10) + Le32(1);
    Bytes body = "ACON" + chunk("anih", anih);
    if (!sequence.empty()) {
        Bytes seq;
        for (std::int32_t i : sequence)
            seq += Le32(std::uint32_t(i));
        body += chunk("seq ", seq);
    }
    Bytes frames = "fram";
    for (const Bytes& icon : icons)
        frames += chunk("icon", icon);
    body += chunk("LIST", frames);
    return "RIFF" + Le32(std::uint32_t(body.size())) + body;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& AniHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"ani_icon_index_past_palette",
         [] {
             return Ani({IcoIndexed(4, 2, 8, 4, {0, 1, 2, 3, 3, 2, 1, 255})});
         }},
        {"ani_icon_20000", [] { return Ani({IcoClaiming(wxBITMAP_TYPE_ICO, 20000, 20000)}); }},
        {"ani_steps_huge",
         [] {
             return Ani({Encode(Small(16, 16), wxBITMAP_TYPE_ICO)}, {1, 0x7FFFFFFF});
         }},
        {"ani_frames_negative",
         [] {
             return Ani({Encode(Small(16, 16), wxBITMAP_TYPE_ICO)}, {-1, 1});
         }},
        {"ani_icon_300",
         [] {
             // Cursor frames are decoded while checking, so they must be small.
             return Ani({IcoWithPng(Encode(Small(300, 260), wxBITMAP_TYPE_PNG))});
         }},
        // The decoder would index its pictures out of range for these two.
        {"ani_sequence_out_of_range",
         [] {
             return Ani({Encode(Small(16, 16), wxBITMAP_TYPE_ICO)}, {1, 1}, {5});
         }},
        {"ani_more_steps_than_icons",
         [] {
             return Ani({Encode(Small(16, 16), wxBITMAP_TYPE_ICO)}, {1, 2});
         }},
    };
    return files;
}

const std::vector<Valid>& AniValidFiles()
{
    static const std::vector<Valid> files = {
        {"ani",
         [] {
             const Bytes icon = Encode(Small(16, 16), wxBITMAP_TYPE_ICO);
             return Ani({icon, icon}, {2, 2});
         },
         16, 16},
        {"ani_sequence",
         [] {
             return Ani({Encode(Small(16, 16), wxBITMAP_TYPE_ICO),
                         Encode(Small(32, 24), wxBITMAP_TYPE_ICO)},
                        {2, 3}, {1, 0, 1});
         },
         32, 24},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(AniHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(AniValidFiles()), CaseName<Valid>);

} // namespace quillon::test
