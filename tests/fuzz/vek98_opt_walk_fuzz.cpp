// Random OPT node trees with random face data, built from the input bytes, drawn
// through the VEK98 model walk and scene stage on the Direct3D path (batches recorded)
// and the software path, and cast against with self-occlusion on. Node types, counts,
// indices, floats (raw bits included), references by name (loops included) and texture
// descriptors all come from the bytes; nothing may read outside the model image or
// hang.
#include "assets/support/opt_writer.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "vek98/support/opt_scene_rig.h"
#include "vek98/vek98_lighting.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the input into a stream of choices that build a model, which is then drawn and cast
// against under two rig settings. An exhausted stream yields zeros instead of failing, so every
// input, even an empty one, builds at least one node and one root. Nodes are made in order and
// take only earlier ones as children, so a loop can arise only through a reference by name. The
// order of the reads is the input format: adding or moving one changes what a saved input builds.
struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t u8(void) { return n ? (--n, *p++) : 0; }
    int32_t index(void) { return (int32_t)u8() % 14 - 2; }
    float f(void)
    {
        const uint8_t kind = u8();
        if (kind < 200) return (float)((int32_t)u8() - 128) * (kind < 100 ? 1.0f : 0.125f);
        uint32_t bits = (uint32_t)u8() | (uint32_t)u8() << 8 | (uint32_t)u8() << 16 | (uint32_t)u8() << 24;
        float v;
        memcpy(&v, &bits, 4);
        return v;
    }
    std::vector<float> floats(size_t count)
    {
        std::vector<float> out(count);
        for (float& v : out) v = f();
        return out;
    }
};

// Two of the names differ only in case, so a reference can meet a node whose name matches it in
// all but case.
const char* const kNames[] = {"A", "b", "LOOP", "loop", "_glow"};

