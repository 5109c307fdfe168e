/*
 * Builds small films in memory, loads them through resource containers and steps them frame by
 * frame to check loading, command streams, sounds, palettes, fades, depth order and render
 * records. A film owns a table of objects, each with a stream of time-stamped blocks; a frame's
 * block changes the actor, sound or palette behind the object. The fixture creates the modules,
 * counts the live handles as a baseline and compares again at the end, so a leak in one test fails
 * that test. Sounds and render output go to recorders whose text or records are compared. The last
 * part plays a whole scene through to video memory.
 */
#include "ravik/xfilm.h"

#include "ravik/ravik_task.h"
#include "ravik/xactanim.h"
#include "ravik/xactcust.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xactraw.h"
#include "ravik/xcanvas.h"
#include "ravik/xfade.h"
#include "ravik/xpal.h"
#include "ravik/xres.h"
#include "ravik/xsound.h"
#include "ravik/xsurface.h"
#include "ravik/xtimer.h"
#include "ravik/xvesa.h"
#include "ravik/xview.h"
#include "ravik/support/classic_video.h"
#include "ravik/support/film_builder.h"
#include "ravik/support/recording_sink.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sound_recorder.h"
#include "ravik/support/sprite_builders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

RavikRect R(int16_t l, int16_t t, int16_t r, int16_t b)
{
    RavikRect x;
    xrect_Set_Rect(&x, l, t, r, b);
    return x;
}

// Tries each slot number as a handle and counts those that lock to a block. Slot 0 is left out
// because 0 stands for no handle. Comparing two of these counts shows a leak without knowing which
// block was left over.
int live_handles()
{
    int n = 0;
    for (int h = 1; h < RAVIK_HANDLE_SLOTS; ++h) {
        if (xmemhdl_Lock_Handle((RavikHandle)h) != nullptr) ++n;
    }
    return n;
}

// Walks the module's global list, so it also counts actors that belong to no film, such as clones
// made by hand.
int count_actors()
{
    int n = 0;
    for (RavikActor* a = xactor_Ask_Actor_List(); a != nullptr; a = a->next) ++n;
    return n;
}

int count_sounds()
{
    int n = 0;
    for (RavikSound* s = xsound_Ask_Sound_List(); s != nullptr; s = s->next) ++n;
    return n;
}

int count_palettes()
{
    int n = 0;
    for (RavikPalette* p = xpal_Ask_Palette_List(); p != nullptr; p = p->next) ++n;
    return n;
}

// PLTT bytes: entries first..last as 8-bit components (stored 6-bit), no cycles.
std::vector<uint8_t> pltt(uint8_t first, const std::vector<uint8_t>& rgb8)
{
    // The second byte is the last entry, inclusive: first 1 with six component bytes gives 1 + 6 /
    // 3 - 1 = 2. The component bytes must therefore come in threes.
    std::vector<uint8_t> out = {first, (uint8_t)(first + rgb8.size() / 3 - 1)};
    out.insert(out.end(), rgb8.begin(), rgb8.end());
    out.push_back(0);
    return out;
}

// A 4x3 ship in colour 1 with a colour-2 nose.
std::vector<uint8_t> ship_picture()
{
    // The corners are inclusive, so 0,0 to 3,2 makes the picture 4 wide and 3 high, the size the
    // tests expect of the actors. The dots are transparent and let the background through.
    return DeltBuilder(0, 0, 3, 2).picture({"111.", "1112", "111."}, false).build();
}

constexpr uint32_t kTypeVoic = 0x564F4943;

// Sets up the modules a film touches and gives tests two main steps: load() packs a film into a
// fresh container and opens it, and frame() runs the film passes for one frame number. Containers
// stay open until the test ends, so a test that loads several films gives them different names.
class Films : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        xres_Create_Resource_Module();
        ASSERT_EQ(xfade_Create_Fade_Module(), 1);
        // The view is a plain member without a constructor, so its memory is cleared before it is
        // initialised and made current. Films read and draw relative to this view.
        std::memset(&view, 0, sizeof view);
        xview_Init_View(&view);
        xview_Set_Current_View(&view);
        xactor_Create_Actor_Module();
        xactanim_Create_Anim_Actor_Module();
        xactdelt_Create_Delta_Actor_Module();
        xactcust_Create_Custom_Actor_Module();
        xsound_Open_Sound();
        recorder.install();
        ASSERT_TRUE(sink.install());
        xfilm_Clear_Film_Fade();
        film_zplane_gbl = 0;
        // Taken last, after the modules have allocated what they need for themselves. Counted
        // earlier, those blocks would look like leaks in TearDown.
        baseline_handles = live_handles();
    }
    void TearDown() override
    {
        // Films go first because their objects point at actors, sounds and palettes and release
        // them. The calls after it pick up what belongs to no film, such as clones or objects that
        // a test loaded directly.
        xfilm_Free_Films(xfilm_Ask_Film_List());
        xactor_Free_Actors(xactor_Ask_Actor_List());
        xsound_Close_Sound();
        xpal_Free_Palettes(xpal_Ask_Palette_List());
        for (RavikResFile* r : containers) xres_Close_Resource(r);
        // Checked while the modules still exist, since the baseline includes their own handles;
        // after the destroy calls below the two counts would no longer be comparable.
        EXPECT_EQ(live_handles(), baseline_handles);
        EXPECT_EQ(rig.host.open_file_count(), 0);
        ravik_task_clear_all();
        sink.uninstall();
        recorder.uninstall();
        xactcust_Destroy_Custom_Actor_Module();
        xactdelt_Destroy_Delta_Actor_Module();
        xactanim_Destroy_Anim_Actor_Module();
        xview_Set_Current_View(nullptr);
        xfade_Destroy_Fade_Module();
        xres_Destroy_Resource_Module();
    }

    // A container with the film resources given and the objects they use: palette
    // "warm", sounds "blip" (VOIC) and "theme" (GMID), picture "ship" (DELT).
    void container(RxaBuilder rxa)
    {
        rxa.add("PLTT", "warm", pltt(1, {252, 0, 0, 0, 252, 0}))
            .add("VOIC", "blip", std::vector<uint8_t>{1, 2, 3, 4})
            .add("GMID", "theme", std::vector<uint8_t>{5, 6, 7})
            .add("DELT", "ship", ship_picture())
            .add("ANIM", "spin", AnimBody({ship_picture(), DeltBuilder(0, 0, 1, 1).picture({"33", "33"}, false).build()}));
        // The number of open containers makes the file name unique, so a later container does not
        // replace the file of an earlier one that is still open.
        std::string path = "films" + std::to_string(containers.size()) + ".rxa";
        rig.host.add_file(0, path, rxa.build());
        RavikResFile* r = xres_Open_Resource(path.c_str());
        ASSERT_NE(r, nullptr);
        containers.push_back(r);
    }
    RavikFilm* load(const FilmBuilder& film, const char* name = "Reel")
    {
        container(RxaBuilder().add("FILM", name, film.build()));
        RavikRect frame = R(0, 0, 320, 200);
        return xfilm_Res_Film(name, &frame, 0, 0, 0);
    }
    // One view frame of films as the view task runs them.
    void frame(int32_t f)
    {
        // The view's counter and both passes get the same frame number. Frames have to be passed
        // in rising order, because a block runs only when its stamp equals the film's own frame.
        view.frame_counter = f;
        xfilm_Update_Films(f);
        xfilm_User_Films(f);
    }
    // Settles any fade the frame asked for, as the fade task would.
    void finish_fades()
    {
        // No fade task runs in tests that use frame() alone, so a fade once asked for would stay
        // in the record and be mistaken for a request of the next frame. The record does not exist
        // when the fade module has not been created.
        if (fade_gbl != nullptr) std::memset(fade_gbl, 0, sizeof(*fade_gbl));
    }

    ClassicVideo rig;
    RavikView view;
    RecordingSink sink;
    SoundRecorder recorder;
    std::vector<RavikResFile*> containers;
    int baseline_handles = 0;
};

// Returns null for an object the film no longer has, for example one released by a callback. The
// cast holds for objects of the actor kind; sounds and palettes keep other records behind the same
// pointer.
RavikActor* actor_of(RavikFilm* film, int16_t index)
{
    RavikFilmObject* o = xfilm_Get_Film_Object(film, index);
    return o != nullptr ? (RavikActor*)o->object : nullptr;
}

// --- loading ---------------------------------------------------------------------------

