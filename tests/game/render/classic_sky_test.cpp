// Projectiles, hyperspace streaks, backdrops and the classic star field: the built-in
// projectile shapes and their levels of detail, the species-shape fallback, streak
// colours, the per-frame step tables and star lattice, backdrop faces, numbering,
// pyramid edges and counts beyond the tables, and the star grid, its visibility, the
// erasing of moved stars and the hash that spares the others.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/flight/math2.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/backdrp2.h"
#include "game/render/draw.h"
#include "game/render/draw_projectile.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/support/image_builder.h"
#include "game/render/support/raster_rig.h"
#include "game/render/support/scan_rig.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "ravik/xmem.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_flight_surface.h"

namespace {

// Calls the projectile, backdrop and star drawing directly and checks the shape tables, counters
// and pixels they leave. The world-to-eye matrix, the view settings and the drawing counters are
// all globals, so this base fixture resets them before and after each test. For backdrops and
// stars the order matters: a test sets the matrix, backdrp2_backdrop() turns it into step tables
// and a lattice, and the star passes then read those. Tests that go through the scan converter
// call rig.begin(), draw, check the flat objects queued, and in some cases call rig.draw() to get
// pixels.
class SkyTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    // Frees the containers made by species_image() and empties the list, so no handle is freed
    // twice. The closing reset keeps a test's view and tables from reaching whichever test runs
    // next in the same process.
    void TearDown() override
    {
        for (RavikHandle h : handles_) xmemhdl_Free_Handle(h);
        handles_.clear();
        reset();
    }
    // The module resets run first and the hand-set values follow, so a reset cannot overwrite
    // them. A test that needs another view or detail level changes it after this has run.
    static void reset()
    {
        RenderRigReset();
        FlightWorld_Reset();
        xtrans2_reset();
        drawpol_reset();
        draw_reset();
        backdrp2_reset();
        rtsvga2_stars_reset();
        draw_projectile_reset();
        // These three belong together: 256 is 1 << 8 and 128 is half of it. ImageAtProjectedPoint
        // works out its expected column with the same 256 and 128, so a change here moves that
        // result.
        perspShift = 8, perspFactor = 256, halfPerspFactor = 128, yAspect = 0;
        bytesPerPixel = 1;
        transfm2_screenyoffset = 0;
        worldx = worldy = worldz = 0;
        objecteyex = objecteyey = objecteyez = 0;
        parentobject = 0;
        shipdetailvalue = 0;
        shipdetailpolycnt = 12;
        thicknessMultiple = 1;
        drawbackdropflag = 1;
        stardetaillevel = 1;
        starcol1 = 0;
        memset(stars, 0, sizeof stars);
    }
    // Puts one image in a container, loads it and makes it the shape of species s. The handle must
    // fit in 16 bits, as shape_handle is stored that way. A failed ASSERT leaves this helper but
    // not the calling test, which would go on with the species unchanged.
    void species_image(uint8_t s, const std::vector<uint8_t>& image)
    {
        std::vector<uint8_t> bytes = BitmapContainer({image});
        RavikHandle h = xmemhdl_Data_To_Handle(bytes.data(), (uint32_t)bytes.size());
        ASSERT_GT(h, 0);
        handles_.push_back(h);
        species_table[s].shape_handle = (uint16_t)h;
    }
    // The eye looking along world +y: world x -> eye x, y -> eye z, z -> eye -y.
    static void look_along_y(void)
    {
        // The letter names the world axis and the digit the eye axis, with 32767 standing for
        // nearly 1.0. B3 = 32767 therefore sends world y to depth, and C2 = -32767 sends world z
        // to minus eye y.
        worldeyeA1 = 32767, worldeyeA2 = 0, worldeyeA3 = 0;
        worldeyeB1 = 0, worldeyeB2 = 0, worldeyeB3 = 32767;
        worldeyeC1 = 0, worldeyeC2 = -32767, worldeyeC3 = 0;
    }
    // Handles this test must free; species_image() adds them and TearDown() releases them.
    std::vector<RavikHandle> handles_;
};

// Reads a signed little-endian 16-bit value byte by byte, because line records are five bytes long
// and their thickness can fall on an odd address. The bytes 00 FC give -1024.
int16_t rd16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }

