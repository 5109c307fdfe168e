// The film player on a headless classic library over synthetic frontend data: the
// data-set choice and the film table, the shipped names, the exits (Space, Enter, the
// film's end, the logo's 7 or 8, the queued cutscene), frame periods, the special
// cases' containers, the stream actor and its truncated streams, and the secret-arm
// film's rules.
#include "game/frontend/play1.h"

#include "game/frontend/campaign.h"
#include "game/frontend/rooms.h"
#include "game/frontend/ships.h"
#include "game/frontend/support/campaign_fixture.h"
#include "game/frontend/support/film_rig.h"
#include "game/frontend/support/opening_data.h"
#include "ravik/ravik_task.h"
#include "ravik/support/film_builder.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sprite_builders.h"
#include "ravik/xactor.h"
#include "ravik/xerror.h"
#include "ravik/xfilm.h"
#include "ravik/xio.h"
#include "ravik/xmem.h"
#include "ravik/xres.h"
#include "ravik/xstream.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "services/vek_storage.h"
#include "support/test_hooks.h"

#include "game/frontend/filmcodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Type code of the marker resources, which the tests look up to learn which container a film task
// has opened.
const uint32_t kText = RxaTypeCode("TEXT");

struct Film {
    std::string name;
    int16_t length;
    // Asks for a film with the stream actor. Its frames come from a separate .wrk file, not from
    // the container.
    bool stream;
};

// A container holding the films and a TEXT marker named after the container.
std::vector<uint8_t> container(const std::string& marker, const std::vector<Film>& films)
{
    RxaBuilder rxa;
    int k = 0;
    for (const Film& f : films) {
        // Pictures are named p0, p1 and so on by position, so each film in a container has a
        // picture of its own.
        std::string picture = "p" + std::to_string(k++);
        rxa.add("FILM", f.name, OpeningFilm(f.length, picture, f.stream));
        // k has already been counted up, so picture p0 is filled with 31 and p1 with 32.
        rxa.add("DELT", picture, OpeningBlock(12, 10, uint8_t(30 + k)));
    }
    // Added to every container, whether or not one of its films uses the stream.
    rxa.add("DELT", "strm", OpeningBlock(8, 8, 3));
    // The marker carries the container's own name, so xres_Is_File_In_Resource can tell two open
    // containers apart.
    rxa.add("TEXT", marker, TextResource({{marker}}));
    return rxa.build();
}

// Gives 0 while no view exists, so the wait loops can call it before the film's view is up.
int32_t view_frames(void) { return view_gbl ? view_gbl->frame_counter : 0; }

// Starts the film task for the scene and runs it until it has popped, with `key`
// pressed at view frame `key_frame` (no key: 0). The exit code it left.
int16_t play(FilmRig& rig, int16_t scene, int32_t key = 0, int32_t key_frame = 2)
{
    rig.scene(scene);
    // Cleared first, so the code returned at the end was set by this run and not by an earlier
    // one.
    xerror_Clear_Ravik_Exit();
    EXPECT_NE(VekFilm_Begin(&rig.head), nullptr);
    // The tick limit makes a film that never finishes fail at the depth check below instead of
    // hanging the test.
    for (int32_t t = 0; t < 4000 && ravik_task_depth() > 0; t++) {
        // Depth 2 means that the view runs on top of the film task, and before that there is no
        // view frame to wait for. The key is cleared once it is queued, so it is pressed a single
        // time.
        if (key && ravik_task_depth() == 2 && view_frames() >= key_frame) {
            rig.rig.host().keys.push_back(key);
            key = 0;
        }
        rig.tick();
    }
    EXPECT_EQ(ravik_task_depth(), 0);
    return xerror_Get_Ravik_Exit();
}

class Play1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(film.ok());
        // The astream folder selects the retail set, and the names file fills the entries the
        // table leaves open. Both must exist before the first film starts, since the data set is
        // chosen once.
        film.tmp.mkdirs("data/astream");
        film.shipped(PLAY1_NAMES_FILE, kOpeningFilmNames);
        xerror_Clear_Ravik_Exit();
    }
    void TearDown() override
    {
        // The cutscene queue, the secret medal and the ship groups live outside the fixture, so
        // they are emptied here for the next test. Groups for battles 7 to 12 are those the
        // mission-disk test fills.
        shipext_Clear_Battle_Cutscenes();
        shipext_Set_Secret_Medal(0);
        for (int b = 7; b <= 12; b++) VekShips_SetGroup(VEK_SHIP_SLOTS + b, 0);
    }
    // Hides the free function of the same name, so the fixture's tests need not pass the rig.
    int16_t play(int16_t scene, int32_t key = 0, int32_t key_frame = 2) { return ::play(film, scene, key, key_frame); }

    FilmRig film;
};

