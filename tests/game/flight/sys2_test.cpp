#include "game/flight/sys2.h"

#include "game/cockpit/festring.h"
#include "game/render/vek_flight_resolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A font of glyph records of 12 bytes from character 32 on: the width of glyph c is
// c - 32 + 1 (space 1, '!' 2, ... 'A' 34, 'a' 66).
class Sys2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ptr_ = curfontptr;
        saved_size_ = fontcharsize;
        saved_lower_ = fontlowercase;
        saved_flag_ = fontflag;
        glyphs_.assign(224 * kRecord, 0xEE);
        for (int32_t c = 32; c < 256; ++c) glyphs_[(size_t)(c - 32) * kRecord] = (uint8_t)(c - 31);
        curfontptr = glyphs_.data();
        fontcharsize = kRecord;
        fontlowercase = 1;
        fontflag = 1;
    }
    void TearDown() override
    {
        curfontptr = saved_ptr_;
        fontcharsize = saved_size_;
        fontlowercase = saved_lower_;
        fontflag = saved_flag_;
    }
    static constexpr int32_t kRecord = 12;
    std::vector<uint8_t> glyphs_;
    uint8_t* saved_ptr_ = nullptr;
    uint16_t saved_size_ = 0;
    uint8_t saved_lower_ = 0;
    int16_t saved_flag_ = 0;
};

TEST_F(Sys2Test, WidthOfTheFirstLine)
{
    EXPECT_EQ(sys2_calclength(""), 0);
    EXPECT_EQ(sys2_calclength("\nAB"), 0);
    EXPECT_EQ(sys2_calclength(" "), 1);
    EXPECT_EQ(sys2_calclength("AB"), 34 + 35);
    EXPECT_EQ(sys2_calclength("A\nB"), 34);
    EXPECT_EQ(sys2_calclength("A\tB"), 34 + 35);     // control bytes add nothing
    EXPECT_EQ(sys2_calclength("ab"), 66 + 67);       // the font has lowercase glyphs
    EXPECT_EQ(sys2_calclength("\xFF"), 224);
    EXPECT_EQ(sys2_calclength(nullptr), 0);
}

TEST_F(Sys2Test, ColourEscapeAndItsArgumentAddNothing)
{
    EXPECT_EQ(sys2_calclength("A\xFE" "BC"), 34 + 36);   // 'B' is the colour
    EXPECT_EQ(sys2_calclength("\xFE" "A"), 0);
    EXPECT_EQ(sys2_calclength("A\xFE"), 34);             // the terminator still ends it
    EXPECT_EQ(sys2_calclength("A\xFE\nB"), 34);          // and so does a newline
    EXPECT_EQ(sys2_calclength("\xFE\xFE" "A"), 34);      // an escape as the argument
}

TEST_F(Sys2Test, FontWithoutLowercaseMeasuresCapitals)
{
    fontlowercase = 0;
    EXPECT_EQ(sys2_calclength("az{"), 34 + 59 + 92);    // '{' is not a letter
    fontflag = 0;  // no font type selected: no folding
    EXPECT_EQ(sys2_calclength("a"), 66);
}

TEST(Sys2CtrlKey, NeverReported) { EXPECT_EQ(sys2_checkctrlkey(), 0); }

TEST(Festring, FontSizeSetsTheGlyphRecordAndLowercaseFlag)
{
    const uint16_t kept = flightResolution;
    // The small picture's glyph records, then the large picture's.
    const struct {
        uint16_t resolution;
        uint16_t tiny, micro;
    } cases[] = {{19, 20, 12}, {257, 170, 74}, {273, 170, 74}, {511, 170, 74}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resolution);
        flightResolution = c.resolution;
        festring_setfontsize(1);
        EXPECT_EQ(fontlowercase, 1);
        EXPECT_EQ(fontcharsize, c.tiny);
        festring_setfontsize(2);
        EXPECT_EQ(fontlowercase, 0);
        EXPECT_EQ(fontcharsize, c.micro);
        festring_setfontsize(7);
        EXPECT_EQ(fontcharsize, c.micro);
    }
    flightResolution = kept;
}

} // namespace
