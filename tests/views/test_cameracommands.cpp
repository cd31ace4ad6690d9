// Camera command bodies and pan/tilt values.

#include "camera/vs_uCameraCommands.h"

#include <gtest/gtest.h>

namespace {

struct PanTiltCase {
    const char *why;
    double percent;
    int horizontal;
    int vertical;
};

// Whole products fall to the integer below: the heads were calibrated so.
TEST(PanTiltValues, ExtendedPrecisionFloor)
{
    // At 0% both values stay 0; at 50% the expected values are 155 and 56, not 156 and 57, so even
    // a product that comes out whole still lands on the integer below.
    const PanTiltCase cases[] = {
        {"centre: 156 and 57 exactly fall below", 50.0, 155, 56},
        {"top of the grid (marker top -2)", 100.0, 311, 113},
        {"marker top -1 on the 100-pixel grid", 99.0, 308, 112},
        {"marker top 96", 2.0, 6, 2},
        {"right edge of the 150-pixel grid", 148.0 / 150.0 * 100.0, 307, 112},
        {"zero stays zero", 0.0, 0, 0},
        {"quarter", 25.0, 77, 28},
    };
    // Each case checks both axes from the same percent, and its label is printed beside any
    // mismatch.
    for (const auto &c : cases) {
        EXPECT_EQ(vs::PanTiltHorizontalValue(c.percent), c.horizontal) << c.why;
        EXPECT_EQ(vs::PanTiltVerticalValue(c.percent), c.vertical) << c.why;
    }
}

TEST(CommandLines, UploadAndPanTiltLinesInOrder)
{
    // The lines come out as resolution, compression and frame rate, then the save line unchanged,
    // whether it is "save=1" or "SAVE". The compression line reads "comp=4" in both calls.
    EXPECT_EQ(vs::ConfigUploadLines("res", 2, "comp", "fps", 7, "save=1"),
              (QStringList{"res=2", "comp=4", "fps=7", "save=1"}));
    // FrameRate 0 (automatic) is posted as it is.
    EXPECT_EQ(vs::ConfigUploadLines("res", 0, "comp", "fps", 0, "SAVE"),
              (QStringList{"res=0", "comp=4", "fps=0", "SAVE"}));
    // The pan/tilt body ends with an empty string, so the list has four entries, not three.
    EXPECT_EQ(vs::PanTiltLines(155, 56),
              (QStringList{"PanTiltHorizontal=155", "PanTiltVertical=56",
                           "PanTiltPositionMove=true", ""}));
    EXPECT_EQ(vs::CommandAddress("127.0.0.1:8080", "config.cgi"),
              "http://127.0.0.1:8080/config.cgi");
}

} // namespace
