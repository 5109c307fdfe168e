/*
 * Checks how species archives are loaded into species_table and how a shape or model becomes a
 * craft's record in spec_data. Raw shape bytes are built here, wrapped as archive entries, served
 * by a storage fake and read by fediskio_loadspecies inside a capture that turns a fatal error
 * into a text to compare. Extents and hardpoints are also tested by handing a shape or model
 * straight to the fill functions. All of this works on game globals, so the fixture resets them
 * around each test, and a derived fixture repeats the setup with edition 1 and a fake model store.
 */
#include "game/flight/fediskio_species.h"

#include "game/flight/fediskio.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/modelmesh.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/model_store_fake.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "game/vek_recovered_data.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/xmem.h"
#include "services/vek_profile.h"
#include "vek98/vek98_flight_surface.h"
#include "vek98/vek98_palette.h"
#include "vek98/vek98_render_texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A test appends the archive path and a newline to this, so a match also proves which file was
// blamed.
const std::string kMissing = "Error! The following file is missing or inaccessible: ";

// Every other profile field stays zero. Edition 0 takes craft data from the stored shape, edition
// 1 from the model.
void set_edition(uint32_t edition)
{
    VekFlightProfile p{};
    p.flight_edition = edition;
    VekProfile_SetFlight(&p);
}

// One hardpoint before it is packed into 16 bytes. The classic reader halves a, b and c; pair
// supplies the twin of a slot in twin gun components.
struct ShapeHardpoint {
    int8_t type;
    int16_t a, b, c;
    uint8_t pair;
};
// The position in the component list matters, because a filled slot reports it as its component
// number.
struct ShapeComponent {
    uint16_t type;
    std::vector<ShapeHardpoint> hardpoints;
};

// Stores the low byte first. The vector must already reach at + 1, since nothing here grows it.
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x)
{
    v[at] = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
}
// Also used on finished archives, to overwrite a size field and so damage them.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + (size_t)i] = (uint8_t)(x >> (8 * i));
}

// A classic shape: header, `extra` six-byte entries, components, then their lists.
std::vector<uint8_t> shape(uint16_t lx, uint16_t ly, uint16_t lz, const std::vector<ShapeComponent>& comps,
                           int8_t shift = 0, uint16_t size = 1000, int32_t min20 = 0, int32_t max26 = 0,
                           uint8_t extra = 1)
{
    // With the default single extra entry the components start at 34 + 6 = 40. Two components of
    // 64 bytes then put the hardpoint lists at 168.
    size_t start = 34 + 6u * extra;
    size_t lists = start + 64 * comps.size();
    size_t total = lists;
    for (const ShapeComponent& c : comps) total += 16 * c.hardpoints.size();
    std::vector<uint8_t> s(total, 0);
    put16(s, 6, lx);
    put16(s, 8, ly);
    put16(s, 10, lz);
    put16(s, 12, size);
    put32(s, 20, (uint32_t)min20);
    put32(s, 26, (uint32_t)max26);
    s[30] = (uint8_t)comps.size();
    s[31] = extra;
    s[32] = (uint8_t)shift;
    size_t list = lists;
    for (size_t i = 0; i < comps.size(); ++i) {
        size_t block = start + 64 * i;
        put16(s, block, comps[i].type);
        s[block + 43] = (uint8_t)comps[i].hardpoints.size();
        // The offset counts from the component's own block, not from the start of the shape. With
        // two components and one hardpoint in the first, the blocks at 40 and 104 store 168 - 40 =
        // 128 and 184 - 104 = 80.
        put16(s, block + 46, (uint16_t)(list - block));
        for (const ShapeHardpoint& h : comps[i].hardpoints) {
            s[list] = (uint8_t)h.type;
            put16(s, list + 2, (uint16_t)h.a);
            put16(s, list + 4, (uint16_t)h.b);
            put16(s, list + 6, (uint16_t)h.c);
            s[list + 12] = h.pair;
            list += 16;
        }
    }
    return s;
}

