// The mesh records of the flight capture: their flags on both flight logics, built
// from classic shape data (VEK95) and from model views of the model store (VEK98).
#include "remaster/vek_snapshot_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/flight/gate.h"
#include "game/flight/modelmesh.h"
#include "game/flight/support/model_store_fake.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_model_samples.h"
#include "ravik/xmem.h"
#include "remaster/support/capture_world.h"
#include "services/vek_snapshot.h"

namespace {

// The slot has to stay below VEK_CRAFT_SLOTS, because emit_flags attaches craft_ only to handles
// in that range and the state, level and training cases depend on it.
enum : uint8_t { kSpecies = 50 };
enum : uint16_t { kSlot = 6 };

// What the capture function of a tick emits.
const VekObject* s_object;
uint16_t s_handle;
uint8_t s_highlight;
uint16_t s_appended;

// The tick takes a function without arguments, so emit_flags hands over the object, handle and
// highlight through these statics and reads the count back from s_appended. They must be set
// before the tick starts.
void emit(void) { s_appended = VekSnapshotCapture_EmitFlightComponents(s_object, s_handle, s_highlight); }

struct Mesh {
    uint16_t kind;
    bool rotates;
    uint16_t group;   // classic target group; VEK98 target id
    int16_t centre_y; // classic descriptor offset
};

// Eight meshes: the four pairings of kind 1 or not and rotating or not, twice.
// Classic groups: 2 holds meshes 2, 3 (kind 1) and 4 (kind 2); group 1 holds 5, 6
// (kind 1) and 7, 8 (kind 3). The VEK98 target ids are the same numbers.
const std::vector<Mesh> kMeshes = {
    {1, false, 0, -7}, {1, true, 0, 9},  {1, false, 2, 0},  {1, true, 2, -1}, {2, false, 2, 3},
    {1, true, 1, 0},   {1, false, 1, 0}, {3, false, 1, 0},  {3, true, 1, 0},
};

// Joins the flags with single spaces and no trailing one, so a count of 0 gives an empty text. The
// values are sums of bits: 1 visible, 2 rotating, 4 targeted, 8 training slide; a visible,
// rotating, targeted mesh therefore reads 7.
std::string flags_text(const VekSnapshot* s, uint16_t count)
{
    std::string out;
    for (uint16_t i = 0; i < count; ++i) out += std::to_string(s->components[i].flags) + (i + 1 < count ? " " : "");
    return out;
}

// Each test installs one mesh list as the shape of kSpecies, sets craft state and target globals,
// then calls emit_flags, which runs one capture tick and returns the flags of the emitted meshes.
// Other fields are read afterwards through snapshot_. The world, the model meshes and the gate
// reference are global, so SetUp and TearDown bring them back between tests.
class ComponentFlags : public ::testing::Test {
protected:
    void SetUp() override
    {
        CaptureWorld_Reset();
        // Kept because the VEK98 gate test overwrites this global; TearDown puts the value back.
        saved_reference_ = gate_render_reference_object;
        std::memset(&craft_, 0, sizeof(craft_));
    }
    void TearDown() override
    {
        // Handles are released only at the end, since one test may install several shapes in turn
        // and the species table refers to the latest one until then.
        for (RavikHandle h : handles_) xmemhdl_Free_Handle(h);
        gate_render_reference_object = saved_reference_;
        modelmesh_Reset();
        CaptureWorld_Reset();
    }

    void install_classic(const std::vector<Mesh>& meshes)
    {
        VekSampleShip ship;
        for (const Mesh& m : meshes) {
            VekSampleComponent c;
            c.kind = m.kind;
            c.hinged = m.rotates;
            // The axis is filled in for still meshes too. Their expected flag of 1 thus shows that
            // the rotating bit comes from the hinge setting and not from a nonzero axis.
            c.axis[2] = 32767;
            c.group = m.group;
            c.centre[1] = m.centre_y;
            ship.components.push_back(c);
        }
        const std::vector<uint8_t> bytes = vekmodel_ship(ship);
        const RavikHandle h = xmemhdl_Data_To_Handle(bytes.data(), (uint32_t)bytes.size());
        ASSERT_GT(h, 0);
        handles_.push_back(h);
        species_table[kSpecies].shape_handle = (uint16_t)h;
    }

