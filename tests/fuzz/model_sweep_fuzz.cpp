// The VEK98 model hit test on arbitrary raw model graphs: the bytes describe up to 16
// nodes (kind, vertex blocks, face lists with any indices and normals, child and
// reference links, loops included), the meshes' boxes and the swept segment. The walk
// must end, read node data only through the length-checked accessor and answer a mesh
// of the model or none.
#include "game/flight/collide.h"
#include "game/flight/modelmesh.h"
#include "game/flight/support/flight_craft.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/support/model_store_fake.h"
#include "game/flight/vek_world.h"
#include "services/vek_profile.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kBig = 45;

// Once the input runs out each read gives zero, so even an empty input builds a complete small
// model and runs both hit tests. The order of reads is the input format: moving one changes what
// saved inputs mean.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t u8() { return n ? (--n, *p++) : 0; }
    int16_t i16() { return (int16_t)(u8() | (u8() << 8)); }
    // Dividing by 64 gives fractions in a range from -512 to just under 512; a raw 96 becomes 1.5.
    float f() { return (float)i16() / 64.0f; }
};

const int32_t kKinds[] = {0, 1, 3, 7, 15, 16, 17, 23, 25, 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r{data, size};
    FlightWorld_Reset();
    VekFlightProfile profile = FlightTime_Profile(1, 0);
    VekProfile_SetFlight(&profile);
    modelmesh_Reset();
    {
        // The fake store lives only in this block, so both hit tests must run before it closes;
        // the mesh state is reset after the store is gone.
        FakeModelStore store;
        species_table[kBig].size = 2000;
        species_table[kBig].load_flags |= 1;
        species_table[kBig].shape_handle = 7;
        const int32_t meshes = 1 + r.u8() % 3;
        for (int32_t m = 0; m < meshes; ++m) {
            const int32_t i = store.add_mesh(kBig, r.u8() % 8);
            VekModelMesh& mesh = store.model(kBig).meshes[i];
            for (int32_t a = 0; a < 3; ++a) {
                // The minimum is never above zero and the maximum never below it, so a box cannot
                // be inside out. A byte of 10 gives 80 units; a zero byte leaves that side at the
                // origin.
                mesh.box_min[a] = -(float)(r.u8() * 8);
                mesh.box_max[a] = (float)(r.u8() * 8);
            }
        }
        OptTree tree;
        std::vector<VekNativeOptNode*> nodes;
        const int32_t count = 1 + r.u8() % 16;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t kind = kKinds[r.u8() % (sizeof kKinds / sizeof kKinds[0])];
            VekNativeOptNode* n = nullptr;
            if (kind == 3) {
                std::vector<float> xyz(3u * (r.u8() % 9));
                for (float& v : xyz) v = r.f();
                n = tree.verts(xyz);
            } else if (kind == 1 || kind == 15) {
                std::vector<std::array<int32_t, 4>> faces(r.u8() % 5);
                std::vector<float> normals(3 * faces.size());
                for (auto& f : faces) {
                    // The cast keeps the sign: a byte of 0xFF becomes index -1, and values up to
                    // 127 pass the end of any block built here, which holds at most 8 vertices.
                    for (int32_t& v : f) v = (int8_t)r.u8();
                }
                for (float& v : normals) v = r.f();
                n = tree.faces(faces, normals);
                // Kinds 1 and 15 share the face builder, so the type is written afterwards to keep
                // the chosen kind.
                n->type = kind;
            } else {
                n = tree.node(kind);
            }
            nodes.push_back(n);
        }
        const int32_t links = r.u8() % 32;
        for (int32_t i = 0; i < links; ++i) {
            // Links are drawn only after all nodes exist. Both ends are picked independently, so a
            // node can link to itself or back to one of its parents, which makes the loops.
            VekNativeOptNode* parent = nodes[r.u8() % nodes.size()];
            VekNativeOptNode* child = nodes[r.u8() % nodes.size()];
            if (parent->type == 7) {
                // A node of type 7 takes one reference, so a later link replaces an earlier one
                // instead of adding a child.
                parent->reference = child;
            } else {
                tree.child(parent, child);
            }
        }
        const int32_t tops = 1 + r.u8() % 4;
        for (int32_t i = 0; i < tops; ++i) tree.top(nodes[r.u8() % nodes.size()]);
        store.native[kBig] = tree.opt();

        VekCraft& c = FlightCraft_Make(9, kBig, 7);
        c.component_angle[0] = r.u8();
        c.component_budget[1] = r.u8();
        objects[9].heading = (uint16_t)r.i16();
        mission.training = r.u8() & 1;
        laserxold = r.i16();
        laseryold = r.i16();
        laserzold = r.i16();
        laserx = r.i16();
        lasery = r.i16();
        laserz = r.i16();
        craftx = crafty = craftz = craftxold = craftyold = craftzold = 0;
        const uint16_t hit = collide_checksweptmodelcollision(40, 9);
        // With two meshes the accepted answers are 0, 1 and 2.
        if (hit > (uint16_t)meshes) abort();
        // Repeats the test with the craft's own slot as both arguments; the same limit holds.
        if (collide_checksweptmodelcollision(9, 9) > (uint16_t)meshes) abort();
    }
    modelmesh_Reset();
    profile = FlightTime_Profile(0, 0);
    VekProfile_SetFlight(&profile);
    FlightWorld_Reset();
    return 0;
}