// The loader drops the first two bytes of a SHIP entry. They are nonzero here, so a block that
// still held them would differ from the shape.
std::vector<uint8_t> with_skip(const std::vector<uint8_t>& s)
{
    std::vector<uint8_t> r = {0xAA, 0xBB};
    r.insert(r.end(), s.begin(), s.end());
    return r;
}

class SpeciesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the load buffer is allocated below, because it releases the memory in
        // use.
        xmem_Close_Memory();
        set_edition(0);
        memset(species_table, 0, sizeof species_table);
        // Must follow the memset above, which would wipe the marker again.
        for (VekSpecies& s : species_table) s.spec = VEK_SPEC_NONE;
        memset(spec_data, 0, sizeof spec_data);
        memset(&mission, 0, sizeof mission);
        memset(missionfilename, 0, sizeof missionfilename);
        modelmesh_Reset();
        flightResolution = 19;
        screenXRes = 320;
        screenYRes = 200;
        bytesPerPixel = 1;
        g_flight16bppBytesPerPixel = 1;
        g_useHardware3D = 0;
        // The index case of the corrupt archives relies on this size: it claims 64016 bytes, 16
        // more than fit. The handle stays locked because loadbuffer is a plain pointer into the
        // block.
        log2handle = xmemhdl_Alloc_Clear_Handle(64000, 0);
        loadbuffer = static_cast<uint8_t*>(xmemhdl_Lock_Handle(log2handle));
        // These two archives have no entries. They are there so that a load finds them and a test
        // only has to supply SPECIES.rxa, which is archive 0 in stored().
        for (const char* name : {"RES320/SPECIES2.rxa", "RES320/SPECIES3.rxa"}) storage.put(1, name, RxaBuilder().build());
    }
    void TearDown() override
    {
        flightResolution = 19;  // the small picture other suites assume
        // The handles are dropped before their memory is closed, so no species keeps one to a
        // released block.
        for (VekSpecies& s : species_table) s.shape_handle = 0;
        xmem_Close_Memory();
        loadbuffer = nullptr;
        xtransdataptr = nullptr;  // pointed into the load buffer just released
        log2handle = 0;
        set_edition(0);
        memset(species_table, 0, sizeof species_table);
        memset(spec_data, 0, sizeof spec_data);
        memset(&mission, 0, sizeof mission);
        modelmesh_Reset();
        g_inversePaletteTable = nullptr;
        memset(rtsvga2_vgapalette, 0, sizeof rtsvga2_vgapalette);
    }
    // A species stored in an archive entry.
    void stored(uint8_t s, uint8_t archive, uint8_t entry, uint8_t load_flags, uint8_t spec = VEK_SPEC_NONE)
    {
        species_table[s].source_flags = 2;
        species_table[s].archive = archive;
        species_table[s].entry = entry;
        // The flags join need and kind. In these tests 0x10 means used by the mission, 0x08 always
        // loaded, and 0x40 on top of 0x10 limits the species to training; the low bits 1 and 2 go
        // with SHIP and SPRT entries.
        species_table[s].load_flags = load_flags;
        species_table[s].spec = spec;
    }
    // Returns true when the load ended in a fatal error, so a test that expects success asserts
    // false.
    bool load_species()
    {
        return fatal.run([] { fediskio_loadspecies(); });
    }
    std::vector<uint8_t> handle_bytes(uint8_t s)
    {
        RavikHandle h = (RavikHandle)species_table[s].shape_handle;
        const uint8_t* p = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(h));
        // The length comes from the handle, so a comparison also catches a block of the wrong
        // size. The copy is made before the unlock because p may only be used while the handle is
        // locked.
        std::vector<uint8_t> out(p, p + xmemhdl_Get_Handle_Size(h));
        xmemhdl_Unlock_Handle(h);
        return out;
    }

    FlightStorageFake storage;
    FatalCapture fatal;
};