TEST_F(Films, LoaderFailuresLeaveNothingBehind)
{
    FilmStream ok;
    ok.at(0).end();
    // Every refusal logs its reason once.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"version 3", FilmBuilder().version(3).object("VIEW", "v", 2, ok).build(), "version 3, only version 4 is read"},
        {"negative object count", FilmBuilder().count(-1).build(), "it announces -1 objects"},
        {"header cut short", {4, 0, 1}, "its header is cut short"},
        {"more objects announced than present", FilmBuilder().count(3).object("VIEW", "v", 2, ok).build(),
         "object 1 of 3: its record is cut short"},
        {"stream cut short", FilmBuilder().object("VIEW", "v", 2, ok).declared_length(40).build(),
         "object 0 of 1: its command stream is cut short"},
        {"negative stream length", FilmBuilder().object("VIEW", "v", 2, ok).declared_length(-2).build(),
         "object 0 of 1: its command stream has a negative length"},
        {"unknown object type", FilmBuilder().object("PLTT", "warm", 4, ok).object("XXXX", "x", 2, ok).build(),
         "object 1 of 2, XXXX 'x', could not be loaded"},
        {"missing sound", FilmBuilder().object("VOIC", "blip", 5, ok).object("VOIC", "gone", 5, ok).build(),
         "object 1 of 2, VOIC 'gone', could not be loaded"},
        {"missing picture", FilmBuilder().object("DELT", "ship", 3, ok).object("DELT", "nope", 3, ok).build(),
         "object 1 of 2, DELT 'nope', could not be loaded"},
        {"missing palette", FilmBuilder().object("PLTT", "cold", 4, ok).build(),
         "object 0 of 1, PLTT 'cold', could not be loaded"},
        {"kind that does not match the type",
         FilmBuilder().object("VIEW", "v", 2, ok).object("VOIC", "blip", 3, ok).build(),
         "object 1 of 2: its kind does not match its type"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Containers of earlier cases are still open, so a film name of its own makes sure that
        // the lookup finds this case's bytes.
        std::string name = "f" + std::to_string(n++);
        container(RxaBuilder().add("FILM", name, c.bytes));
        RavikRect frame = R(0, 0, 320, 200);
        // The log is not cleared between cases. Counting the lines with the word refused before
        // and after the load isolates this case, and the difference of 1 rules out a second
        // message from a nested step.
        size_t refusals_before = 0;
        for (const auto& l : rig.host.log_lines) refusals_before += l.text.find("refused") != std::string::npos;
        EXPECT_EQ(xfilm_Res_Film(name.c_str(), &frame, 0, 0, 0), nullptr) << c.what;
        size_t refusals = 0;
        for (const auto& l : rig.host.log_lines) refusals += l.text.find("refused") != std::string::npos;
        EXPECT_EQ(refusals - refusals_before, 1u) << c.what;
        EXPECT_TRUE(rig.host.log_contains("film '" + name + "' refused: " + c.reason + "\n")) << c.what;
        EXPECT_EQ(xfilm_Ask_Film_List(), nullptr) << c.what;
        EXPECT_EQ(count_actors(), 0) << c.what;
        EXPECT_EQ(count_sounds(), 0) << c.what;
        EXPECT_EQ(count_palettes(), 0) << c.what;
        EXPECT_EQ(rig.host.open_file_count(), 0) << c.what;
    }
    // The last case logs this line as well as its refusal. It does not contain the word refused,
    // so the count of one refusal still holds.
    EXPECT_TRUE(rig.host.log_contains("film object of kind 3 does not match its type"));
    RavikRect frame = R(0, 0, 320, 200);
    size_t lines = rig.host.log_lines.size();
    EXPECT_EQ(xfilm_Res_Film("absent", &frame, 0, 0, 0), nullptr);
    EXPECT_EQ(xfilm_Res_Film(nullptr, &frame, 0, 0, 0), nullptr);
    EXPECT_EQ(rig.host.log_lines.size(), lines) << "a film that is not there is no refusal";
    // Sounds loaded before the failure are released again (with their stop).
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"stop blip"}));
}

// Filled by release_actors in call order. The counter is the next free index and has to be set to
// 0 before a film is loaded with that callback; there is room for eight objects.
RavikFilmObject* s_callback_seen[8];
int s_callback_count = 0;

int16_t release_actors(RavikFilm* film, RavikFilmObject* object)
{
    (void)film;
    s_callback_seen[s_callback_count++] = object;
    // A return of 1 tells the loader to release the object it has just handed over, and 0 keeps it
    // in the film.
    return object->kind == RAVIK_FILM_KIND_ACTOR ? 1 : 0;
}

// One object of each kind goes in, and the indices used below follow the order in which the
// builder adds them. The checks cover the state a film has before its first frame: not started, no
// end frame set and nothing drawn by itself.
TEST_F(Films, LoadsEveryObjectAndHandsEachToTheCallback)
{
    FilmStream s;
    s.at(0).end();
    FilmBuilder fb;
    fb.length(12)
        .object("VIEW", "view", 2, s)
        .object("PLTT", "warm", 4, s)
        .object("VOIC", "blip", 5, s)
        .object("GMID", "theme", 5, s)
        .object("DELT", "ship", 3, s)
        .object("CUST", "box", 3, s);
    RavikFilm* film = load(fb, "Intro");
    ASSERT_NE(film, nullptr);
    EXPECT_EQ(film->tag, RxaTypeCode("FILM"));
    // The name field is 8 bytes and has no terminator when it is full, so the length is bounded by
    // strnlen rather than read as a C string.
    EXPECT_EQ(std::string(film->name, strnlen(film->name, 8)), "Intro");  // not lower-cased
    EXPECT_EQ(film->flags, RAVIK_FILM_REFRESH | RAVIK_FILM_DISCARD);
    EXPECT_EQ(film->start_frame, 0);
    EXPECT_EQ(film->end_frame, -1);
    EXPECT_EQ(film->length, 12);
    EXPECT_EQ(film->current_frame, 0);
    EXPECT_EQ(film->object_count, 6);
    EXPECT_EQ(film->update, xfilm_fupdate_Film);
    EXPECT_EQ(film->draw, nullptr);
    EXPECT_EQ(xfilm_Ask_Film_List(), film);

    RavikFilmObject* view_object = xfilm_Get_Film_Object(film, 0);
    ASSERT_NE(view_object, nullptr);
    EXPECT_EQ(view_object->type, RxaTypeCode("VIEW"));
    // A VIEW object has nothing loaded behind it; its commands act on the palette and on fades.
    // Code that walks the objects has to expect the null pointer here.
    EXPECT_EQ(view_object->object, nullptr);
    auto* palette = (RavikPalette*)xfilm_Get_Film_Object(film, 1)->object;
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->first, 1);
    auto* voice = (RavikSound*)xfilm_Get_Film_Object(film, 2)->object;
    auto* music = (RavikSound*)xfilm_Get_Film_Object(film, 3)->object;
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(voice->kind, 2);
    EXPECT_EQ(music->kind, 1);
    RavikActor* ship = actor_of(film, 4);
    RavikActor* box = actor_of(film, 5);
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ship->type, XACTOR_TYPE_DELT);
    EXPECT_EQ(ship->film_object, 4);
    EXPECT_EQ(box->film_object, 5);
    // Start and end of -1 keep the general actor pass from starting or stopping the actor, which
    // leaves its timing to the film.
    EXPECT_EQ(ship->start_frame, -1);
    EXPECT_EQ(ship->end_frame, -1);
    EXPECT_EQ(box->draw, nullptr);
    EXPECT_EQ(count_actors(), 2);

    // Freeing the film frees what it loaded.
    xfilm_Free_Films(xfilm_Ask_Film_List());
    EXPECT_EQ(count_actors(), 0);
    EXPECT_EQ(count_sounds(), 0);
    EXPECT_EQ(count_palettes(), 0);
    // The sounds are released in object order, blip at index 2 before theme at index 3, each with
    // its stop.
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"stop blip", "stop theme"}));
}

TEST_F(Films, AnimatedAndRawActorsPlayFromFilms)
{
    FilmStream spin;
    spin.at(0).visible(1).state_speed(1).at(3).state_speed(0).end();
    FilmStream raw;
    raw.at(0).pos(40, 50).visible(1).end();
    // The container holds ship as a DELT resource and no RAW one. The RAW actor is made from that
    // same picture, expanded into a block of its own.
    RavikFilm* film = load(FilmBuilder().length(5).object("ANIM", "spin", 3, spin).object("RAW ", "ship", 3, raw));
    ASSERT_NE(film, nullptr);
    RavikActor* anim = actor_of(film, 0);
    RavikActor* picture = actor_of(film, 1);
    ASSERT_NE(anim, nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(anim->type, XACTOR_TYPE_ANIM);
    EXPECT_EQ(anim->frame_count, 2);
    EXPECT_EQ(picture->type, XACTOR_TYPE_RAW);
    EXPECT_EQ(picture->film_object, 1);
    std::vector<int> states;
    for (int f = 0; f < 5; ++f) {
        frame(f);
        states.push_back(anim->state);
    }
    // The state moves in the update before each frame's commands and wraps at 2.
    EXPECT_EQ(states, (std::vector<int>{0, 1, 0, 1, 1}));
    EXPECT_EQ(picture->x, 40);
    EXPECT_EQ(picture->width, 4);

    // A RAW actor is cloned with its own copy of the expanded picture.
    RavikActor* clone = xfilm_Clone_Film_Actor(XACTOR_TYPE_RAW, "ship");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->type, XACTOR_TYPE_RAW);
    EXPECT_NE(clone->data, 0);
    EXPECT_EQ(xmemhdl_Get_Handle_Size(clone->data), xmemhdl_Get_Handle_Size(picture->data));
    EXPECT_EQ(clone->width, 4);
    EXPECT_EQ(clone->height, 3);
    RavikActor* anim_clone = xfilm_Clone_Film_Actor(XACTOR_TYPE_ANIM, "spin");
    ASSERT_NE(anim_clone, nullptr);
    EXPECT_EQ(anim_clone->frame_count, 2);
    // Two actors of the film and two clones. The clones belong to no film, so they are left for
    // the actor pass of TearDown to free.
    EXPECT_EQ(count_actors(), 4);
}