TEST(Play1DataSet, TheRetailSetNeedsAnAstreamFolderAndIsChosenOnce)
{
    const struct {
        const char* folder;
        // The folder name is matched without regard to case. No folder at all, or one called
        // "stream", gives the demo set.
        bool demo;
    } cases[] = {{"astream", false}, {"ASTREAM", false}, {nullptr, true}, {"stream", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder ? c.folder : "no folder");
        FilmRig rig;
        ASSERT_TRUE(rig.ok());
        if (c.folder) rig.tmp.mkdirs(std::string("data/") + c.folder);
        VekTestLogCapture log;
        VekPlay1_SelectDataSet();
        EXPECT_EQ(VekPlay1_UsesDemoData(), c.demo);
        EXPECT_TRUE(log.contains(c.demo ? "[PLAY1] data set = demo" : "[PLAY1] data set = retail"));
        // Chosen once: a folder made later changes nothing.
        rig.tmp.mkdirs("data/astream");
        VekPlay1_SelectDataSet();
        EXPECT_EQ(VekPlay1_UsesDemoData(), c.demo);
        // The second call must not log a choice again, so the count stays at one.
        EXPECT_EQ(log.count("[PLAY1] data set"), 1u);

        int16_t r50 = VekPlay1_FindRow(50);
        ASSERT_EQ(r50, 6);
        // Row 6 exists in both sets but leads to a different scene and takes its stream from a
        // different folder.
        EXPECT_EQ(play1_next_scene[r50], c.demo ? 61 : 60);
        EXPECT_STREQ(play1_stream_str[r50], c.demo ? "\\stream\\scene9e.wrk" : "\\astream\\scene9e.wrk");
        EXPECT_STREQ(play1_stream_str[2], c.demo ? "\\stream\\os1-v3.wrk" : "\\astream\\os1-v3.wrk");
        // Scenes 623 and 740 have rows in the retail set alone, and scenes 611 and 612 in the demo
        // set alone.
        EXPECT_EQ(VekPlay1_FindRow(623) >= 0, !c.demo);
        EXPECT_EQ(VekPlay1_FindRow(740) >= 0, !c.demo);
        EXPECT_EQ(VekPlay1_FindRow(611) >= 0, c.demo);
        EXPECT_EQ(VekPlay1_FindRow(612) >= 0, c.demo);
        EXPECT_STREQ(play1_film_str[VekPlay1_FindRow(409)], c.demo ? "sec5_f" : "sec8_f");
        EXPECT_STREQ(play1_resource_str[VekPlay1_FindRow(411)], c.demo ? "secret4.rxa" : "secret5.rxa");
        EXPECT_STREQ(play1_stream_str[VekPlay1_FindRow(600)], c.demo ? "\\stream\\shot1.wrk" : "");
        EXPECT_STREQ(play1_stream_str[VekPlay1_FindRow(603)], c.demo ? "\\stream\\shot4.wrk" : "");
        EXPECT_EQ(VekPlay1_FindRow(730), c.demo ? 80 : 79) << "the later rows move down one in the demo set";
        // Scene 61 is in row 81 in both sets, so the shift by one row seen at scene 730 has ended
        // before it.
        EXPECT_EQ(VekPlay1_FindRow(61), 81);
        // Scene 0 closes the table, so PLAY1_ROWS is the index of the end row and not of a film.
        EXPECT_EQ(play1_cur_scene[PLAY1_ROWS], 0) << "the end row";
        // The demo cutscene rows 70 to 75.
        if (c.demo) {
            // Two chains of three films: 610 to 611 to 612, and 620 to 621 to 622. Both end in
            // 910, and skipping any of the six goes to 910 at once.
            const int16_t scenes[] = {610, 611, 612, 620, 621, 622};
            const int16_t nexts[] = {611, 612, 910, 621, 622, 910};
            for (int i = 0; i < 6; i++) {
                EXPECT_EQ(play1_cur_scene[70 + i], scenes[i]);
                EXPECT_EQ(play1_next_scene[70 + i], nexts[i]);
                EXPECT_EQ(play1_skip_scene[70 + i], 910);
                EXPECT_STREQ(play1_resource_str[70 + i], i < 3 ? "scene12.rxa" : "scene13.rxa");
            }
        }
    }
}

