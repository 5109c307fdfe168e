#include "game/flight/support/model_store_fake.h"

#include <cstdio>

namespace {
FakeModelStore* s_store;
} // namespace

struct FakeModelStoreOps {
    static bool begin(char* message, size_t size)
    {
        ++s_store->generations;
        if (s_store->fail_generation) {
            snprintf(message, size, "%s", "model generation failed");
            return false;
        }
        return true;
    }
    static const VekModelView* acquire(int32_t type, char* message, size_t size)
    {
        ++s_store->acquires[type];
        auto it = s_store->models_.find(type);
        if (it == s_store->models_.end()) {
            snprintf(message, size, "no model for type %d", type);
            return nullptr;
        }
        FakeModelStore::Model& m = *it->second;
        for (size_t i = 0; i < m.meshes.size(); ++i) {
            m.meshes[i].hardpoints = m.hardpoints[i].data();
            m.meshes[i].hardpoint_count = (int32_t)m.hardpoints[i].size();
            m.meshes[i].vertices = m.vertices[i].data();
            m.meshes[i].vertex_count = (int32_t)(m.vertices[i].size() / 3);
        }
        m.view.meshes = m.meshes.data();
        m.view.mesh_count = (uint16_t)m.meshes.size();
        return &m.view;
    }
    static const VekNativeOpt* native(int32_t type, char* message, size_t size)
    {
        auto it = s_store->native.find(type);
        if (it == s_store->native.end()) {
            snprintf(message, size, "no raw model for type %d", type);
            return nullptr;
        }
        return it->second;
    }
};

namespace {
const VekModelStoreOps kOps = {FakeModelStoreOps::begin, FakeModelStoreOps::acquire, FakeModelStoreOps::native};
} // namespace

FakeModelStore::FakeModelStore()
{
    s_store = this;
    VekFlightAssets_InstallModelStore(&kOps);
}

FakeModelStore::~FakeModelStore()
{
    VekFlightAssets_InstallModelStore(nullptr);
    if (s_store == this) s_store = nullptr;
}

FakeModelStore::Model& FakeModelStore::model(int32_t type)
{
    std::unique_ptr<Model>& m = models_[type];
    if (!m) m = std::make_unique<Model>();
    return *m;
}

int32_t FakeModelStore::add_mesh(int32_t type, int32_t mesh_type)
{
    Model& m = model(type);
    VekModelMesh mesh{};
    mesh.present = 1;
    mesh.type = mesh_type;
    m.meshes.push_back(mesh);
    m.hardpoints.emplace_back();
    m.vertices.emplace_back();
    return (int32_t)m.meshes.size() - 1;
}

void FakeModelStore::add_hardpoint(int32_t type, int32_t mesh, uint32_t hp_type, float x, float y, float z)
{
    model(type).hardpoints[(size_t)mesh].push_back({hp_type, x, y, z});
}

VekNativeOptNode* OptTree::node(int32_t kind)
{
    nodes_.push_back(std::make_unique<VekNativeOptNode>());
    VekNativeOptNode* n = nodes_.back().get();
    n->kind = kind;
    return n;
}

VekNativeOptNode* OptTree::verts(const std::vector<float>& xyz)
{
    VekNativeOptNode* n = node(3);
    floats_.push_back(std::make_unique<std::vector<float>>(xyz));
    n->vertices = floats_.back()->data();
    n->vertex_count = (int64_t)(xyz.size() / 3);
    return n;
}

VekNativeOptNode* OptTree::descriptor(int32_t mesh_type)
{
    VekNativeOptNode* n = node(25);
    ints_.push_back(std::make_unique<int32_t>(mesh_type));
    n->data = ints_.back().get();
    return n;
}

void OptTree::child(VekNativeOptNode* parent, const VekNativeOptNode* c)
{
    std::vector<const VekNativeOptNode*>& list = children_[parent];
    list.push_back(c);
    parent->children = list.data();
    parent->child_count = (int32_t)list.size();
}

void OptTree::top(const VekNativeOptNode* n) { top_.push_back(n); }

const VekNativeOpt* OptTree::opt()
{
    opt_.nodes = top_.data();
    opt_.node_count = (int32_t)top_.size();
    return &opt_;
}
