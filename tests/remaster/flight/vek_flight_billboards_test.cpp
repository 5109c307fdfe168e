/*
 * Checks where the flight picture puts its sprite quads: a snapshot is filled by hand, submitted
 * for billboards or for backdrops, and the records queued in the scene are compared with numbers
 * worked out from the angles of view. The fixture owns a small scene, one texture and one sprite
 * cache that both submitters share, and hand-made sheets take the place of loaded art in that
 * cache. Each submit empties the scene's queue first, so a test sees the records of its latest
 * call alone. The command buffer is cancelled at the end, so the checks rest on the queued records
 * and not on rendered pixels. Asset errors show up as captured message boxes and quit flags, which
 * are shared state and have to be reset between cases.
 */
#include "remaster/flight/vek_flight_billboards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "services/vek_snapshot.h"
#include "assets/vek_flight_assets.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "remaster/flight/support/flight_snapshot.h"
#include "remaster/flight/vek_flight_gpu.h"
#include "remaster/flight/vek_flight_sprites.h"
#include "remaster/flight/vek_render_math.h"
#include "scene/scene3d_internal.h"
#include "support/test_hooks.h"
#include "scene/scene3d.h"

namespace {

// Lets a unique_ptr give the snapshot back through the destroy function that pairs with
// VekTestSnapshot_Create.
struct SnapshotDeleter {
    void operator()(VekSnapshot* s) const { VekTestSnapshot_Destroy(s); }
};

// A hand-made sheet: frame rectangles (x, y, w, h) and origins on a 64 x 32 page.
struct Sheet {
    // Four floats for each frame, in step with one entry in each origin list. After install the
    // cache points into these vectors, so the sheet has to stay alive and unmoved while sprites
    // are submitted.
    std::vector<float> rects;
    std::vector<int16_t> origin_x, origin_y;
    NimbraSpriteAtlas layout = {};
    NimbraRuntimeAtlasPage page = {};
    NimbraRuntimeAtlas atlas = {};

