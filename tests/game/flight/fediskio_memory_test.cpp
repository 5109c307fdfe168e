/*
 * Checks how the flight's memory is set up, sized, repointed and torn down, using a fake storage
 * and a wrapper that turns a fatal exit into a return value. The fixture closes the heap, puts the
 * flight globals at known values and stores a string table and two small fonts, so that
 * initialisation can succeed. A test then switches on what it needs, runs init() and looks at the
 * global handles and pointers. Handle numbers restart when the heap is closed, so a loop that
 * initialises again closes the heap first and clears the list of opened names.
 */
#include "game/flight/fediskio_memory.h"

#include "game/cockpit/festring.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/fediskio.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/key_script.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_catalogue.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "game/sound/fmusic.h"
#include "game/sound/support/music_pieces.h"
#include "game/sound/vek_music_policy.h"
#include "services/vek_profile.h"
#include "services/vek_string_table.h"
#include "support/strings_file.h"
#include "vek98/vek98_flight_surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds 690 texts that carry their own index, so a pointer into the table shows which entry it
// hit: messagetable[0] reads "t270", so the message texts begin at entry 270. Entries 10 and 11
// hold real wording because a test compares the fatal message with entry 10.
std::vector<uint8_t> strings_file(void)
{
    std::vector<std::string> texts(690);
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = "t" + std::to_string(i);
    texts[10] = "No memory\n";
    texts[11] = "No file: ";
    return VekStringsFile_Build(texts);
}

// Fills n bytes with seed + 3i, cut to eight bits: seed 1 gives 1, 4, 7 and so on. A different
// seed shifts the whole pattern, so tests can tell which file landed in which buffer.
std::vector<uint8_t> bytes_of(size_t n, uint8_t seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 3);
    return b;
}

// Keeps the pointer that was passed, not a copy of the colours, so a test can check which buffer
// the palette came from.
struct PaletteCall {
    const uint8_t* colours;
    uint16_t first, count;
    int calls;
};
PaletteCall s_palette;
void record_palette(const uint8_t* colours, uint16_t first, uint16_t count)
{
    // The old count is read before the assignment replaces the struct, so calls keeps adding up
    // until a test resets s_palette.
    s_palette = {colours, first, count, s_palette.calls + 1};
}

void set_profile(uint32_t edition)
{
    // The braces zero the other profile fields, so nothing but the edition differs between tests.
    VekFlightProfile p{};
    p.flight_edition = edition;
    VekProfile_SetFlight(&p);
}

class FlightMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starting from a closed heap makes handle numbers begin at 1, which the order checks
        // depend on.
        xmem_Close_Memory();
        set_profile(0);
        VekProfile_SetFrontend(0);
        VekAudio_Configure(nullptr);
        musicenabled = sfxenabled = voiceenabled = 0;
        flightResolution = 19;
        screenXRes = 320;
        screenYRes = 200;
        bytesPerPixel = 1;
        // These three files are what a plain 320 x 200 start reads; tests add banks, large fonts
        // or vga.pac on top, or put a different file under the same name.
        storage.put(1, "strings.dat", strings_file());
        storage.put(1, "tiny.fnt", bytes_of(300, 1));
        storage.put(1, "micro.fnt", bytes_of(200, 2));
    }
    void TearDown() override
    {
        // The flight handles go back while the heap is still open; closing it first would leave
        // the globals naming handles that no longer exist.
        fediskio_FreeFlightHandles();
        xmem_Close_Memory();
        set_profile(0);
        VekProfile_SetFrontend(0);
        VekAudio_Configure(nullptr);
        musicenabled = sfxenabled = voiceenabled = 0;
        buildpalette = s_saved_palette;
        VekCatalogue_Reset();
    }
    // Returns true when initialisation ended in a fatal error, so ASSERT_FALSE(init()) means it
    // ran to the end. The text is then in fatal.message().
    bool init(void)
    {
        return fatal.run([] { fediskio_Init_Buffers_and_Fonts(); });
    }

    // Taken when the fixture is constructed, before a test body can swap the hook, so TearDown
    // puts back the real function.
    void (*s_saved_palette)(const uint8_t*, uint16_t, uint16_t) = buildpalette;
    FlightStorageFake storage;
    FatalCapture fatal;
};