// ---- Projectiles ----

class LasersTest : public SkyTest {};

// Walks the packed shape bytes: a 4-byte header with the point count at [2] and the line count at
// [3], then 6 bytes per point, then 5 per line. A line holds a 16-bit thickness, two point indices
// and a colour.
TEST_F(LasersTest, BoltShapes)
{
    struct Case {
        uint8_t species;
        int level;
        int lines;
        int16_t first_thickness;
        uint8_t first_colour;
        int16_t first_y1, first_y2;
    } cases[] = {
        {137, 0, 5, 20, 197, 1024, 3072}, {137, 1, 3, 20, 197, 1024, 3072}, {137, 2, 1, 12, 195, 512, 3584},
        {142, 0, 5, 30, 203, 1024, 3072}, {139, 2, 1, 12, 190, 512, 3584},  {146, 0, 5, 30, 192, 1024, 3072},
    };
    for (const Case& c : cases) {
        const VekProjectileLevel* t = draw_projectiledata(c.species);
        ASSERT_NE(t, nullptr);
        const uint8_t* s = t[c.level].shape;
        EXPECT_EQ(s[0], 0x41);
        EXPECT_EQ(s[3], c.lines) << (int)c.species << " " << c.level;
        // Skips the header and the points to reach the first line. The + 2 in the checks below
        // picks the second coordinate, y, of the point that the line's index names.
        const uint8_t* line = s + 4 + 6 * s[2];
        EXPECT_EQ(rd16(line), c.first_thickness) << (int)c.species;
        EXPECT_EQ(line[4], c.first_colour) << (int)c.species;
        EXPECT_EQ(rd16(s + 4 + 6 * line[2] + 2), c.first_y1);
        EXPECT_EQ(rd16(s + 4 + 6 * line[3] + 2), c.first_y2);
        // The nearest level lists k = 4 down to 0: the last line is the thinnest, widest.
        if (c.level == 0) {
            // The fifth line starts four records of five bytes further on. For species 137 its
            // thickness is 20 / 5 = 4 and it runs the full 0 to 4096, while the first line covers
            // 1024 to 3072.
            const uint8_t* last = line + 5 * 4;
            EXPECT_EQ(rd16(last), c.first_thickness / 5);
            EXPECT_EQ(rd16(s + 4 + 6 * last[2] + 2), 0);
            EXPECT_EQ(rd16(s + 4 + 6 * last[3] + 2), 4096);
        }
    }
    EXPECT_EQ(draw_projectiledata(137)[0].distance, 4096);
    EXPECT_EQ(draw_projectiledata(137)[1].distance, 16384);
    EXPECT_EQ(draw_projectiledata(137)[2].distance, 0x7FFFFFFF);
}

// Checks one warhead in full, then compares shape pointers to show that several species use the
// very same shape data. An edit to the shape of 138 at level 0 therefore changes 145 as well.
TEST_F(LasersTest, WarheadShapesAndSharing)
{
    const VekProjectileLevel* w = draw_projectiledata(151);
    ASSERT_NE(w, nullptr);
    const uint8_t* s = w[0].shape;
    ASSERT_EQ(s[2], 9);
    ASSERT_EQ(s[3], 7);
    const int16_t ys[9] = {1792, 640, 1664, 1536, 512, 384, 160, 0, 704};
    for (int i = 0; i < 9; i++) EXPECT_EQ(rd16(s + 4 + 6 * i + 2), ys[i]);
    // Nine points of six bytes take 54 bytes after the header. Each row of want is thickness,
    // first point, second point and colour, so the first line joins point 3 (y 1536) to point 1 (y
    // 640).
    const uint8_t* line = s + 4 + 54;
    const int want[7][4] = {{10, 3, 1, 194}, {6, 2, 1, 193}, {2, 0, 1, 206}, {24, 1, 4, 205},
                            {16, 8, 5, 204}, {12, 1, 6, 204}, {6, 1, 7, 204}};
    for (int e = 0; e < 7; e++, line += 5) {
        EXPECT_EQ(rd16(line), want[e][0]);
        EXPECT_EQ(line[2], want[e][1]);
        EXPECT_EQ(line[3], want[e][2]);
        EXPECT_EQ(line[4], want[e][3]);
    }
    EXPECT_EQ(w[1].shape[3], 4);
    EXPECT_EQ(w[2].shape[3], 1);
    // The farthest level has a single line after two points: 4 header bytes, 12 point bytes, and
    // then the colour at offset 4 of the line record.
    EXPECT_EQ(w[2].shape[4 + 12 + 4], 206);
    EXPECT_EQ(draw_projectiledata(145)[0].shape, draw_projectiledata(138)[0].shape);
    EXPECT_EQ(draw_projectiledata(148)[2].shape, draw_projectiledata(143)[2].shape);
    EXPECT_EQ(draw_projectiledata(154)[1].shape, draw_projectiledata(152)[1].shape);
    // Species without built-in levels give a null pointer, so a caller has to test the result
    // before indexing a level.
    EXPECT_EQ(draw_projectiledata(150), nullptr);
    EXPECT_EQ(draw_projectiledata(155), nullptr);
    EXPECT_EQ(draw_projectiledata(136), nullptr);
}