    // Counterpart of install_classic for the model store: the group number becomes the target id,
    // and centre_y is not carried over. CaptureWorld_SetVek98(true) is a separate step that the
    // tests make first.
    void install_model(const std::vector<Mesh>& meshes)
    {
        species_table[kSpecies].load_flags |= 1;
        species_table[kSpecies].shape_handle = 7;
        for (const Mesh& m : meshes) {
            const int32_t i = store_.add_mesh(kSpecies, m.kind);
            VekModelMesh& mesh = store_.model(kSpecies).meshes[(size_t)i];
            mesh.target_id = m.group;
            mesh.has_rotation = m.rotates;
            mesh.rotscale.axis[2] = 32767.0f;
        }
    }

    // Places the object and emits its meshes in one tick; the flags as text.
    std::string emit_flags(uint8_t genus, uint16_t handle, uint8_t highlight, uint16_t* count = nullptr)
    {
        // A craft slot goes through the object table with craft_ behind it. Other handles, such as
        // the statics, use the bare record_, which has only genus and species set and no craft
        // state.
        if (handle < VEK_CRAFT_SLOTS) {
            CaptureWorld_PlaceObject(handle, genus, kSpecies, 0, 0, 0, &craft_);
            s_object = &objects[handle];
        } else {
            std::memset(&record_, 0, sizeof(record_));
            record_.genus = genus;
            record_.species = kSpecies;
            s_object = &record_;
        }
        s_handle = handle;
        s_highlight = highlight;
        // A value no test expects, so a tick that never reaches emit fails the count check below
        // instead of passing with the result of an earlier call.
        s_appended = 0xFFFF;
        snapshot_ = CaptureWorld_Tick(emit);
        if (count) *count = s_appended;
        EXPECT_EQ(snapshot_->counts[VEK_SNAPSHOT_COMPONENTS], s_appended);
        return flags_text(snapshot_, s_appended);
    }

    // Overwrites only the leading entries, so callers clear craft_ first. An empty list then means
    // every mesh has state 0, which is intact. The list must not be longer than component_state.
    void set_states(const std::vector<uint8_t>& states)
    {
        for (size_t i = 0; i < states.size(); ++i) craft_.component_state[i] = states[i];
    }