TEST_F(Films, ACallbackCanReleaseAnObjectAndTheFilmPlaysOn)
{
    FilmStream actor;
    actor.at(0).visible(1).pos(5, 5).end();
    FilmStream sound;
    sound.at(1).start().end();
    container(RxaBuilder().add(
        "FILM", "reel", FilmBuilder().length(3).object("DELT", "ship", 3, actor).object("VOIC", "blip", 5, sound).build()));
    // Left over from another test, the counter would shift the index at which the callback stores
    // and spoil the count checked below.
    s_callback_count = 0;
    RavikRect frame_rect = R(0, 0, 320, 200);
    RavikFilm* film = xfilm_Res_Callback_Film("reel", &frame_rect, 0, 0, 0, release_actors);
    ASSERT_NE(film, nullptr);
    EXPECT_EQ(s_callback_count, 2);
    EXPECT_EQ(count_actors(), 0);  // removed from the actor list and freed
    EXPECT_EQ(xfilm_Get_Film_Object(film, 0), nullptr);
    for (int f = 0; f < 3; ++f) frame(f);
    // With the actor gone, the sound behind it in the table is still stepped and starts in frame
    // 1, so an empty place does not end the walk over the objects.
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"start_sfx blip"}));
}

// --- stepping ----------------------------------------------------------------------------

TEST_F(Films, ABlockRunsOnlyInTheFrameOfItsStamp)
{
    FilmStream s;
    // The block sits at frame 5 with nothing before it. The object waits at the stamp through
    // frames 0 to 4, and visibility then holds since nothing takes it back.
    s.at(5).visible(1).end();
    RavikFilm* film = load(FilmBuilder().length(10).object("DELT", "ship", 3, s));
    ASSERT_NE(film, nullptr);
    RavikActor* ship = actor_of(film, 0);
    for (int f = 0; f < 10; ++f) {
        frame(f);
        EXPECT_EQ(xactor_Is_Actor_Visible(ship) != 0, f >= 5) << "frame " << f;
    }
}

TEST_F(Films, AStampOfAPassedFrameHoldsItsObjectForGood)
{
    FilmStream s;
    // The stamps run 0, 2, 1, 4. After the block of frame 2 the object stands at stamp 1, which
    // the film has passed and will not reach again, so x stays 2 and the block of frame 4 behind
    // it is not reached either.
    s.at(0).pos(1, 0).at(2).pos(2, 0).at(1).pos(3, 0).at(4).pos(4, 0).end();
    RavikFilm* film = load(FilmBuilder().length(7).object("DELT", "ship", 3, s));
    ASSERT_NE(film, nullptr);
    RavikActor* ship = actor_of(film, 0);
    std::vector<int> xs;
    for (int f = 0; f < 7; ++f) {
        frame(f);
        xs.push_back(ship->x);
    }
    EXPECT_EQ(xs, (std::vector<int>{1, 1, 2, 2, 2, 2, 2}));
}

TEST_F(Films, ActorsAreUpdatedByTheFilmWhateverTheirActiveFlag)
{
    FilmStream s;
    s.at(0).visible(1).speed(3, 0).at(2).speed(0, 1).end();
    RavikFilm* film = load(FilmBuilder().length(5).object("DELT", "ship", 3, s));
    ASSERT_NE(film, nullptr);
    RavikActor* ship = actor_of(film, 0);
    // The flag is off before and after the run, yet the actor moves. The film calls the actor's
    // update itself and does not ask for the flag.
    EXPECT_EQ(xactor_Is_Actor_Active(ship), 0);
    std::vector<std::pair<int, int>> at;
    for (int f = 0; f < 5; ++f) {
        frame(f);
        xactor_Update_Actors(f);  // the actor pass leaves film actors alone (no start frame)
        at.push_back({ship->x, ship->y});
    }
    // Frame 0: the rewind's update runs before the speed is set. Frames 1-4: the update
    // runs before the frame's commands.
    EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{0, 0}, {3, 0}, {6, 0}, {6, 1}, {6, 2}}));
    EXPECT_EQ(xactor_Is_Actor_Active(ship), 0);
}

TEST_F(Films, ActorCommandsReachTheActor)
{
    // One block may hold many commands, and they run in the same frame. The unknown command and
    // the sound command are placed near the end so that the stream must be walked past them by
    // their sizes to reach its end command.
    FilmStream s;
    s.at(0)
        .pos(10, 20, 5, -6)
        .speed(1, 2, 3, 4)
        .zplane(7)
        .state(0, 9)
        .state_speed(2, 11)
        .user1(-5)
        .user2(42)
        .frame(1, 2, 300, 150)
        .frame_speed(1, 0, -1, 0)
        .flip(1, 0)
        .visible(1)
        .cmd(99, {1, 2})  // unknown: passed over
        .start()          // a sound command on an actor: passed over
        .end();
    RavikFilm* film = load(FilmBuilder().length(2).object("DELT", "ship", 3, s));
    ASSERT_NE(film, nullptr);
    frame(0);
    RavikActor* a = actor_of(film, 0);
    // x is still 10 although the speed is 1: the update of this frame ran before the commands, so
    // position and speed are seen just as they were set.
    EXPECT_EQ(a->x, 10);
    EXPECT_EQ(a->y, 20);
    EXPECT_EQ(a->x_fraction, 5);
    EXPECT_EQ(a->y_fraction, -6);
    EXPECT_EQ(a->speed_x, 1);
    EXPECT_EQ(a->speed_y_fraction, 4);
    EXPECT_EQ(a->z_plane, 7);
    EXPECT_EQ(a->state_fraction, 9);
    EXPECT_EQ(a->state_speed, 2);
    EXPECT_EQ(a->state_speed_fraction, 11);
    EXPECT_EQ(a->user_word1, -5);
    EXPECT_EQ(a->user_word2, 42);
    EXPECT_EQ(a->frame.left, 1);
    EXPECT_EQ(a->frame.bottom, 150);
    // The four speeds 1, 0, -1 and 0 add up to 0, so this checks the sum and not the single
    // values.
    EXPECT_EQ(a->frame_speed[0] + a->frame_speed[1] + a->frame_speed[2] + a->frame_speed[3], 0);
    EXPECT_NE(a->flags & XACTOR_FLIP_X, 0);
    EXPECT_EQ(a->flags & XACTOR_FLIP_Y, 0);
    EXPECT_NE(xactor_Is_Actor_Visible(a), 0);
    EXPECT_TRUE(recorder.calls.empty());
}

// Length 3 means that frames 0, 1 and 2 are played. In view frame 3 the film finds its own frame
// at 3, goes back, resets its actors and runs block 0 in that same call, so no frame is lost
// between two rounds.
TEST_F(Films, RepeatRewindsAndResetsActorsBeforeFrameZeroRunsAgain)
{
    FilmStream s;
    s.at(0).pos(10, 0).at(1).pos(20, 0).visible(1).state_speed(1).user1(7).at(2).pos(30, 0).flip(1, 1).end();
    RavikFilm* film = load(FilmBuilder().length(3).object("DELT", "ship", 3, s));
    ASSERT_NE(film, nullptr);
    xfilm_Repeat_Film(film);
    RavikActor* a = actor_of(film, 0);
    // The block of frame 0 sets a position and nothing else. That the ship is hidden again in
    // frames 3 and 6 can thus come only from the reset, not from a command.
    struct Expect {
        int x;
        bool visible;
        int current_after;
    } expect[] = {{10, false, 1}, {20, true, 2}, {30, true, 3}, {10, false, 1}, {20, true, 2}, {30, true, 3},
                  {10, false, 1}};
    for (int f = 0; f < 7; ++f) {
        frame(f);
        EXPECT_EQ(a->x, expect[f].x) << "frame " << f;
        EXPECT_EQ(xactor_Is_Actor_Visible(a) != 0, expect[f].visible) << "frame " << f;
        EXPECT_EQ(film->current_frame, expect[f].current_after) << "frame " << f;
        EXPECT_NE(xfilm_Is_Film_Active(film), 0) << "frame " << f;
    }
    // The rewind at frame 6 put everything back before frame 0's commands.
    EXPECT_EQ(a->user_word1, 0);
    EXPECT_EQ(a->state_speed, 0);
    EXPECT_EQ(a->flags & (XACTOR_FLIP_X | XACTOR_FLIP_Y), 0);
    // An actor that has been reset gets the clip of the drawing canvas as its frame, not the frame
    // it was loaded with.
    RavikRect clip;
    xcanvas_Get_Drawing_Canvas_Clip(&clip);
    EXPECT_TRUE(xrect_Equal_Rect(&a->frame, &clip));

    // Without repeat the film stops once played through.
    xfilm_Non_Repeat_Film(film);
    // Frame 6 left the film at 1. Frames 7 and 8 bring it to 2 and 3, and frame 9 finds it at its
    // length and stops it, hiding it as well.
    frame(7);
    frame(8);
    EXPECT_EQ(film->current_frame, 3);
    frame(9);
    EXPECT_EQ(xfilm_Is_Film_Active(film), 0);
    EXPECT_EQ(xfilm_Is_Film_Visible(film), 0);
}