TEST(Play1DataSet, NamesTheDataLeavesOpenComeFromTheShippedFile)
{
    {
        // The inner block ends this rig before the loop below builds its own, as they fill the
        // same tables.
        FilmRig rig;
        ASSERT_TRUE(rig.ok());
        // No astream folder is made here, so these names are filled into the demo set. The loop
        // below uses the retail set.
        rig.shipped(PLAY1_NAMES_FILE, kOpeningFilmNames);
        VekPlay1_SelectDataSet();
    EXPECT_STREQ(play1_film_str[1], "logo2_f");
    EXPECT_STREQ(play1_resource_str[1], "logo2.rxa");
    EXPECT_STREQ(play1_film_str[2], "opening");
    EXPECT_STREQ(play1_resource_str[2], "opening.rxa");
    // Six rows share one film name from the names file.
    for (int r = 43; r <= 48; r++) EXPECT_STREQ(play1_film_str[r], "land_f") << r;
    EXPECT_STREQ(play1_resource_str[43], "scene2.rxa");
    }

    // Without the file, or with names too long or holding a path, they stay empty.
    const char* files[] = {nullptr, "opening_film = ten_chars_\nopening_resource = a/b.rxa\nlogo2_film=lg\n"};
    for (const char* text : files) {
        FilmRig rig;
        ASSERT_TRUE(rig.ok());
        rig.tmp.mkdirs("data/astream");
        if (text) rig.shipped(PLAY1_NAMES_FILE, text);
        VekTestLogCapture log;
        VekPlay1_SelectDataSet();
        EXPECT_STREQ(play1_film_str[2], "");
        EXPECT_STREQ(play1_resource_str[2], "");
        EXPECT_STREQ(play1_film_str[1], text ? "lg" : "");
        EXPECT_TRUE(log.contains(text ? "film name opening_film ignored" : "no film names file"));
    }
}

TEST_F(Play1Test, SpaceAndTheEndLeadOnEnterSkips)
{
    film.data("resource/opening.rxa", container("opening", {{"opening", 8, false}}));
    // Scene 10 leads on to 20 when the film ends. Space gives the same exit early, while Enter
    // goes to the skip scene, 100.
    EXPECT_EQ(play(10), 20) << "played to its end";
    EXPECT_EQ(play(10, XIO_KEY_ENTER), 100);
    EXPECT_EQ(play(10, ' '), 20);
    // Key frame 0 queues the key as soon as the view exists, before it has counted a frame.
    EXPECT_EQ(play(10, XIO_KEY_ENTER, 0), 100) << "on the view's first frame too";
}

TEST(Play1Exits, TheLogoFilmLeadsToEightUnlessDemoDataHasTheSecondLogo)
{
    // The exit is 7 in one case out of four: the demo set with lobo.rxa present. The retail set
    // leads to 8 even when that file exists.
    const struct {
        bool retail, lobo;
        int16_t exit;
    } cases[] = {{true, false, 8}, {true, true, 8}, {false, false, 8}, {false, true, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.retail) + std::to_string(c.lobo));
        FilmRig rig;
        ASSERT_TRUE(rig.ok());
        if (c.retail) rig.tmp.mkdirs("data/astream");
        // Three bytes are no container, so the choice between 7 and 8 rests on the file being
        // there and not on its contents.
        if (c.lobo) rig.data("resource/lobo.rxa", {1, 2, 3});
        rig.data("resource/logo.rxa", container("logo", {{"logo_f", 3, false}}));
        EXPECT_EQ(play(rig, 6), c.exit);
        EXPECT_EQ(play(rig, 6, ' '), c.exit) << "Space takes the next scene too";
        EXPECT_EQ(play(rig, 6, XIO_KEY_ENTER), 100);
    }
}

TEST_F(Play1Test, ExitNineTenTakesTheQueuedCutscene)
{
    film.data("resource/capture.rxa", container("capture", {{"cap_f", 4, false}}));
    shipext_Clear_Battle_Cutscenes();
    shipext_Add_Battle_Cutscene(500);
    shipext_Add_Battle_Cutscene(182);
    // Scene 210 leaves through the queue, which gives its entries in the order they were added:
    // 500 for the first run and 182 for the second. Enter takes the queue here too.
    EXPECT_EQ(play(210), 500);
    EXPECT_EQ(play(210, XIO_KEY_ENTER), 182);
}

TEST_F(Play1Test, FramePeriodsAreSetAndRestoredPerScene)
{
    // A period of 0 means that the scene keeps the frame period already in use.
    const struct {
        int16_t scene;
        int16_t period;
    } table[] = {{30, 24}, {530, 24}, {531, 24}, {730, 24}, {10, 20}, {623, 20}, {740, 20},
                 {20, 0},  {6, 0},    {540, 0},  {390, 0},  {29, 0},  {31, 24},  {61, 20}};
    for (const auto& c : table) EXPECT_EQ(VekPlay1_FramePeriod(c.scene), c.period) << c.scene;

    film.data("resource/scene4.rxa", container("scene4", {{"scene4a", 5, false}, {"scene4b", 5, false}}));
    for (int16_t scene : {530, 531}) {
        // Sets a known period before the film. One unit is 4000 microseconds, so 20 reads back as
        // 80000 and the film's 24 as 96000.
        xtimer_Set_Frame_Rate(20);
        film.scene(scene);
        xerror_Clear_Ravik_Exit();
        VekFilmState* s = (VekFilmState*)VekFilm_Begin(&film.head);
        ASSERT_NE(s, nullptr);
        film.tick();
        ASSERT_EQ(ravik_task_depth(), 2);
        EXPECT_EQ(xtimer_Frame_Period_Us(), 24 * 4000) << scene;
        // The state remembers that the film changed the period, so that its end puts the old one
        // back.
        EXPECT_EQ(s->restore_period, 1);
        ASSERT_TRUE(film.run_to_depth(0, 2000));
        EXPECT_EQ(xtimer_Frame_Period_Us(), 20 * 4000) << scene;
        EXPECT_EQ(xerror_Get_Ravik_Exit(), scene == 530 ? 531 : 110) << "531 then the queue (empty: 110)";
    }
}