    // Add all frames before install: a later push may move the vectors' storage, and install has
    // already taken the data pointers and the frame count.
    void frame(float x, float y, float w, float h, int16_t ox = 0, int16_t oy = 0)
    {
        rects.insert(rects.end(), {x, y, w, h});
        origin_x.push_back(ox);
        origin_y.push_back(oy);
    }
    // A catalog sheet (classic width 32: scale 2) or, with `xact`, a run-time atlas
    // of one page (scale 1).
    void install(VekFlightSpriteCache* cache, uint16_t species, NimbraTexture* texture, bool xact)
    {
        // Both kinds describe their frames in the same structure. A run-time atlas carries its own
        // copy inside `atlas`, so the sprite's `frames` pointer leads to whichever one was filled
        // here.
        NimbraSpriteAtlas& f = xact ? atlas.frames : layout;
        f.rects = rects.data();
        f.origin_x = origin_x.data();
        f.origin_y = origin_y.data();
        f.frame_count = (int32_t)origin_x.size();
        f.page_count = 1;
        // The page size divides the pixel rectangles into texture coordinates: a 16 x 8 frame at
        // the page's corner ends at u = 16 / 64 = 0.25 and v = 8 / 32 = 0.25.
        f.atlas_width = 64;
        f.atlas_height = 32;
        f.classic_width = xact ? 0 : 32;
        VekFlightSprite& s = cache->sheets[species];
        s.species = species;
        s.frames = &f;
        if (xact) {
            // A run-time atlas gets its texture through the page list, so the sprite's own `page`
            // stays null in this branch.
            page = NimbraRuntimeAtlasPage{texture, 64, 32};
            atlas.pages = &page;
            s.atlas = &atlas;
            s.page = nullptr;
            s.scale = 1.0f;
        } else {
            s.atlas = nullptr;
            s.page = texture;
            s.scale = 2.0f;
        }
        // Marks the species as ready. A species that is submitted without this mark ends in the
        // "was not prepared" error, even if the rest of its sheet were filled in.
        cache->prepared[species] = 1;
    }
};

// Tangents of the half angles of view. They make the expected sizes come out as exact floats: at
// depth 1000 a classic pixel is 3.90625 wide and 5 high.
constexpr float kTanX = 0.625f, kTanY = 0.5f;

// Each test gets a fresh snapshot, scene, cache and command buffer, while the GPU session is begun
// once for the suite and its result kept in s_gpu for every SetUp to check.
class FlightBillboards : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gpu = VekGpu_Begin(false); }
    // The scene's shared textures belong to this session's device.
    static void TearDownTestSuite()
    {
        NimbraSceneInternal_ReleaseWhiteTextures();
        VekGpu_End();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gpu) << VekGpu_LastError();
        // Quit flags and captured boxes outlive a test, so they are cleared before anything here
        // can raise a new one.
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        snap.reset(VekTestSnapshot_Create());
        // The snapshot holds angles, not tangents, so the arc tangent is stored and the submitters
        // get 0.625 and 0.5 back.
        snap->camera.half_angle_x = std::atan(kTanX);
        snap->camera.half_angle_y = std::atan(kTanY);
        NimbraSceneDesc desc = {};
        desc.output_width = 64;
        desc.output_height = 48;
        desc.color_format = NIMBRA_TEXTURE_FORMAT_RGBA8;
        desc.msaa_samples = 1;
        scene = NimbraScene_Create(&desc);
        ASSERT_NE(scene, nullptr);
        texture = VekFlightRenderer_CreateDataTex(NIMBRA_TEXTURE_FORMAT_RGBA8, 4, 4);
        ASSERT_NE(texture, nullptr);
        // The source stays empty but for its label, because the tests put their sheets straight
        // into the cache.
        source.label = "test";
        sprites = VekFlightSpriteCache_Create(&source);
        billboards = VekFlightBillboards_Create(sprites);
        backdrop = VekFlightBackdrop_Create(sprites);
        ASSERT_TRUE(sprites && billboards && backdrop);
        // Species 9 and 5: two frames, the first 16 x 8 page pixels (8 x 4 classic).
        for (Sheet* s : {&sheet9, &sheet5}) {
            // At scale 2 the 16 x 8 page pixels are 8 x 4 classic ones. The uneven origin (-4, 3)
            // makes a quad placed by its origin differ from a centred one.
            s->frame(0, 0, 16, 8, -4, 3);
            // Frame 1 is the last valid index of both sheets, which the asset error test relies
            // on. It ends exactly at the page's lower edge, 8 + 24 = 32.
            s->frame(16, 8, 32, 24);
        }
        sheet9.install(sprites, 9, texture, false);
        sheet5.install(sprites, 5, texture, false);
        cmd = Nimbra_AcquireCommandBuffer();
        ASSERT_NE(cmd, nullptr);
        build_camera();
    }
    void TearDown() override
    {
        // Nothing is sent to the GPU. The buffer goes first, before the texture and the scene it
        // may refer to.
        Nimbra_CancelCommandBuffer(cmd);
        // Both submitters were made over the sprite cache, so they are destroyed before it.
        VekFlightBillboards_Destroy(billboards);
        VekFlightBackdrop_Destroy(backdrop);
        VekFlightSpriteCache_Destroy(sprites);
        Nimbra_DestroyTexture(texture);
        NimbraScene_Destroy(scene);
        Nimbra_ResetQuitFlags();
        // Read last, so that messages raised by the destruction above count as well.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // Derives the render camera from the snapshot's camera. Call it again after changing the
    // orientation, or the submit still works with the old axes.
    void build_camera() { VekRenderMath_BuildCamera(&camera, &snap->camera, 64, 48); }
    // Submits the billboards; the queued records.
    std::vector<NimbraBillboardRecord> submit(int32_t convention, const VekFlightMotionHistory* history = nullptr,
                                              bool* result = nullptr)
    {
        // Submitting appends to the scene's queue; without this reset the records of an earlier
        // call would be returned too.
        scene->billboard_count = 0;
        const bool ok = VekFlightBillboards_Submit(billboards, scene, cmd, snap.get(), &camera, history, convention);
        if (result) *result = ok;
        return queued();
    }
    std::vector<NimbraBillboardRecord> submit_backdrops(int32_t convention, bool* result = nullptr)
    {
        scene->billboard_count = 0;
        const bool ok = VekFlightBackdrop_Submit(backdrop, scene, cmd, snap.get(), &camera, convention);
        if (result) *result = ok;
        return queued();
    }
    std::vector<NimbraBillboardRecord> queued() const
    {
        // Returns copies, so a test can keep one result while the next submit overwrites the
        // scene's records.
        std::vector<NimbraBillboardRecord> out;
        for (int32_t i = 0; i < scene->billboard_count; ++i) out.push_back(scene->billboards.records[i]);
        return out;
    }
    // Drops the count alone. The old entries stay in the array until the next additions overwrite
    // them.
    void clear_billboards() { snap->counts[VEK_SNAPSHOT_BILLBOARDS] = 0; }
    // Gives all 64 entries the same species, position and variant. The whole structure is reset
    // first, face counts included, so a test must set face_top or face_front after this call or
    // nothing is drawn.
    void backdrop_entries(uint8_t species, uint8_t position, uint8_t variant)
    {
        VekSnapshotBackdrops& b = snap->backdrops;
        b = VekSnapshotBackdrops{};
        b.draw = 1;
        for (int i = 0; i < 64; ++i) {
            b.species[i] = species;
            b.positions[i] = position;
            b.offsets[i] = variant;
        }
    }

    static bool s_gpu;
    std::unique_ptr<VekSnapshot, SnapshotDeleter> snap;
    NimbraScene* scene = nullptr;
    NimbraTexture* texture = nullptr;
    VekFlightAssetSource source = {};
    VekFlightSpriteCache* sprites = nullptr;
    VekFlightBillboards* billboards = nullptr;
    VekFlightBackdrop* backdrop = nullptr;
    NimbraCommandBuffer* cmd = nullptr;
    VekFlightRenderCamera camera;
    Sheet sheet9, sheet5;
};
bool FlightBillboards::s_gpu = false;

