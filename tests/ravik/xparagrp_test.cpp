// Text paragraphs: reading TEXT resources in place, bounded copies, layout and drawing.
#include "ravik/xcanvas.h"
#include "ravik/xfont.h"
#include "ravik/xparagrp.h"
#include "ravik/xres.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/recording_sink.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Loads text and a font from an in-memory container and draws into a private bitmap, while the
// sink records each text call. Tests therefore check positions and strings rather than pixels.
class Paragraphs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        xres_Create_Resource_Module();
        // Raw bodies as the edge cases give them: "A" then the ending empty line; an
        // empty paragraph.
        std::vector<uint8_t> raw = {2, 0, 3, 0, 0x41, 0, 0, 1, 0, 0};
        // Height 8, every glyph 4 wide.
        FontBuilder font('A', 8, 8);
        for (int i = 0; i < 26; i++)
            font.glyph(4, {"####"});
        host.add_file(0, "text.rxa",
                      RxaBuilder()
                          .add("TEXT", "raw", raw)
                          .add("TEXT", "crew", TextResource({{"ABC", "DEFGH", "I"}, {}, {"LONGLINE"}}))
                          .add("TEXT", "cut", std::vector<uint8_t>{3, 0, 2, 0, 'A', 0, 200, 0, 'B', 'C'})
                          .add("FONT", "tall", font.build())
                          .build());
        res = xres_Open_Resource("text.rxa");
        ASSERT_NE(res, nullptr);
        xfont_Create_Font_Module();
        ASSERT_EQ(xfont_Res_Font("tall", 1), 1);
        ASSERT_TRUE(xbm_Alloc_Bitmap(&bm, 64, 48));
        xcanvas_Set_Drawing_Canvas_Bitmap(&bm);
        xcanvas_Set_Render_Allow_Non_Screen(true);
        ASSERT_TRUE(sink.install());
    }
    // Undoes SetUp from the back: the canvas lets go of the bitmap before its memory is freed, and
    // the font module ends before the resource module its font came from.
    void TearDown() override
    {
        sink.uninstall();
        xcanvas_Set_Render_Allow_Non_Screen(false);
        xcanvas_Set_Drawing_Canvas_Bitmap(nullptr);
        xbm_Free_Bitmap(&bm);
        xfont_Destroy_Font_Module();
        xres_Destroy_Resource_Module();
    }
    FakeHost host;
    RecordingSink sink;
    // No test closes this container; it goes away with the resource module.
    RavikResFile* res = nullptr;
    RavikBitmap bm{};
};

TEST_F(Paragraphs, CountsParagraphsAndLines)
{
    // The body reads as a count of 2, a length of 3 covering "A" with its zero and the zero of the
    // empty line, then a length of 1 covering a lone zero. The closing empty line is not counted,
    // which gives 1 and 0 lines.
    RavikHandle raw = xparagrp_Res_Paragraph(res, "raw");
    ASSERT_NE(raw, 0);
    EXPECT_EQ(xparagrp_Count_Paragraphs(raw), 2);
    EXPECT_EQ(xparagrp_Count_Paragraph_Strings(raw, 0), 1);
    EXPECT_EQ(xparagrp_Count_Paragraph_Strings(raw, 1), 0);
    RavikHandle crew = xparagrp_Res_Paragraph(res, "crew");
    EXPECT_EQ(xparagrp_Count_Paragraphs(crew), 3);
    EXPECT_EQ(xparagrp_Count_Paragraph_Strings(crew, 0), 3);
    EXPECT_EQ(xparagrp_Count_Paragraph_Strings(crew, 1), 0);
    EXPECT_EQ(xparagrp_Count_Paragraph_Strings(crew, 2), 1);
    // Paragraphs that do not exist have no lines.
    EXPECT_EQ(xparagrp_Count_Paragraph_Strings(crew, 3), 0);
    EXPECT_EQ(xparagrp_Res_Paragraph(res, "missing"), 0);
    EXPECT_EQ(xparagrp_Res_Paragraph(nullptr, "crew"), 0);
    // Reading in place.
    const uint8_t* data = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(crew));
    // These strings lie inside the locked data, so they have to be read before the handle is
    // freed.
    EXPECT_STREQ(xparagrp_Find_Paragraph(data, 2), "LONGLINE");
    EXPECT_STREQ(xparagrp_Find_Paragraph_String(data, 0, 1), "DEFGH");
    // A line number past the end gives an empty string, not null.
    EXPECT_STREQ(xparagrp_Find_Paragraph_String(data, 0, 7), "");
    xparagrp_Free_Paragraph(raw);
    xparagrp_Free_Paragraph(crew);
}