// A bolt across the view draws one flat object per line of its level.
TEST_F(LasersTest, LevelOfDetailByDepth)
{
    // The limits are inclusive: depth 4096 still gets five lines and 4097 gets three. A detail
    // value of -1 carries the five-line level out to 8192, while 1 already gives three lines at
    // 3000.
    struct Case {
        int16_t detail;
        int32_t depth;
        int lines;
    } cases[] = {
        {0, 3000, 5}, {0, 4096, 5}, {0, 4097, 3}, {0, 16384, 3}, {0, 16385, 1},
        {1, 3000, 3}, {1, 20000, 1}, {-1, 8192, 5}, {-1, 8194, 3},
    };
    for (const Case& c : cases) {
        ScanRig rig(64, 40);
        GuardedDrawBuffer b(64, 40);
        shipdetailvalue = c.detail;
        VekObject& o = objects[40];
        o.species = 137, o.heading = 0x4000, o.pitch = 0x4000, o.matrixdirty = 1;
        fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
        fview_newcalcrotate(0, 0x4000, 0x4000, 0, &o);
        objecteyex = 1024, objecteyey = 0, objecteyez = c.depth;  // every line crosses x = 0
        rig.begin();
        draw_drawlaser(40);
        // Numbering starts at 1 after rig.begin(), so one less than flatobjnum is the number of
        // flat objects this bolt added.
        EXPECT_EQ(flatobjnum - 1, c.lines) << c.detail << " " << c.depth;
        EXPECT_EQ(parentobject, 40);
        rig.draw();
        EXPECT_TRUE(rig.frame_intact());
    }
}

// Species 150 and 155 have no built-in levels and no test image is loaded here, so the draw must
// return without adding a flat object, leaving flatobjnum at 1.
TEST_F(LasersTest, SpeciesShapeFallbackWithoutShape)
{
    ScanRig rig(64, 40);
    GuardedDrawBuffer b(64, 40);
    for (uint8_t s : {150, 155, 160}) {
        objects[41].species = s;
        objecteyez = 3000;
        rig.begin();
        draw_drawlaser(41);
        EXPECT_EQ(flatobjnum, 1) << (int)s;
    }
}

TEST_F(LasersTest, StreakColoursCycle)
{
    ScanRig rig(64, 40);
    GuardedDrawBuffer b(64, 40);
    fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
    for (uint16_t index = 0; index < 6; index++) {
        rig.begin();
        objecteyex = 0, objecteyey = 0, objecteyez = 20000;
        draw_drawhyperstar(index);
        // The low two bits of the index choose among colours 252 to 255, so index 4 is back at 252
        // and index 5 at 253. No flat object is queued at this position, so the checks read the
        // record that the call fills in.
        EXPECT_EQ(hyperstardata[HYPERSTAR_COLOUR], 252 + (index & 3));
        EXPECT_EQ(parentobject, 0x3800 + index);
        EXPECT_EQ(flatobjnum, 1);
    }
    EXPECT_EQ(rd16(hyperstardata + HYPERSTAR_SECOND_Y), 3584);
}