// The default tolerance suits quads at depth 1000. Backdrop corners lie at 65536, where
// neighbouring floats are about 0.004 to 0.008 apart, so those checks pass 0.05.
void expect_corner(const NimbraBillboardRecord& r, int corner, float x, float y, float z, float tolerance = 1e-3f)
{
    EXPECT_NEAR(r.corners[corner][0], x, tolerance) << "corner " << corner;
    EXPECT_NEAR(r.corners[corner][1], y, tolerance) << "corner " << corner;
    EXPECT_NEAR(r.corners[corner][2], z, tolerance) << "corner " << corner;
}

void expect_uv(const NimbraBillboardRecord& r, int corner, float u, float v)
{
    EXPECT_FLOAT_EQ(r.uvs[corner][0], u) << "corner " << corner;
    EXPECT_FLOAT_EQ(r.uvs[corner][1], v) << "corner " << corner;
}

} // namespace

// Each half of the position byte is a sign and a magnitude: 0 to 7 stand for themselves, 8 is zero
// again and 9 to 15 are -1 to -7. On face 2 (+x) the byte 0x8F has low half 15, giving y = -7, and
// high half 8, giving z = 0, hence (8, -7, 0). Faces 0 to 5 point along +y, -y, +x, -x, +z and -z,
// always 8 units out.
TEST(FlightBackdropDirections, PositionBytesOnTheFaces)
{
    const struct {
        int32_t face;
        uint8_t position;
        float x, y, z;  // before normalising
    } cases[] = {
        {0, 0x00, 0, 8, 0},   {2, 0x8F, 8, -7, 0}, {1, 0xF8, 0, -8, -7}, {5, 0x70, 7, 0, -8},
        {4, 0x35, 3, 5, 8},   {3, 0x07, -8, 7, 0}, {4, 0x08, 0, 0, 8},   {2, 0x80, 8, 0, 0},
    };
    for (const auto& c : cases) {
        float d[3];
        ASSERT_TRUE(VekFlightBackdrop_Direction(c.face, c.position, d)) << c.face;
        // The table holds the point on the cube's face; the function returns it at unit length.
        const float length = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        EXPECT_FLOAT_EQ(d[0], c.x / length) << (int)c.position;
        EXPECT_FLOAT_EQ(d[1], c.y / length) << (int)c.position;
        EXPECT_FLOAT_EQ(d[2], c.z / length) << (int)c.position;
    }
    float d[3];
    // Faces run from 0 to 5, and the numbers just outside on either side are refused.
    EXPECT_FALSE(VekFlightBackdrop_Direction(6, 0, d));
    EXPECT_FALSE(VekFlightBackdrop_Direction(-1, 0, d));
}