TEST_F(Play1Test, SpecialScenesOpenTheirSecondContainer)
{
    // Containers without films serve only as second containers here. Their marker is enough to
    // recognise them.
    film.data("resource/bridge.rxa", container("bridge", {}));
    film.data("resource/emperor.rxa", container("emperor", {}));
    film.data("resource/scene10.rxa", container("scene10", {{"scene10a", 2, false}, {"sece_f", 2, false}}));
    film.data("resource/scene2.rxa", container("scene2", {}));
    film.data("resource/scene3.rxa", container("scene3", {{"scene3_f", 2, false}}));
    film.data("resource/scene9.rxa", container("scene9", {{"scene9_f", 2, false}, {"scene9b", 2, false}}));
    film.data("resource/scene13.rxa", container("scene13", {{"scene13d", 2, false}}));
    film.data("resource/awards.rxa", container("awards", {}));
    film.data("resource/awards2.rxa", container("awards2", {{"award11", 2, false}}));
    film.data("resource/city.rxa", container("city", {{"city1_f", 2, false}}));
    // Each row names the container that holds the scene's film, then the extra one that must be
    // open beside it. Scene 20 is the plain case without a second container.
    const struct {
        int16_t scene;
        const char* primary;
        const char* second;  // null: none
    } cases[] = {
        {520, "scene3", "bridge"},  {580, "scene9", "scene2"},   {581, "scene9", "bridge"},
        {590, "scene10", "emperor"}, {740, "scene10", "emperor"}, {623, "scene13", "scene10"},
        {261, "awards2", "awards"}, {20, "city", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        film.scene(c.scene);
        xerror_Clear_Ravik_Exit();
        VekFilmState* s = (VekFilmState*)VekFilm_Begin(&film.head);
        ASSERT_NE(s, nullptr);
        // One tick is enough to open the containers, load the film and start the view.
        film.tick();
        ASSERT_EQ(ravik_task_depth(), 2) << "the view runs";
        ASSERT_NE(s->primary, nullptr);
        EXPECT_TRUE(xres_Is_File_In_Resource(s->primary, kText, c.primary));
        if (c.second) {
            ASSERT_NE(s->second, nullptr);
            EXPECT_TRUE(xres_Is_File_In_Resource(s->second, kText, c.second));
        } else {
            EXPECT_EQ(s->second, nullptr);
        }
        // A restore is expected wherever the scene has a period of its own, except scene 740,
        // which has period 20 but leaves the flag at 0.
        EXPECT_EQ(s->restore_period, VekPlay1_FramePeriod(c.scene) != 0 && c.scene != 740);
        ASSERT_TRUE(film.run_to_depth(0, 2000));
        EXPECT_EQ(xres_First_Resource_File(), nullptr) << "both containers closed";
    }
}

TEST_F(Play1Test, AFilmThatCannotLoadLeavesForItsNextScene)
{
    VekTestLogCapture log;
    // The first run finds no container and the second one without the film. Both must leave for
    // scene 30, as if the film had played.
    EXPECT_EQ(play(20), 30) << "no city.rxa";
    film.data("resource/city.rxa", container("city", {}));
    EXPECT_EQ(play(20), 30) << "no film in it";
    EXPECT_EQ(xres_First_Resource_File(), nullptr);
    shipext_Clear_Battle_Cutscenes();
    shipext_Add_Battle_Cutscene(190);
    // No data exists for scene 231, and its next scene is 910. A failed load therefore still takes
    // the first queued cutscene.
    EXPECT_EQ(play(231), 190) << "910 takes the queue";
    xtimer_Set_Frame_Rate(20);
    EXPECT_EQ(play(530), 531);
    // Scene 530 asks for period 24, so a failed load that skipped the restore would leave 96000
    // here.
    EXPECT_EQ(xtimer_Frame_Period_Us(), 20 * 4000) << "the period is put back";
    EXPECT_TRUE(log.contains("cannot be loaded"));
}

TEST_F(Play1Test, AFilmSceneWithoutARowLeavesForTheConcourse)
{
    // Scene numbers without a row in the table. They leave for 110 and log which scene had no
    // film.
    for (int16_t scene : {5, 19, 211, 213}) {
        VekTestLogCapture log;
        EXPECT_EQ(play(scene), 110) << scene;
        EXPECT_TRUE(log.contains("[PLAY1] no film for scene " + std::to_string(scene)));
    }
    film.scene(900);
    xerror_Set_Ravik_Exit(42);
    // Nothing is started for scene 900, so the exit code set just before comes back unchanged.
    EXPECT_EQ(play1_Play1(&film.head), 42) << "scene 900 starts nothing";
}

TEST_F(Play1Test, TheStreamActorPlaysOneFramePerViewFrameAndStopsAtTheDataEnd)
{
    // Declares 9 frames, holds 3: the stream ends quietly at the first short read and
    // the last good frame stays.
    std::vector<std::vector<uint8_t>> frames = {OpeningStreamFrame(1), OpeningStreamFrame(2), OpeningStreamFrame(3)};
    film.data("astream/os1-v3.wrk", OpeningStreamFile(9, frames));
    // Twelve film frames outlast the three stream frames, so the film still runs after the stream
    // has ended.
    film.data("resource/opening.rxa", container("opening", {{"opening", 12, true}}));
    film.scene(10);
    VekFilmState* s = (VekFilmState*)VekFilm_Begin(&film.head);
    ASSERT_NE(s, nullptr);
    film.tick();
    ASSERT_EQ(ravik_task_depth(), 2);
    // This is a copy of the player's state at this moment, so it has to be fetched again after
    // more ticks.
    VekPlay1Debug d = VekPlay1_Debug();
    EXPECT_TRUE(d.use_chain_successful);
    EXPECT_TRUE(d.streaming);
    EXPECT_EQ(s->streaming, 1);
    // At one stream frame per view frame, frame 8 is well past the three frames in the file. The
    // limit of 200 ticks keeps a stuck view from looping forever.
    for (int i = 0; i < 200 && view_frames() < 8; i++) film.tick();
    d = VekPlay1_Debug();
    EXPECT_EQ(d.read_state, 0) << "the stream has ended";
    // Nine frames declared minus three read leaves six.
    EXPECT_EQ(d.frames_to_go, 6);
    std::vector<uint8_t> last(FILMCODEC_FRAME_BYTES, 0), expect(FILMCODEC_FRAME_BYTES, 0);
    // Each frame is decoded over the result of the one before, which is kept in last. All three
    // must be applied in order to get the picture expected on screen.
    for (const auto& f : frames) drawstrm_Convert_Frame_To_Palette(last.data(), f.data(), (uint32_t)f.size(), expect.data());
    ASSERT_NE(d.current_frame, nullptr);
    EXPECT_EQ(memcmp(d.current_frame, expect.data(), expect.size()), 0) << "the third frame stays";
    ASSERT_TRUE(film.run_to_depth(0, 4000));
    // The film still leaves for its usual next scene, so the early end of the stream does not
    // count as an error.
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 20);
    EXPECT_FALSE(VekPlay1_Debug().streaming) << "film_end released the stream";
}