TEST_F(FlightMemoryTest, BuffersAreAllocatedInOrderWithTheirSizes)
{
    ASSERT_FALSE(init()) << fatal.message();
    struct Case {
        const char* name;
        RavikHandle handle;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"font1", font1handle, 34600},        {"font2", font2handle, 20600},
        {"log1", log1handle, 64000},          {"log2", log2handle, 64000},
        {"small", flightbuf_small_handle, 245760}, {"big", flightbuf_big_handle, 1248000},
        {"panel", panelpartshandle, 110000},  {"icons", maproomiconshandle, 31060},
        {"rundiff", rundiffhandle, 19452},    {"replay", replaybufferhandle, 55278},
        {"messages", messageloghandle, 32000},
    };
    // The table is in allocation order: font1 must be handle 1 and messages handle 11. Moving an
    // allocation in the initialisation shifts the numbers after it and fails here.
    RavikHandle expected = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(c.handle, expected++) << c.name;
        EXPECT_EQ(xmemhdl_Get_Handle_Size(c.handle), c.bytes) << c.name;
    }
    // SetUp leaves music off, so no twelfth handle is taken.
    EXPECT_EQ(musichandle, 0);
    EXPECT_EQ(music_buffer, nullptr);

    const uint8_t* replay = replaybufferstart;
    ASSERT_NE(replay, nullptr);
    for (uint32_t i = 0; i < 55278; ++i) ASSERT_EQ(replay[i], 0) << i;
    EXPECT_EQ(newbuf, xmemhdl_Lock_Handle(log1handle));
    EXPECT_EQ(buffer_ptr, newbuf);
    EXPECT_EQ(loadbuffer, xmemhdl_Lock_Handle(log2handle));
    EXPECT_EQ(xtransdataptr, loadbuffer);
    std::vector<uint8_t> tiny(fontptrtiny, fontptrtiny + 300);
    std::vector<uint8_t> micro(fontptrmicro, fontptrmicro + 200);
    EXPECT_EQ(tiny, bytes_of(300, 1));
    EXPECT_EQ(micro, bytes_of(200, 2));
    EXPECT_EQ(curfontptr, fontptrtiny);
    EXPECT_EQ(fontheight, 9);
    EXPECT_EQ(festring_state.text_color, 250);
    // Half the 200 lines less four lines of the 9 pixel font: 100 - 36 = 64.
    EXPECT_EQ(festring_state.cursor_y, 200 / 2 - 4 * 9);
    EXPECT_STREQ(messagetable[0], "t270");
    EXPECT_EQ(storage.opens("RESOURCE\\sfxblast.rxa"), 0);
    EXPECT_EQ(storage.opens("RESOURCE\\adlib.rxa"), 0);
    // Each file opened during the start must have been closed again.
    EXPECT_EQ(storage.open_files, 0);
}

TEST_F(FlightMemoryTest, MusicFromTheEngineGetsATwelfthHandleAndItsBank)
{
    struct Case {
        uint8_t music;
        uint32_t source;
        bool has_music;
    };
    // Music needs both the switch on and source 0; with source 1 neither the buffer nor the bank
    // is touched, even with music enabled.
    const Case cases[] = {{0, 0, false}, {1, 1, false}, {1, 0, true}};
    for (const Case& c : cases) {
        xmem_Close_Memory();
        // The opens counter reads this list, so clearing it makes the counts below belong to this
        // case alone.
        storage.open_names.clear();
        musicenabled = c.music;
        VekAudioConfig config{};
        config.music_source = c.source;
        VekAudio_Configure(&config);
        storage.put(1, "RESOURCE\\adlib.rxa", MusicBank({{"tro-01", MusicPiece({}, 100, 1)}}));
        ASSERT_FALSE(init()) << fatal.message();
        if (c.has_music) {
            EXPECT_EQ(musichandle, 12);
            EXPECT_EQ(xmemhdl_Get_Handle_Size(musichandle), 32768u);
            EXPECT_EQ(music_buffer, xmemhdl_Lock_Handle(musichandle));
            EXPECT_EQ(storage.opens("RESOURCE\\adlib.rxa"), 1);
        } else {
            EXPECT_EQ(musichandle, 0);
            EXPECT_EQ(music_buffer, nullptr);
            EXPECT_EQ(storage.opens("RESOURCE\\adlib.rxa"), 0);
        }
        fediskio_FreeFlightHandles();
        EXPECT_EQ(musichandle, 0);
        EXPECT_EQ(music_buffer, nullptr);
    }
}

TEST_F(FlightMemoryTest, AMusicBankThatCannotBeLoadedIsFatalWithTheTableText)
{
    // No bank is stored, so the load fails. The fatal text is entry 10 of the string table, which
    // shows the table is loaded before the music, and the count of 4 includes failed attempts to
    // open the bank.
    musicenabled = 1;
    EXPECT_TRUE(init());
    EXPECT_EQ(fatal.message(), "No memory\n");
    EXPECT_EQ(storage.opens("RESOURCE\\adlib.rxa"), 4);
}