TEST_F(FlightBillboards, SizeCornersAndTextureCoordinates)
{
    VekTestSnapshot_AddBillboard(snap.get(), 9, 0, 0, 0, 1000);
    std::vector<NimbraBillboardRecord> q = submit(0);
    ASSERT_EQ(q.size(), 1u);
    // kx = 2 x 256 x 0.625 / (256 x 320) x 1000, ky = 2 x 256 x 0.5 / (256 x 200) x 1000.
    const float kx = 3.90625f, ky = 5.0f;
    // The frame's origin (-4, 3) is its top-left corner; 8 x 4 classic pixels.
    expect_corner(q[0], 0, -4 * kx, 3 * ky, 1000);
    // Corners go clockwise from the top left. From the origin (-4, 3) the frame reaches 8 to the
    // right, x = 4, and 4 down, y = -1.
    expect_corner(q[0], 1, 4 * kx, 3 * ky, 1000);
    expect_corner(q[0], 2, 4 * kx, -1 * ky, 1000);
    expect_corner(q[0], 3, -4 * kx, -1 * ky, 1000);
    expect_uv(q[0], 0, 0.0f, 0.0f);
    expect_uv(q[0], 1, 0.25f, 0.0f);
    expect_uv(q[0], 2, 0.25f, 0.25f);
    expect_uv(q[0], 3, 0.0f, 0.25f);
    EXPECT_EQ(q[0].texture, texture);
    EXPECT_EQ(q[0].stage, VEK_FLIGHT_BILLBOARD_STAGE_OVERLAY);
    EXPECT_EQ(q[0].blend_mode, VEK_FLIGHT_BILLBOARD_BLEND);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(q[0].colors[c][0], 1.0f);
    EXPECT_EQ(q[0].shading, 0.0f);

    // Convention 2: centred on the position and mirrored.
    q = submit(2);
    ASSERT_EQ(q.size(), 1u);
    // The frame's origin no longer counts: half of 8 x 4 on each side gives 4 and 2. The mirroring
    // is in the texture coordinates, where u changes ends while the corners keep their order.
    expect_corner(q[0], 0, -4 * kx, 2 * ky, 1000);
    expect_corner(q[0], 1, 4 * kx, 2 * ky, 1000);
    expect_corner(q[0], 2, 4 * kx, -2 * ky, 1000);
    expect_corner(q[0], 3, -4 * kx, -2 * ky, 1000);
    expect_uv(q[0], 0, 0.25f, 0.0f);
    expect_uv(q[0], 1, 0.0f, 0.0f);
    expect_uv(q[0], 2, 0.0f, 0.25f);
    expect_uv(q[0], 3, 0.25f, 0.25f);

    // Scale 512 covers twice the extent of scale 256 at the same depth.
    snap->billboards[0].scale = 512;
    q = submit(2);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NEAR(q[0].corners[1][0] - q[0].corners[0][0], 2 * 8 * kx, 1e-3f);
    EXPECT_NEAR(q[0].corners[0][1] - q[0].corners[3][1], 2 * 4 * ky, 1e-3f);

    // A quarter turn: (x, y) becomes (y, -x).
    snap->billboards[0].scale = 256;
    // A full turn is 65536 units. The turn happens in classic pixels, before the width and height
    // factors apply: corner 0 goes from (-4, 3) to (3, 4) and then becomes (3 kx, 4 ky).
    snap->billboards[0].angle = 16384;
    q = submit(0);
    ASSERT_EQ(q.size(), 1u);
    expect_corner(q[0], 0, 3 * kx, 4 * ky, 1000);
    expect_corner(q[0], 2, -1 * kx, -4 * ky, 1000);
}