TEST_F(Play1Test, BadStreamsEndTheStreamWithoutError)
{
    std::vector<uint8_t> frame = OpeningStreamFrame(5);
    // The header declares two frames. A frame length of 0 follows it, and no data.
    std::vector<uint8_t> zero_length = OpeningStreamFile(2, {});
    RxaPutLe32(zero_length, 0);
    std::vector<uint8_t> too_long = OpeningStreamFile(2, {});
    RxaPutLe32(too_long, 128001);
    // The full 128001 bytes follow, so the frame is refused for its length and not because data is
    // missing.
    too_long.resize(too_long.size() + 128001, 0);
    std::vector<uint8_t> short_frame = OpeningStreamFile(2, {frame});
    // Cuts the end of the only frame, so its length promises ten bytes more than the file holds.
    short_frame.resize(short_frame.size() - 10);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // Frames still to go when the stream stops. A bad first frame is not counted off, so 2
        // stays 2. A header that is too short never supplies a count, which leaves 0.
        int16_t frames_left;
    } cases[] = {
        {"short header", std::vector<uint8_t>(15, 0), 0},
        {"zero length", zero_length, 2},
        {"too long", too_long, 2},
        {"short frame", short_frame, 2},
        {"no frames", OpeningStreamFile(0, {frame}), 0},
    };
    film.data("resource/opening.rxa", container("opening", {{"opening", 6, true}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        film.data("astream/os1-v3.wrk", c.bytes);
        xerror_Clear_Ravik_Error();
        xerror_Clear_Ravik_Exit();
        film.scene(10);
        ASSERT_NE(VekFilm_Begin(&film.head), nullptr);
        // Waits for the view and then a few frames more, so the stream actor has had its chance to
        // read.
        for (int i = 0; i < 200 && (ravik_task_depth() < 2 || view_frames() < 3); i++) film.tick();
        EXPECT_EQ(VekPlay1_Debug().read_state, 0);
        EXPECT_EQ(VekPlay1_Debug().frames_to_go, c.frames_left);
        ASSERT_TRUE(film.run_to_depth(0, 4000));
        // A damaged stream must leave no engine error behind, and the film must still end with
        // exit 20.
        EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_NONE);
        EXPECT_EQ(xerror_Get_Ravik_Exit(), 20);
        // The engine keeps files it has read: a fresh one for the next case.
        (void)xstream_Exit_Stream_Engine(0);
        ASSERT_TRUE(xstream_Init_Stream_Engine(0, 0x200000));
    }
}