TEST_F(Films, StartEndAndLengthRules)
{
    FilmStream s;
    s.at(0).visible(1).end();
    struct Case {
        const char* what;
        int16_t length;
        int32_t start, end;
        // Worked through for length 2 from frame 0: frames 0 and 1 leave the film at 2, and frame
        // 2 sees that its length is reached and stops it. An end frame counts as already stopped,
        // so start 1 with end 3 is active in frames 1 and 2. Equal start and end leave no active
        // frame.
        std::vector<int> active;  // after frames 0..5
    } cases[] = {
        {"starts at its start frame", 4, 2, -1, {0, 0, 1, 1, 1, 1}},
        {"plays through and stops", 2, 0, -1, {1, 1, 0, 0, 0, 0}},
        {"stopped early by its end frame", 10, 1, 3, {0, 1, 1, 0, 0, 0}},
        {"start and end in the same frame", 10, 2, 2, {0, 0, 0, 0, 0, 0}},
        {"length 0 stops in the first frame after it started", 0, 1, -1, {0, 1, 0, 0, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "c" + std::to_string(n++);
        container(RxaBuilder().add("FILM", name, FilmBuilder().length(c.length).object("DELT", "ship", 3, s).build()));
        RavikRect frame_rect = R(0, 0, 320, 200);
        RavikFilm* film = xfilm_Res_Film(name.c_str(), &frame_rect, 0, 0, 0);
        ASSERT_NE(film, nullptr) << c.what;
        // Replaces the times given by the loader, which are start 0 and no end. It has to come
        // before the first frame, or the film would already be running.
        xfilm_Set_Film_Time(film, c.start, c.end);
        std::vector<int> active;
        for (int f = 0; f < 6; ++f) {
            frame(f);
            active.push_back(xfilm_Is_Film_Active(film) != 0 ? 1 : 0);
            EXPECT_EQ(xfilm_Is_Film_Visible(film) != 0, active.back() == 1) << c.what;
        }
        EXPECT_EQ(active, c.active) << c.what;
        xfilm_Free_Films(xfilm_Ask_Film_List());
    }
}

TEST_F(Films, StartStopAndRewindByHand)
{
    FilmStream s;
    s.at(0).pos(1, 0).at(1).pos(2, 0).end();
    RavikFilm* film = load(FilmBuilder().length(5).object("DELT", "ship", 3, s));
    ASSERT_NE(film, nullptr);
    // A start of -1 matches no frame number, so the film waits until it is started by hand.
    xfilm_Set_Film_Time(film, -1, -1);
    frame(0);
    EXPECT_EQ(film->current_frame, 0);  // waits for its start
    // Starting runs the block of frame 0 at once and leaves the film at 1. The next frame call
    // therefore goes on with block 1 and x becomes 2.
    xfilm_Start_Film(film);
    EXPECT_EQ(film->current_frame, 1);
    EXPECT_NE(xfilm_Is_Film_Active(film), 0);
    frame(1);
    EXPECT_EQ(actor_of(film, 0)->x, 2);
    xfilm_Stop_Film(film);
    EXPECT_EQ(film->flags & (RAVIK_FILM_VISIBLE | RAVIK_FILM_ACTIVE), 0);
    // A rewind resets the objects and runs block 0 again, which takes x back to 1, but it does not
    // switch the film on. A stopped film stays stopped.
    xfilm_Rewind_Film(film);
    EXPECT_EQ(actor_of(film, 0)->x, 1);
    EXPECT_EQ(film->current_frame, 1);
    EXPECT_EQ(xfilm_Is_Film_Active(film), 0);
}

// --- sounds ----------------------------------------------------------------------------------

TEST_F(Films, SoundCommandsGoToTheActionFunction)
{
    // The speech command makes no call of its own; it changes what a later start asks for, from
    // start_sfx to start_speech. It stays in force for the play commands of frame 2.
    FilmStream s;
    s.at(0)
        .start()
        .volume(90)
        .sound_fade(10, 300)
        .at(1)
        .speech(1)
        .start()
        .stop()
        .at(2)
        .play(1, 0, 0, 0)
        .play(0, 50, 0, 7)
        .play_pan(0, 0, 0, 0, -20, 0, 0)
        .play_pan(1, 5, 6, 0, 0, 30, 0)
        .visible(1)  // an actor command on a sound: passed over
        .end();
    RavikFilm* film = load(FilmBuilder().length(4).object("VOIC", "blip", 5, s));
    ASSERT_NE(film, nullptr);
    for (int f = 0; f < 4; ++f) frame(f);
    // The play commands split into single calls, and parameters of 0 are left out. play(0, 50, 0,
    // 7) does not start the sound, sets volume 50 and asks for a fade because one of the two fade
    // values is not 0. The last command has start, volume, fade and pan fade, and comes out as
    // four calls in that order.
    EXPECT_EQ(recorder.lines(),
              (std::vector<std::string>{"start_sfx blip", "volume blip 90 0", "fade blip 10 300",
                                        "start_speech blip", "stop blip", "start_speech blip", "volume blip 50 0",
                                        "fade blip 0 7", "pan blip -20 0", "start_speech blip", "volume blip 5 0",
                                        "fade blip 6 0", "pan_fade blip 30 0"}));
}

TEST_F(Films, KeepCommandsAndRewindOfSounds)
{
    FilmStream s;
    // The keep values differ, 1 in frame 0 and 2 in frame 1, so the word on the sound tells which
    // block ran last.
    s.at(0).keep(1).speech(1).at(1).keep(2).end();
    RavikFilm* film = load(FilmBuilder().length(3).object("VOIC", "blip", 5, s));
    ASSERT_NE(film, nullptr);
    auto* sound = (RavikSound*)xfilm_Get_Film_Object(film, 0)->object;
    frame(0);
    EXPECT_EQ(sound->keep_word, 1);
    EXPECT_EQ(sound->speech_word, 1);
    EXPECT_NE(xsound_Is_Sound_Keep(sound), 0);
    frame(1);
    EXPECT_EQ(sound->keep_word, 2);
    // The kept sound survives one pass of the view's release.
    xsound_Free_Sounds(xsound_Ask_Sound_List());
    EXPECT_EQ(xsound_Ask_Sound_List(), sound);
    EXPECT_TRUE(recorder.calls.empty());
    // A rewind clears both words before frame 0 sets them again.
    sound->speech_word = 5;
    xfilm_Rewind_Film(film);
    EXPECT_EQ(sound->keep_word, 1);
    EXPECT_EQ(sound->speech_word, 1);
    // Freeing the film releases the sound (its keep was used up and is set again by
    // the rewind, so it survives once more and goes with the view's release).
    xfilm_Free_Films(xfilm_Ask_Film_List());
    EXPECT_EQ(xsound_Ask_Sound_List(), sound);
    xsound_Free_Sounds(xsound_Ask_Sound_List());
    EXPECT_EQ(xsound_Ask_Sound_List(), nullptr);
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"stop blip"}));
}