TEST_F(FlightBillboards, TheEyePlane)
{
    // A sprite needs a depth above zero: 1 is drawn and 0 is not. At 70000, farther out than the
    // backdrops' 65536, it is still drawn.
    const struct {
        int32_t z;
        bool drawn;
    } cases[] = {{0, false}, {1, true}, {-1, false}, {-1000, false}, {70000, true}};
    for (const auto& c : cases) {
        clear_billboards();
        VekTestSnapshot_AddBillboard(snap.get(), 9, 0, 12, -7, c.z);
        // Starts at the opposite of the expected value, so the check holds only if the submit's
        // result was really stored. That result is false when nothing is queued.
        bool ok = !c.drawn;
        EXPECT_EQ(submit(0, nullptr, &ok).size(), c.drawn ? 1u : 0u) << c.z;
        EXPECT_EQ(ok, c.drawn) << c.z;
    }
    // The depth runs along the snapshot camera's forward axis: a quarter turn about y
    // looks along -x.
    const float h = std::sqrt(0.5f);
    // A quaternion with its scalar part first; for a quarter turn the cosine and sine of the half
    // angle are both the root of 0.5.
    snap->camera.orientation[0] = h;
    snap->camera.orientation[2] = h;
    build_camera();
    clear_billboards();
    VekTestSnapshot_AddBillboard(snap.get(), 9, 0, -1000, 0, 0);
    VekTestSnapshot_AddBillboard(snap.get(), 9, 0, 1000, 0, 0);
    std::vector<NimbraBillboardRecord> q = submit(0);
    ASSERT_EQ(q.size(), 1u);
    // Corners 0 and 2 are opposite, so their mean is the quad's centre. It shows that the sprite
    // at -1000 was kept and the one behind the eye dropped.
    EXPECT_NEAR((q[0].corners[0][0] + q[0].corners[2][0]) * 0.5f, -1000.0f, 0.5f);
}