// ---- Backdrops ----

class BackdropTest : public SkyTest {};

TEST_F(BackdropTest, StepTablesAndLattice)
{
    worldeyeA1 = -32767, worldeyeA2 = 1000, worldeyeA3 = 7;
    worldeyeB1 = 5, worldeyeB2 = -20001, worldeyeB3 = 32000;
    worldeyeC1 = 333, worldeyeC2 = 0, worldeyeC3 = -3;
    // Turns off the bitmaps but not the tables: the step tables and the star lattice must still be
    // filled, since the star field depends on them.
    drawbackdropflag = 0;
    backdrp2_backdrop();
    // -32767 / 32 is about -1023.97; the shift rounds down to -1024, where a division would give
    // -1023. Entry n of a step table is the matrix term times n, shifted right by 5.
    EXPECT_EQ(shiftA1mul[1], -1024);  // arithmetic shift
    EXPECT_EQ(shiftA1mul[15], (-32767 * 15) >> 5);
    EXPECT_EQ(shiftB2mul[3], (-20001 * 3) >> 5);
    EXPECT_EQ(shiftC3mul[8], -1);
    // The lattice has 5 x 5 x 5 = 125 points, indexed 25a + 5b + c, with each digit 0 to 4
    // standing for a step of -2 to +2 along A, B and C. Index 103 is a = 4, b = 0, c = 3, hence
    // +2, -2 and +1; index 62 is the centre and gives 0.
    EXPECT_EQ(stareyex[0], (-2 * -32767 - 2 * 5 - 2 * 333) >> 7);
    EXPECT_EQ(stareyey[25 * 4 + 5 * 0 + 3], (2 * 1000 - 2 * -20001 + 1 * 0) >> 7);
    EXPECT_EQ(stareyez[124], (2 * 7 + 2 * 32000 + 2 * -3) >> 7);
    EXPECT_EQ(stareyez[62], 0);
    EXPECT_EQ(backdrp2_drawncount, 0);
}

TEST_F(BackdropTest, FacesAndNumbering)
{
    GuardedDrawBuffer b(320, 200);
    pixelswide = 320, pixelsdeep = 200, halfpixelswide = 160, halfpixelsdeep = 100;
    backdropfrontcnt = 2, backdropbackcnt = 1, backdropleftcnt = 1, backdroprightcnt = 1;
    backdroptopcnt = 1, backdropbottomcnt = 1;
    // front: centre and one step right-down; back; left at its centre (z = 0: skipped);
    // right; top; bottom.
    const uint8_t pos[7] = {0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00};
    // One position byte per backdrop, taken face by face in the order front, back, left, right,
    // top, bottom. The low four bits are the step p and the high four the step q, both signed.
    memcpy(backdropposition, pos, sizeof pos);
    look_along_y();
    backdrp2_backdrop();
    // Numbers count from 1 through all the faces, whether or not a backdrop is drawn. With two in
    // front, the back one is number 3, as the next check shows.
    ASSERT_EQ(backdrp2_drawncount, 2);
    EXPECT_EQ(backdrp2_drawn[0], 1);
    EXPECT_EQ(backdrp2_drawn[1], 2);
    // Turning past 90 degrees: the back face instead (its centre at z = -((-1 x 8) >> 5)).
    worldeyeB3 = -1;
    backdrp2_backdrop();
    ASSERT_EQ(backdrp2_drawncount, 1);
    EXPECT_EQ(backdrp2_drawn[0], 3);
    // Exactly side-on: the front face, its centre at z = 0, which has no projection.
    worldeyeB3 = 0;
    backdrp2_backdrop();
    EXPECT_EQ(backdrp2_drawncount, 0);
    drawbackdropflag = 0;
    backdrp2_backdrop();
    EXPECT_EQ(backdrp2_drawncount, 0);
}

