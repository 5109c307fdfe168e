// Test rig of the VEK98 OPT renderer: native OPT models built with OptWriter and
// parsed in memory, an installed model store that hands them out by species, the
// flight globals a draw reads set to a plain view (identity eye and object matrices,
// camera at the origin, 320 x 200 view, perspFactor 256), and recorders for the meshes
// the walk hands over and the batches the scene stage submits.
#pragma once

#include "assets/support/opt_writer.h"
#include "assets/vek_model_api.h"
#include "assets/vek_native_opt.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_scene_mesh.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct OptModelDeleter {
    void operator()(VekNativeOpt* m) const { VekNativeOpt_Free(m); }
};
using OptModelPtr = std::unique_ptr<VekNativeOpt, OptModelDeleter>;

// Parses the writer's image; null (with the reason in `error`) when it does not parse.
OptModelPtr OptRig_Parse(const OptWriter& writer, std::string* error = nullptr);

// One quad at depth 300 (20 x 20, its corner at (-10, -10)) under the texture "HULL":
// 8 x 8 texels all of colour 1, whose every shade is black while every other colour is
// white in every row. An overlay is possible (the table has a dark colour) but none can
// be made, since no texel glows: the scene stage remembers the texture as one without
// a glow overlay.
OptModelPtr OptRig_UnglowingQuad(void);

// A mesh as the walk handed it to the scene stage.
struct OptRigMesh {
    OptDrawState state;
    std::string texture;  // the texture name, "" for none
};

// One submitted batch: its vertices and triangles as they were handed to std3D.
struct OptRigBatch {
    std::vector<D3DTLVERTEX> vertices;
    std::vector<Std3DTriangle> triangles;
};

class OptSceneRig {
public:
    // Sets the view and installs the store and recorders; `hardware` selects the
    // Direct3D path (with a device record of `max_vertices` and `max_buffer`).
    explicit OptSceneRig(bool hardware = false, uint32_t max_vertices = 0, uint32_t max_buffer = 0);
    ~OptSceneRig();
    // The model handed out for a species.
    void set_model(uint16_t species, const VekNativeOpt* model);
    // An object in slot 1 of the species at (x, y, z), identity orientation.
    VekObject* object(uint8_t species, int32_t x = 0, int32_t y = 0, int32_t z = 1000);
    const std::vector<OptRigMesh>& meshes(void) const;
    const std::vector<OptRigBatch>& batches(void) const;
    void clear(void);
    // Makes the next batch call of this step fail (1 start ... 7 end); 0 none.
    void fail_step(int32_t step);
    // Models handed out since the rig was made.
    int32_t acquisitions(void) const;
    Std3DDevice device;
};

// Draws the model as the only object of a new frame on the rig (slot 1, at the eye).
void OptRig_DrawAlone(OptSceneRig& rig, const VekNativeOpt* model);