TEST_F(Play1Test, TheSecretArmFilmFollowsTheMissionDisks)
{
    film.data("resource/secarm.rxa", container("secarm", {{"secarm_f", 2, false}}));
    film.data("resource/secarm1.rxa", container("secarm1", {{"secarm2f", 2, false}}));
    film.data("resource/secarm2.rxa", container("secarm2", {{"secarm2f", 2, false}}));
    const struct {
        // Works as two bits: bit 1 stands for battles 7 to 9 and bit 2 for battles 10 to 12.
        int disks;  // 0 none, 1 disk 1, 3 both
        const char* primary;
        const char* second;
        // With a disk present, the film comes from that disk's container and secarm.rxa becomes
        // the second one. With both disks, the second disk's container is used.
        const char* film;
    } cases[] = {{0, "secarm", nullptr, "secarm_f"}, {1, "secarm1", "secarm", "secarm2f"}, {3, "secarm2", "secarm", "secarm2f"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disks);
        for (int b = 7; b <= 12; b++) {
            bool on = (b <= 9 && (c.disks & 1)) || (b >= 10 && (c.disks & 2));
            // Group 0 removes what an earlier case put into the slot, so each case sees its own
            // disks and no others.
            VekShips_SetGroup(VEK_SHIP_SLOTS + b, on ? VekTestBattleGroup(b, {"m"}) : 0);
        }
        film.scene(420);
        xerror_Clear_Ravik_Exit();
        VekFilmState* s = (VekFilmState*)VekFilm_Begin(&film.head);
        film.tick();
        ASSERT_EQ(ravik_task_depth(), 2);
        EXPECT_TRUE(xres_Is_File_In_Resource(s->primary, kText, c.primary));
        if (c.second) {
            ASSERT_NE(s->second, nullptr);
            EXPECT_TRUE(xres_Is_File_In_Resource(s->second, kText, c.second));
        } else {
            EXPECT_EQ(s->second, nullptr);
        }
        ASSERT_NE(VekPlay1_Debug().film, nullptr);
        // The film's name may fill all eight characters without a terminator, as "secarm_f" does,
        // so its length is limited to 8 before it is compared.
        EXPECT_EQ(std::string(VekPlay1_Debug().film->name, strnlen(VekPlay1_Debug().film->name, 8)),
                  std::string(c.film).substr(0, 8));
        ASSERT_TRUE(film.run_to_depth(0, 2000));
    }
}

TEST_F(Play1Test, TheSecretArmActorShowsTheMedalsPicture)
{
    RavikActor actor{};
    // Medals 0 and 1 show picture 0, medal 2 shows picture 1, and from 3 upwards the picture stays
    // at 2.
    const struct {
        int16_t medal;
        int16_t state;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {12, 2}};
    for (const auto& c : cases) {
        shipext_Set_Secret_Medal(c.medal);
        // A value no case expects, so it is visible whether the callback wrote to the state.
        actor.state = 77;
        play1_user_Play_Arm(&actor, 1);
        EXPECT_EQ(actor.state, 77) << "only the first frame sets it";
        play1_user_Play_Arm(&actor, 0);
        EXPECT_EQ(actor.state, c.state) << c.medal;
    }
}

TEST_F(Play1Test, WaveMusicAndItsStopsByScene)
{
    EXPECT_STREQ(VekPlay1_WaveMusic(6), "music/vekintro.wav");
    EXPECT_STREQ(VekPlay1_WaveMusic(620), "music/battle13.wav");
    EXPECT_STREQ(VekPlay1_WaveMusic(282), "music/battle7.wav");
    // Scenes without wave music of their own give null, as 285 does although 282 has a tune.
    EXPECT_EQ(VekPlay1_WaveMusic(10), nullptr);
    EXPECT_EQ(VekPlay1_WaveMusic(285), nullptr);
    // Of these, 251 and 263 stop the music while 250 and 264 in the next line do not, which fixes
    // both ends of that range of scenes.
    for (int16_t s : {90, 251, 263, 420, 531, 623, 740}) EXPECT_TRUE(VekPlay1_StopsWaveMusic(s)) << s;
    for (int16_t s : {6, 250, 264, 530, 580, 620, 622}) EXPECT_FALSE(VekPlay1_StopsWaveMusic(s)) << s;
}