TEST_F(BackdropTest, FaceOffsetBehindIsSkipped)
{
    GuardedDrawBuffer b(320, 200);
    pixelswide = 320, pixelsdeep = 200, halfpixelswide = 160, halfpixelsdeep = 100;
    look_along_y();
    // Tilts the view so that the front centre lies at depth (100 x 8) >> 5 = 25 and the q step
    // decides whether a backdrop is ahead or behind.
    worldeyeB3 = 100, worldeyeC3 = -32000;
    backdropfrontcnt = 2;
    backdropposition[0] = 0x70;  // q = +7: z = -7000 + 25
    backdropposition[1] = 0xF0;  // q = -7: z = 7000 + 25
    backdrp2_backdrop();
    ASSERT_EQ(backdrp2_drawncount, 0);  // the second lies outside the pyramid (|y| > z)
    // Shrinks the vertical part of the q step: y drops from about 7167, beyond the depth of 7025,
    // to about 21. The second backdrop is now inside the pyramid and keeps its number 2 although
    // the first was skipped.
    worldeyeC2 = -100;
    backdrp2_backdrop();
    ASSERT_EQ(backdrp2_drawncount, 1);
    EXPECT_EQ(backdrp2_drawn[0], 2);
}

TEST_F(BackdropTest, PyramidEdgeAndCountsBeyondTheTables)
{
    GuardedDrawBuffer b(320, 200);
    pixelswide = 320, pixelsdeep = 200, halfpixelswide = 160, halfpixelsdeep = 100;
    // A point is drawn when its depth is above zero and neither |x| nor |y| exceeds it. Equality
    // counts as inside, so x = 100 at z = 100 is drawn and x = 101 is not.
    struct Case {
        int32_t x, y, z;
        bool drawn;
    } cases[] = {{100, 0, 100, true}, {101, 0, 100, false}, {0, -100, 100, true}, {-100, 100, 100, true},
                 {0, 101, 100, false}, {0, 0, 0, false},     {5, 0, -5, false}};
    for (const Case& c : cases) {
        // Cleared for each case because the drawing adds to the count; otherwise earlier cases
        // would be counted again.
        backdrp2_drawncount = 0;
        backdrp2_backdrawbitmap(c.x, c.y, c.z, 0, 1);
        EXPECT_EQ(backdrp2_drawncount, c.drawn ? 1 : 0) << c.x << " " << c.y << " " << c.z;
    }
    look_along_y();
    // Counts outside the tables must not cause reads past them: 100 is cut to 64 entries, and a
    // negative count draws nothing.
    backdropfrontcnt = 100, backdropbackcnt = 30000, backdroptopcnt = -5;
    backdrp2_backdrop();
    EXPECT_EQ(backdrp2_drawncount, 64);
    EXPECT_EQ(backdrp2_drawn[63], 64);
}

// A backdrop image drawn at the projected point, behind everything, through the scan
// converter.
TEST_F(BackdropTest, ImageAtProjectedPoint)
{
    ScanRig rig(100, 40);
    GuardedDrawBuffer b(100, 40);
    ASSERT_EQ(halfpixelswide, 50);
    // The offsets -2 and -1 centre the 5 x 3 image on its point; they return as the - 2 and - 1 in
    // the expected plot position.
    ImageBuilder ib(0, -2, -1);
    for (int r = 0; r < 3; r++) ib.literal(5, 1).row();
    species_image(40, ib.colours({0, 77}).build(5, 3));
    backdropfrontcnt = 1;
    backdropposition[0] = 0x01;  // p = +1: one 32nd of the axis to the right
    backdropspecies[0] = 40;
    look_along_y();
    rig.begin();
    backdrp2_backdrop();
    ASSERT_EQ(backdrp2_drawncount, 1);
    // One step is 32767 >> 5 = 1023 to the right, and the face centre is (32767 x 8) >> 5 = 8191
    // deep. (1023 x 256 + 128) / 8191 is 31, so the image starts at column 50 + 31 - 2 = 79 and
    // ends at 83.
    EXPECT_EQ(rotscale_stats.plotx, 50 + (1023 * 256 + 128) / 8191 - 2);
    EXPECT_EQ(rotscale_stats.ploty, 40 - 20 - 1);
    // 0x100000 >> 5 is 32768, one more than a signed 16-bit value can hold, so the cast makes the
    // expected depth key -32768.
    EXPECT_EQ(flatz[1], (int16_t)(0x100000 >> 5));
    rig.draw();
    int marked = 0;
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 100; x++) marked += rig.at(x, y) == 77;
    EXPECT_EQ(marked, 5 * 2);  // the first row drawn over
    EXPECT_EQ(rig.at(79, 20), 77);
    EXPECT_EQ(rig.at(83, 19), 77);
    EXPECT_EQ(rig.at(84, 19), 1);
    EXPECT_TRUE(rig.frame_intact());
    rig.png("backdrop_front");
}

