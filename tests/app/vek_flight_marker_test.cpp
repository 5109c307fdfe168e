/*
 * Checks where the flight marker lands on the screen and when it is refused. Each test starts from
 * a 1920 x 1080 presentation, a known stick and a snapshot of cockpit flight, which
 * VekFlightMarker_Place combines into a rectangle. The presentation and the stick are shared
 * state, so TearDown undoes them, while the snapshot belongs to the fixture. The tests then change
 * one input at a time or several together and call Place again, or hand the snapshot to Submit and
 * count what was submitted.
 */
#include "app/vek_flight_marker.h"

#include "app/support/fake_presentation.h"
#include "app/support/mouse_stick.h"
#include "app/vek_mouse_flight.h"
#include "platform/nimbra_present.h"
#include "services/vek_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

class VekFlightMarkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(VekTestPresentation_Start(1920, 1080, 16, 9));  // classic x 240
        VekTestMouseFlight_SetStick(10.0f, -4.0f);
        int32_t x = 0, y = 0;
        // Pins the stick as the marker reads it: (10, -4) comes back as (5, -2). The worked
        // numbers of the placement test start from that pair, so a change in the stick's scaling
        // shows up here first.
        ASSERT_TRUE(VekMouseFlight_GetHudMarker(&x, &y));
        ASSERT_EQ(x, 5);
        ASSERT_EQ(y, -2);
        snapshot = std::make_unique<VekSnapshot>();
        base(*snapshot);
        Nimbra_ClearRenderSubmissions();
    }
    void TearDown() override
    {
        VekTestPresentation_Stop();
        VekMouseFlight_ResetAll();
        Nimbra_ClearRenderSubmissions();
    }

    // Cockpit flight, pilot view 0, a 320 x 200 picture whose 3D view is the upper
    // half with its centre moved down by a tenth of the view.
    static void base(VekSnapshot& s)
    {
        s.scene_kind = VEK_SCENE_FLIGHT;
        s.flight_screen = 0;
        s.classic_width = 320;
        s.classic_height = 200;
        s.camera.external_camera = 0;
        s.camera.pilot_view = 0;
        s.camera.viewport_x = 0.0f;
        s.camera.viewport_y = 0.0f;
        s.camera.viewport_width = 1.0f;
        s.camera.viewport_height = 0.5f;
        s.camera.vertical_centre_offset = 0.2f;
    }

    std::unique_ptr<VekSnapshot> snapshot;
};

TEST_F(VekFlightMarkerTest, PlacedFromTheViewportAndTheStick)
{
    // Centre (160, 60) of the picture is (960, 324) logical; the scale is
    // 1080 x 0.5 / 6 = 90, so the stick (5, -2) moves it by (3.54, 1.42).
    NimbraRectI r{};
    ASSERT_TRUE(VekFlightMarker_Place(snapshot.get(), &r));
    // The square is 9 wide and starts 4 before its centre pixel: 963.54 rounds to 964 and gives
    // 960, 325.42 rounds to 325 and gives 321.
    EXPECT_EQ(r.x, 960);
    EXPECT_EQ(r.y, 321);
    EXPECT_EQ(r.w, 9);
    EXPECT_EQ(r.h, 9);

    // Another window and view: classic x -180, a 640 x 480 picture, the view's
    // centre at (320, 120) = (540, 270) logical, scale 108: (4.25, 1.70) more.
    ASSERT_TRUE(VekTestPresentation_Start(1000, 1000, 16, 9));
    snapshot->classic_width = 640;
    snapshot->classic_height = 480;
    snapshot->camera.viewport_x = 0.25f;
    snapshot->camera.viewport_y = 0.1f;
    snapshot->camera.viewport_width = 0.5f;
    snapshot->camera.viewport_height = 0.6f;
    snapshot->camera.vertical_centre_offset = -0.5f;
    ASSERT_TRUE(VekFlightMarker_Place(snapshot.get(), &r));
    EXPECT_EQ(r.x, 540);
    EXPECT_EQ(r.y, 268);

    // A large deflection: the stick's y grows upwards on the screen.
    VekTestMouseFlight_SetStick(1000.0f, 1000.0f);
    int32_t mx = 0, my = 0;
    ASSERT_TRUE(VekMouseFlight_GetHudMarker(&mx, &my));
    // Above 100 the marker moves by more than 100 x 108 / 127 = 85 pixels, so a wrong sign cannot
    // hide in the rounding.
    ASSERT_GT(mx, 100);
    ASSERT_GT(my, 100);
    ASSERT_TRUE(VekFlightMarker_Place(snapshot.get(), &r));
    EXPECT_EQ(r.x, (int32_t)lround(540.0 + mx * 108.0 / 127.0) - 4);
    EXPECT_EQ(r.y, (int32_t)lround(270.0 - my * 108.0 / 127.0) - 4);
}