TEST_F(SpeciesTest, OnlyNeededEntriesAreReadAndASharedEntryOnceWithOneHandle)
{
    std::vector<uint8_t> e0(30, 1), e1 = {5, 6, 7, 8, 9}, e2(11, 3);
    storage.put(1, "RES320/SPECIES.rxa", RxaBuilder().add("RAW ", "a", e0).add("RAW ", "b", e1).add("RAW ", "c", e2).build());
    stored(4, 0, 1, 0x10);  // used by the mission
    stored(5, 0, 1, 0x08);  // always loaded, same entry
    stored(6, 0, 2, 0x50);  // training only
    stored(7, 0, 0, 0x00);  // not needed
    ASSERT_FALSE(load_species()) << fatal.message();
    EXPECT_NE(species_table[4].shape_handle, 0);
    EXPECT_EQ(species_table[4].shape_handle, species_table[5].shape_handle);
    EXPECT_EQ(handle_bytes(4), e1);
    EXPECT_EQ(species_table[6].shape_handle, 0);
    EXPECT_EQ(species_table[7].shape_handle, 0);
    // The entry before it was passed with one seek over it and both headers.
    ASSERT_EQ(storage.seeks.size(), 1u);
    EXPECT_EQ(storage.seeks[0], 16 + 30 + 16);
    EXPECT_EQ(storage.opens("RES320/SPECIES.rxa"), 1);
}

// The same archive as in the test above, but with the training flag set, so the species with 0x50
// now counts as needed.
TEST_F(SpeciesTest, TrainingOnlySpeciesLoadInTrainingMissions)
{
    std::vector<uint8_t> e0(30, 1), e1 = {5, 6, 7, 8, 9}, e2(11, 3);
    storage.put(1, "RES320/SPECIES.rxa", RxaBuilder().add("RAW ", "a", e0).add("RAW ", "b", e1).add("RAW ", "c", e2).build());
    stored(4, 0, 1, 0x10);
    stored(6, 0, 2, 0x50);
    mission.training = 1;
    ASSERT_FALSE(load_species()) << fatal.message();
    EXPECT_EQ(handle_bytes(6), e2);
    ASSERT_EQ(storage.seeks.size(), 2u);
    EXPECT_EQ(storage.seeks[0], 16 + 30 + 16);
    // Reading entry 1 leaves the file at the header of entry 2, so only those 16 bytes are passed.
    EXPECT_EQ(storage.seeks[1], 16);
}

// Nothing is stored under RES640, so the message shows both the folder that was chosen and the
// archive that is opened first.
TEST_F(SpeciesTest, LargeDisplaysReadTheSecondFolderAndAMissingArchiveIsFatal)
{
    flightResolution = 257;
    EXPECT_TRUE(load_species());
    EXPECT_EQ(fatal.message(), kMissing + "RES640/SPECIES.rxa\n");
}

TEST_F(SpeciesTest, ShapesSkipTwoBytesAndFillTheirCraftData)
{
    std::vector<uint8_t> s = shape(3000, 300, 700, {}, 1, 900);
    storage.put(1, "RES320/SPECIES.rxa", RxaBuilder().add("SHIP", "s", with_skip(s)).build());
    stored(9, 0, 0, 0x11, 3);
    ASSERT_FALSE(load_species()) << fatal.message();
    EXPECT_EQ(handle_bytes(9), s);
    EXPECT_EQ(species_table[9].size, 900);  // 450 shifted by the shape's shift
    // Half of the unshifted 450: the shape's shift raises size but not half_size.
    EXPECT_EQ(species_table[9].half_size, 225);
    // The length 3000 is first halved to 1500, then twice more to reach 375. Those two extra
    // halvings plus the shape's own shift of 1 give 3.
    EXPECT_EQ(spec_data[3].scale_shift, 3);
    EXPECT_EQ(spec_data[3].extents[0], 375);
}