// Picks an earlier node by remainder, so with five nodes a byte of 23 gives nodes[3]. The result
// is 0 when there are no nodes yet or the byte is 255, and one node may be picked many times,
// which makes shared subtrees.
int32_t child_of(Bytes& b, const std::vector<int32_t>& nodes)
{
    if (nodes.empty()) return 0;
    const uint8_t k = b.u8();
    return k == 255 ? 0 : nodes[k % nodes.size()];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes b{data, size};
    OptWriter w;
    std::vector<int32_t> nodes;
    const int32_t count = 1 + b.u8() % 20;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t kind = b.u8() % 16;
        const int32_t name = b.u8() % 4 == 0 ? w.name(kNames[b.u8() % 5]) : 0;
        std::vector<int32_t> children;
        const int32_t child_count = b.u8() % 4;
        for (int32_t c = 0; c < child_count; ++c) children.push_back(child_of(b, nodes));
        int32_t node = 0;
        switch (kind) {
        // Lists hold 0 to 9 entries while index() gives -2 to 11 (13 becomes 11, 14 becomes -2),
        // so faces can point before and past them.
        case 0: node = w.vertices(b.floats(3 * (size_t)(b.u8() % 10))); break;
        case 1: node = w.normals(b.floats(3 * (size_t)(b.u8() % 10))); break;
        case 2: node = w.uvs(b.floats(2 * (size_t)(b.u8() % 10))); break;
        case 3: {
            std::vector<OptWriterFace> faces((size_t)(b.u8() % 6));
            for (OptWriterFace& f : faces) {
                for (int k = 0; k < 4; ++k) {
                    f.vertex[k] = b.index(), f.uv[k] = b.index(), f.normal[k] = b.index(), f.edge[k] = b.index();
                }
                for (float& v : f.face_normal) v = b.f();
                for (float& v : f.texturing) v = b.f();
            }
            node = w.face_data(faces, b.index());
            break;
        }
        case 4: case 5: case 6: case 7: {
            static const int32_t kTypes[] = {2, 4, 5, 6};
            static const size_t kFloats[] = {12, 3, 9, 3};
            const int32_t t = kind - 4;
            // One time in eight the block gets 0 to 12 floats instead of the number listed for its
            // type, so it may be too short for what the walk expects.
            const size_t n = b.u8() % 8 == 0 ? (size_t)(b.u8() % 13) : kFloats[t];
            node = w.node(kTypes[t], children, 1, w.floats(b.floats(n)), name);
            break;
        }
        case 8: node = w.reference(kNames[b.u8() % 5]); break;
        case 9: {
            const int32_t tw = 1 + b.u8() % 16, th = 1 + b.u8() % 16;
            // Gives one or two bytes per texel, sometimes one byte short: a 4 x 4 texture gets 16,
            // 32, 15 or 31 bytes, and a 1 x 1 one may get none.
            const size_t texels = (size_t)(tw * th) * (b.u8() % 2 ? 2 : 1) - (b.u8() % 3 == 0 ? 1 : 0);
            std::vector<uint8_t> pixels(texels);
            for (uint8_t& p : pixels) p = b.u8();
            std::vector<uint8_t> palette;
            if (b.u8() % 2) palette = OptWriter::palette_block(b.u8(), b.u8() % 4 ? 4096 + 8192 : 100);
            node = w.texture(kNames[b.u8() % 5], tw, th, pixels, palette, children);
            break;
        }
        // The float list is as long as the child list or one longer.
        case 10: node = w.face_grouping(b.floats(children.size() + b.u8() % 2), children); break;
        case 11: node = w.node(23, children, 1, w.floats(b.floats(6)), name); break;
        case 12: node = w.node(24, children, 1, 0, name); break;
        // Any type from 0 to 255 is possible here, and the third argument, 1 in the other node()
        // calls, runs from -8 to 247.
        case 13: node = w.node(b.u8(), children, (int32_t)b.u8() - 8, b.u8() % 2 ? w.floats(b.floats(4)) : 0, name); break;
        default: node = w.node(0, children, 1, 0, name); break;
        }
        // Added only after its children are chosen, so a node cannot be its own child.
        nodes.push_back(node);
    }
    std::vector<int32_t> roots;
    const int32_t root_count = 1 + b.u8() % 4;
    for (int32_t r = 0; r < root_count; ++r) roots.push_back(child_of(b, nodes));
    w.set_roots(roots);
    OptModelPtr model = OptRig_Parse(w);
    if (!model) return 0;

    // The second pass goes on reading where the first stopped, so the two draw the same model
    // under different settings.
    for (int32_t path = 0; path < 2; ++path) {
        OptSceneRig rig(path == 0, b.u8() % 2 ? 30 : 0, b.u8() % 2 ? 64 * 30 + 24 * 4 : 0);
        rig.device.square_only = b.u8() % 2;
        rig.set_model(30, model.get());
        // Gives -16384 to 16256 in steps of 128; a byte of 128 gives 0.
        rotlightX = (int32_t)b.u8() * 128 - 16384, rotlightZ = -20000;
        localLightCnt = b.u8() % 3;
        for (int32_t l = 0; l < localLightCnt; ++l)
            for (int32_t k = 0; k < 4; ++k) localLights[l][k] = (int32_t)b.u8() - 100;
        objecteyez = (int32_t)b.u8() * 8 - 64;
        g_modelSelfOcclusionEnabled = b.u8() % 4 == 0;
        VekObject* o = rig.object(30, 0, 0, (int32_t)b.u8() * 4);
        o->genus = b.u8() % 8;
        o->model_variant = b.u8() % 4;
        crafts[1].component_state[1] = b.u8() % 2;
        crafts[1].component_angle[0] = b.u8();
        species_table[30].flags = b.u8() % 2 ? 0x40 : 0;
        Vek98Scene_Initialize(1);
        g_flightModelOverride = model.get();
        Vek98FlightModel_DrawObject(o);
        // The override borrows a model that this function owns, so it must not outlast the call.
        g_flightModelOverride = nullptr;
        Vek98FlightModel_DrawObjectMesh(o, b.u8() % 4);
        Vek98Scene_DrawVisibleFaces();
        const float a[3] = {b.f(), b.f(), b.f()}, e[3] = {b.f(), b.f(), b.f()};
        // The draws above had self-occlusion on only one time in four; the cast needs it every
        // time.
        g_modelSelfOcclusionEnabled = 1;
        FlightModel_IsLightSegmentBlocked(o, a, e);
        // These globals outlive the rig's pass, so they are put back before the next one.
        g_modelSelfOcclusionEnabled = 0;
        species_table[30].flags = 0;
    }
    return 0;
}