TEST_F(Paragraphs, CopiesAreBoundedByTheirBuffer)
{
    RavikHandle crew = xparagrp_Res_Paragraph(res, "crew");
    // The largest size used is 16; the extra byte lets buffer[c.size] be checked in every case.
    char buffer[17];
    struct Case {
        uint16_t k, n;
        size_t size;
        const char* text;
    } cases[] = {
        {0, 1, 16, "DEFGH"}, {0, 5, 16, ""}, {2, 0, 5, "LONG"}, {2, 0, 1, ""}, {9, 0, 16, ""},
    };
    for (const auto& c : cases) {
        // The fill makes a write past the size visible. Size 5 holds "LONG" and its zero, and size
        // 1 holds only the zero.
        memset(buffer, 'x', sizeof buffer);
        xparagrp_Get_Paragraph_String(crew, buffer, c.k, c.n, c.size);
        EXPECT_STREQ(buffer, c.text) << c.k << "/" << c.n;
        // Nothing is written past the given size.
        EXPECT_EQ(buffer[c.size], 'x');
    }
    xparagrp_Free_Paragraph(crew);
}

TEST_F(Paragraphs, LengthsPastTheDataAreCut)
{
    // Three paragraphs announced, the second's length runs past the data.
    RavikHandle cut = xparagrp_Res_Paragraph(res, "cut");
    ASSERT_NE(cut, 0);
    // The body announces 3 paragraphs. The first is "A" with its zero, the second claims 200 bytes
    // where only 'B' and 'C' remain, and the third has no data at all, so it counts 0 lines.
    EXPECT_EQ(xparagrp_Count_Paragraph_Strings(cut, 0), 1);
    EXPECT_EQ(xparagrp_Count_Paragraph_Strings(cut, 1), 1);
    EXPECT_EQ(xparagrp_Count_Paragraph_Strings(cut, 2), 0);
    char buffer[8];
    xparagrp_Get_Paragraph_String(cut, buffer, 1, 0, sizeof buffer);
    EXPECT_STREQ(buffer, "BC");
    int16_t w = 0, h = 0;
    xparagrp_Get_Paragraph_Size(cut, 1, 1, &w, &h);
    // Two glyphs of 4 plus one spacing make 9, so measuring also stops at the end of the data.
    EXPECT_EQ(w, 9);
    xparagrp_Draw_Paragraph(cut, &bm.clip, 0, 0, 1, 7, 1);
    ASSERT_EQ(sink.texts.size(), 1u);
    // The data holds no zero after 'C', yet the drawn string must end there.
    EXPECT_STREQ(sink.texts[0].text, "BC");
    xparagrp_Free_Paragraph(cut);
}

TEST_F(Paragraphs, LayoutInTheFont)
{
    RavikHandle crew = xparagrp_Res_Paragraph(res, "crew");
    // The calls below are given font 1, so finding 3 current afterwards shows that they put the
    // caller's font back.
    xfont_Set_Font(3);
    int16_t w = 0, h = 0;
    EXPECT_EQ(xparagrp_Get_Paragraph_Size(crew, 1, 0, &w, &h), 0);
    EXPECT_EQ(w, 24); // DEFGH: 5 x 4 + 4 spacings
    // Three lines of 8 with 1 between them: 3 * 9 - 1 = 26.
    EXPECT_EQ(h, 26);
    xparagrp_Get_Paragraph_Size(crew, 1, 1, &w, &h);
    EXPECT_EQ(w, 0);
    // The same sum with no lines gives 0 * 9 - 1 = -1, so callers must expect a negative height
    // for an empty paragraph.
    EXPECT_EQ(h, -1);
    EXPECT_EQ(xfont_Get_Font(), 3);

    // Lines start at y 10, 19 and 28 and are 8 high. A line is skipped when y + 8 is less than top
    // or when y reaches bottom: the line at 28 ends at 36, so top 36 still draws it and top 37
    // does not, and bottom 10 drops the line at 10.
    struct Case {
        int16_t top, bottom;
        std::vector<int16_t> ys;
    } cases[] = {{0, 48, {10, 19, 28}}, {15, 25, {10, 19}}, {36, 48, {28}}, {37, 48, {}}, {0, 10, {}}};
    for (const auto& c : cases) {
        sink.clear();
        RavikRect clip;
        xrect_Set_Rect(&clip, 0, c.top, 64, c.bottom);
        EXPECT_EQ(xparagrp_Draw_Paragraph(crew, &clip, 2, 10, 1, 7, 0), 0);
        std::vector<int16_t> ys;
        for (const auto& t : sink.texts) {
            ys.push_back(t.y);
            EXPECT_EQ(t.x, 2);
            EXPECT_EQ(t.colour, 7);
            EXPECT_EQ(t.font_id, 1);
        }
        EXPECT_EQ(ys, c.ys) << c.top << ".." << c.bottom;
        // The font must be put back even when clipping leaves nothing to draw.
        EXPECT_EQ(xfont_Get_Font(), 3);
    }
    xparagrp_Free_Paragraph(crew);
}

} // namespace
