/*
 * Turns the plain description held by TestGlb into a tinygltf model inside the adapter's document,
 * and on request into GLB bytes. The order is fixed: atlas images, materials with their textures,
 * variants, then the node tree with its meshes. Image, vertex and index bytes share buffer 0, and
 * both places that write to it pad it before appending. Cross references are array indices taken
 * right after a push_back, since later pushes may move the elements. Extension and extras texts go
 * in last, addressed by node or material index.
 */
#include "assets/support/flight_glb_builder.h"

#include "assets/flight_extension.h"
#include "assets/nimbra_gltf.h"

#include <tiny_gltf.h>

#include <cstdlib>
#include <cstring>

namespace {

// Appends the bytes to buffer 0 behind a new view and a new accessor, and returns the accessor's
// index for use as an attribute or as prim.indices. Buffer 0 must exist already, and `bytes` must
// equal `count` times the element size, which the callers work out.
int add_accessor(tinygltf::Model& m, const void* data, size_t bytes, int component_type, int type, size_t count,
                 int target)
{
    // Padding comes before the offset is read, so the view starts on a multiple of 4, as floats
    // and u32 indices need. After three u16 indices at offset 0 (6 bytes) the next view starts at
    // 8.
    tinygltf::Buffer& b = m.buffers[0];
    while (b.data.size() % 4) b.data.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = b.data.size();
    view.byteLength = bytes;
    view.target = target;
    const uint8_t* p = (const uint8_t*)data;
    b.data.insert(b.data.end(), p, p + bytes);
    m.bufferViews.push_back(view);
    tinygltf::Accessor a;
    a.bufferView = (int)m.bufferViews.size() - 1;
    a.componentType = component_type;
    a.type = type;
    a.count = count;
    m.accessors.push_back(a);
    return (int)m.accessors.size() - 1;
}

// Stores a flat list as one vertex attribute: 9 floats of width 3 make 3 vertices. A width other
// than 2 or 3 is written as VEC4. `bounds` goes with width 3, because the loop below steps through
// the values in threes.
int add_floats(tinygltf::Model& m, const std::vector<float>& v, int width, bool bounds)
{
    const int type = width == 2 ? TINYGLTF_TYPE_VEC2 : width == 3 ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_VEC4;
    const size_t count = v.size() / (size_t)width;
    const int a = add_accessor(m, v.data(), v.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, type, count, 34962);
    // glTF requires min and max on POSITION. An empty list gets neither, having no first vertex to
    // start from. The default triangle gives lo (0, 0, 0) and hi (1, 2, 0).
    if (bounds && count) {
        std::vector<double> lo(3), hi(3);
        for (size_t i = 0; i < count; ++i)
            for (size_t k = 0; k < 3; ++k) {
                const double x = v[i * 3 + k];
                if (i == 0 || x < lo[k]) lo[k] = x;
                if (i == 0 || x > hi[k]) hi[k] = x;
            }
        m.accessors[(size_t)a].minValues = lo;
        m.accessors[(size_t)a].maxValues = hi;
    }
    return a;
}

// Empty lists equal tinygltf's own defaults, so the node then states no such property.
void transform(tinygltf::Node& n, const std::vector<double>& t, const std::vector<double>& r, const std::vector<double>& s)
{
    n.translation = t;
    n.rotation = r;
    n.scale = s;
}

// Needs four numbers, the offset pair and then the scale pair: {0.25, 0.5, 0.125, 0.0625} becomes
// offset [0.25, 0.5] and scale [0.125, 0.0625].
tinygltf::Value texture_transform(const std::vector<double>& t)
{
    tinygltf::Value::Object o;
    o["offset"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(t[0]), tinygltf::Value(t[1])});
    o["scale"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(t[2]), tinygltf::Value(t[3])});
    return tinygltf::Value(o);
}

} // namespace

