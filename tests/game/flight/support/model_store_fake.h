// A model store for the flight's model queries: hand-built model views and raw OPT
// trees per object type, installed while the fake lives.
#pragma once

#include "assets/vek_model_api.h"
#include "assets/vek_native_opt.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FakeModelStore {
public:
    FakeModelStore();
    ~FakeModelStore();
    FakeModelStore(const FakeModelStore&) = delete;
    FakeModelStore& operator=(const FakeModelStore&) = delete;

    struct Model {
        std::vector<VekModelMesh> meshes;
        std::vector<std::vector<VekModelHardpoint>> hardpoints;  // per mesh
        std::vector<std::vector<float>> vertices;                // per mesh
        VekModelView view{};
    };
    // The type's model (created empty on first use).
    Model& model(int32_t type);
    // Adds a present mesh of that type and returns its index.
    int32_t add_mesh(int32_t type, int32_t mesh_type);
    void add_hardpoint(int32_t type, int32_t mesh, uint32_t hp_type, float x, float y, float z);

    // Raw models by type (kept by pointer).
    std::map<int32_t, const VekNativeOpt*> native;

    bool fail_generation = false;
    int32_t generations = 0;
    std::map<int32_t, int32_t> acquires;  // per type

private:
    std::map<int32_t, std::unique_ptr<Model>> models_;
    friend struct FakeModelStoreOps;
};

// A small raw OPT tree builder: nodes live as long as the builder. The data of vertex
// and descriptor nodes lies in one payload, so the length-checked accessors find it.
class OptTree {
public:
    VekNativeOptNode* node(int32_t kind);
    VekNativeOptNode* verts(const std::vector<float>& xyz);
    VekNativeOptNode* descriptor(int32_t mesh_type);
    // A face list: per face four vertex indices (the fourth -1 for a triangle) and a
    // normal (three floats per face).
    VekNativeOptNode* faces(const std::vector<std::array<int32_t, 4>>& corners, const std::vector<float>& normals);
    void child(VekNativeOptNode* parent, VekNativeOptNode* child);
    void top(VekNativeOptNode* node);  // null: an empty node
    const VekNativeOpt* opt();

private:
    std::vector<std::unique_ptr<VekNativeOptNode>> nodes_;
    std::map<const VekNativeOptNode*, std::vector<VekNativeOptNode*>> children_;
    std::map<const VekNativeOptNode*, std::vector<uint8_t>> data_;
    std::vector<VekNativeOptNode*> top_;
    std::vector<uint8_t> payload_;
    VekNativeOpt opt_{};
};