TEST_F(VekFlightMarkerTest, DrawnOnlyWhereTheStickFlies)
{
    using Spoil = std::function<void(VekSnapshot&)>;
    struct Case {
        const char* what;
        Spoil spoil;
        bool drawn;
    };
    const Case cases[] = {
        {"cockpit view 0", [](VekSnapshot&) {}, true},
        {"cockpit view 19", [](VekSnapshot& s) { s.camera.pilot_view = 19; }, true},
        {"cockpit view 5", [](VekSnapshot& s) { s.camera.pilot_view = 5; }, false},
        {"cockpit view 18", [](VekSnapshot& s) { s.camera.pilot_view = 18; }, false},
        {"external view 5",
         [](VekSnapshot& s) {
             // View 5 is refused in the cockpit but accepted here, because the external camera
             // outweighs the pilot view.
             s.camera.pilot_view = 5;
             s.camera.external_camera = 1;
         },
         true},
        {"frontend", [](VekSnapshot& s) { s.scene_kind = VEK_SCENE_FRONTEND; }, false},
        {"flight loading", [](VekSnapshot& s) { s.scene_kind = VEK_SCENE_FLIGHT_LOADING; }, false},
        {"flight screen", [](VekSnapshot& s) { s.flight_screen = 1; }, false},
        {"no classic width", [](VekSnapshot& s) { s.classic_width = 0; }, false},
        {"no classic height", [](VekSnapshot& s) { s.classic_height = 0; }, false},
        {"flat view", [](VekSnapshot& s) { s.camera.viewport_height = 0.0f; }, false},
        {"negative view", [](VekSnapshot& s) { s.camera.viewport_height = -0.25f; }, false},
    };
    for (const Case& c : cases) {
        VekSnapshot& s = *snapshot;
        // Sets again every field that a case can spoil, so no case inherits the one before it.
        base(s);
        c.spoil(s);
        NimbraRectI r{};
        EXPECT_EQ(VekFlightMarker_Place(&s, &r), c.drawn) << c.what;
    }
    base(*snapshot);
    EXPECT_FALSE(VekFlightMarker_Place(nullptr, nullptr));
    EXPECT_TRUE(VekFlightMarker_Place(snapshot.get(), nullptr));

    VekMouseFlight_SetFlightActive(false);
    EXPECT_FALSE(VekFlightMarker_Place(snapshot.get(), nullptr)) << "no stick";
    // The stick is set again first, so that the next refusal comes from the missing layout alone.
    // TearDown stops the presentation a second time after this.
    VekTestMouseFlight_SetStick(0.0f, 0.0f);
    VekTestPresentation_Stop();
    EXPECT_FALSE(VekFlightMarker_Place(snapshot.get(), nullptr)) << "no layout";
}

TEST_F(VekFlightMarkerTest, NothingIsSubmittedWithoutTheTexture)
{
    ASSERT_EQ(VekFlightMarker_Texture(), nullptr);
    // Place accepts this same snapshot, so the count of zero is due to the texture.
    VekFlightMarker_Submit(snapshot.get());
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 0u);
    VekFlightMarker_Shutdown();  // harmless without a texture
}

} // namespace