// The film's actors as the load callback left them, by name.
RavikActor* film_actor(RavikFilm* f, const char* name)
{
    // With a null film the loop does not run and the result is null, so callers need not check the
    // film first.
    for (int16_t i = 0; f && i < f->object_count; i++) {
        RavikFilmObject* o = xfilm_Get_Film_Object(f, i);
        // The kind is checked before the cast, because film objects of other kinds need not be
        // actors. Names are compared over eight characters at most.
        if (o && o->kind == RAVIK_FILM_KIND_ACTOR && strncmp(o->name, name, 8) == 0) return (RavikActor*)o->object;
    }
    return nullptr;
}

TEST_F(Play1Test, TheLoadCallbackPreparesTheFilmsActors)
{
    // Scene 130: first word 15 draws by delta-add with colour 112; second word 25 turns
    // a packed picture into its literal form at load.
    std::vector<uint8_t> packed =
        DeltBuilder(0, 0, 9, 1).packed_auto(0, 0, std::vector<uint8_t>(10, 7)).packed_auto(0, 1, {1, 2, 3, 3, 3, 3, 4}).build();
    // Three objects with one difference each: the first has user word 15, the second has second
    // word 25, and the last has neither and serves as the control.
    FilmBuilder tint;
    tint.length(4)
        .object("DELT", "tint", 3, FilmStream().at(0).user1(15).visible(1).end())
        .object("DELT", "lit", 3, FilmStream().at(0).user2(25).visible(1).end())
        .object("DELT", "plain", 3, FilmStream().at(0).visible(1).end());
    film.data("resource/tocombat.rxa", RxaBuilder()
                                           .add("FILM", "tocmbt_f", tint.build())
                                           .add("DELT", "tint", OpeningBlock(4, 4, 9))
                                           .add("DELT", "lit", packed)
                                           .add("DELT", "plain", packed)
                                           .build());
    film.scene(130);
    ASSERT_NE(VekFilm_Begin(&film.head), nullptr);
    film.tick();
    ASSERT_EQ(ravik_task_depth(), 2);
    RavikFilm* f = VekPlay1_Debug().film;
    RavikActor* t = film_actor(f, "tint");
    ASSERT_NE(t, nullptr);
    // The first word switches the actor's draw routine and sets its colour. The plain actor below
    // must keep another routine.
    EXPECT_EQ(t->draw, deltadd_Draw_Delta_Add_Actor);
    EXPECT_EQ(t->colour, 112);
    RavikActor* lit = film_actor(f, "lit");
    RavikActor* plain = film_actor(f, "plain");
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain->draw, deltadd_Draw_Delta_Add_Actor);
    std::vector<uint8_t> expect(FILMCODEC_LITERAL_SCRATCH, 0);
    // The expected bytes come from the player's own converter, so this test checks that the load
    // applies it to the right actor and not how the conversion itself works.
    int32_t n = play1_Literal_Image(expect.data(), FILMCODEC_LITERAL_SCRATCH, packed.data(), (uint32_t)packed.size());
    ASSERT_GT(n, 0);
    // The actor's handle must have the literal size exactly, which shows that the packed data was
    // replaced and not merely overwritten in place.
    ASSERT_EQ(xmemhdl_Get_Handle_Size(lit->data), (uint32_t)n);
    EXPECT_EQ(memcmp(xmemhdl_Lock_Handle(lit->data), expect.data(), (size_t)n), 0);
    xmemhdl_Unlock_Handle(lit->data);
    EXPECT_EQ(xmemhdl_Get_Handle_Size(plain->data), (uint32_t)packed.size()) << "only word 25 is converted";
    ASSERT_TRUE(film.run_to_depth(0, 2000));
}