// ---- Star field ----

class StarfieldTest : public SkyTest {
protected:
    // The base reset has to come first, since it clears the star state. The picture is then filled
    // with 1, the colour declared as empty space, and the matrix is set before backdrp2_backdrop()
    // builds the tables from it.
    void SetUp() override
    {
        SkyTest::SetUp();
        picture_ = new RasterPicture(19);
        logbuf2_setbufferdimensions(320, 200, 0);
        picture_->fill(1);
        deepspacecolor = 1;
        look_along_y();
        backdrp2_backdrop();  // the step tables and lattice
    }
    void TearDown() override
    {
        delete picture_;
        SkyTest::TearDown();
    }
    // Counts the pixels whose colour lies in from to to, both ends included; 252 to 255 are the
    // star colours.
    int count(uint8_t from, uint8_t to) const
    {
        int n = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) n += picture_->at(x, y) >= from && picture_->at(x, y) <= to;
        return n;
    }
    RasterPicture* picture_ = nullptr;
};

TEST_F(StarfieldTest, GridStepsByDetailLevel)
{
    // Each of three grids has 16 positions a side, taken in steps of the level. Level 3 visits 0,
    // 3, 6, 9, 12 and 15, so 6 x 6 points per grid; level 0 acts as 1, and level 16 leaves one
    // point per grid.
    struct Case {
        int16_t level;
        int points;
    } cases[] = {{1, 3 * 256}, {2, 3 * 64}, {3, 3 * 36}, {0, 3 * 256}, {16, 3}};
    for (const Case& c : cases) {
        stardetaillevel = c.level;
        rtsvga2_drawstars();
        EXPECT_EQ(rtsvga2_starpoints, c.points) << c.level;
    }
}

TEST_F(StarfieldTest, StarsDrawnOnEmptySpaceOnly)
{
    for (int i = 0; i < 256; i++) stars[i][0] = (uint8_t)(i * 7 % 125), stars[i][1] = (uint8_t)(i & 3);
    rtsvga2_drawstars();
    int drawn = rtsvga2_starsdrawn;
    EXPECT_GT(drawn, 50);
    // Equality also shows that no two drawn stars share a pixel: once a star is there, the pixel
    // is no longer empty space.
    EXPECT_EQ(count(252, 255), drawn);
    EXPECT_EQ(rtsvga2_starscollected, drawn);
    // Cover everything with an object colour: nothing drawn, nothing recorded, and last
    // frame's stars (now object pixels) are not erased.
    picture_->fill(0);
    rtsvga2_drawstars();
    EXPECT_EQ(rtsvga2_starsdrawn, 0);
    EXPECT_EQ(rtsvga2_starserased, 0);
    EXPECT_EQ(count(1, 255), 0);
}

TEST_F(StarfieldTest, StillStarsStayMovedStarsAreErased)
{
    for (int i = 0; i < 256; i++) stars[i][0] = (uint8_t)(i * 11 % 125), stars[i][1] = 3;
    rtsvga2_drawstars();
    int first = rtsvga2_starsdrawn;
    ASSERT_GT(first, 0);
    rtsvga2_drawstars();  // nothing moved
    EXPECT_EQ(rtsvga2_starsdrawn, first);
    EXPECT_EQ(rtsvga2_starserased, 0);
    EXPECT_EQ(count(252, 255), first);
    // Turn the view a little: moved stars leave empty space behind.
    worldeyeA1 = 32000, worldeyeA3 = -7000, worldeyeB1 = 7000, worldeyeB3 = 32000;
    // The stars read the tables and not the matrix, so without this call the turn of about 12
    // degrees would not reach them.
    backdrp2_backdrop();
    rtsvga2_drawstars();
    EXPECT_GT(rtsvga2_starserased, 0);
    // The picture was not refilled, so an old star left behind would make this count larger than
    // the number drawn.
    EXPECT_EQ(count(252, 255), rtsvga2_starsdrawn);
    // After a full redraw nothing of last frame is erased.
    fullupdateflag = 1;
    worldeyeA3 = 7000, worldeyeB1 = -7000;
    backdrp2_backdrop();
    rtsvga2_drawstars();
    EXPECT_EQ(rtsvga2_starserased, 0);
    RasterWritePng("starfield_after_turn", picture_->pixels(), 320, 200, 320, RasterTestPalette().data());
}