// A clone shares the data block of its source and does not own it, so it must not free the block.
// When the source goes, the block goes with it, and the clone's handle and size are set to 0 so
// that it cannot play from a freed block.
TEST_F(Films, ClonedSoundsShareTheVoiceAndNeverKeepAFreedHandle)
{
    RavikSound* source = nullptr;
    container(RxaBuilder());
    ASSERT_EQ(xfilm_Res_Film_Object(kTypeVoic, "blip", (void**)&source), 1);
    ASSERT_NE(source, nullptr);
    // The source has to match in name and in type: blop is not loaded, and blip is loaded as VOIC
    // but not as GMID. Without a match there is no clone.
    EXPECT_EQ(xfilm_Clone_Film_Sound(kTypeVoic, "blop"), nullptr);
    EXPECT_EQ(xfilm_Clone_Film_Sound(RAVIK_SOUND_TYPE_GMID, "blip"), nullptr);
    RavikSound* clone = xfilm_Clone_Film_Sound(kTypeVoic, "blip");
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, source);
    EXPECT_EQ(clone->data, source->data);
    EXPECT_EQ(clone->type, kTypeVoic);
    // The discard flag is off on the clone, which leaves the release of the shared block to the
    // source.
    EXPECT_EQ(xsound_Is_Discard_Sound_Data(clone), 0);
    RavikHandle data = source->data;
    xsound_Free_Sound(source);
    EXPECT_EQ(xmemhdl_Lock_Handle(data), nullptr);
    EXPECT_EQ(clone->data, 0);
    EXPECT_EQ(clone->data_size, 0);
}

// Actors are cloned from those in the actor list, again by type and name together. Unlike sounds,
// a cloned actor gets a picture of its own, so source and clone can be freed in either order.
TEST_F(Films, ClonedActorsCopyThePicture)
{
    container(RxaBuilder());
    RavikRect frame_rect = R(0, 0, 320, 200);
    RavikActor* source = xactdelt_Res_Delta_Actor("ship", &frame_rect, 0, 0, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(xfilm_Clone_Film_Actor(XACTOR_TYPE_DELT, "other"), nullptr);
    EXPECT_EQ(xfilm_Clone_Film_Actor(XACTOR_TYPE_CUST, "ship"), nullptr);
    RavikActor* clone = xfilm_Clone_Film_Actor(XACTOR_TYPE_DELT, "ship");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->type, XACTOR_TYPE_DELT);
    EXPECT_EQ(std::string(clone->name, strnlen(clone->name, 8)), "ship");
    EXPECT_EQ(clone->width, 4);
    EXPECT_EQ(clone->height, 3);
    EXPECT_EQ(count_actors(), 2);
    // A film naming the same picture reuses it rather than loading it again.
    FilmStream s;
    s.at(0).end();
    int opens = (int)rig.host.open_attempts.size();
    RavikFilm* film = load(FilmBuilder().object("DELT", "ship", 3, s));
    ASSERT_NE(film, nullptr);
    // Source, clone and the film's own actor make three. The film's actor is made from one in the
    // list, which is why no extra open for the picture shows up below.
    EXPECT_EQ(count_actors(), 3);
    EXPECT_EQ((int)rig.host.open_attempts.size(), opens + 1 + 1);  // the new container, the film resource
}

// --- palettes and fades -------------------------------------------------------------------------

class FilmPalettes : public Films {
protected:
    void SetUp() override
    {
        Films::SetUp();
        // The base set-up has to run first because it creates the fade module. A black screen and
        // an empty fade record give the tests a known start: a colour that is not black later must
        // come from the film.
        xpal_Set_Screen_RGB(0, 255, 0, 0, 0);
        finish_fades();
    }
};

TEST_F(FilmPalettes, AColourChangeStartsAOneStepColourFade)
{
    FilmStream v;
    // The empty block at 0 keeps the colour change out of the start of the film, which goes
    // through the rewind and settles colours in its own way. Frame 1 is an ordinary step.
    v.at(0).at(1).colour(3, 4, 10, 20, 30).end();
    RavikFilm* film = load(FilmBuilder().length(3).object("VIEW", "view", 2, v));
    ASSERT_NE(film, nullptr);
    frame(0);
    EXPECT_EQ(fade_gbl->color_type, 0);  // frame 0 changed nothing
    frame(1);
    EXPECT_EQ(fade_gbl->color_type, 1);
    EXPECT_EQ(fade_gbl->color_length, 1);
    EXPECT_EQ(fade_gbl->color_lock, 1);
    EXPECT_EQ(fade_gbl->full_type, 0);
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(3, 4, 10, 20, 30), 1);  // the target kept
    EXPECT_EQ(xpal_Compare_Screen_RGB(3, 4, 0, 0, 0), 1);        // the fade carries it
}

// The lock is left off in one combination: colour type 5 with a wipe up to 3. Wipe 4 with the same
// colour type locks, and so does another colour type or a wipe without a colour fade. Whether
// colours changed in the frame makes no difference to the lock.
TEST_F(FilmPalettes, RequestedFilmFadesAndTheirLock)
{
    struct Case {
        const char* what;
        uint8_t wipe, colour;
        bool change;
        int16_t lock;
    } cases[] = {
        {"colour type 5 without a shaping wipe", 0, 5, true, 0},
        {"colour type 5 with wipe 3", 3, 5, true, 0},   // the last wipe that leaves it unlocked
        {"colour type 5 with a shaping wipe", 4, 5, true, 1},
        {"colour type 5 with wipe 3, no change", 3, 5, false, 0},
        {"another colour type", 0, 2, false, 1},
        {"wipe alone", 6, 0, false, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Empties the record of the previous case; a fade still marked as running would change how
        // the next film settles its colours.
        finish_fades();
        FilmStream v;
        v.at(0).at(1).fade(c.wipe, c.colour);
        if (c.change) v.colour(9, 9, 63, 63, 63);
        v.end();
        std::string name = "p" + std::to_string(n++);
        container(RxaBuilder().add("FILM", name, FilmBuilder().length(3).object("VIEW", "view", 2, v).build()));
        RavikRect frame_rect = R(0, 0, 320, 200);
        RavikFilm* film = xfilm_Res_Film(name.c_str(), &frame_rect, 0, 0, 0);
        ASSERT_NE(film, nullptr) << c.what;
        frame(0);
        frame(1);
        EXPECT_EQ(fade_gbl->full_type, c.wipe) << c.what;
        EXPECT_EQ(fade_gbl->full_lock, c.lock) << c.what;
        EXPECT_EQ(fade_gbl->color_type, c.colour) << c.what;
        if (c.colour != 0) {
            EXPECT_EQ(fade_gbl->color_lock, c.lock) << c.what;
            // With a change the new colours are the fade's target; without one the
            // destination is the screen.
            EXPECT_EQ(xpal_Compare_Dest_Pal_Color(9, 9, 63, 63, 63), c.change ? 1 : 0) << c.what;
        }
        // The request is used up once the fade has been started, so it is not started a second
        // time in the next frame.
        EXPECT_EQ(xfilm_Is_Film_Fade(), 0) << c.what;
        xfilm_Free_Films(xfilm_Ask_Film_List());
    }
}

// Two ways of settling are set against each other while the same wipe runs: an ordinary step
// leaves screen and host alone, and a rewind sends its colours on at once. Neither starts a colour
// fade.
TEST_F(FilmPalettes, WhileAWipeRunsChangedColoursGoStraightToTheScreen)
{
    FilmStream v;
    v.at(0).at(1).colour(5, 5, 40, 41, 42).end();
    RavikFilm* film = load(FilmBuilder().length(3).object("VIEW", "view", 2, v));
    ASSERT_NE(film, nullptr);
    frame(0);
    // Started by hand after frame 0, so that the film is already running and its change of frame 1
    // falls into the wipe.
    xfade_Start_Full_Fade(4, 0, 0, 0, 1);
    ASSERT_NE(xfade_Fade_Active(), 0);
    size_t pushes = rig.host.palette_calls.size();
    frame(1);
    // The step neither copied the screen nor settled while the wipe ran.
    EXPECT_EQ(xpal_Compare_Screen_RGB(5, 5, 0, 0, 0), 1);
    EXPECT_EQ(rig.host.palette_calls.size(), pushes);
    EXPECT_EQ(fade_gbl->color_type, 0);

    // The rewind settles without the wipe gate: the running wipe takes the colours
    // straight to the screen and the host.
    FilmStream w;
    w.at(0).colour(6, 6, 1, 2, 3).end();
    container(RxaBuilder().add("FILM", "direct", FilmBuilder().length(2).object("VIEW", "view", 2, w).build()));
    RavikRect frame_rect = R(0, 0, 320, 200);
    RavikFilm* direct = xfilm_Res_Film("direct", &frame_rect, 0, 0, 0);
    ASSERT_NE(direct, nullptr);
    xfilm_Rewind_Film(direct);
    EXPECT_EQ(xpal_Compare_Screen_RGB(6, 6, 1, 2, 3), 1);
    EXPECT_GT(rig.host.palette_calls.size(), pushes);
    EXPECT_EQ(fade_gbl->color_type, 0);
}

TEST_F(FilmPalettes, PaletteObjectsAndTheViewsClear)
{
    FilmStream p;
    p.at(1).set_palette().end();
    FilmStream v;
    v.at(0).colour(0, 255, 9, 9, 9).at(2).clear_palette().end();
    RavikFilm* film = load(FilmBuilder().length(4).object("PLTT", "warm", 4, p).object("VIEW", "view", 2, v));
    ASSERT_NE(film, nullptr);
    auto* warm = (RavikPalette*)xfilm_Get_Film_Object(film, 0)->object;
    // The clear command of frame 2 puts this palette back after blackening the rest. Without a
    // default palette entry 1 would end black, and the last check would fail.
    xfilm_Set_Film_Def_Palette(film, warm);
    frame(0);
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(0, 255, 9, 9, 9), 1);
    finish_fades();
    // Together with the emptied record this does what a finished fade would have done: the target
    // colours are now on the screen. The next frame builds on them, so entry 3 can still be 9,9,9
    // after the palette has set entries 1 and 2.
    xpal_Dest_To_Screen_Palette(0, 0, 255);
    frame(1);
    // The palette was built with 252 as an 8-bit component and is kept in 6 bits: 252 / 4 = 63.
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(1, 1, 63, 0, 0), 1);
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(2, 2, 0, 63, 0), 1);
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(3, 3, 9, 9, 9), 1);
    finish_fades();
    xpal_Dest_To_Screen_Palette(0, 0, 255);
    frame(2);
    // Cleared to black, then the default palette.
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(3, 255, 0, 0, 0), 1);
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(1, 1, 63, 0, 0), 1);
}