    FakeModelStore store_;
    VekCraft craft_;
    VekObject record_;
    std::vector<RavikHandle> handles_;
    uint16_t saved_reference_ = 0;
    const VekSnapshot* snapshot_ = nullptr;
};

// Meshes 2, 3, 5, 7 and 8 are damaged. The values 7, 255 and 3 stand beside 1 to show that any
// nonzero state counts, not just one value.
const std::vector<uint8_t> kHalfDamaged = {0, 0, 7, 1, 0, 255, 0, 3, 1};

TEST_F(ComponentFlags, ClassicVisibleAndRotatingByStateKindAndGenus)
{
    install_classic(kMeshes);
    // On a fighter, damage takes away bit 1 but leaves the rotating bit: still mesh 2 goes from 1
    // to 0, rotating mesh 3 from 3 to 2. The gate, genus 14, keeps bit 1 on damaged meshes 2, 3
    // and 5 because they are kind 1, while meshes 7 and 8 of kind 3 lose it as on a fighter.
    const struct {
        const char* what;
        uint8_t genus;
        std::vector<uint8_t> states;
        const char* flags;  // "" = nothing appended
    } cases[] = {
        {"intact fighter", 0, {}, "1 3 1 3 1 3 1 1 3"},
        {"damaged fighter", 0, kHalfDamaged, "1 3 0 2 1 2 1 0 2"},
        {"craft type 5", 5, kHalfDamaged, "1 3 0 2 1 2 1 0 2"},
        {"gate keeps damaged kind-1 meshes", 14, kHalfDamaged, "1 3 1 3 1 3 1 0 2"},
        {"intact gate", 14, {}, "1 3 1 3 1 3 1 1 3"},
        {"type 6 has no meshes", 6, {}, ""},
        {"type 13 has no meshes", 13, {}, ""},
        {"type 15 has no meshes", 15, {}, ""},
    };
    for (const auto& c : cases) {
        // Without this, a row with no states, such as the intact gate, would inherit the damage of
        // the row before it.
        std::memset(&craft_, 0, sizeof(craft_));
        set_states(c.states);
        EXPECT_EQ(emit_flags(c.genus, kSlot, 0), c.flags) << c.what;
    }
}

TEST_F(ComponentFlags, ClassicTrainingSlideFromTheDescriptorOffset)
{
    install_classic(kMeshes);
    // The slide needs both training and a nonzero level; then bit 8 joins the flags and the offset
    // is filled in. The shift rounds down, so -7 >> 1 is -4 and gives 4, while 9 >> 1 is 4 and
    // gives -4. The level's size does not matter: 40 and 255 give mesh 1 the same offset.
    const struct {
        const char* what;
        uint8_t training;
        uint8_t level0, level1, level3;
        uint8_t flags0, flags1, flags3;
        int16_t offset0, offset1, offset3;
    } cases[] = {
        // Offsets -(y >> 1): -7 gives 4, 9 gives -4, -1 gives 1.
        {"training, all levelled", 1, 1, 255, 2, 0x09, 0x0B, 0x0B, 4, -4, 1},
        {"training, level 0", 1, 0, 0, 0, 0x01, 0x03, 0x03, 0, 0, 0},
        {"training, some levelled", 1, 0, 40, 0, 0x01, 0x0B, 0x03, 0, -4, 0},
        {"no training", 0, 1, 255, 2, 0x01, 0x03, 0x03, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::memset(&craft_, 0, sizeof(craft_));
        mission.training = c.training;
        craft_.component_angle[0] = c.level0;
        craft_.component_angle[1] = c.level1;
        craft_.component_angle[3] = c.level3;
        emit_flags(0, kSlot, 0);
        const VekSnapshotComponent* k = snapshot_->components;
        EXPECT_EQ(k[0].flags, c.flags0) << c.what;
        EXPECT_EQ(k[1].flags, c.flags1) << c.what;
        EXPECT_EQ(k[3].flags, c.flags3) << c.what;
        EXPECT_EQ(k[0].training_offset, c.offset0) << c.what;
        EXPECT_EQ(k[1].training_offset, c.offset1) << c.what;
        EXPECT_EQ(k[3].training_offset, c.offset3) << c.what;
        // The level byte moves to the high half of a signed 16-bit value, so 40 gives 10240 but
        // 255 gives 65280, which reads as -256.
        EXPECT_EQ(k[1].level, (int16_t)(c.level1 * 256)) << c.what;
        EXPECT_EQ(k[2].training_offset, 0) << c.what;
    }
}

TEST_F(ComponentFlags, ClassicTargetedGroups)
{
    install_classic(kMeshes);
    // A target of kind 1 in a nonzero group also marks the kind-1 meshes of that group. Other
    // targets mark only themselves: component 7 leaves mesh 8 alone although both are kind 3 in
    // group 1, and component 1 leaves mesh 0 alone because group 0 does not join meshes. Highlight
    // 1 suppresses the marks, while 0 and 3 allow them.
    const struct {
        const char* what;
        uint16_t target, component;
        uint8_t highlight;
        const char* flags;
    } cases[] = {
        {"group 2, kind 1: not the kind-2 member", kSlot, 2, 3, "1 3 5 7 1 3 1 1 3"},
        {"group 2, kind 2: alone in its kind", kSlot, 4, 3, "1 3 1 3 5 3 1 1 3"},
        {"group 1, kind 1", kSlot, 6, 3, "1 3 1 3 1 7 5 1 3"},
        {"group 1, kind 3: no group", kSlot, 7, 3, "1 3 1 3 1 3 1 5 3"},
        {"group 0", kSlot, 1, 3, "1 7 1 3 1 3 1 1 3"},
        {"blink off still marks", kSlot, 3, 0, "1 3 5 7 1 3 1 1 3"},
        {"marked object", kSlot, 3, 1, "1 3 1 3 1 3 1 1 3"},
        {"past the last mesh", kSlot, 9, 3, "1 3 1 3 1 3 1 1 3"},
        {"no component", kSlot, 0xFFFF, 3, "1 3 1 3 1 3 1 1 3"},
        {"another target", kSlot + 1, 3, 3, "1 3 1 3 1 3 1 1 3"},
    };
    for (const auto& c : cases) {
        pstate.target = c.target;
        currenttargetcomp = c.component;
        EXPECT_EQ(emit_flags(0, kSlot, c.highlight), c.flags) << c.what;
    }
}

TEST_F(ComponentFlags, ClassicStaticsShowEveryMeshWhole)
{
    install_classic(kMeshes);
    // Training is on and a component is targeted, yet only the target mark shows up: component 2
    // brings in mesh 3 of its group, giving two fives. Rotating meshes read 1 instead of 3, as
    // statics get no rotating bit.
    const uint16_t handle = VEK_HANDLE_STATIC + 3;
    pstate.target = handle;
    currenttargetcomp = 2;
    mission.training = 1;
    uint16_t count = 0;
    EXPECT_EQ(emit_flags(9, handle, 3, &count), "1 1 5 5 1 1 1 1 1");
    for (uint16_t i = 0; i < count; ++i) {
        const VekSnapshotComponent& k = snapshot_->components[i];
        EXPECT_EQ(k.mesh_index, i);
        EXPECT_EQ(k.mesh_state, 0);
        EXPECT_EQ(k.level, 0);
        EXPECT_EQ(k.extra, 0);
        EXPECT_EQ(k.training_offset, 0);
    }
    // With the target elsewhere the marks vanish, although the component number and highlight stay
    // as they were.
    pstate.target = 0xFFFF;
    EXPECT_EQ(emit_flags(9, handle, 3), "1 1 1 1 1 1 1 1 1");
}

TEST_F(ComponentFlags, ClassicMeshCountCappedAndUnlockableShapes)
{
    // The counts sit on both sides of the limit of 40: 40 meshes all pass, and 41 or 60 are cut to
    // 40 rather than rejected.
    const struct {
        size_t meshes;
        uint16_t appended;
    } cases[] = {{1, 1}, {39, 39}, {40, 40}, {41, 40}, {60, 40}};
    for (const auto& c : cases) {
        install_classic(std::vector<Mesh>(c.meshes, Mesh{1, false, 0, 0}));
        uint16_t count = 0;
        emit_flags(0, kSlot, 0, &count);
        EXPECT_EQ(count, c.appended) << c.meshes;
    }
    species_table[kSpecies].shape_handle = 0;
    // Starts nonzero so that the 0 checked below must have come from the capture.
    uint16_t count = 9;
    emit_flags(0, kSlot, 0, &count);
    EXPECT_EQ(count, 0);
    // One 64-byte component block after the 34-byte header: 98 bytes hold it, 97 do not.
    for (const uint32_t size : {97u, 98u}) {
        std::vector<uint8_t> bytes(size, 0);
        // Sets the component count in the header to one, so the size of the data alone decides
        // between the two cases.
        bytes[30] = 1;
        const RavikHandle h = xmemhdl_Data_To_Handle(bytes.data(), size);
        ASSERT_GT(h, 0);
        handles_.push_back(h);
        species_table[kSpecies].shape_handle = (uint16_t)h;
        emit_flags(0, kSlot, 0, &count);
        EXPECT_EQ(count, size == 98u ? 1 : 0) << size;
    }
}

TEST_F(ComponentFlags, Vek98VisibleAndRotatingByStateKindAndGate)
{
    CaptureWorld_SetVek98(true);
    install_model(kMeshes);
    gate_render_reference_object = 4;
    // Gates are judged by their slot relative to reference 4. Slot 4 itself goes by state like a
    // fighter; slot 5 shows a mesh that is kind 1 or intact; slots 3 and 7 show kind 1 only. Mesh
    // 4, intact and of kind 2, tells them apart: 1 in slots 4 and 5, 0 in slots 3 and 7. The
    // intact row at slot 7 still hides meshes 4, 7 and 8.
    const struct {
        const char* what;
        uint8_t genus;
        uint16_t slot;
        std::vector<uint8_t> states;
        const char* flags;
    } cases[] = {
        {"intact fighter", 0, kSlot, {}, "1 3 1 3 1 3 1 1 3"},
        {"damaged fighter", 0, kSlot, kHalfDamaged, "1 3 0 2 1 2 1 0 2"},
        {"craft type 5", 5, kSlot, kHalfDamaged, "1 3 0 2 1 2 1 0 2"},
        {"reference gate: by state", 14, 4, kHalfDamaged, "1 3 0 2 1 2 1 0 2"},
        {"gate after it: kind 1 or intact", 14, 5, kHalfDamaged, "1 3 1 3 1 3 1 0 2"},
        {"gate before it: kind 1 only", 14, 3, kHalfDamaged, "1 3 1 3 0 3 1 0 2"},
        {"intact far gate: kind 1 only", 14, 7, {}, "1 3 1 3 0 3 1 0 2"},
        {"type 6 has no meshes", 6, kSlot, {}, ""},
        {"type 13 has no meshes", 13, kSlot, {}, ""},
    };
    for (const auto& c : cases) {
        std::memset(&craft_, 0, sizeof(craft_));
        set_states(c.states);
        EXPECT_EQ(emit_flags(c.genus, c.slot, 0), c.flags) << c.what;
    }
}

TEST_F(ComponentFlags, Vek98LevelsTargetsAndStatics)
{
    CaptureWorld_SetVek98(true);
    install_model(kMeshes);
    mission.training = 1;
    craft_.component_angle[1] = 3;
    craft_.component_state[1] = 0;
    craft_.component_budget[1] = 77;
    emit_flags(0, kSlot, 0);
    const VekSnapshotComponent& k = snapshot_->components[1];
    // The sign is opposite to the classic logic: level 3 gives -(3 * 256), where classic data
    // would give 768.
    EXPECT_EQ(k.level, -768);
    EXPECT_EQ(k.flags, 3) << "no slide on this logic";
    EXPECT_EQ(k.training_offset, 0);
    EXPECT_EQ(k.extra, 77);

    // Here a nonzero target id joins meshes regardless of kind, so component 3 also marks mesh 4
    // of kind 2, and component 7 marks meshes 5 to 8. Id 0 still joins nothing. Training stays on
    // throughout, and no row shows bit 8.
    const struct {
        const char* what;
        uint16_t target, component;
        uint8_t highlight;
        const char* flags;
    } cases[] = {
        {"id 2 across kinds", kSlot, 3, 3, "1 3 5 7 5 3 1 1 3"},
        {"id 1 across kinds", kSlot, 7, 3, "1 3 1 3 1 7 5 5 7"},
        {"id 0: the mesh alone", kSlot, 1, 3, "1 7 1 3 1 3 1 1 3"},
        {"blink off still marks", kSlot, 2, 0, "1 3 5 7 5 3 1 1 3"},
        {"marked object", kSlot, 2, 1, "1 3 1 3 1 3 1 1 3"},
        {"another target", kSlot + 1, 2, 3, "1 3 1 3 1 3 1 1 3"},
    };
    for (const auto& c : cases) {
        std::memset(&craft_, 0, sizeof(craft_));
        pstate.target = c.target;
        currenttargetcomp = c.component;
        EXPECT_EQ(emit_flags(0, kSlot, c.highlight), c.flags) << c.what;
    }

    const uint16_t handle = VEK_HANDLE_STATIC + 1;
    pstate.target = 0xFFFF;
    EXPECT_EQ(emit_flags(10, handle, 0), "1 1 1 1 1 1 1 1 1");
    // Component 0 has id 0, so the targeted static marks that one mesh; rotating meshes again read
    // 1 without the rotating bit.
    pstate.target = handle;
    currenttargetcomp = 0;
    EXPECT_EQ(emit_flags(10, handle, 3), "5 1 1 1 1 1 1 1 1");
}

} // namespace

namespace {

// Through the whole capture: each flight object's meshes follow the records before it;
// a targeted static of types 8..11 without a shape list carries its meshes on the VEK95
// logic only.
TEST_F(ComponentFlags, CaptureLinksObjectsAndTargetedStaticsToTheirMeshes)
{
    install_classic(kMeshes);
    // Clears the shape list, the condition under which a targeted static carries its own meshes.
    species_table[kSpecies].frames = nullptr;
    CaptureWorld_PlaceObject(2, 0, kSpecies, 0, 0, 0, &craft_);
    CaptureWorld_PlaceObject(4, 14, kSpecies, 0, 0, 0, &craft_);
    // Genus 7 adds no meshes, which puts an empty range between the craft meshes and those of the
    // static.
    CaptureWorld_PlaceObject(5, 7, kSpecies, 0, 0, 0);
    VekStaticObject& st = staticobjects[3];
    st.species = kSpecies;
    pstate.target = VEK_HANDLE_STATIC + 3;
    // Mesh 4 is the only kind-2 member of its group, so just one mark is expected among the
    // static's nine.
    currenttargetcomp = 4;
    // Types 7 and 12 lie just outside the range that carries meshes, 8 and 11 at its ends. The
    // last row uses type 9 from inside the range, so its 0 is due to the VEK98 logic and not to
    // the type.
    const struct {
        bool vek98;
        uint8_t type;
        uint16_t static_count;
    } cases[] = {{false, 7, 0}, {false, 8, 9}, {false, 11, 9}, {false, 12, 0}, {true, 9, 0}};
    for (const auto& c : cases) {
        CaptureWorld_SetVek98(c.vek98);
        if (c.vek98) install_model(kMeshes);
        st.type = c.type;
        const VekSnapshot* s = CaptureWorld_Tick(VekSnapshotCapture_Flight);
        ASSERT_EQ(s->counts[VEK_SNAPSHOT_FLIGHTS], 3);
        EXPECT_EQ(s->flights[0].first_component, 0);
        EXPECT_EQ(s->flights[0].component_count, 9);
        EXPECT_EQ(s->flights[1].first_component, 9);
        EXPECT_EQ(s->flights[1].component_count, 9);
        // An object without meshes still records where its range would start, the running total 9
        // + 9 = 18, and the static then starts at the same index.
        EXPECT_EQ(s->flights[2].first_component, 18);
        EXPECT_EQ(s->flights[2].component_count, 0) << "type 7 has no meshes";
        ASSERT_EQ(s->counts[VEK_SNAPSHOT_STATICS], 1);
        EXPECT_EQ(s->statics[0].first_component, 18);
        // The plus sign turns the 8-bit type into an int, so a failure prints a number and not a
        // character.
        EXPECT_EQ(s->statics[0].component_count, c.static_count) << +c.type << " " << c.vek98;
        EXPECT_EQ(s->counts[VEK_SNAPSHOT_COMPONENTS], 18 + c.static_count);
        // The two craft come first with 18 meshes, each one digit and a space, so the static's
        // flags begin at character 36. This holds only while those flags stay below 10.
        if (c.static_count) { EXPECT_EQ(flags_text(s, 18 + c.static_count).substr(36), "1 1 1 1 5 1 1 1 1"); }
    }
}

} // namespace
