#include <gtest/gtest.h>

#include <wx/image.h>

#include "engine/EnlargementEngine.h"
#include "support/TestSupport.h"

using namespace quillon;

TEST(EnlargementEngine, UniformImageStaysUniform)
{
    wxImage source = test::MakeImage(12, 9, [](int, int, int c) { return std::uint8_t(60 + c); });
    wxImage output(48, 36, true);
    CancelFlag cancel{0};
    test::RecordingPanel panel;
    EnlargementEngine engine;
    ASSERT_TRUE(engine.Setup({&source, &output, 2, &cancel, &panel}));
    ASSERT_TRUE(engine.Run());
    const unsigned char* p = output.GetData();
    for (int i = 0; i < 48 * 36; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(p[3 * i + c], 60 + c) << i;
}