// --- corrupt streams --------------------------------------------------------------------------

TEST_F(Films, CorruptStreamsEndTheFilmWithAnError)
{
    struct Case {
        const char* what;
        FilmStream stream;
    } cases[4];
    cases[0].what = "a command of size 0";
    // A size of 0 would leave the position where it is, and a walk that adds sizes would not come
    // to an end.
    cases[0].stream.at(0).at(1).sized_cmd(0, 4, {1, 1, 0, 0}).end();
    cases[1].what = "a command running past the stream";
    cases[1].stream.at(0).at(1).sized_cmd(200, 13, {1});
    cases[2].what = "a command too short for its parameters";
    // Size 6 is a valid step inside the stream but has room for a single parameter after the
    // 4-byte command head, fewer than this command reads.
    cases[2].stream.at(0).at(1).sized_cmd(6, 4, {1}).end();
    cases[3].what = "a stream without its end";
    cases[3].stream.at(0).at(1).visible(1);
    int n = 0;
    for (Case& c : cases) {
        std::string name = "bad" + std::to_string(n++);
        container(RxaBuilder().add("FILM", name, FilmBuilder().length(20).object("DELT", "ship", 3, c.stream).build()));
        RavikRect frame_rect = R(0, 0, 320, 200);
        RavikFilm* film = xfilm_Res_Film(name.c_str(), &frame_rect, 0, 0, 0);
        ASSERT_NE(film, nullptr) << c.what;
        // Repeat is switched on so that the error has to clear it too; a film that still repeated
        // could go back to frame 0 and run into the same damage again.
        xfilm_Repeat_Film(film);
        rig.host.log_lines.clear();
        frame(0);
        EXPECT_NE(xfilm_Is_Film_Active(film), 0) << c.what;
        frame(1);
        EXPECT_EQ(film->flags & (RAVIK_FILM_VISIBLE | RAVIK_FILM_ACTIVE | RAVIK_FILM_REPEAT), 0) << c.what;
        EXPECT_TRUE(rig.host.log_contains("film '" + name + "': corrupt command stream of object 'ship' at byte"))
            << c.what;
        for (int f = 2; f < 30; ++f) frame(f);  // stays ended
        EXPECT_EQ(xfilm_Is_Film_Active(film), 0) << c.what;
        xfilm_Free_Films(xfilm_Ask_Film_List());
    }
    // A corrupt first block keeps the film from starting at all.
    FilmStream first;
    // Size 2 is smaller than the command head itself. As the damage is in the first block, both
    // ways of starting fail: by the start frame in frame 0 and by hand afterwards.
    first.at(0).sized_cmd(2, 13, {});
    container(RxaBuilder().add("FILM", "first", FilmBuilder().length(5).object("VIEW", "view", 2, first).build()));
    RavikRect frame_rect = R(0, 0, 320, 200);
    RavikFilm* film = xfilm_Res_Film("first", &frame_rect, 0, 0, 0);
    ASSERT_NE(film, nullptr);
    frame(0);
    EXPECT_EQ(xfilm_Is_Film_Active(film), 0);
    xfilm_Start_Film(film);
    EXPECT_EQ(xfilm_Is_Film_Active(film), 0);
}

// Walks one stream by hand with the queries the film uses. A time stamp counts as due when it
// equals the film's frame, and as the next frame when a block's commands end at it.
TEST_F(Films, StreamQueriesStayInsideTheStream)
{
    FilmStream s;
    s.at(0).visible(1).at(3).end();
    RavikFilm* film = load(FilmBuilder().length(5).object("DELT", "ship", 3, s));
    ASSERT_NE(film, nullptr);
    RavikFilmObject* o = xfilm_Get_Film_Object(film, 0);
    uint8_t* stream = xfilm_Object_Stream(o);
    // Time stamp, visible and second time stamp take 6 bytes each and the end command 4, which
    // makes 22. The object therefore rests at 0, 6, 12, 18 and at last 22.
    EXPECT_EQ(o->stream_length, 6 + 6 + 6 + 4);
    EXPECT_EQ(xfilm_Is_Film_Time_Stamp(film, o, stream), 1);
    EXPECT_EQ(xfilm_Is_Film_Next_Frame(o, stream), 1);
    xfilm_Step_Film_Frame(o, stream);
    EXPECT_EQ(o->position, 6);
    // Position 6 holds the visible command, so the block goes on and the command may be carried
    // out.
    EXPECT_EQ(xfilm_Is_Film_Next_Frame(o, stream), 0);
    EXPECT_EQ(xfilm_Set_Actor_To_Film(o, stream), 1);
    EXPECT_NE(xactor_Is_Actor_Visible((RavikActor*)o->object), 0);
    xfilm_Step_Film_Frame(o, stream);
    film->current_frame = 3;
    EXPECT_EQ(xfilm_Is_Film_Time_Stamp(film, o, stream), 1);
    xfilm_Step_Film_Frame(o, stream);
    xfilm_Step_Film_Frame(o, stream);  // past the end command: rests at the stream's end
    EXPECT_EQ(o->position, o->stream_length);
    xfilm_Step_Film_Frame(o, stream);
    EXPECT_EQ(o->position, o->stream_length);
    // At the end of the stream the next frame is reported as reached, which stops a loop over a
    // block's commands, while no time stamp is due any more, so a further block does not start.
    EXPECT_EQ(xfilm_Is_Film_Next_Frame(o, stream), 1);
    EXPECT_EQ(xfilm_Is_Film_Time_Stamp(film, o, stream), 0);
}

// --- list, draw and render records ------------------------------------------------------------------

TEST_F(Films, ListKeepsDepthOrder)
{
    auto make = [](int16_t z, const char* name) {
        RavikFilm* f = xfilm_Alloc_Film(0);
        RavikRect frame_rect = R(0, 0, 10, 10);
        xfilm_Set_Film_Name(f, RxaTypeCode("FILM"), name);
        // Initialising puts the film into the list at the depth given here, so the order of the
        // make calls matters among films of equal depth.
        xfilm_Init_Film(f, 0, &frame_rect, 0, 0, z);
        return f;
    };
    RavikFilm* a = make(5, "a");
    RavikFilm* b = make(10, "b");
    RavikFilm* c = make(5, "c");  // before a: new films go in front of equal depths
    RavikFilm* d = make(1, "d");
    auto order = [] {
        std::string s;
        for (RavikFilm* f = xfilm_Ask_Film_List(); f != nullptr; f = f->next) s += f->name[0];
        return s;
    };
    // b has depth 10, c and a have 5 with the later c in front, and d has 1. Higher depths come
    // first.
    EXPECT_EQ(order(), "bcad");
    EXPECT_EQ(xfilm_Set_Film_ZPlane(d, 20), 1);
    EXPECT_EQ(xfilm_Set_Film_ZPlane(b, 5), 1);
    EXPECT_EQ(order(), "bcad");  // not until the check
    xfilm_Check_Film_ZPlanes();
    EXPECT_EQ(order(), "dbca");  // equal depths keep their order
    // This takes the film out of the list but leaves its record alive, so the record still has to
    // be freed by the call below.
    xfilm_Free_Film_From_System(c);
    EXPECT_EQ(order(), "dba");
    xfilm_Free_Film(c);
    (void)a;
}

std::vector<std::string> s_draws;