// The entry has 14 bytes, but its counts ask for 15, so the block must be sized from the counts
// and not from the entry.
TEST_F(SpeciesTest, SpritesGetRoomForTheirPixelsAndKeepTheirCounts)
{
    std::vector<uint8_t> sprite(8 + 6, 0x33);
    std::vector<uint8_t> blob = sprite;
    for (int i = 0; i < 8; ++i) blob[(size_t)i] = 0;
    blob[0] = 10;  // A: fixed part
    blob[4] = 5;   // B: pixels
    storage.put(1, "RES320/SPECIES.rxa", RxaBuilder().add("SPRT", "s", blob).build());
    stored(12, 0, 0, 0x12);
    ASSERT_FALSE(load_species()) << fatal.message();
    std::vector<uint8_t> got = handle_bytes(12);
    ASSERT_EQ(got.size(), 15u);  // 10 + 1 x 5
    // Compares just the 14 stored bytes; the content of the fifteenth is left open.
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), got.begin()));
}

// Each case breaks a different size check, yet all must end in the same message, since the player
// can only be told which archive is bad.
TEST_F(SpeciesTest, CorruptArchivesAreFatalErrorOneNamingTheArchive)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint8_t flags;
    };
    std::vector<uint8_t> big_index = RxaBuilder().add("RAW ", "a", std::vector<uint8_t>(4, 1)).build();
    put32(big_index, 12, 64016);  // larger than the load buffer
    std::vector<uint8_t> long_entry = RxaBuilder().add("RAW ", "a", std::vector<uint8_t>(4, 1)).build();
    put32(long_entry, 16 + 12, 5);  // one byte past the file
    std::vector<uint8_t> bad_sprite(8, 0);
    bad_sprite[0] = 8;  // A 8, B 0: the 4 further bytes have no room
    bad_sprite.resize(12, 1);
    std::vector<uint8_t> bad_shape = shape(100, 100, 100, {{1, {{1, 0, 0, 0, 0}}}});
    bad_shape.resize(bad_shape.size() - 1);  // the hardpoint list runs past the shape
    // Ten bytes cannot hold the 16-byte archive header, and a SHIP entry of one byte is shorter
    // than the two bytes to be skipped. The flags must match the entry kind, or the sprite and
    // shape checks would not be reached.
    std::vector<Case> cases = {
        {"index", big_index, 0x10},
        {"entry", long_entry, 0x10},
        {"short archive", std::vector<uint8_t>(10, 0), 0x10},
        {"sprite", RxaBuilder().add("SPRT", "s", bad_sprite).build(), 0x12},
        {"shape of one byte", RxaBuilder().add("SHIP", "s", std::vector<uint8_t>(1, 0)).build(), 0x11},
        {"hardpoints", RxaBuilder().add("SHIP", "s", with_skip(bad_shape)).build(), 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storage.put(1, "RES320/SPECIES.rxa", c.bytes);
        stored(4, 0, 0, c.flags);
        EXPECT_TRUE(load_species());
        EXPECT_EQ(fatal.message(), kMissing + "RES320/SPECIES.rxa\n");
        // Lets the next case start without a handle left over from this one.
        for (VekSpecies& s : species_table) s.shape_handle = 0;
    }
}

// The expected values are listed as x, z, y, the order of extents, while the lengths are given as
// lx, ly, lz.
struct ExtentCase {
    uint16_t lx, ly, lz;
    int8_t shift;
    uint16_t x, z, y, scale_shift;
};