// The channel sets both length and values, so the four atlases differ: channel 0 gives the 5 bytes
// A0 to A4, channel 3 the 8 bytes D0 to D7.
std::vector<uint8_t> TestGlb_AtlasBytes(int channel)
{
    std::vector<uint8_t> bytes((size_t)(5 + channel));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(0xA0 + channel * 16 + (int)i);
    return bytes;
}

// The caller owns the returned document and releases it with NimbraGltf_Free, as glb() does.
NimbraGltf* TestGlb::document() const
{
    NimbraGltf* gltf = NimbraGltf_Create();
    if (!gltf) return nullptr;
    tinygltf::Model& m = *NimbraGltf_Model(gltf);
    // Buffer 0 has to be there before the first image or accessor, as both write to m.buffers[0].
    m.buffers.emplace_back();
    m.extensionsUsed.push_back(NIMBRA_FLIGHT_EXTENSION);

    for (size_t i = 0; i < atlases.size(); ++i) {
        tinygltf::Image image;
        image.name = atlases[i];
        image.mimeType = "image/ktx2";
        if (atlases[i] != atlas_without_view) {
            // Atlases beyond the given atlas_bytes take the made-up bytes; a fifth one repeats
            // those of channel 0.
            const std::vector<uint8_t> bytes =
                i < atlas_bytes.size() ? atlas_bytes[i] : TestGlb_AtlasBytes((int)i % 4);
            // The default atlases of 5, 6, 7 and 8 bytes get views at 0, 8, 16 and 24, and the
            // first vertex data then starts at 32.
            tinygltf::Buffer& b = m.buffers[0];
            while (b.data.size() % 4) b.data.push_back(0);
            tinygltf::BufferView view;
            view.buffer = 0;
            view.byteOffset = b.data.size();
            view.byteLength = bytes.size();
            b.data.insert(b.data.end(), bytes.begin(), bytes.end());
            m.bufferViews.push_back(view);
            image.bufferView = (int)m.bufferViews.size() - 1;
        }
        // An image without a view is still added, so image indices keep matching the positions in
        // `atlases`.
        m.images.push_back(image);
    }
    bool emissive_strength = false, texture_transforms = false;
    // One texture per channel that a material uses, made on first use, on the
    // channel's atlas (the emissive one on the last atlas image).
    int channel_texture[4] = {-1, -1, -1, -1};
    // Gives the texture index of a channel, adding the texture on the first call. Callers make
    // sure that m.images is not empty, or `last` would be -1.
    const auto texture_of = [&](int channel) {
        if (channel_texture[channel] < 0) {
            // The texture list is empty just once, before the first texture, so the extension is
            // declared a single time and not at all in a model without textures.
            if (m.textures.empty()) m.extensionsUsed.push_back("KHR_texture_basisu");
            tinygltf::Texture t;
            t.source = -1;  // KTX2 images are named through KHR_texture_basisu
            const int last = (int)m.images.size() - 1;
            tinygltf::Value::Object basisu;
            // With two images, channel 2 falls back to image 1.
            basisu["source"] = tinygltf::Value(channel == 3 || channel > last ? last : channel);
            t.extensions["KHR_texture_basisu"] = tinygltf::Value(basisu);
            m.textures.push_back(t);
            channel_texture[channel] = (int)m.textures.size() - 1;
        }
        return channel_texture[channel];
    };
    for (const TestGlbMaterial& spec : materials) {
        tinygltf::Material mat;
        mat.alphaMode = spec.alpha_mode;
        if (spec.alpha_mode == "MASK") mat.alphaCutoff = spec.cutoff;
        mat.pbrMetallicRoughness.metallicFactor = spec.metallic;
        mat.pbrMetallicRoughness.roughnessFactor = spec.roughness;
        if (!spec.base_color_factor.empty()) mat.pbrMetallicRoughness.baseColorFactor = spec.base_color_factor;
        if (!m.images.empty()) {
            if (spec.base_color_texture) mat.pbrMetallicRoughness.baseColorTexture.index = texture_of(0);
            if (spec.normal_texture) mat.normalTexture.index = texture_of(1);
            if (spec.metallic_roughness_texture) mat.pbrMetallicRoughness.metallicRoughnessTexture.index = texture_of(2);
        }
        if (spec.emissive_strength >= 0) {
            tinygltf::Value::Object o;
            o["emissiveStrength"] = tinygltf::Value(spec.emissive_strength);
            mat.extensions["KHR_materials_emissive_strength"] = tinygltf::Value(o);
            // Several materials may use the extension, but extensionsUsed must hold each name
            // once, so a flag is kept and the name added after the loop.
            emissive_strength = true;
        }
        if (spec.emissive_texture && !m.images.empty()) {
            mat.emissiveTexture.index = texture_of(3);
            mat.emissiveTexture.extensions["KHR_texture_transform"] = texture_transform(spec.emissive_transform);
            // The glTF default factor is black, which would multiply the texture away, so white is
            // set here. The material's own emissive_factor is applied afterwards and replaces it.
            mat.emissiveFactor = {1, 1, 1};
            texture_transforms = true;
        }
        if (!spec.emissive_factor.empty()) mat.emissiveFactor = spec.emissive_factor;
        m.materials.push_back(mat);
    }
    if (emissive_strength) m.extensionsUsed.push_back("KHR_materials_emissive_strength");
    if (texture_transforms) m.extensionsUsed.push_back("KHR_texture_transform");
    // The names run Variant0, Variant1 and so on; the mappings of a primitive refer to them by
    // position.
    if (variant_count > 0) {
        tinygltf::Value::Array list;
        for (int v = 0; v < variant_count; ++v) {
            tinygltf::Value::Object entry;
            entry["name"] = tinygltf::Value("Variant" + std::to_string(v));
            list.push_back(tinygltf::Value(entry));
        }
        tinygltf::Value::Object root;
        root["variants"] = tinygltf::Value(list);
        m.extensions["KHR_materials_variants"] = tinygltf::Value(root);
        m.extensionsUsed.push_back("KHR_materials_variants");
    }

    tinygltf::Node root;
    transform(root, root_translation, root_rotation, root_scale);
    m.nodes.push_back(root);
    // Pairs of node index and JSON text, collected while nodes are added and applied once the tree
    // is complete. The root is node 0.
    std::vector<std::pair<int, std::string>> extensions = {{0, root_extension}};
    for (const TestGlbComponent& c : components) {
        tinygltf::Mesh mesh;
        for (const TestGlbPrimitive& p : c.primitives) {
            tinygltf::Primitive prim;
            prim.mode = TINYGLTF_MODE_TRIANGLES;
            // Sharing reaches just the primitives already added to this mesh: in the second
            // primitive 0 is valid, while 1 falls through to its own vertices. It copies accessor
            // indices and adds no buffer data.
            if (p.shares_vertices_of >= 0 && (size_t)p.shares_vertices_of < mesh.primitives.size()) {
                prim.attributes = mesh.primitives[(size_t)p.shares_vertices_of].attributes;
            } else {
                prim.attributes["POSITION"] = add_floats(m, p.positions, 3, true);
                if (!p.normals.empty()) prim.attributes["NORMAL"] = add_floats(m, p.normals, 3, false);
                if (!p.tangents.empty()) prim.attributes["TANGENT"] = add_floats(m, p.tangents, 4, false);
                if (!p.uvs.empty()) prim.attributes["TEXCOORD_0"] = add_floats(m, p.uvs, 2, false);
            }
            // Without `indexed`, prim.indices keeps tinygltf's -1 and the indices list is ignored.
            if (p.indexed) {
                if (p.wide_indices) {
                    prim.indices = add_accessor(m, p.indices.data(), p.indices.size() * 4,
                                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                                p.indices.size(), 34963);
                } else {
                    // The conversion keeps the low 16 bits, so index values above 65535 need
                    // wide_indices.
                    std::vector<uint16_t> narrow(p.indices.begin(), p.indices.end());
                    prim.indices = add_accessor(m, narrow.data(), narrow.size() * 2,
                                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                                                narrow.size(), 34963);
                }
            }
            prim.material = p.material;
            if (!p.mappings.empty()) {
                tinygltf::Value::Array mappings;
                // A pair becomes a mapping of its own with a one-element variant list. A negative
                // material leaves that member out, so (2, -1) writes just "variants": [2].
                for (const auto& [variant, material] : p.mappings) {
                    tinygltf::Value::Object o;
                    if (material >= 0) o["material"] = tinygltf::Value(material);
                    o["variants"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(variant)});
                    mappings.push_back(tinygltf::Value(o));
                }
                tinygltf::Value::Object ext;
                ext["mappings"] = tinygltf::Value(mappings);
                prim.extensions["KHR_materials_variants"] = tinygltf::Value(ext);
            }
            mesh.primitives.push_back(prim);
        }
        m.meshes.push_back(mesh);
        tinygltf::Node node;
        node.mesh = (int)m.meshes.size() - 1;
        transform(node, c.translation, c.rotation, c.scale);
        m.nodes.push_back(node);
        // An index is kept instead of a reference because adding the children can reallocate
        // m.nodes. Component, its one child, then a second component get nodes 1, 2 and 3.
        const int index = (int)m.nodes.size() - 1;
        m.nodes[0].children.push_back(index);
        extensions.emplace_back(index, c.extension);
        for (const TestGlbNode& child : c.children) {
            tinygltf::Node n;
            transform(n, child.translation, child.rotation, child.scale);
            n.name = "child";  // a node without members would be written as null
            m.nodes.push_back(n);
            m.nodes[(size_t)index].children.push_back((int)m.nodes.size() - 1);
            extensions.emplace_back((int)m.nodes.size() - 1, child.extension);
        }
    }
    // These nodes join neither a children list nor the scene, yet their extension texts are
    // applied like the others.
    for (const TestGlbNode& loose_node : loose) {
        tinygltf::Node n;
        transform(n, loose_node.translation, loose_node.rotation, loose_node.scale);
        n.name = "loose";
        m.nodes.push_back(n);
        extensions.emplace_back((int)m.nodes.size() - 1, loose_node.extension);
    }
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    m.scenes.push_back(scene);
    m.defaultScene = 0;
    // With no image views and no mesh data the buffer would be empty, and glTF wants a byteLength
    // of at least 1.
    if (m.buffers[0].data.empty()) m.buffers[0].data.resize(4);
    // Empty texts are skipped. A single text that the adapter refuses discards the whole document.
    for (const auto& [node, text] : extensions) {
        if (!text.empty() && !NimbraGltf_SetNodeExtensionText(gltf, node, NIMBRA_FLIGHT_EXTENSION, text.c_str())) {
            NimbraGltf_Free(gltf);
            return nullptr;
        }
    }
    // Materials were added in the order of `materials`, so i is the same index in both lists.
    for (size_t i = 0; i < materials.size(); ++i) {
        if (!materials[i].extras.empty() &&
            !NimbraGltf_SetMaterialExtrasText(gltf, (int32_t)i, materials[i].extras.c_str())) {
            // Extras that are not JSON are kept as a plain string value.
            tinygltf::Material& mat = m.materials[i];
            mat.extras = tinygltf::Value(materials[i].extras);
        }
    }
    return gltf;
}

// Builds the document, writes it to memory and copies the result out. A failure in either step
// gives an empty vector, and the message in `error` is dropped.
std::vector<uint8_t> TestGlb::glb() const
{
    NimbraGltf* gltf = document();
    if (!gltf) return {};
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char error[256];
    std::vector<uint8_t> out;
    if (NimbraGltf_WriteGlbMemory(gltf, &bytes, &size, error, sizeof error)) out.assign(bytes, bytes + size);
    // Comes after the copy into `out`. The pointer starts as null, so the call is also valid when
    // the writer fails before allocating.
    free(bytes);
    NimbraGltf_Free(gltf);
    return out;
}
