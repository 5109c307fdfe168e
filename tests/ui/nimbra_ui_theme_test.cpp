/*
 * Checks the built-in theme and the loader that lays a YAML file over it. The fixture writes each
 * YAML text to a temporary directory and loads it through a virtual file system set up on that
 * directory. The tests then compare single fields, or the whole struct byte by byte, with the
 * default theme. Bad keys and values cost only themselves and the load still returns 1, whereas a
 * missing or unparsable file returns 0 and yields the defaults.
 */
#include "ui/nimbra_ui_theme.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

class NimbraUiThemeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
    }
    // Runs before the members are destroyed, so the file system is gone before the temporary
    // directory it reads from.
    void TearDown() override { NimbraVfs_Destroy(vfs); }

    // Writes under res/ but loads by the bare name through root 3, so the two must lead to the
    // same place. Each call replaces the file of the one before.
    int Load(const std::string& yaml, NimbraUiTheme* out)
    {
        tmp.write("res/theme.yaml", yaml);
        return NimbraUi_ThemeLoadYaml(out, vfs, 3, "theme.yaml");
    }

    VekTempDir tmp;
    NimbraVfs* vfs = nullptr;
};

// Compares raw bytes, so padding counts and 0.0 differs from -0.0. An expected theme should
// therefore start as a copy of the default, not be filled in field by field.
bool SameTheme(const NimbraUiTheme& a, const NimbraUiTheme& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(NimbraUiTheme, DefaultsMatchTheTables)
{
    const NimbraUiTheme* t = NimbraUi_DefaultTheme();
    EXPECT_FLOAT_EQ(t->accent[0], 0.075f);
    EXPECT_FLOAT_EQ(t->accent[2], 0.95f);
    EXPECT_FLOAT_EQ(t->surface[3], 0.97f);
    EXPECT_FLOAT_EQ(t->bevel_lo[3], 0.22f);
    // The layout numbers in the window tests rest on these two: a window at 100, 50 has its
    // content at x 100 + 18 = 118 and its rows from y 50 + 46 + 18 = 114.
    EXPECT_FLOAT_EQ(t->window_pad, 18.0f);
    EXPECT_FLOAT_EQ(t->title_height, 46.0f);
    EXPECT_FLOAT_EQ(t->label_fraction, 0.45f);
    EXPECT_FLOAT_EQ(t->bevel_px, 2.0f);
    EXPECT_EQ(t->widget_gradient, 1);
    EXPECT_EQ(t->title_gradient, 1);
    EXPECT_FLOAT_EQ(t->shadow_soft_px, 26.0f);
    EXPECT_FLOAT_EQ(t->repeat_delay_s, 0.4f);
    EXPECT_FLOAT_EQ(t->repeat_interval_s, 0.09f);
    EXPECT_FLOAT_EQ(t->open_fade_s, 0.12f);
}

TEST_F(NimbraUiThemeFile, OneColourChangesOnlyThatColour)
{
    NimbraUiTheme theme;
    ASSERT_EQ(Load("colors:\n  accent: [1, 0, 0]\n", &theme), 1);
    // theme starts uninitialised, so a match also shows that the loader filled in the fields the
    // file does not name. The colour conversion maps 0 and 1 to themselves, and a missing fourth
    // element gives alpha 1.
    NimbraUiTheme expected = *NimbraUi_DefaultTheme();
    expected.accent[0] = 1.0f;
    expected.accent[1] = 0.0f;
    expected.accent[2] = 0.0f;
    expected.accent[3] = 1.0f;
    EXPECT_TRUE(SameTheme(theme, expected));
}

TEST_F(NimbraUiThemeFile, ColoursAreClampedAndMadeLinear)
{
    NimbraUiTheme theme;
    ASSERT_EQ(Load("colors:\n"
                   "  accent: [0.5, 0.04045, 1.5, 0.25]\n"
                   "  text: [x, 0.5, -1, y]\n"
                   "  scrim: [0.2, 0.2, 0.2, 0.5, 9]\n",
                   &theme),
              1);
    // The sRGB curve gives ((0.5 + 0.055) / 1.055)^2.4 = 0.214. The second value, 0.04045, sits
    // where the curve's straight part ends, and 0.04045 / 12.92 = 0.00313.
    EXPECT_NEAR(theme.accent[0], 0.214f, 0.001f);
    EXPECT_NEAR(theme.accent[1], 0.00313f, 0.00001f);
    // 1.5 is cut to 1 before it can become a brighter linear value.
    EXPECT_FLOAT_EQ(theme.accent[2], 1.0f);
    EXPECT_FLOAT_EQ(theme.accent[3], 0.25f);       // alpha as written
    EXPECT_FLOAT_EQ(theme.text[0], 0.0f);          // not a number: 0 for colour
    EXPECT_FLOAT_EQ(theme.text[2], 0.0f);          // clamped
    EXPECT_FLOAT_EQ(theme.text[3], 1.0f);          // not a number: 1 for alpha
    EXPECT_FLOAT_EQ(theme.scrim[3], 0.5f);         // the fifth element is ignored
}

TEST_F(NimbraUiThemeFile, SectionsAndKeysTable)
{
    NimbraUiTheme theme;
    // Has to exist before the load so that it catches the messages.
    VekTestLogCapture log;
    ASSERT_EQ(Load("metrics:\n"
                   "  row_height: 50\n"
                   "  row_hieght: 60\n"
                   "  text_px: big\n"
                   "  shadow_soft_px: 0\n"
                   "  row_height: 55\n"
                   "effects:\n"
                   "  widget_gradient: false\n"
                   "  title_gradient: 0\n"
                   "timing:\n"
                   "  open_fade_s: 0.5\n"
                   "colors:\n"
                   "  accent: 3\n"
                   "  text: [1, 1]\n"
                   "sizes:\n"
                   "  x: 1\n",
                   &theme),
              1);
    EXPECT_FLOAT_EQ(theme.row_height, 55.0f); // the last value wins
    EXPECT_FLOAT_EQ(theme.text_px, 20.0f);    // not a number: the default
    EXPECT_FLOAT_EQ(theme.shadow_soft_px, 0.0f);
    EXPECT_EQ(theme.widget_gradient, 0);
    EXPECT_EQ(theme.title_gradient, 0);
    EXPECT_FLOAT_EQ(theme.open_fade_s, 0.5f);
    EXPECT_TRUE(log.contains("ui theme: unknown key metrics.row_hieght (line 3)"));
    EXPECT_TRUE(log.contains("ui theme colors.accent: expected [r, g, b(, a)]"));
    EXPECT_TRUE(log.contains("ui theme colors.text: expected [r, g, b(, a)]"));
    // A scalar and a list of two are both refused as colours, so the default stays whole and is
    // not partly overwritten.
    EXPECT_FLOAT_EQ(theme.accent[2], NimbraUi_DefaultTheme()->accent[2]);
    EXPECT_FLOAT_EQ(theme.text[0], NimbraUi_DefaultTheme()->text[0]);
}

TEST_F(NimbraUiThemeFile, EffectsTakeIntegersAndBooleans)
{
    NimbraUiTheme theme;
    ASSERT_EQ(Load("effects:\n  widget_gradient: 0\n  title_gradient: true\n", &theme), 1);
    EXPECT_EQ(theme.widget_gradient, 0);
    EXPECT_EQ(theme.title_gradient, 1);
    ASSERT_EQ(Load("effects:\n  widget_gradient: 7\n  title_gradient: off-ish\n", &theme), 1);
    // Any nonzero integer is stored as 1, so 7 does not reach the field as it is.
    EXPECT_EQ(theme.widget_gradient, 1);
    // The text is neither an integer nor a boolean, and the field ends up at 1, its default.
    EXPECT_EQ(theme.title_gradient, 1);
}

TEST_F(NimbraUiThemeFile, MissingOrBrokenFileLeavesTheDefaults)
{
    NimbraUiTheme theme;
    // The fill pattern makes a field that the failing load forgot to set show up in the
    // comparison.
    std::memset(&theme, 0x5A, sizeof(theme));
    VekTestLogCapture log;
    EXPECT_EQ(NimbraUi_ThemeLoadYaml(&theme, vfs, 3, "nothing.yaml"), 0);
    EXPECT_TRUE(log.contains("ui theme load failed: nothing.yaml"));
    EXPECT_TRUE(SameTheme(theme, *NimbraUi_DefaultTheme()));

    std::memset(&theme, 0x5A, sizeof(theme));
    EXPECT_EQ(Load("colors: [unclosed\n", &theme), 0);
    EXPECT_TRUE(SameTheme(theme, *NimbraUi_DefaultTheme()));

    EXPECT_EQ(NimbraUi_ThemeLoadYaml(nullptr, vfs, 3, "theme.yaml"), 0);
    // The pattern is put back because the failed load above left the defaults. A null path returns
    // before the theme is written, unlike a missing file, which resets it.
    std::memset(&theme, 0x5A, sizeof(theme));
    EXPECT_EQ(NimbraUi_ThemeLoadYaml(&theme, vfs, 3, nullptr), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&theme)[0], 0x5A); // untouched
}

} // namespace