int16_t record_draw(RavikFilm* film, const RavikRect* on_screen, const RavikRect* clip, int16_t x, int16_t y,
                    int16_t flag)
{
    // Writes the arguments of one draw call as a line: first letter of the film, its place on the
    // screen, the clip, the position and the flag. The tests compare these lines, so their number
    // also tells how often a film was drawn.
    s_draws.push_back(std::string(1, film->name[0]) + " " + std::to_string(on_screen->left) + "," +
                      std::to_string(on_screen->top) + " clip " + std::to_string(clip->left) + "," +
                      std::to_string(clip->top) + "-" + std::to_string(clip->right) + "," +
                      std::to_string(clip->bottom) + " at " + std::to_string(x) + "," + std::to_string(y) +
                      " flag " + std::to_string(flag));
    return 1;
}

TEST_F(Films, DrawPassPlacesVisibleFilmsInTheView)
{
    s_draws.clear();
    RavikFilm* a = xfilm_Alloc_Film(0);
    RavikRect fa = R(100, 50, 200, 150);
    xfilm_Set_Film_Name(a, RxaTypeCode("FILM"), "a");
    xfilm_Init_Film(a, 0, &fa, 110, 60, 0);
    xfilm_Set_Film_Draw_Function(a, record_draw);
    RavikFilm* b = xfilm_Alloc_Film(0);
    xfilm_Set_Film_Name(b, RxaTypeCode("FILM"), "b");
    xfilm_Init_Film(b, 0, &fa, 0, 0, 0);
    xfilm_Set_Film_Draw_Function(b, record_draw);
    xfilm_Show_Film(a);
    // A new film asks for a refresh. Without this call the flag passed to the draw function would
    // not be 0 in the first pass.
    xfilm_Non_Refresh_Film(a);
    xview_Set_View_Pos(0, 20, 10);
    xfilm_Draw_Films(0);
    // With the view at 20,10 the frame 100,50-200,150 becomes 80,40-180,140 and the position
    // 110,60 becomes 90,50. b was not shown, so it has no line.
    EXPECT_EQ(s_draws, (std::vector<std::string>{"a 80,40 clip 80,40-180,140 at 90,50 flag 0"}));
    s_draws.clear();
    xfilm_Refreshable_Film(a);
    xfilm_Draw_Films(2);
    EXPECT_EQ(s_draws, (std::vector<std::string>{"a 80,40 clip 80,40-180,140 at 90,50 flag 3"}));
    EXPECT_EQ(xfilm_Is_Film_Refresh(b), 0);  // cleared on every film
    xfilm_Free_Films(xfilm_Ask_Film_List());
}

TEST_F(Films, RenderRecordsAndTheSceneClock)
{
    xfilm_emit_render_state();
    EXPECT_TRUE(sink.order.empty());  // no film, no scene clock

    FilmStream s;
    s.at(0).end();
    RavikFilm* film = load(FilmBuilder().length(9).object("VIEW", "view", 2, s), "Title");
    ASSERT_NE(film, nullptr);
    RavikFilm* other = xfilm_Alloc_Film(0);
    RavikRect fr = R(0, 0, 1, 1);
    xfilm_Set_Film_Name(other, RxaTypeCode("FILM"), "back");
    // Depth 50 puts this film in front of the one loaded before it, and the records below come out
    // in list order, not in the order of creation.
    xfilm_Init_Film(other, 0, &fr, 3, 4, 50);
    xfilm_Set_Film_Pos(film, -7, 8);
    xtimer_Set_Frame_Rate(5);
    frame(0);
    // Set apart from the film's own frame, which is 1 by now, so that the clock record can be seen
    // to take the view's counter of 12.
    view.frame_counter = 12;
    sink.clear();
    xfilm_emit_render_state();
    EXPECT_EQ(sink.order, (std::vector<std::string>{"film", "film", "scene_clock"}));
    ASSERT_EQ(sink.films.size(), 2u);
    EXPECT_EQ(std::string(sink.films[0].name, strnlen(sink.films[0].name, 8)), "back");
    EXPECT_EQ(sink.films[0].z_plane, 50);
    EXPECT_EQ(sink.films[0].x, 3);
    const RavikRenderFilm& r = sink.films[1];
    EXPECT_EQ(r.tag, RxaTypeCode("FILM"));
    EXPECT_EQ(std::string(r.name, strnlen(r.name, 8)), "Title");
    EXPECT_EQ(r.x, -7);
    EXPECT_EQ(r.y, 8);
    EXPECT_EQ(r.current_frame, 1);
    EXPECT_EQ(r.length, 9);
    EXPECT_EQ(r.flags, film->flags);
    ASSERT_EQ(sink.scene_clocks.size(), 1u);
    EXPECT_EQ(sink.scene_clocks[0].view_frame, 12u);
    EXPECT_EQ(sink.scene_clocks[0].frame_period_us, 20000u);
    EXPECT_FLOAT_EQ(sink.scene_clocks[0].frame_progress, xtimer_Frame_Progress());
    // The frame rate is global and would otherwise reach the tests that follow.
    xtimer_Set_Frame_Rate(0);
}

// Runs over the flag functions as a table. Starting from 0, a setter must leave exactly its own
// bit and its counterpart must bring the word back to 0, so a function that touches a neighbouring
// flag is caught.
TEST_F(Films, FlagOperations)
{
    RavikFilm* f = xfilm_Alloc_Film(0);
    f->flags = 0;
    struct Case {
        void (*set)(RavikFilm*);
        void (*clear)(RavikFilm*);
        int16_t (*test)(RavikFilm*);
        uint16_t bit;
        // Some tests return the bit itself and others 1: repeat gives 0x0020, refresh gives 1.
        // Callers should compare the result with 0 and not with 1. A null film gives 0.
        int16_t when_set;
    } cases[] = {
        {xfilm_Show_Film, xfilm_Hide_Film, xfilm_Is_Film_Visible, 0x0001, 0x0001},
        {xfilm_Activate_Film, xfilm_Deactivate_Film, xfilm_Is_Film_Active, 0x0002, 0x0002},
        {xfilm_Discard_Film_Data, xfilm_Non_Discard_Film_Data, xfilm_Is_Discard_Film_Data, 0x0004, 0x0004},
        {xfilm_Refreshable_Film, xfilm_Non_Refreshable_Film, xfilm_Is_Film_Refreshable, 0x0008, 1},
        {xfilm_Refresh_Film, xfilm_Non_Refresh_Film, xfilm_Is_Film_Refresh, 0x0010, 1},
        {xfilm_Repeat_Film, xfilm_Non_Repeat_Film, xfilm_Is_Repeat_Film, 0x0020, 0x0020},
        {xfilm_Set_Film_Flag1, xfilm_Clear_Film_Flag1, xfilm_Is_Film_Flag1, 0x4000, 1},
        {xfilm_Set_Film_Flag2, xfilm_Clear_Film_Flag2, xfilm_Is_Film_Flag2, 0x8000, 1},
    };
    for (const Case& c : cases) {
        c.set(f);
        EXPECT_EQ(f->flags, c.bit);
        EXPECT_EQ(c.test(f), c.when_set);
        c.clear(f);
        EXPECT_EQ(f->flags, 0);
        EXPECT_EQ(c.test(nullptr), 0);
    }
    xfilm_Set_Film_Fade(0x104, 0x205);
    // Only the low byte of each value is kept: 0x104 becomes 4 and 0x205 becomes 5.
    EXPECT_EQ(film_fade_gbl, 4);
    EXPECT_EQ(film_color_fade_gbl, 5);
    EXPECT_EQ(xfilm_Is_Film_Fade(), 1);
    xpal_Set_Dest_Pal_Color(7, 7, 1, 2, 3);
    xfilm_Start_Film_Fade(1);
    EXPECT_EQ(xfilm_Is_Film_Fade(), 0);
    EXPECT_EQ(fade_gbl->full_type, 4);
    EXPECT_EQ(fade_gbl->full_lock, 1);
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(7, 7, 1, 2, 3), 1) << "the destination is kept";
    // Wipe 3 is the last that leaves colour type 5 unlocked; without the keep flag
    // the destination becomes the screen.
    xfilm_Set_Film_Fade(3, 5);
    xfilm_Start_Film_Fade(0);
    EXPECT_EQ(fade_gbl->full_type, 3);
    EXPECT_EQ(fade_gbl->full_lock, 0);
    EXPECT_EQ(fade_gbl->color_lock, 0);
    EXPECT_EQ(xpal_Compare_Dest_Pal_Color(7, 7, 1, 2, 3), 0);
    RavikRect rect = R(10, 20, 30, 40), out;
    f->frame = R(1, 2, 3, 4);
    f->x = 100;
    f->y = 200;
    int16_t x = 0, y = 0;
    xfilm_Get_Film_Relative_XY(f, &rect, &x, &y);
    // The offset of the point from the film's frame is added to the film's position: 100 + 10 - 1
    // = 109 and 200 + 20 - 2 = 218.
    EXPECT_EQ(x, 109);
    EXPECT_EQ(y, 218);
    xfilm_Set_Film_Frame(f, &rect);
    xfilm_Get_Film_Frame(f, &out);
    EXPECT_TRUE(xrect_Equal_Rect(&rect, &out));
    xfilm_Set_Film_Name(f, RxaTypeCode("FILM"), "LongerThanEight");
    EXPECT_EQ(std::string(f->name, 8), "LongerTh");
    // Record and extra bytes together have to stay within 65535. With 104 bytes taken off, a total
    // of 65536 is refused and logged as 65432 extra bytes, while 65535 is still allocated.
    EXPECT_EQ(xfilm_Alloc_Film(65536 - 104), nullptr);
    EXPECT_TRUE(rig.host.log_contains("film record with 65432 extra bytes refused"));
    RavikFilm* largest = xfilm_Alloc_Film(65535 - 104);
    ASSERT_NE(largest, nullptr);
    xfilm_Free_Film(largest);
    xfilm_Free_Film(f);
}

} // namespace