TEST_F(FlightMemoryTest, EffectsBankLoadsWhenEffectsOrSpeechAreOn)
{
    struct Case {
        uint8_t sfx, voice;
        int32_t opens;
    };
    // Effects and speech share one bank: either switch loads it, and both together still open it
    // once.
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    storage.put(1, "RESOURCE\\sfxblast.rxa", {7});
    for (const Case& c : cases) {
        xmem_Close_Memory();
        storage.open_names.clear();
        sfxenabled = c.sfx;
        voiceenabled = c.voice;
        ASSERT_FALSE(init());
        EXPECT_EQ(storage.opens("RESOURCE\\sfxblast.rxa"), c.opens);
        fediskio_FreeFlightHandles();
    }
}

TEST_F(FlightMemoryTest, LargeDisplayModesLoadTheLargeFonts)
{
    struct Case {
        uint16_t mode;
        const char* tiny;
        const char* micro;
    };
    // The large fonts belong to particular modes, not to a numeric range: 258 lies between 257 and
    // 273 yet takes the small ones.
    const Case cases[] = {{19, "tiny.fnt", "micro.fnt"},
                          {257, "tiny64.fnt", "micro64.fnt"},
                          {273, "tiny64.fnt", "micro64.fnt"},
                          {511, "tiny64.fnt", "micro64.fnt"},
                          {258, "tiny.fnt", "micro.fnt"}};
    // These sizes equal the two font handles exactly, so a font that fills its handle to the last
    // byte must still load.
    storage.put(1, "tiny64.fnt", bytes_of(34600, 5));
    storage.put(1, "micro64.fnt", bytes_of(20600, 6));
    for (const Case& c : cases) {
        xmem_Close_Memory();
        storage.open_names.clear();
        flightResolution = c.mode;
        ASSERT_FALSE(init()) << c.mode;
        EXPECT_EQ(storage.opens(c.tiny), 1) << c.mode;
        EXPECT_EQ(storage.opens(c.micro), 1) << c.mode;
        fediskio_FreeFlightHandles();
    }
}

TEST_F(FlightMemoryTest, AFontLargerThanItsHandleIsFatal)
{
    // One byte past the handle: the message says the file is too large, not missing.
    storage.put(1, "tiny.fnt", bytes_of(34601, 1));
    EXPECT_TRUE(init());
    EXPECT_EQ(fatal.message(), "Error! The following file is larger than the game can load (34600 bytes): tiny.fnt\n");
}

TEST_F(FlightMemoryTest, Vek98LogicBuildsItsPaletteFromVgaPac)
{
    set_profile(1);
    g_flight16bppBytesPerPixel = 1;
    // 576 bytes are 192 colours of three bytes. Placed from index 64 they end at 255, which is why
    // the call below expects first 64 and count 192.
    storage.put(1, "vga.pac", bytes_of(576, 9));
    s_palette = {};
    buildpalette = record_palette;
    ASSERT_FALSE(init()) << fatal.message();
    EXPECT_EQ(s_palette.calls, 1);
    EXPECT_EQ(s_palette.colours, loadbuffer);
    EXPECT_EQ(s_palette.first, 64);
    EXPECT_EQ(s_palette.count, 192);
    EXPECT_EQ(std::vector<uint8_t>(loadbuffer, loadbuffer + 576), bytes_of(576, 9));
    // The draw buffer is cleared to 64, the first index the loaded palette covers, not to 0.
    for (uint32_t i = 0; i < 64000; ++i) ASSERT_EQ(newbuf[i], 64) << i;

    // A picture wider than the draw buffer is filled only as far as the buffer goes.
    fediskio_FreeFlightHandles();
    xmem_Close_Memory();
    // At two bytes a pixel a 320 x 200 picture needs 128000 bytes, while the log1 handle stays at
    // 64000, so the fill has to stop at the handle's size.
    g_flight16bppBytesPerPixel = 2;
    ASSERT_FALSE(init()) << fatal.message();
    EXPECT_EQ(xmemhdl_Get_Handle_Size(log1handle), 64000u);
    // TearDown does not restore this global, so the test puts it back itself.
    g_flight16bppBytesPerPixel = 1;
}

TEST_F(FlightMemoryTest, OneScreenFollowsTheDisplayPath)
{
    EXPECT_EQ(fediskio_ScreenBytes(), 64000u);
    bytesPerPixel = 2;
    screenXRes = 640;
    screenYRes = 480;
    EXPECT_EQ(fediskio_ScreenBytes(), 614400u);
    VekProfile_SetFrontend(1);  // the VEK98 DirectX path owns the display
    g_surfacePitch = 1344;
    // On this path the surface pitch gives the line length: 480 x 1344 = 645120, where 640 pixels
    // at two bytes would give just 1280 a line.
    EXPECT_EQ(fediskio_ScreenBytes(), 480u * 1344u);
    g_surfacePitch = 0;
}