// Lengths are halved once without counting it, then all three together while the largest is above
// 640, and each of these steps adds 1 to scale_shift. The limit itself is allowed: 1281 gives 640
// and stays, 1282 gives 641 and is halved again to 320.
TEST_F(SpeciesTest, ClassicExtentsAreHalvedWhileAbove640)
{
    const ExtentCase cases[] = {
        {3000, 300, 700, 0, 375, 87, 37, 2},
        {3000, 300, 700, 1, 375, 87, 37, 3},
        {1200, 300, 700, 0, 600, 350, 150, 0},
        {1200, 300, 700, 2, 600, 350, 150, 2},
        {1282, 10, 10, 0, 641 / 2, 2, 2, 1},
        {1281, 10, 10, 0, 640, 5, 5, 0},
    };
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lx << " " << (int)c.shift);
        // Without this a value left by the previous case could satisfy the next one.
        memset(&spec_data[2], 0, sizeof spec_data[2]);
        std::vector<uint8_t> s = shape(c.lx, c.ly, c.lz, {}, c.shift);
        ASSERT_TRUE(fediskio_fillinspec(s.data(), (uint32_t)s.size(), 2, 40));
        EXPECT_EQ(spec_data[2].extents[0], c.x);
        EXPECT_EQ(spec_data[2].extents[1], c.z);
        EXPECT_EQ(spec_data[2].extents[2], c.y);
        EXPECT_EQ(spec_data[2].scale_shift, c.scale_shift);
    }
}

// Types 25, 26, 27, 29 and 31 name special points and not weapons. The first of each pair has no
// hardpoint and comes from the header, where 5 << 17 yields 5; the values of types 27 and 29 are
// halved like other coordinates.
TEST_F(SpeciesTest, SpecialPointsAndPairDefaultsFromTheShape)
{
    std::vector<uint8_t> s = shape(100, 100, 100,
                                   {{1,
                                     {{25, 11, -21, 31, 0},
                                      {26, 41, 51, -61, 0},
                                      {27, 0, 71, 81, 0},
                                      {29, 0, -91, 101, 0},
                                      {31, 0, 111, -121, 0}}}},
                                   0, 1000, 5 << 17, -(3 << 17) - 1);
    ASSERT_TRUE(fediskio_fillinspec(s.data(), (uint32_t)s.size(), 4, 40));
    const VekSpec& r = spec_data[4];
    EXPECT_EQ(r.point25[0], 5);
    EXPECT_EQ(r.point25[1], -11);  // arithmetic halving
    EXPECT_EQ(r.point25[2], 15);
    EXPECT_EQ(r.point26[2], -31);
    EXPECT_EQ(r.max_pair[0], -4);  // default >> 17, then type 27 sets the second value
    EXPECT_EQ(r.max_pair[1], 35);
    EXPECT_EQ(r.min_pair[0], 5);
    EXPECT_EQ(r.min_pair[1], -46);
    // Both type 27 and type 29 carry a third value. The later one wins here: 101 halved is 50, not
    // 81 halved.
    EXPECT_EQ(r.common_third, 50);
    EXPECT_EQ(r.point31[0], -61);
    EXPECT_EQ(r.point31[1], 55);
}

// Lasers beyond the sixteenth are dropped without failing the call, and the second laser group and
// the warhead groups stay empty.
TEST_F(SpeciesTest, TwentyLasersFillSixteenSlotsAndNothingElse)
{
    ShapeComponent c{1, {}};
    for (int i = 0; i < 20; ++i) c.hardpoints.push_back({1, (int16_t)(2 * i + 1), -3, 5, 0});
    c.hardpoints.push_back({8, 0, 0, 0, 0});  // a warhead: no slot left for it
    std::vector<uint8_t> s = shape(100, 100, 100, {c});
    ASSERT_TRUE(fediskio_fillinspec(s.data(), (uint32_t)s.size(), 5, 40));
    const VekSpec& r = spec_data[5];
    EXPECT_EQ(r.laser_type[0], 137);
    EXPECT_EQ(r.laser_first[0], 0);
    EXPECT_EQ(r.laser_last[0], 15);
    EXPECT_EQ(r.laser_count[0], 16);
    EXPECT_EQ(r.laser_arrangement[0], 0);
    EXPECT_EQ(r.laser_type[1], 0);
    EXPECT_EQ(r.laser_count[1], 0);
    EXPECT_EQ(r.warhead_species[0], 0);
    EXPECT_EQ(r.warhead_count[0], 0);
    // Slot 15 comes from i = 15, whose first coordinate is 31 and halves to 15. The -3 becomes -2,
    // because halving rounds down.
    EXPECT_EQ(r.hardpoints[15].pos[0], 15);
    EXPECT_EQ(r.hardpoints[15].pos[1], -2);
    // 255 marks a slot that has no partner.
    EXPECT_EQ(r.hardpoints[15].twin, 255);
}