// --- a whole scene ------------------------------------------------------------------------------

// A synthetic scene run as the view task runs it, 40 frames: a ship that flies right,
// then climbs and vanishes; a palette that arrives in frame 0 and a colour change in
// frame 20; a sound started in frame 5 and stopped in frame 30. Frames go to video
// through the fade task; a few are written as PNG files.
class FilmScene : public Films {
protected:
    // Runs tasks until the stack is empty and moves the fake clock on by one retrace after each
    // pass, since a task that waits for time would not finish with the clock standing still. The
    // limit keeps such a task from hanging the test.
    int run_until_empty(int max_ticks = 200)
    {
        int ticks = 0;
        while (!ravik_task_stack_empty() && ticks < max_ticks) {
            ravik_task_run_frame();
            rig.host.advance_us(XPAL_RETRACE_PERIOD_US);
            ticks++;
        }
        return ticks;
    }
    // One full frame in the order the parts depend on: films move their actors before the actor
    // passes run, depths are sorted before drawing, and the canvas is erased before films and then
    // actors are drawn on it. Render records follow the drawing, actors before films.
    void play_frame(int32_t f)
    {
        view.frame_counter = f;
        xfilm_Update_Films(f);
        xactor_Update_Actors(f);
        xfilm_User_Films(f);
        xfilm_Check_Film_ZPlanes();
        xactor_User_Actors(f);
        xactor_Check_Actor_ZPlanes();
        xsound_User_Sounds(f);
        xsound_Free_User_Sounds(xsound_Ask_Sound_List());
        xcanvas_Erase_Canvas();
        xfilm_Draw_Films(1);
        xactor_Draw_Actors(1);
        // Drawing may leave a narrower clip behind; the whole canvas is opened again before it is
        // sent to video.
        xcanvas_Max_Drawing_Canvas_Clip();
        xactor_emit_render_state();
        xfilm_emit_render_state();
        RavikRect all = R(0, 0, 320, 200);
        ASSERT_EQ(xfade_Push_Fade_To_Video_Screen_Task(&all, 1, 0, 0), 1);
        // Lets the push to video finish, so the tests can read this frame's pixels as soon as the
        // call returns.
        run_until_empty();
    }
    // Lines in video memory may be longer than the picture, so a row starts at y times the bytes
    // per line, not at y times 320. A pixel takes one byte.
    uint8_t video_at(int x, int y) const { return vesa_buff_gbl[y * vesa_bpsl_gbl + x]; }
    std::vector<uint8_t> palette_entry(int i) const
    {
        const uint8_t* p = xsurface_Get_Effective_Palette();
        return {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
    }
};

TEST_F(FilmScene, FortyFramesOfAMovingShipWithPaletteAndSound)
{
    FilmStream view_stream;
    view_stream.at(0).clear_palette().colour(0, 0, 0, 0, 16).at(20).colour(1, 1, 63, 63, 0).end();
    FilmStream palette_stream;
    palette_stream.at(0).set_palette().end();
    FilmStream ship_stream;
    // The speed set in frame 0 first moves the ship in frame 1, which gives x = 20 + 6 * 20 = 140
    // in frame 20. There the new speed is set, and from frame 21 on x grows by 4 and y falls by 2.
    ship_stream.at(0).pos(20, 90).visible(1).speed(6, 0).at(20).speed(4, -2).at(35).visible(0).end();
    FilmStream sound_stream;
    sound_stream.at(5).start().at(30).stop().end();
    RavikFilm* film = load(FilmBuilder()
                               .length(40)
                               .object("VIEW", "view", 2, view_stream)
                               .object("PLTT", "warm", 4, palette_stream)
                               .object("DELT", "ship", 3, ship_stream)
                               .object("VOIC", "blip", 5, sound_stream),
                           "scene");
    ASSERT_NE(film, nullptr);
    sink.clear();

    const int shots[] = {0, 10, 25, 39};
    VekTempDir tmp;  // the pictures read back; kept under test-output/ravik
    for (int f = 0; f < 40; ++f) {
        play_frame(f);
        for (int shot : shots) {
            if (shot != f) continue;
            char name[32];
            std::snprintf(name, sizeof(name), "film_%02d.png", f);
            const std::string path = tmp.at(name);
            ASSERT_TRUE(ClassicWritePng(path, vesa_buff_gbl, 320, 200, vesa_bpsl_gbl, xsurface_Get_Effective_Palette()));
            VekTest_KeepPicture(path, std::string("test-output/ravik/") + name);
            int w = 0, h = 0;
            EXPECT_EQ(ClassicReadPngRgb(path, &w, &h).size(), 320u * 200u * 3u);
        }
        // Where the ship is on video this frame.
        int x = f <= 20 ? 20 + 6 * f : 140 + 4 * (f - 20);
        // In frame 25, for example, x is 140 + 4 * 5 = 160 and y is 90 - 2 * 5 = 80.
        int y = f <= 20 ? 90 : 90 - 2 * (f - 20);
        if (f < 35) {
            // Three points of the picture: the corner in colour 1, the nose in colour 2 one line
            // lower, and the transparent corner above the nose, where the erased canvas shows as
            // 0.
            EXPECT_EQ(video_at(x, y), 1) << "frame " << f;
            EXPECT_EQ(video_at(x + 3, y + 1), 2) << "frame " << f;
            EXPECT_EQ(video_at(x + 3, y), 0) << "frame " << f;
        }
        if (f == 10) {
            EXPECT_EQ(palette_entry(0), (std::vector<uint8_t>{0, 0, 16}));
            EXPECT_EQ(palette_entry(1), (std::vector<uint8_t>{63, 0, 0}));
            EXPECT_EQ(palette_entry(2), (std::vector<uint8_t>{0, 63, 0}));
        }
        if (f == 25) {
            // Entry 1 was red from the palette until the view's command of frame 20 changed it,
            // and by now the fade to the new colour is done.
            EXPECT_EQ(palette_entry(1), (std::vector<uint8_t>{63, 63, 0}));
        }
    }
    EXPECT_NE(xfilm_Is_Film_Active(film), 0);
    // After 40 frames the film stands at 40, its length, so it takes one more frame to notice the
    // end and stop.
    play_frame(40);  // played through: stops
    EXPECT_EQ(xfilm_Is_Film_Active(film), 0);

    // One film record and one scene clock per frame, in that order after the actor.
    ASSERT_EQ(sink.films.size(), 41u);
    ASSERT_EQ(sink.scene_clocks.size(), 41u);
    for (int f = 0; f < 40; ++f) {
        EXPECT_EQ(sink.films[f].current_frame, f + 1);
        EXPECT_EQ(sink.films[f].length, 40);
        EXPECT_EQ(sink.scene_clocks[f].view_frame, (uint32_t)f);
    }
    ASSERT_EQ(sink.actors.size(), 41u);
    for (int f = 0; f < 40; ++f) {
        int x = f <= 20 ? 20 + 6 * f : 140 + 4 * (f - 20);
        int y = f <= 20 ? 90 : 90 - 2 * (f - 20);
        EXPECT_EQ(sink.actors[f].x, x) << "frame " << f;
        EXPECT_EQ(sink.actors[f].y, y) << "frame " << f;
        // The ship is the third object of the film, so its index is 2.
        EXPECT_EQ(sink.actors[f].film_object, 2);
        EXPECT_EQ((sink.actors[f].flags & RAVIK_RENDER_VISIBLE) != 0, f < 35) << "frame " << f;
    }
    // The ship is hidden by the commands of frame 35 before that frame is drawn, which leaves
    // draws in frames 0 to 34.
    EXPECT_EQ(sink.draws.size(), 35u);
    std::vector<std::string> first_order(sink.order.begin(), sink.order.begin() + 4);
    EXPECT_EQ(first_order, (std::vector<std::string>{"draw", "actor", "film", "scene_clock"}));
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"start_sfx blip", "stop blip"}));
}