TEST_F(Play1Test, TheSecretArmFilmKeepsTheMedalsObjects)
{
    // Medal 5: word 0 stays, word 1 shows the medal's picture, other words stay while
    // below the medal minus one.
    FilmBuilder arm;
    arm.length(3);
    const int16_t words[] = {0, 1, 3, 4, 9};
    for (int16_t w : words) {
        std::string name = "w" + std::to_string(w);
        arm.object("DELT", name, 3, FilmStream().at(0).user1(w).visible(1).end());
    }
    RxaBuilder rxa;
    rxa.add("FILM", "secarm_f", arm.build());
    // Every word gets its picture in the container, so an actor missing below was dropped by the
    // medal rule and not by a failed load.
    for (int16_t w : words) rxa.add("DELT", "w" + std::to_string(w), OpeningBlock(4, 4, uint8_t(10 + w)));
    film.data("resource/secarm.rxa", rxa.build());
    shipext_Set_Secret_Medal(5);
    film.scene(420);
    ASSERT_NE(VekFilm_Begin(&film.head), nullptr);
    film.tick();
    ASSERT_EQ(ravik_task_depth(), 2);
    RavikFilm* f = VekPlay1_Debug().film;
    EXPECT_NE(film_actor(f, "w0"), nullptr);
    ASSERT_NE(film_actor(f, "w1"), nullptr);
    // Word 1 gets the callback which sets the picture from the medal on the film's first frame.
    EXPECT_EQ(film_actor(f, "w1")->user, play1_user_Play_Arm);
    // For medal 5 the limit is 4, so word 3 stays while words 4 and 9 are gone.
    EXPECT_NE(film_actor(f, "w3"), nullptr);
    EXPECT_EQ(film_actor(f, "w4"), nullptr);
    EXPECT_EQ(film_actor(f, "w9"), nullptr);
    ASSERT_TRUE(film.run_to_depth(0, 2000));
}

TEST_F(Play1Test, TheSecretFilmFollowsTheSecretMedal)
{
    film.data("resource/secret.rxa",
              container("secret", {{"secret", 2, false}, {"hall1_f", 2, false}, {"hall2_f", 2, false}, {"hall3_f", 2, false}}));
    // Medal 1 plays hall1_f, medals 2 to 4 hall2_f and 5 to 12 hall3_f. Medal 0 and the
    // out-of-range 13 both fall back to "secret".
    const struct {
        int16_t medal;
        const char* film;
    } cases[] = {{0, "secret"}, {1, "hall1_f"}, {2, "hall2_f"}, {4, "hall2_f"}, {5, "hall3_f"}, {12, "hall3_f"}, {13, "secret"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.medal);
        shipext_Set_Secret_Medal(c.medal);
        film.scene(390);
        xerror_Clear_Ravik_Exit();
        ASSERT_NE(VekFilm_Begin(&film.head), nullptr);
        film.tick();
        ASSERT_EQ(ravik_task_depth(), 2);
        RavikFilm* f = VekPlay1_Debug().film;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::string(f->name, strnlen(f->name, 8)), c.film);
        ASSERT_TRUE(film.run_to_depth(0, 2000));
    }
}

TEST_F(Play1Test, TheLaunchFilmComesFromTheCraftsContainer)
{
    // Craft slot 2: launch film "launch2" in "ship3.rxa"; the table's "launch.rxa" is the
    // second container. First word 15 tints by delta-add with colour 160.
    VekShips_SetGroup(2, VekTestCraftGroup(2));
    // The current ship is a global that the fixture does not reset, so the test saves it here and
    // puts it back at the end.
    int16_t saved_ship = mission_ship;
    mission_ship = 2;
    FilmBuilder launch;
    launch.length(3).object("DELT", "flare", 3, FilmStream().at(0).user1(15).visible(1).end());
    film.data("resource/ship3.rxa", RxaBuilder()
                                        .add("FILM", "launch2", launch.build())
                                        .add("DELT", "flare", OpeningBlock(6, 6, 5))
                                        .add("TEXT", "ship3", TextResource({{"ship3"}}))
                                        .build());
    // Holds no film, so the launch film must have been found in ship3.rxa.
    film.data("resource/launch.rxa", container("launch", {}));
    film.scene(270);
    VekFilmState* s = (VekFilmState*)VekFilm_Begin(&film.head);
    ASSERT_NE(s, nullptr);
    film.tick();
    ASSERT_EQ(ravik_task_depth(), 2);
    // The craft's container comes first here, and the one named in the table takes the second
    // place.
    EXPECT_TRUE(xres_Is_File_In_Resource(s->primary, kText, "ship3"));
    ASSERT_NE(s->second, nullptr);
    EXPECT_TRUE(xres_Is_File_In_Resource(s->second, kText, "launch"));
    RavikActor* flare = film_actor(VekPlay1_Debug().film, "flare");
    ASSERT_NE(flare, nullptr);
    EXPECT_EQ(flare->draw, deltadd_Draw_Delta_Add_Actor);
    // The same user word 15 tints with 160 in this scene, where scene 130 uses 112, so the colour
    // depends on the scene.
    EXPECT_EQ(flare->colour, 160);
    ASSERT_TRUE(film.run_to_depth(0, 2000));
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 4);
    mission_ship = saved_ship;
    // Empties craft slot 2 again, since the fixture clears battle groups but not craft slots.
    VekShips_SetGroup(2, 0);
}

} // namespace
