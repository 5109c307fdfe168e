/*
 * Stands in for the model store with models and raw trees built by a test. FakeModelStore installs
 * callbacks that find the live fake through s_store, so they work only while a fake exists. Mesh
 * data gathers in growing vectors, and its pointers are filled in when a model is acquired.
 * OptTree works alike: nodes and their bytes collect separately until opt() lays the bytes out in
 * one payload and links them.
 */
#include "game/flight/support/model_store_fake.h"

#include <cstdio>
#include <cstring>

namespace {
FakeModelStore* s_store;
} // namespace

struct FakeModelStoreOps {
    static bool begin(void*, char* message, size_t size)
    {
        ++s_store->generations;
        if (s_store->fail_generation) {
            snprintf(message, size, "%s", "model generation failed");
            return false;
        }
        return true;
    }
    static const VekModelView* acquire(void*, uint16_t type, char* message, size_t size)
    {
        ++s_store->acquires[type];
        // A direct lookup, since model() would create an empty model and hide the unknown type.
        auto it = s_store->models_.find(type);
        if (it == s_store->models_.end()) {
            snprintf(message, size, "no model for type %d", type);
            return nullptr;
        }
        FakeModelStore::Model& m = *it->second;
        // The vectors may have moved as meshes, hardpoints or vertices were added, so the pointers
        // are set afresh here; a later addition can leave the view stale until the next acquire.
        // Vertices are three floats each, so 12 floats count as 4.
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
    static VekNativeOpt* native(void*, uint16_t type, char* message, size_t size)
    {
        auto it = s_store->native.find(type);
        if (it == s_store->native.end()) {
            snprintf(message, size, "no raw model for type %d", type);
            return nullptr;
        }
        return const_cast<VekNativeOpt*>(it->second);
    }
};

namespace {
const VekModelStoreOps kOps = {{nullptr, FakeModelStoreOps::begin, FakeModelStoreOps::acquire},
                               {nullptr, FakeModelStoreOps::native, nullptr}};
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
    // The three lists run in parallel by mesh index, so a new mesh gets an empty entry in both of
    // the others.
    m.hardpoints.emplace_back();
    m.vertices.emplace_back();
    return (int32_t)m.meshes.size() - 1;
}

void FakeModelStore::add_hardpoint(int32_t type, int32_t mesh, uint32_t hp_type, float x, float y, float z)
{
    model(type).hardpoints[(size_t)mesh].push_back({hp_type, x, y, z});
}

namespace {
constexpr int32_t kTreeBase = 0x1000;
} // namespace

VekNativeOptNode* OptTree::node(int32_t kind)
{
    nodes_.push_back(std::make_unique<VekNativeOptNode>());
    VekNativeOptNode* n = nodes_.back().get();
    n->type = kind;
    // The size already counts this node, so the first gets 0x101018 and the next 0x101030.
    n->address = kTreeBase + 0x100000 + 24 * (int32_t)nodes_.size();
    return n;
}

VekNativeOptNode* OptTree::verts(const std::vector<float>& xyz)
{
    VekNativeOptNode* n = node(3);
    std::vector<uint8_t>& bytes = data_[n];
    bytes.resize(xyz.size() * sizeof(float));
    if (!xyz.empty()) memcpy(bytes.data(), xyz.data(), bytes.size());
    n->data_count = (int32_t)(xyz.size() / 3);
    return n;
}

VekNativeOptNode* OptTree::descriptor(int32_t mesh_type)
{
    VekNativeOptNode* n = node(25);
    std::vector<uint8_t>& bytes = data_[n];
    bytes.resize(sizeof mesh_type);
    memcpy(bytes.data(), &mesh_type, sizeof mesh_type);
    n->data_count = 1;
    return n;
}

VekNativeOptNode* OptTree::faces(const std::vector<std::array<int32_t, 4>>& corners, const std::vector<float>& normals)
{
    VekNativeOptNode* n = node(1);
    std::vector<uint8_t>& bytes = data_[n];
    const size_t count = corners.size();
    // Four leading bytes, then 64 bytes per face of which the first 16 hold the corners, then 12
    // per normal: two faces take 156 bytes, with normals from offset 132. Anything not supplied
    // stays zero.
    bytes.assign(4 + 64 * count + 12 * count, 0);
    for (size_t f = 0; f < count; ++f) {
        memcpy(bytes.data() + 4 + 64 * f, corners[f].data(), 16);
        if (normals.size() >= 3 * (f + 1)) memcpy(bytes.data() + 4 + 64 * count + 12 * f, &normals[3 * f], 12);
    }
    n->data_count = (int32_t)count;
    return n;
}

void OptTree::child(VekNativeOptNode* parent, VekNativeOptNode* c)
{
    std::vector<VekNativeOptNode*>& list = children_[parent];
    list.push_back(c);
    // Growing the list can move it, so the parent's pointer is renewed with each child.
    parent->children = list.data();
    parent->child_count = (int32_t)list.size();
}

void OptTree::top(VekNativeOptNode* n) { top_.push_back(n); }

// Works in two passes, because appending can move the payload: the first fixes each address, the
// second turns it into a pointer once the size is final. If the first node holds 36 bytes, its
// address is 0x1010 and the next one's 0x1034. Nodes added later need another call.
const VekNativeOpt* OptTree::opt()
{
    // A 16-byte head, then each node's data in turn.
    payload_.assign(16, 0);
    for (const auto& n : nodes_) {
        auto it = data_.find(n.get());
        if (it == data_.end()) continue;
        n->data_address = kTreeBase + (int32_t)payload_.size();
        payload_.insert(payload_.end(), it->second.begin(), it->second.end());
    }
    for (const auto& n : nodes_) {
        if (data_.count(n.get())) n->data = payload_.data() + (n->data_address - kTreeBase);
    }
    opt_.payload = payload_.data();
    opt_.payload_size = (int32_t)payload_.size();
    opt_.base_address = kTreeBase;
    opt_.roots = top_.data();
    opt_.root_count = (int32_t)top_.size();
    return &opt_;
}