TEST_F(FlightBillboards, OrderBrightnessAndAngleOfView)
{
    // The x positions 1 to 5 serve as names, so the order of the queued records can be read from
    // their corners.
    VekTestSnapshot_AddBillboard(snap.get(), 9, 0, 1, 0, 100)->kind = 2;
    VekTestSnapshot_AddBillboard(snap.get(), 5, 0, 2, 0, 100)->type = 13;
    VekTestSnapshot_AddBillboard(snap.get(), 0, 0, 3, 0, 100);  // no species
    VekTestSnapshot_AddBillboard(snap.get(), 9, 1, 4, 0, 100)->type = 6;
    VekTestSnapshot_AddBillboard(snap.get(), 5, 1, 5, 0, 100);
    // Convention 2 centres each quad on its position, so the middle of the top edge gives back x
    // without an origin to allow for.
    std::vector<NimbraBillboardRecord> q = submit(2);
    ASSERT_EQ(q.size(), 4u);
    // Species 5 first, snapshot order within a species.
    const float x[4] = {2, 5, 1, 4};
    // Double brightness comes from type 13 (x = 2) or kind 2 (x = 1). Type 6 and the plain
    // billboard stay at 1.
    const float brightness[4] = {2, 1, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR((q[i].corners[0][0] + q[i].corners[1][0]) * 0.5f, x[i], 1e-3f) << i;
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(q[i].colors[c][0], brightness[i]) << i;
            // Brightness scales the colour but leaves alpha at 1.
            EXPECT_FLOAT_EQ(q[i].colors[c][3], 1.0f) << i;
        }
    }
    // The classic view is a part of the screen: the same sprite covers more of it.
    clear_billboards();
    VekTestSnapshot_AddBillboard(snap.get(), 9, 0, 0, 0, 1000);
    // The render camera is not rebuilt here, so the change reaches the sizes through the snapshot
    // itself. Half the width doubles the quad's width and a quarter of the height makes it four
    // times as high.
    snap->camera.viewport_width = 0.5f;
    snap->camera.viewport_height = 0.25f;
    q = submit(2);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NEAR(q[0].corners[1][0] - q[0].corners[0][0], 2 * 8 * 3.90625f, 1e-3f);
    EXPECT_NEAR(q[0].corners[0][1] - q[0].corners[3][1], 4 * 4 * 5.0f, 1e-3f);
    // Nothing without the angles of view.
    snap->camera.half_angle_x = 0.0f;
    bool ok = true;
    EXPECT_TRUE(submit(2, nullptr, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST_F(FlightBillboards, PreviousCornersFollowTheOwner)
{
    // Slot 3 becomes flight index 0 and slot 7 index 1. Billboards name their owner by slot, while
    // the history's match list goes by index.
    VekTestSnapshot_AddFlight(snap.get(), 3, 2, 40, 0, 0, 0);
    VekTestSnapshot_AddFlight(snap.get(), 7, 2, 40, 100, 0, 1000);
    VekTestSnapshot_AddBillboard(snap.get(), 9, 0, 100, 0, 1000)->slot = 7;
    VekTestSnapshot_AddBillboard(snap.get(), 9, 0, 0, 0, 1000)->slot = 3;
    VekTestSnapshot_AddBillboard(snap.get(), 9, 0, -100, 0, 1000);  // no owner
    // The previous snapshot: slot 7 was at (90, 5, 1000); slot 3 has no match.
    auto previous = std::make_unique<VekSnapshot>(*snap);
    // The copied pointer still leads into the current snapshot's array. Without this line the
    // history would read the current positions and no movement would appear.
    previous->flights = previous->flight_array;
    previous->counts[VEK_SNAPSHOT_FLIGHTS] = 1;
    previous->flight_array[0] = snap->flights[1];
    previous->flight_array[0].x = 90;
    previous->flight_array[0].y = 5;
    VekFlightMotionHistory history;
    history.previous = previous.get();
    // -1 means that a flight has no counterpart in the previous snapshot; its billboards then keep
    // their current corners as the previous ones.
    for (int16_t& m : history.match) m = -1;
    // The current index 1 (slot 7) was index 0 in the previous snapshot, which holds that one
    // flight.
    history.match[1] = 0;

    std::vector<NimbraBillboardRecord> q = submit(0, &history);
    ASSERT_EQ(q.size(), 3u);
    for (int c = 0; c < 4; ++c) {
        for (int j = 0; j < 3; ++j) {
            // The owner's old position minus its new one, (90, 5, 1000) - (100, 0, 1000) = (-10,
            // 5, 0), is added to every corner.
            const float moved = j == 0 ? -10.0f : (j == 1 ? 5.0f : 0.0f);
            EXPECT_FLOAT_EQ(q[0].previous[c][j], q[0].corners[c][j] + moved) << c << " " << j;
            EXPECT_FLOAT_EQ(q[1].previous[c][j], q[1].corners[c][j]);
            EXPECT_FLOAT_EQ(q[2].previous[c][j], q[2].corners[c][j]);
        }
    }
    EXPECT_EQ(q[0].has_previous, 1);
    // Without a history every quad keeps its corners as its previous ones.
    q = submit(0);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_FLOAT_EQ(q[0].previous[2][0], q[0].corners[2][0]);
}

TEST_F(FlightBillboards, AssetInconsistenciesAreFatal)
{
    struct Case {
        std::string what;
        uint8_t species, frame;
        std::string text;
    };
    // Species 9 has two frames, so index 2 is the first one past the end. Species 11 was never
    // installed, and species 12 is prepared but has no texture.
    const Case cases[] = {
        {"a frame at the sheet's count", 9, 2, "billboard bitmap index exceeds its selected sprite atlas"},
        {"an unprepared species", 11, 0, "flight sprite species 11 was not prepared for this mission"},
        {"a frame without page", 12, 0, "billboard frame refers to an invalid atlas page"},
    };
    Sheet pageless;
    pageless.frame(0, 0, 4, 4);
    pageless.install(sprites, 12, nullptr, false);
    // Species 30 borrows the layout of sheet9. Its number is above those of all the cases, which
    // puts it last in the submit order.
    sheet9.install(sprites, 30, texture, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has to start without the quit flag and box of the one before, or the count of
        // one box below would fail.
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        clear_billboards();
        // A good billboard of a later species is not reached.
        VekTestSnapshot_AddBillboard(snap.get(), 30, 0, 0, 0, 1000);
        // Added second but handled first, since species go in ascending order. The error ends the
        // submit, so the good billboard of species 30 is not queued either.
        VekTestSnapshot_AddBillboard(snap.get(), c.species, c.frame, 0, 0, 1000);
        bool ok = true;
        EXPECT_TRUE(submit(0, nullptr, &ok).empty());
        EXPECT_FALSE(ok);
        ASSERT_EQ(VekTest_Boxes().size(), 1u);
        EXPECT_EQ(VekTest_Boxes()[0].title, "Flight Asset Error");
        EXPECT_EQ(VekTest_Boxes()[0].text, c.text);
    }
    // The last frame of the sheet is fine.
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    clear_billboards();
    VekTestSnapshot_AddBillboard(snap.get(), 9, 1, 0, 0, 1000);
    EXPECT_EQ(submit(0).size(), 1u);
    EXPECT_TRUE(VekTest_Boxes().empty());
}

TEST_F(FlightBillboards, BackdropGeometry)
{
    Sheet planets;
    planets.frame(0, 0, 16, 8);
    planets.frame(16, 0, 8, 8);
    planets.install(sprites, 120, texture, false);
    // Variant 5 would be past this sheet's two frames; it is harmless here because species 120
    // does not use the byte.
    backdrop_entries(120, 0x00, 5);
    snap->backdrops.face_top = 1;  // face 4, along +z
    std::vector<NimbraBillboardRecord> q = submit_backdrops(0);
    ASSERT_EQ(q.size(), 1u);
    // d (0, 0, 1), r = d x (1, 0, 0) = (0, 1, 0), q = r x d = (1, 0, 0);
    // hw = 8 x 0.625 / 320, hh = 4 x 0.5 / 200.
    const float hw = 0.015625f * 65536.0f, hh = 0.01f * 65536.0f;
    // Corners run down the left side first, unlike those of billboards, and the texture
    // coordinates below follow the same order. At a distance of 65536 the half extents are 1024
    // and 655.36.
    expect_corner(q[0], 0, -hw, hh, 65536.0f, 0.05f);
    expect_corner(q[0], 1, -hw, -hh, 65536.0f, 0.05f);
    expect_corner(q[0], 2, hw, -hh, 65536.0f, 0.05f);
    expect_corner(q[0], 3, hw, hh, 65536.0f, 0.05f);
    // Species 120 draws frame 0 whatever its variant byte.
    expect_uv(q[0], 0, 0.0f, 0.0f);
    expect_uv(q[0], 1, 0.0f, 0.25f);
    expect_uv(q[0], 2, 0.25f, 0.25f);
    expect_uv(q[0], 3, 0.25f, 0.0f);
    EXPECT_EQ(q[0].stage, VEK_FLIGHT_BILLBOARD_STAGE_SKY);
    EXPECT_EQ(q[0].has_previous, 0);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(q[0].colors[c][1], 1.0f);
    // Mirrored under convention 2.
    q = submit_backdrops(2);
    ASSERT_EQ(q.size(), 1u);
    expect_uv(q[0], 0, 0.25f, 0.0f);
    expect_uv(q[0], 2, 0.0f, 0.25f);

    // The vertical scale shortens the up component in the camera's basis.
    backdrop_entries(120, 0x03, 0);
    snap->backdrops.face_top = 1;
    // Position 0x03 on face 4 is (0, 3, 8). The aspect of 2 halves y to 1.5 before the direction
    // is normalised, so the length is the root of 1.5 x 1.5 + 64.
    snap->camera.vertical_aspect = 2.0f;
    q = submit_backdrops(0);
    ASSERT_EQ(q.size(), 1u);
    const float length = std::sqrt(1.5f * 1.5f + 64.0f);
    // The mean of the four corners, divided by the distance of 65536, gives the direction to the
    // backdrop's centre.
    float centre[3] = {0, 0, 0};
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < 3; ++j) centre[j] += q[0].corners[c][j] / (4.0f * 65536.0f);
    EXPECT_NEAR(centre[0], 0.0f, 1e-5f);
    EXPECT_NEAR(centre[1], 1.5f / length, 1e-5f);
    EXPECT_NEAR(centre[2], 8.0f / length, 1e-5f);
}

TEST_F(FlightBillboards, BackdropEntriesAndFrames)
{
    Sheet planets, eight, xact;
    planets.frame(0, 0, 16, 8);
    planets.frame(16, 0, 8, 8);
    planets.install(sprites, 120, texture, false);
    // Eight frames fill the 64 pixel page side by side, so variant 7 starts at u = 56 / 64.
    for (int i = 0; i < 8; ++i) eight.frame(8.0f * (float)i, 0, 8, 8);
    eight.install(sprites, 115, texture, false);
    // The same two-frame sheet under a species that does use its variant, for the fatal case at
    // the end.
    planets.install(sprites, 116, texture, false);
    xact.frame(0, 0, 32, 16);
    xact.frame(32, 0, 32, 16);
    xact.install(sprites, 114, texture, true);

    // Only the first 64 entries are read: 10 on face 0 (edge-on: not drawn), then 60
    // on face 4 of which 54 fit.
    backdrop_entries(120, 0x00, 0);
    snap->backdrops.face_front = 10;
    snap->backdrops.face_top = 60;
    EXPECT_EQ(submit_backdrops(0).size(), 54u);
    // With the first face empty, all 60 entries of face 4 fit within the 64.
    snap->backdrops.face_front = 0;
    EXPECT_EQ(submit_backdrops(0).size(), 60u);
    snap->backdrops.draw = 0;
    bool ok = true;
    EXPECT_TRUE(submit_backdrops(0, &ok).empty());
    EXPECT_FALSE(ok);

    struct Case {
        std::string what;
        uint8_t species, variant;
        bool drawn;
        float u_min;  // of the frame drawn
    };
    const Case cases[] = {
        {"a variant picks the frame", 115, 7, true, 56.0f / 64.0f},
        {"variant 0", 115, 0, true, 0.0f},
        {"a variant past 7 is left out", 115, 8, false, 0.0f},
        {"the largest variant byte", 115, 255, false, 0.0f},
        {"an XACT sheet draws its first frame", 114, 1, true, 0.0f},
        {"single-frame species", 126, 3, false, 0.0f},  // no sheet: never resolved
        {"species 113 is no backdrop", 113, 0, false, 0.0f},
        {"species 127 is no backdrop", 127, 0, false, 0.0f},
    };
    // Variants above 7 and the species 113 and 127 are passed over silently, which the check for
    // no boxes after the loop confirms.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backdrop_entries(c.species, 0x00, c.variant);
        snap->backdrops.face_top = 1;
        // Resolving species 126 without a sheet raises the error that the end of this test
        // expects; inside the loop it would break the check for no boxes.
        if (c.species == 126) continue;
        std::vector<NimbraBillboardRecord> q = submit_backdrops(0);
        ASSERT_EQ(q.size(), c.drawn ? 1u : 0u);
        if (c.drawn) { EXPECT_FLOAT_EQ(q[0].uvs[0][0], c.u_min); }
    }
    EXPECT_TRUE(VekTest_Boxes().empty());

    // A variant within 0..7 past the sheet's frames is fatal, as is an unprepared species.
    backdrop_entries(116, 0x00, 3);
    // Variant 3 is in the accepted range, but species 116 has only frames 0 and 1, so this is an
    // asset error and not an entry to leave out.
    snap->backdrops.face_top = 1;
    EXPECT_TRUE(submit_backdrops(0, &ok).empty());
    EXPECT_FALSE(ok);
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].text, "backdrop variant exceeds its selected sprite atlas");
    // Clears the first error, so that the single box found next belongs to species 126.
    Nimbra_ResetQuitFlags();
    VekTest_ClearBoxes();
    backdrop_entries(126, 0x00, 0);
    snap->backdrops.face_top = 1;
    EXPECT_TRUE(submit_backdrops(0).empty());
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].text, "flight sprite species 126 was not prepared for this mission");
}