TEST_F(StarfieldTest, ColoursAndJitterModulo)
{
    // The brightness is the sum of starcol1 and the star's own value, capped at 3. The position
    // 200 lies beyond the 125 lattice points and wraps to 75, which the second pass uses directly
    // to get the same picture.
    starcol1 = 2;
    for (int i = 0; i < 256; i++) stars[i][0] = 200, stars[i][1] = 2;
    rtsvga2_drawstars();
    int a = rtsvga2_starsdrawn;
    EXPECT_EQ(count(255, 255), a);  // 252 + min(3, 2 + 2)
    std::vector<uint8_t> first(picture_->pixels(), picture_->pixels() + 320 * 200);
    picture_->fill(1);
    // Forgets the stars recorded by the first pass, so the second starts from the same state on a
    // freshly filled picture.
    rtsvga2_stars_reset();
    for (int i = 0; i < 256; i++) stars[i][0] = 75;
    rtsvga2_drawstars();
    EXPECT_EQ(memcmp(first.data(), picture_->pixels(), first.size()), 0);
}

TEST_F(StarfieldTest, DepthZeroDrawsNothing)
{
    // A zero matrix puts all lattice points at depth 0, which cannot be projected. The 768 grid
    // points are still visited, but none may become a star.
    worldeyeA1 = worldeyeA2 = worldeyeA3 = worldeyeB1 = worldeyeB2 = worldeyeB3 = 0;
    worldeyeC1 = worldeyeC2 = worldeyeC3 = 0;
    backdrp2_backdrop();
    rtsvga2_drawstars();
    EXPECT_EQ(rtsvga2_starpoints, 768);
    EXPECT_EQ(rtsvga2_starscollected, 0);
    EXPECT_EQ(count(252, 255), 0);
}

}  // namespace