// In a component of type 4 two neighbouring hardpoints share one slot. The slot takes its position
// from the first and its twin from the pair byte of the second, so the four entries give positions
// 5 and 7 with twins 8 and 6. Lasers are placed before warheads even when the warhead's component
// comes first.
TEST_F(SpeciesTest, TwinGunComponentsPairTheirHardpoints)
{
    std::vector<uint8_t> s = shape(100, 100, 100,
                                   {{2, {{7, 0, 0, 0, 0}}},
                                    {4, {{5, 10, 0, 0, 9}, {5, 12, 0, 0, 8}, {5, 14, 0, 0, 7}, {5, 16, 0, 0, 6}}}});
    ASSERT_TRUE(fediskio_fillinspec(s.data(), (uint32_t)s.size(), 6, 40));
    const VekSpec& r = spec_data[6];
    EXPECT_EQ(r.laser_type[0], 141);
    EXPECT_EQ(r.laser_arrangement[0], 2);
    EXPECT_EQ(r.laser_count[0], 2);
    EXPECT_EQ(r.hardpoints[0].pos[0], 5);
    EXPECT_EQ(r.hardpoints[0].twin, 8);
    EXPECT_EQ(r.hardpoints[0].component, 1);
    EXPECT_EQ(r.hardpoints[1].pos[0], 7);
    EXPECT_EQ(r.hardpoints[1].twin, 6);
    // The warhead follows in slot 2.
    EXPECT_EQ(r.warhead_species[0], 143);
    EXPECT_EQ(r.warhead_first[0], 2);
    EXPECT_EQ(r.warhead_count[0], 1);
    EXPECT_EQ(r.hardpoints[2].component, 0);
}

// An unknown type must be skipped quietly, since the call still succeeds. The -120 checks that a
// negative type is not used as an index.
TEST_F(SpeciesTest, HardpointTypesOutsideTheWeaponTableAreNoWeapons)
{
    std::vector<uint8_t> s = shape(100, 100, 100, {{1, {{48, 0, 0, 0, 0}, {-120, 0, 0, 0, 0}, {19, 0, 0, 0, 0}}}});
    ASSERT_TRUE(fediskio_fillinspec(s.data(), (uint32_t)s.size(), 7, 40));
    EXPECT_EQ(spec_data[7].laser_type[0], 0);
    EXPECT_EQ(spec_data[7].warhead_species[0], 0);
}

class Vek98SpeciesTest : public SpeciesTest {
protected:
    void SetUp() override
    {
        SpeciesTest::SetUp();
        set_edition(1);
    }
    // A craft model whose raw box is x by z and whose view box is y high.
    void craft(uint8_t s, float x, float y, float z)
    {
        species_table[s].load_flags |= 1;
        species_table[s].shape_handle = 3;
        // The fixture owns the trees until it is destroyed, and each keeps its address while the
        // vector grows.
        trees.emplace_back(new OptTree);
        OptTree& t = *trees.back();
        t.top(t.verts({0, 0, 0, x, 10, z}));
        store.native[s] = t.opt();
        // The raw box has a fixed height of 10, so a reader that took the height from there would
        // miss the expected value.
        store.model(s).view.box_max[1] = y;
    }
    FakeModelStore store;
    std::vector<std::unique_ptr<OptTree>> trees;
};