TEST_F(FlightMemoryTest, OnTheDirectXPathTheQuestionGoesToTheOffscreenSurfaceAndClearsTheDrawBuffer)
{
    VekProfile_SetFrontend(1);
    g_surfacePitch = 320;
    ASSERT_FALSE(init()) << fatal.message();
    EXPECT_EQ(xmemhdl_Get_Handle_Size(log1handle), 64000u);
    // A running pattern makes the clear visible, since nearly all bytes differ from 64 beforehand.
    for (uint32_t i = 0; i < 64000; ++i) newbuf[i] = (uint8_t)i;
    g_flightDrawToOffscreenSurface = 0;
    // The scripted key answers the error question, and displayerror returns that same key.
    KeyScript_Set("k");
    EXPECT_EQ(fediskio_displayerror(), 'k');
    EXPECT_EQ(g_flightDrawToOffscreenSurface, 1);
    for (uint32_t i = 0; i < 64000; ++i) ASSERT_EQ(newbuf[i], 64) << i;
    g_flightDrawToOffscreenSurface = 0;
    g_surfacePitch = 0;
}

TEST_F(FlightMemoryTest, TeardownFreesEverythingAndEachSharedShapeOnce)
{
    ASSERT_FALSE(init());
    RavikHandle shared = xmemhdl_Alloc_Handle(100, 0);
    RavikHandle own = xmemhdl_Alloc_Handle(50, 0);
    RavikHandle unrelated = xmemhdl_Alloc_Handle(10, 0);
    // Three species share one handle and one has its own. Teardown must free the shared one a
    // single time and zero the field in all of them; the handle no species names must survive.
    species_table[0].shape_handle = (uint16_t)own;
    species_table[5].shape_handle = (uint16_t)shared;
    species_table[9].shape_handle = (uint16_t)shared;
    species_table[160].shape_handle = (uint16_t)shared;
    // The numbers are copied first because teardown zeroes the globals, and the sizes are asked
    // for afterwards.
    std::vector<RavikHandle> flight = {font1handle, font2handle, log1handle, log2handle, flightbuf_small_handle,
                                       flightbuf_big_handle, panelpartshandle, maproomiconshandle,
                                       rundiffhandle, replaybufferhandle, messageloghandle};
    panelsloadedflag = 1;

    fediskio_FreeFlightHandles();
    // A freed handle reports size 0.
    for (RavikHandle h : flight) EXPECT_EQ(xmemhdl_Get_Handle_Size(h), 0u) << h;
    EXPECT_EQ(xmemhdl_Get_Handle_Size(shared), 0u);
    EXPECT_EQ(xmemhdl_Get_Handle_Size(own), 0u);
    EXPECT_EQ(xmemhdl_Get_Handle_Size(unrelated), 10u);
    for (const VekSpecies& s : species_table) EXPECT_EQ(s.shape_handle, 0);
    for (RavikHandle h : {font1handle, log2handle, flightbuf_small_handle, flightbuf_big_handle, messageloghandle})
        EXPECT_EQ(h, 0);
    EXPECT_EQ(panelsloadedflag, 0);
    EXPECT_EQ(VekStringTable_Data(), nullptr);
    // The fatal texts fall back to the built-in table, because the loaded string table has just
    // been released.
    EXPECT_EQ(fatalerrstrings, fatalerrstr);
    EXPECT_EQ(messagetable, nullptr);
    EXPECT_EQ(newbuf, nullptr);
    EXPECT_EQ(replaybufferstart, nullptr);

    // A second teardown finds nothing to free.
    fediskio_FreeFlightHandles();
    EXPECT_EQ(xmemhdl_Get_Handle_Size(unrelated), 10u);
}

TEST_F(FlightMemoryTest, RelockingRepointsFontsBuffersAndTexts)
{
    ASSERT_FALSE(init());
    // Size 2 selects the micro font, so the relock must point curfontptr at fontptrmicro; going
    // back to the tiny font would lose the player's setting.
    festring_setfontsize(2);
    // The pointers are wiped by hand so that the checks below can pass only if the relock rebuilt
    // them from the handles.
    newbuf = loadbuffer = fontptrtiny = nullptr;
    curfontptr = nullptr;
    messagetable = nullptr;
    fediskio_UnlockGlobals();
    fediskio_RelockGlobals();
    EXPECT_EQ(newbuf, xmemhdl_Lock_Handle(log1handle));
    EXPECT_EQ(buffer_ptr, newbuf);
    EXPECT_EQ(loadbuffer, xtransdataptr);
    EXPECT_EQ(fontptrtiny, xmemhdl_Lock_Handle(font1handle));
    EXPECT_EQ(curfontptr, fontptrmicro);
    EXPECT_STREQ(messagetable[2], "t272");
}

} // namespace