namespace {

// ---- VEK98 star field ----

class StarfieldVek98Test : public SkyTest {
protected:
    void SetUp() override
    {
        SkyTest::SetUp();
        look_along_y();
        backdrp2_backdrop();
    }
};

TEST_F(StarfieldVek98Test, GridAndSixteenBitGreys)
{
    FakeSurface16 surface(320, 200, 704, true);
    logbuf2_setbufferdimensions(320, 200, 0);
    deepspacecolor = 251;
    // On a 16-bit surface empty space is recognised by the pixel value that deepspacecolor maps
    // to, so this entry and the fill must match. 0x0001 is not a multiple of either grey unit, so
    // no star can be mistaken for it.
    g_flightTextPalette[251] = 0x0001;
    surface.fill(0x0001);
    struct Case {
        int16_t level;
        int points;
    } cases[] = {{1, 3072}, {2, 768}, {3, 300}, {0, 3072}, {40, 0}};
    for (bool b555 : {false, true}) {
        g_displayPixelFormat = b555 ? 555 : 565;
        // The star colours are kept in the pixel format they were made for, so they must be made
        // again after the format changes.
        Vek98StarColors_Invalidate();
        for (const Case& c : cases) {
            surface.fill(0x0001);
            stardetaillevel = c.level;
            rtsvga2_drawstars_vek98();
            EXPECT_EQ(rtsvga2_vek98starpoints, c.points) << c.level;
            int drawn = 0;
            // One grey step adds 1 to red and blue and, in 565, 2 to the six-bit green. Dividing
            // by it gives the grey level: level 8 is 0x2108 in 555 and 0x4208 in 565.
            uint16_t unit = b555 ? 0x421 : 0x841;
            for (int y = 0; y < 200; y++)
                for (int x = 0; x < 320; x++) {
                    uint16_t v = surface.at(x, y);
                    if (v == 0x0001) continue;
                    drawn++;
                    EXPECT_EQ(v % unit, 0) << std::hex << v;
                    EXPECT_GE(v / unit, 8);
                    EXPECT_LE(v / unit, 23);
                }
            EXPECT_EQ(drawn, rtsvga2_vek98starsdrawn) << c.level;
            if (c.level == 1) { EXPECT_GT(drawn, 100); }
        }
    }
    // Drawn only on empty space; nothing erased.
    stardetaillevel = 1;
    surface.fill(0x0002);
    rtsvga2_drawstars_vek98();
    EXPECT_EQ(rtsvga2_vek98starsdrawn, 0);
    for (uint8_t p : g_vek98StarPositionIndex) ASSERT_LE(p, 124);
}

// The one-time star positions leave the flight's random generator as the colour tables
// left it, so a flight's random sequence does not depend on whether an earlier flight
// of the run made them.
TEST_F(StarfieldVek98Test, PositionsLeaveTheFlightRandomsAlone)
{
    // The colour tables (made again after each invalidation) take one draw per star.
    math2_randomseed = 0x2468;
    // Plays the expected draws by hand to learn the seed and number they end on. The star pass
    // must finish on both, although it also makes the positions.
    for (int i = 0; i < RTSVGA2_VEK98_STARS; i++) math2_getrandom();
    uint16_t seed = math2_randomseed, last = randomnumber;
    rtsvga2_stars_reset();
    // randomnumber gets a value of its own here, so the check below fails if the pass does not
    // leave the last colour draw in it.
    math2_randomseed = 0x2468, randomnumber = 0x1357;
    rtsvga2_drawstars_vek98();
    EXPECT_EQ(math2_randomseed, seed);
    EXPECT_EQ(randomnumber, last);
    std::vector<uint8_t> first(g_vek98StarPositionIndex, g_vek98StarPositionIndex + RTSVGA2_VEK98_STARS);
    std::set<uint8_t> values(first.begin(), first.end());
    EXPECT_GT(values.size(), 100u);
    EXPECT_LE(*values.rbegin(), 124);
    // Made once: a later pass keeps them.
    math2_randomseed = 0x1111;
    rtsvga2_drawstars_vek98();
    EXPECT_EQ(std::vector<uint8_t>(g_vek98StarPositionIndex, g_vek98StarPositionIndex + RTSVGA2_VEK98_STARS), first);
    EXPECT_EQ(math2_randomseed, 0x1111);
}

TEST_F(StarfieldVek98Test, EightBitNearestGrey)
{
    RasterPicture picture(19);
    g_flight16bppBytesPerPixel = 1;
    g_surfacePitch = 0;
    logbuf2_setbufferdimensions(320, 200, 0);
    // A palette whose greys sit at 100 (level 10) and 200 (level 20), others coloured.
    for (int i = 0; i < 256; i++) {
        rtsvga2_vgapalette[3 * i] = (uint8_t)(i % 64), rtsvga2_vgapalette[3 * i + 1] = 0;
        rtsvga2_vgapalette[3 * i + 2] = 63;
    }
    // Leaves two usable greys, so star levels near 10 must take entry 100 and those near 20 entry
    // 200. Entry 5 at level 15 would be the closest for the middle levels and would show up in
    // seen if low entries were searched.
    for (int c = 0; c < 3; c++) rtsvga2_vgapalette[3 * 100 + c] = 10, rtsvga2_vgapalette[3 * 200 + c] = 20;
    for (int c = 0; c < 3; c++) rtsvga2_vgapalette[3 * 5 + c] = 15;  // below 64: never taken
    deepspacecolor = 251;
    picture.fill(251);
    rtsvga2_drawstars_vek98();
    ASSERT_GT(rtsvga2_vek98starsdrawn, 100);
    std::set<uint8_t> seen;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            if (picture.at(x, y) != 251) seen.insert(picture.at(x, y));
    EXPECT_EQ(seen, (std::set<uint8_t>{100, 200}));
}

}  // namespace