// Model sizes skip the first uncounted halving of classic shapes: 640 stays as it is and 1281
// becomes 640 with a shift of 1. All three extents follow the largest, so 1300 by 500 by 400 is
// quartered to 325, 125 and 100.
TEST_F(Vek98SpeciesTest, ModelExtentsAreHalvedWhileAbove640)
{
    struct Case {
        float x, y, z;
        uint16_t ex, ez, ey, shift;
    } cases[] = {
        {600, 500, 400, 600, 400, 500, 0},
        {1300, 500, 400, 325, 100, 125, 2},
        {1281, 10, 10, 640, 5, 5, 1},
        {1280, 10, 10, 640, 5, 5, 1},
        {640, 10, 10, 640, 10, 10, 0},
    };
    // Each case gets its own species, so nothing kept for the previous model can answer for the
    // next.
    uint8_t s = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        craft(s, c.x, c.y, c.z);
        fediskio_fillinspec_vek98(1, s);
        EXPECT_EQ(spec_data[1].extents[0], c.ex);
        EXPECT_EQ(spec_data[1].extents[1], c.ez);
        EXPECT_EQ(spec_data[1].extents[2], c.ey);
        EXPECT_EQ(spec_data[1].scale_shift, c.shift);
        EXPECT_EQ(species_table[s].size, (uint16_t)c.x);
        ++s;
    }
}

// Model coordinates are stored as x, z and minus y, without halving: 7, 8, 9 becomes 7, 9, -8. The
// two lasers of the second mesh share one slot, whose twin is 1.
TEST_F(Vek98SpeciesTest, ModelHardpointsFillSlotsWithGunnerRulesAndSpecies53Halved)
{
    for (uint8_t s : {40, 53}) {
        craft(s, 100, 100, 100);
        species_table[s].genus = 3;
        int32_t m0 = store.add_mesh(s, 1);
        store.add_hardpoint(s, m0, 25, 7, 8, 9);
        int32_t m1 = store.add_mesh(s, 21);
        store.add_hardpoint(s, m1, 2, 11, 13, -15);
        store.add_hardpoint(s, m1, 2, 17, 19, 21);
    }
    fediskio_fillinspec_vek98(8, 40);
    const VekSpec& r = spec_data[8];
    EXPECT_EQ(r.point25[0], 7);
    EXPECT_EQ(r.point25[1], 9);
    EXPECT_EQ(r.point25[2], -8);
    EXPECT_EQ(r.laser_type[0], 138);
    EXPECT_EQ(r.laser_arrangement[0], 2);
    EXPECT_EQ(r.laser_count[0], 1);
    EXPECT_EQ(r.hardpoints[0].pos[0], 11);
    EXPECT_EQ(r.hardpoints[0].pos[1], -15);
    EXPECT_EQ(r.hardpoints[0].pos[2], -13);
    EXPECT_EQ(r.hardpoints[0].twin, 1);
    EXPECT_EQ(r.hardpoints[0].component, 1);
    // Species 53 halves toward zero, so -15 gives -7 and -13 gives -6, where the classic reader
    // would round down.
    fediskio_fillinspec_vek98(9, 53);
    EXPECT_EQ(spec_data[9].hardpoints[0].pos[0], 5);
    EXPECT_EQ(spec_data[9].hardpoints[0].pos[1], -7);
    EXPECT_EQ(spec_data[9].hardpoints[0].pos[2], -6);
}

