/*
 * Checks the CPU side of drawing flight objects: the per-component mesh table, the vertex block,
 * and the helpers that pick objects, line levels, radii and projectile shapes. Most table tests
 * fill a snapshot with a flight and its component records, pair it with a hand-made slot of
 * rotations, run a builder and compare the output element by element. No GPU device is opened, so
 * the slots hold plain arrays or made-up buffer pointers. The snapshot builder is shared state,
 * which is why component records are addressed by their position in a common pool.
 */
#include "remaster/flight/vek_flight_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "remaster/flight/support/flight_snapshot.h"
#include "scene/scene3d.h"
#include "services/vek_snapshot.h"

namespace {

// Sine and cosine of 45 degrees, also the half-angle pair of a 90 degree quaternion.
constexpr float kC45 = 0.70710678f;

// A species slot with four components: types 1, 2, 2 and 1, where component 1 turns about z
// through (10, 0, 0). The slot points into this object's own array, so a copied Slot would still
// refer to the original's rotations; the tests build it in place.
struct Slot {
    VekClassicSpeciesMesh slot = {};
    VekClassicComponentRotation rotations[4] = {};
    Slot(uint8_t size_code = 0)
    {
        rotations[0].mesh_type = 1;
        rotations[1] = {{0, 0, 1}, {10, 0, 0}, 1, 2};
        rotations[2].mesh_type = 2;
        rotations[3] = {{1, 0, 0}, {0, 0, 0}, 1, 1};
        slot.rotations = rotations;
        slot.rotation_count = 4;
        slot.size_code = size_code;
        slot.ready = slot.attempted = 1;
    }
};

// A component record in short form. The level is an angle with 65536 to the full turn: 16384 is 90
// degrees and 8192 is 45.
struct Record {
    uint8_t mesh, flags;
    int16_t level, offset;
};

// Appends the records to the builder's pool and makes the flight refer to them. The start is taken
// before the first allocation, and the records must follow one another without another flight's in
// between. The function returns void because ASSERT_NE needs that, and a failure there leaves this
// helper but not the calling test.
void add_components(VekSnapshotFlight* f, const std::vector<Record>& records)
{
    f->first_component = VekSnapshotBuilder_FlightComponentCount();
    f->component_count = (uint16_t)records.size();
    for (const Record& r : records) {
        VekSnapshotComponent* c = VekSnapshotBuilder_AllocFlightComponent();
        ASSERT_NE(c, nullptr);
        // Clears the fields a Record does not carry, so the builders do not read leftovers.
        std::memset(c, 0, sizeof(*c));
        c->mesh_index = r.mesh;
        c->flags = r.flags;
        c->level = r.level;
        c->training_offset = r.offset;
    }
}

// Taking the expected matrix as a reference to an array of 12 lets the compiler refuse one of
// another size. The tolerance leaves room for rounding in the sines and cosines.
void expect_matrix(const float* got, const float (&want)[12], const char* what)
{
    for (int i = 0; i < 12; i++) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " element " << i;
}

// These are the first three rows of an affine matrix, with the translation in elements 3, 7 and
// 11.
const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
// The translation is the pivot less the turned pivot: (10, 0, 0) - (0, 10, 0) = (10, -10, 0).
const float kQuarterZ[12] = {0, -1, 0, 10, 1, 0, 0, -10, 0, 0, 1, 0};  // 90 degrees about z through (10, 0, 0)
const float kEighthY[12] = {kC45, 0, kC45, 0, 0, 1, 0, 0, -kC45, 0, kC45, 0};

class FlightMeshTable : public ::testing::Test {
protected:
    void SetUp() override { snapshot = VekTestSnapshot_Create(); }
    void TearDown() override { VekTestSnapshot_Destroy(snapshot); }
    VekSnapshot* snapshot = nullptr;
};

// Bit 0 of the flags shows a component, bit 1 turns it about its own axis, bit 2 marks it as
// targeted and bit 3 selects the training rotation. Mode 0 is the main view and takes the flight's
// highlight; mode 1 is the target display and looks at the cockpit's target, where 0xFFFF stands
// for none.
TEST_F(FlightMeshTable, ComponentBitsInBothModes)
{
    struct Case {
        const char* name;
        int32_t mode;
        uint8_t type, highlight;
        uint16_t pip_target;
        // Expected highlight of ordinary components, highlight of component 2, which has the
        // targeted bit, and emissive value. A zero for targeted means that component 2 gets the
        // base value as well.
        float base, targeted, emissive;
    } cases[] = {
        {"main view, current target", 0, 1, 3, 0xFFFF, 3, 2, 1},
        {"main view, marked", 0, 1, 1, 0xFFFF, 1, 0 /* base */, 1},
        {"main view, highlight 2 ignored", 0, 1, 2, 0xFFFF, 0, 0, 1},
        {"target display with a target", 1, 1, 3, 4, 0, 2, 1},
        {"target display without", 1, 1, 3, 0xFFFF, 0, 0, 1},
        {"projectile", 0, 6, 0, 0xFFFF, 0, 0, 2},
        {"second projectile type", 0, 7, 0, 0xFFFF, 0, 0, 2},
    };
    for (const Case& c : cases) {
        VekSnapshot_Reset();
        snapshot = VekTestSnapshot_Create();
        VekSnapshotBuilder_CockpitMut()->pip_target = c.pip_target;
        VekSnapshotFlight* f = VekTestSnapshot_AddFlight(snapshot, 3, c.type, 5, 0, 0, 0);
        f->highlight = c.highlight;
        add_components(f, {{0, 0x00, 0, 0},
                           {1, 0x03, 16384, 0},
                           {2, 0x05, 0, 0},
                           {3, 0x09, 8192, 30},
                           {4, 0x00, 0, 0},
                           {49, 0x00, 0, 0}});
        Slot s;
        NimbraSceneMeshTable e;
        // Filled with a pattern so that an element the builder leaves unwritten fails the
        // comparison instead of passing as a zero.
        std::memset(&e, 0xCD, sizeof(e));
        VekFlightMesh_BuildclassicMeshTable(&s.slot, f, snapshot, c.mode, &e);
        // Component 0 is hidden by its clear bit 0. Component 4 has the same flags but stays
        // visible, because the slot describes four components and records beyond them do not hide
        // anything.
        const float visible[6] = {0, 1, 1, 1, 1, 1};
        for (int i = 0; i < 5; i++) EXPECT_EQ(e.visibility[i], visible[i]) << c.name << " component " << i;
        EXPECT_EQ(e.visibility[49], 1.0f) << c.name;  // past the slot's records
        EXPECT_EQ(e.visibility[50], 0.0f) << c.name;  // padding
        expect_matrix(e.components[0], kIdentity, c.name);
        expect_matrix(e.components[1], kQuarterZ, c.name);
        expect_matrix(e.components[2], kIdentity, c.name);
        expect_matrix(e.components[3], kEighthY, c.name);
        for (int i = 0; i < 50; i++) {
            float want = i == 2 ? (c.targeted ? c.targeted : c.base) : c.base;
            EXPECT_EQ(e.array1[i], want) << c.name << " highlight " << i;
            EXPECT_EQ(e.array2[i], 1.0f) << c.name;
            EXPECT_EQ(e.array3[i], c.emissive) << c.name;
        }
    }
}

// Flags 0x0B set bits 0, 1 and 3. The result must be the plain 45 degree turn about y, with no
// translation, for both size codes, even though the record has an offset of 40 and the slot's own
// pivot is at x 10.
TEST_F(FlightMeshTable, TrainingOffsetTakesPrecedenceAndItsPivotScale)
{
    // Bits 1 and 3 together: the training rotation about y, not the record's own axis.
    for (uint8_t size_code : {0, 2}) {
        VekSnapshotFlight* f = VekTestSnapshot_AddFlight(snapshot, 3, 1, 5, 0, 0, 0);
        add_components(f, {{1, 0x0B, 8192, 40}});
        Slot s(size_code);
        // Turning its own axis to x makes the two rotations give different matrices, so the
        // expected one shows which was taken.
        s.rotations[1].axis[0] = 1, s.rotations[1].axis[2] = 0;  // its own axis is x
        NimbraSceneMeshTable e;
        VekFlightMesh_BuildclassicMeshTable(&s.slot, f, snapshot, 0, &e);
        expect_matrix(e.components[1], kEighthY, "training");
    }
}

// array2 switches the markings per component. With the global flag on, they go out just on type 2
// components, 1 and 2 in the slot, and just for species 17 with a craft state other than 0.
// Without a slot the types are unknown and the markings stay on; with the flag off they are 0
// everywhere.
TEST_F(FlightMeshTable, MarkingsSwitch)
{
    struct Case {
        const char* name;
        uint8_t species, state, draw_markings;
        bool with_slot;
        float type2, other;
    } cases[] = {
        {"species 17 damaged", 17, 1, 1, true, 0, 1},
        {"species 17 state 255", 17, 255, 1, true, 0, 1},
        {"species 17 intact", 17, 0, 1, true, 1, 1},
        {"species 17 without slot", 17, 1, 1, false, 1, 1},
        {"species 18 damaged", 18, 1, 1, true, 1, 1},
        {"markings off", 17, 0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        VekSnapshotBuilder_SetDrawmarkingsflag(c.draw_markings);
        VekSnapshotFlight* f = VekTestSnapshot_AddFlight(snapshot, 3, 1, c.species, 0, 0, 0);
        f->craft_state = c.state;
        Slot s;
        NimbraSceneMeshTable e;
        VekFlightMesh_BuildclassicMeshTable(c.with_slot ? &s.slot : nullptr, f, snapshot, 0, &e);
        EXPECT_EQ(e.array2[1], c.type2) << c.name;
        EXPECT_EQ(e.array2[2], c.type2) << c.name;
        EXPECT_EQ(e.array2[0], c.other) << c.name;
        EXPECT_EQ(e.array2[3], c.other) << c.name;
        // Component 40 lies beyond the slot's four, so it has no type and follows the ordinary
        // value.
        EXPECT_EQ(e.array2[40], c.other) << c.name;
    }
}

// An object of type 11 stands for a single detached component, whose number is carried in its
// appearance. Both builders must show that one alone, and a number of 50 or more, past the last
// component, shows none.
TEST_F(FlightMeshTable, BlownOffComponentShowsOnlyItsOwn)
{
    struct Case {
        uint8_t component;
        int shown;  // -1: none
    } cases[] = {{0, 0}, {7, 7}, {49, 49}, {50, -1}, {255, -1}};
    for (const Case& c : cases) {
        VekSnapshotFlight* f = VekTestSnapshot_AddFlight(snapshot, 3, 11, 99, 0, 0, 0);
        f->appearance = VekTestSnapshot_Appearance(17, c.component, 0, 0);
        Slot s;
        NimbraSceneMeshTable classic, converted;
        VekFlightMesh_BuildclassicMeshTable(&s.slot, f, snapshot, 0, &classic);
        // This builder takes the bare rotation array instead of a slot, but must agree with the
        // classic one on visibility.
        VekFlightMesh_BuildmeshTable(s.rotations, f, snapshot, &converted);
        for (int i = 0; i < 50; i++) {
            EXPECT_EQ(classic.visibility[i], i == c.shown ? 1.0f : 0.0f) << (int)c.component << " " << i;
            EXPECT_EQ(converted.visibility[i], i == c.shown ? 1.0f : 0.0f) << (int)c.component << " " << i;
        }
    }
}

// For species 4, a visible component of type 7 with a level other than 0 turns the whole model,
// not just itself. If it is hidden, at rest or on another species, the components keep their own
// matrices.
TEST_F(FlightMeshTable, ConvertedModelEntry)
{
    // A full table of 50, since the builder gets a pointer without a count.
    VekClassicComponentRotation rotations[50] = {};
    rotations[1] = {{0, 0, 1}, {10, 0, 0}, 1, 2};
    rotations[5].mesh_type = 7;
    struct Case {
        const char* name;
        uint8_t species;
        uint8_t flags5;
        int16_t level5;
        bool turned;
    } cases[] = {
        {"species 4 turret", 4, 0x01, 8192, true},
        {"hidden turret", 4, 0x00, 8192, false},
        {"turret at rest", 4, 0x01, 0, false},
        {"other species", 5, 0x01, 8192, false},
    };
    for (const Case& c : cases) {
        VekSnapshotFlight* f = VekTestSnapshot_AddFlight(snapshot, 3, 1, c.species, 0, 0, 0);
        // The records are out of order on purpose to the table: the mesh index in the record
        // decides the component, not its place in the list. Component 0 has no record at all and
        // still takes the model's turn.
        add_components(f, {{1, 0x03, 16384, 0}, {5, c.flags5, c.level5, 0}, {2, 0x00, 0, 0}});
        NimbraSceneMeshTable e;
        VekFlightMesh_BuildmeshTable(rotations, f, snapshot, &e);
        EXPECT_EQ(e.visibility[2], 0.0f) << c.name;
        EXPECT_EQ(e.array1[1], 0.0f);
        EXPECT_EQ(e.array2[1], 0.0f);
        EXPECT_EQ(e.array3[1], 1.0f);
        // Turned about (0, -1, 0) by 45 degrees, applied after each component's own.
        const float turn[12] = {kC45, 0, -kC45, 0, 0, 1, 0, 0, kC45, 0, kC45, 0};
        // The turn multiplies from the left, so it moves the component's translation too: (10,
        // -10, 0) becomes (10 * kC45, -10, 10 * kC45). The reverse order would keep the
        // translation at (10, -10, 0).
        const float turned_quarter[12] = {0, -kC45, -kC45, 10 * kC45, 1, 0, 0, -10, 0, -kC45, kC45, 10 * kC45};
        expect_matrix(e.components[0], c.turned ? turn : kIdentity, c.name);
        expect_matrix(e.components[1], c.turned ? turned_quarter : kQuarterZ, c.name);
    }
}

TEST_F(FlightMeshTable, VertexBlock)
{
    VekSnapshotFlight* f = VekTestSnapshot_AddFlight(snapshot, 3, 14, 5, 0, 0, 0);
    // The scalar part comes first, then x, y and z.
    const float q[4] = {kC45, 0, 0, kC45};  // 90 degrees about z
    std::memcpy(f->orientation, q, sizeof(q));
    VekSnapshotBuilder_SetGouraudflag(1);
    float vp[16];
    // Sixteen different values, so a transposed or shifted copy would not compare equal.
    for (int i = 0; i < 16; i++) vp[i] = (float)i * 0.25f;
    const float at[3] = {1.5f, -2.0f, 300.0f};
    for (uint8_t size_code : {0, 2}) {
        Slot s(size_code);
        VekClassicMeshVs vs;
        // The pattern makes sure that the padding and the table index are written as zeros and not
        // merely left alone.
        std::memset(&vs, 0xAB, sizeof(vs));
        VekFlightMesh_BuildmeshVs(&vs, &s.slot, f, snapshot, at, vp);
        // Size code 2 doubles the model and code 0 halves it. The length of the matrix's first
        // column gives the scale back, whatever the rotation.
        const float scale = size_code == 2 ? 2.0f : 0.5f;
        EXPECT_EQ(std::memcmp(vs.view_projection, vp, sizeof(vp)), 0);
        EXPECT_EQ(vs.model[3], 1.5f);
        EXPECT_EQ(vs.model[7], -2.0f);
        EXPECT_EQ(vs.model[11], 300.0f);
        EXPECT_EQ(vs.model[15], 1.0f);
        float len = std::sqrt(vs.model[0] * vs.model[0] + vs.model[4] * vs.model[4] + vs.model[8] * vs.model[8]);
        EXPECT_NEAR(len, scale, 1e-5f);
        for (int k = 0; k < 3; k++) {
            // The normal rows are the model's 3x3 part transposed and divided by the scale
            // squared, which is its inverse for a rotation with uniform scale. At scale 2 an
            // element of 2 becomes 2 / 4 = 0.5, and at scale 0.5 an element of 0.5 becomes 2.
            EXPECT_NEAR(vs.normal_rows[k][0], vs.model[k] / (scale * scale), 1e-6f);
            EXPECT_NEAR(vs.normal_rows[k][1], vs.model[4 + k] / (scale * scale), 1e-6f);
            EXPECT_NEAR(vs.normal_rows[k][2], vs.model[8 + k] / (scale * scale), 1e-6f);
            EXPECT_EQ(vs.normal_rows[k][3], 0.0f);
            EXPECT_EQ(vs.camera_relative[k], at[k]);
            EXPECT_EQ(vs.light_direction[k], snapshot->light_direction[k]);
        }
        EXPECT_EQ(vs.training_gate, 1.0f);
        EXPECT_EQ(vs.gouraud, 1.0f);
        EXPECT_EQ(vs.table_index, 0u);
        EXPECT_EQ(vs.pad0[0], 0.0f);
        EXPECT_EQ(vs.pad2, 0.0f);
    }
}

// One index runs over the flights and then the statics: with two flights, index 2 is the first
// static. Types 8 and 11 resolve while 7 and 12 just outside them do not, nor does the invisible
// one of type 9 or an index past the end.
TEST(FlightMesh, ClassicObjectResolvesFlightsAndStatics)
{
    VekSnapshot* snapshot = VekTestSnapshot_Create();
    VekTestSnapshot_AddFlight(snapshot, 0, 1, 5, 0, 0, 0);
    VekTestSnapshot_AddFlight(snapshot, 1, 1, 6, 0, 0, 0);
    struct Static {
        uint8_t type, visible;
    } statics[] = {{8, 1}, {11, 1}, {7, 1}, {12, 1}, {9, 0}};
    for (const Static& st : statics) {
        VekSnapshotStatic* s = VekSnapshotBuilder_AllocStatic();
        std::memset(s, 0, sizeof(*s));
        s->type = st.type;
        s->model_flag = st.visible;
        s->index = 40;
        s->species = 77;
        s->x = 5, s->y = -6, s->z = 7;
        s->orientation[0] = 1;
        s->highlight = 3;
        s->first_component = 2, s->component_count = 4;
    }
    struct Case {
        uint32_t index;
        int result;  // 0 null, 1 the flight, 2 a static
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {1000, 0}};
    for (const Case& c : cases) {
        VekSnapshotFlight scratch;
        // A static is rewritten as a flight in the caller's scratch, so the pattern shows whether
        // the fields a static lacks, such as identity and craft state, are really zeroed.
        std::memset(&scratch, 0xEE, sizeof(scratch));
        const VekSnapshotFlight* f = VekFlightMesh_ClassicObject(snapshot, c.index, &scratch);
        if (c.result == 0) {
            EXPECT_EQ(f, nullptr) << c.index;
        } else if (c.result == 1) {
            // A flight comes back as a pointer into the snapshot itself, not as a copy, so it
            // lasts no longer than the snapshot.
            EXPECT_EQ(f, &snapshot->flights[c.index]);
        } else {
            // A static reports type 2 here whichever of its own types it had, and its index
            // becomes the slot.
            ASSERT_EQ(f, &scratch);
            EXPECT_EQ(f->type, 2);
            EXPECT_EQ(f->slot, 40);
            EXPECT_EQ(f->species, 77);
            EXPECT_EQ(f->z, 7);
            EXPECT_EQ(f->highlight, 3);
            EXPECT_EQ(f->first_component, 2);
            EXPECT_EQ(f->component_count, 4);
            EXPECT_EQ(f->identity, 0u);
            EXPECT_EQ(f->craft_state, 0);
        }
    }
    VekTestSnapshot_Destroy(snapshot);
}

// Picks the first level whose limit is not below the distance. The limit itself still belongs to
// the nearer level: 100 gives level 0 and 100.01 gives level 1. Past the final limit the last
// level is kept, so 5001 gives level 2 and not null.
TEST(FlightMesh, LineLevelByDistance)
{
    const float inf = std::numeric_limits<float>::infinity();
    VekClassicLineLod finite[3] = {{0, 6, 100}, {6, 6, 1000}, {12, 6, 5000}};
    VekClassicLineLod open[2] = {{0, 6, 100}, {6, 6, inf}};
    VekClassicSpeciesMesh slot = {};
    EXPECT_EQ(VekFlightMeshCommon_PickLineLod(&slot, 5.0f), nullptr);
    EXPECT_EQ(VekFlightMeshCommon_PickLineLod(nullptr, 5.0f), nullptr);
    slot.line_lods = finite;
    slot.line_lod_count = 3;
    struct Case {
        float distance;
        int level;
    } cases[] = {{-5, 0}, {100, 0}, {100.01f, 1}, {1000, 1}, {4999, 2}, {5000, 2}, {5001, 2}, {1e30f, 2}};
    // The pointer must be the slot's own element, so a caller may hold it just as long as the
    // slot's array lives.
    for (const Case& c : cases) EXPECT_EQ(VekFlightMeshCommon_PickLineLod(&slot, c.distance), &finite[c.level]) << c.distance;
    slot.line_lods = open;
    slot.line_lod_count = 2;
    EXPECT_EQ(VekFlightMeshCommon_PickLineLod(&slot, 1e30f), &open[1]);
    EXPECT_EQ(VekFlightMeshCommon_PickLineLod(&slot, 100.5f), &open[1]);
}

// The radius is taken about the origin, not the middle of the box, from the larger absolute bound
// on each axis. For the first box these are 3, 4 and 2, so the square root of 29, about 5.39,
// times 0.5. Code 2 scales by 2, and code 1 scales by 0.5 just as code 0 does.
TEST(FlightMesh, BoundingRadius)
{
    struct Case {
        float lo[3], hi[3];
        uint8_t size_code;
        float radius;
    } cases[] = {
        {{-3, -1, -2}, {1, 4, 2}, 0, 0.5f * std::sqrt(9.0f + 16.0f + 4.0f)},
        {{-3, -1, -2}, {1, 4, 2}, 2, 2.0f * std::sqrt(9.0f + 16.0f + 4.0f)},
        {{-3, -1, -2}, {1, 4, 2}, 1, 0.5f * std::sqrt(29.0f)},
        {{-6, 0, 0}, {6, 8, 0}, 0, 5.0f},
    };
    for (const Case& c : cases) {
        VekShipModelMesh m = {};
        std::memcpy(m.bounds_min, c.lo, sizeof(c.lo));
        std::memcpy(m.bounds_max, c.hi, sizeof(c.hi));
        m.size_code = c.size_code;
        EXPECT_FLOAT_EQ(VekFlightMesh_BoundingRadius(&m), c.radius);
    }
}

TEST(FlightMesh, ReleasingASharingSlotKeepsTheOwnersBuffers)
{
    // A copy never destroys: these pointers are not buffers at all, so any destroy
    // or free would fault under the sanitizers.
    VekClassicSpeciesMesh copy = {};
    copy.mesh_vertex_buffer = reinterpret_cast<NimbraBuffer*>(0x1000);
    copy.line_index_buffer = reinterpret_cast<NimbraBuffer*>(0x2000);
    copy.line_lods = reinterpret_cast<VekClassicLineLod*>(0x3000);
    copy.rotations = reinterpret_cast<VekClassicComponentRotation*>(0x4000);
    copy.ready = copy.attempted = 1;
    // This is the field that decides: with 0 the slot borrows its pointers, and a release just
    // clears the struct to zeros.
    copy.owns_buffers = 0;
    VekFlightRenderer_ReleaseSpeciesMesh(&copy);
    VekClassicSpeciesMesh zero = {};
    EXPECT_EQ(std::memcmp(&copy, &zero, sizeof(zero)), 0);
    VekFlightRenderer_ReleaseSpeciesMesh(nullptr);
}

// Species 137 to 154 have built-in shapes, and the numbers on either side give a length of 0. Each
// shape is fetched as bytes, converted to a laser mesh and freed again.
TEST(FlightMesh, BuiltInProjectilesConvert)
{
    uint8_t bytes[4096];
    for (uint32_t species = 137; species <= 154; species++) {
        const uint32_t length = VekFlightMesh_ProjectileShapeBytes(species, bytes, sizeof(bytes));
        if (species == 150 && length == 0) continue;  // may have no built-in shape
        ASSERT_GT(length, 0u) << species;
        VekShipModelMesh mesh;
        ASSERT_TRUE(VekShipModelConverter_BuildLaser(bytes, length, &mesh)) << species;
        EXPECT_EQ(mesh.line_lod_count, 3u) << species;
        // The last level has no limit, so the level picker finds one at whatever distance.
        EXPECT_EQ(mesh.line_lods[2].max_distance, std::numeric_limits<float>::infinity());
        EXPECT_EQ(mesh.line_lods[0].max_distance, 4096.0f);
        VekShipModelConverter_Free(&mesh);
        // A buffer one byte too small is refused with 0 instead of being given a shortened shape.
        EXPECT_EQ(VekFlightMesh_ProjectileShapeBytes(species, bytes, length - 1), 0u) << species;
    }
    EXPECT_EQ(VekFlightMesh_ProjectileShapeBytes(136, bytes, sizeof(bytes)), 0u);
    EXPECT_EQ(VekFlightMesh_ProjectileShapeBytes(155, bytes, sizeof(bytes)), 0u);
}

// Each case in a process of its own: the value is read once per run.
void floor_case(const char* value, float want)
{
    // Set or removed before the first call, because that call fixes the value for the rest of the
    // process.
    if (value) setenv("VEK_LINE_FLOOR_MUL", value, 1);
    else unsetenv("VEK_LINE_FLOOR_MUL");
    float got = VekFlightMesh_LineFloorMultiplier();
    // Changes the variable after the first read. None of the cases expects 3, so a second read
    // would show up as a mismatch.
    setenv("VEK_LINE_FLOOR_MUL", "3", 1);
    float again = VekFlightMesh_LineFloorMultiplier();
    // Ends the child at once, without destructors or exit handlers, and passes the result to the
    // parent as the exit code. Comparing floats with == works because the expected values are
    // exact in binary.
    std::_Exit(got == want && again == want ? 0 : 1);
}

TEST(FlightMeshDeathTest, LineFloorMultiplierFromTheEnvironment)
{
    // In this style gtest starts the test program again for the child, so it does not inherit a
    // value already read in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The number is clamped to 0 to 4, so 7 gives 4 and -1 gives 0. The whole text must be a
    // number: abc and 2x fall back to 0.5, the value used when the variable is unset.
    struct Case {
        const char* value;
        float want;
    } cases[] = {{"7", 4.0f}, {"-1", 0.0f}, {"abc", 0.5f}, {nullptr, 0.5f}, {"", 0.5f},
                 {"1.25", 1.25f}, {"4", 4.0f}, {"0", 0.0f}, {"2x", 0.5f}};
    for (const Case& c : cases)
        EXPECT_EXIT(floor_case(c.value, c.want), ::testing::ExitedWithCode(0), "") << (c.value ? c.value : "unset");
}

}  // namespace