// The stored shape is only four zero bytes, which is enough here because the craft data comes from
// the model: its length 900 is halved to the expected 450.
TEST_F(Vek98SpeciesTest, LoadingPreparesThePaletteCacheAndGeneration)
{
    storage.put(1, "RES320/SPECIES.rxa", RxaBuilder().add("SHIP", "s", with_skip(std::vector<uint8_t>(4, 0))).build());
    stored(20, 0, 0, 0x11, 2);
    craft(20, 900, 300, 200);
    store.add_mesh(20, 7);
    // Every color is made a plain red except entry 77, which is almost black, so a search for the
    // nearest color to black has one clear answer.
    for (int i = 0; i < 256; ++i) {
        rtsvga2_vgapalette[3 * i] = 40;
    }
    rtsvga2_vgapalette[3 * 77 + 0] = 1;
    rtsvga2_vgapalette[3 * 77 + 2] = 2;
    uint32_t generation = VekRecoveredData_MissionLoadGeneration();
    // A software shade table converted before the load through another inverse table
    // must be converted again afterwards (the load empties the cache).
    static uint8_t before_load[65536];
    memset(before_load, 5, sizeof before_load);
    g_inversePaletteTable = before_load;
    static const uint16_t black_shades[4096] = {};
    ASSERT_EQ(RenderTexture_GetSoftwareShadeTable(black_shades)[0], 5);
    ASSERT_FALSE(load_species()) << fatal.message();
    EXPECT_EQ(store.generations, 1);
    EXPECT_EQ(g_object_type_mesh_cache[20][0], 1);
    EXPECT_EQ(g_object_type_mesh_cache[20][1], 7);
    EXPECT_EQ(g_flightColorKeyIndex, 77);
    EXPECT_EQ(deepspacecolor, 77);
    EXPECT_EQ(g_hardwarePixelFormatAvailable, 0);
    EXPECT_EQ(VekRecoveredData_MissionLoadGeneration(), generation + 1);
    EXPECT_EQ(RenderTexture_GetSoftwareShadeTable(black_shades)[0], 77) << "the nearest of 64..255 to black";
    EXPECT_EQ(spec_data[2].extents[0], 450);
    EXPECT_EQ(g_inversePaletteTable, vek98_flight_inverse_palette);

    // A failed model generation also ends the load, with a message of its own and no file name.
    store.fail_generation = true;
    EXPECT_TRUE(load_species());
    EXPECT_EQ(fatal.message(), "model generation failed");
}

// The table name is the mission's name with the ending inv. Mission tables are filled with 5 and
// newpal with 6, so the first byte tells which source was used, while 100 can only come from a
// table built from the palette.
TEST_F(Vek98SpeciesTest, InverseTableFallsBackToNewpalThenToABuiltTable)
{
    strcpy(missionfilename, "mission/abc.vek");
    std::vector<uint8_t> own(65536, 5), other(65536, 6);
    for (int i = 0; i < 256; ++i) rtsvga2_vgapalette[3 * i] = 63;
    rtsvga2_vgapalette[3 * 100 + 0] = 0;  // black's nearest among 64..255
    // Entry 10 is as black as entry 100, so a search that began below 64 would return it instead.
    rtsvga2_vgapalette[3 * 10 + 0] = 0;   // outside the range
    struct Case {
        const char* what;
        size_t own_size;  // 0: missing
        size_t newpal_size;
        uint8_t first_byte;
    } cases[] = {
        {"mission table", 65536, 65536, 5},
        {"mission table of another length", 65535, 65536, 6},
        {"missing mission table", 0, 65536, 6},
        {"newpal of another length", 0, 65537, 100},
        {"none", 0, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new set of files for each case, so a table stored for one case cannot serve as the
        // fallback of a later one.
        FlightStorageFake fresh;
        for (const char* name : {"RES320/SPECIES.rxa", "RES320/SPECIES2.rxa", "RES320/SPECIES3.rxa"})
            fresh.put(1, name, RxaBuilder().build());
        if (c.own_size) fresh.put(1, "mission/abc.inv", std::vector<uint8_t>(c.own_size, 5));
        if (c.newpal_size) fresh.put(1, "newpal.inv", std::vector<uint8_t>(c.newpal_size, 6));
        ASSERT_FALSE(load_species()) << fatal.message();
        EXPECT_EQ(vek98_flight_inverse_palette[0], c.first_byte);
        // The name with the other ending must not be left behind in the global.
        EXPECT_STREQ(missionfilename, "mission/abc.vek");
    }
}

} // namespace
