// Small cooked flight models for tests, built through the glTF adapter: a model root,
// components with triangle primitives, hardpoint and engine-glow children, materials
// (alpha state, extras, factors, textures and their transforms), material variants and
// the four atlas images (a few stand-in bytes each). Every field has a default that
// makes a valid one-component model; a test changes what it checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NimbraGltf;

struct TestGlbPrimitive {
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 2, 0};
    std::vector<float> normals;   // empty: no NORMAL
    std::vector<float> tangents;  // empty: no TANGENT
    std::vector<float> uvs;       // empty: no TEXCOORD_0
    std::vector<uint32_t> indices = {0, 1, 2};
    bool indexed = true;
    bool wide_indices = false;  // u32 instead of u16
    int material = -1;
    std::vector<std::pair<int, int>> mappings;  // (variant, material; -1 none)
    // An earlier primitive of the component whose vertex attributes (its accessors) this
    // one reads instead of its own, as the converter gives a mesh's face lists; -1: none.
    int shares_vertices_of = -1;
};

struct TestGlbNode {
    std::string extension;  // JSON text of the flight-model extension, empty for none
    std::vector<double> translation, rotation, scale;
};

struct TestGlbComponent {
    std::string extension = "{\"role\":\"component\",\"meshType\":1}";
    std::vector<double> translation, rotation, scale;
    std::vector<TestGlbPrimitive> primitives = {TestGlbPrimitive{}};
    std::vector<TestGlbNode> children;
};

struct TestGlbMaterial {
    std::string alpha_mode = "OPAQUE";
    double cutoff = 0.5;
    std::string extras;                 // JSON text, empty for none
    double emissive_strength = -1;      // < 0: no KHR_materials_emissive_strength
    bool emissive_texture = false;      // an emissive texture with a transform
    std::vector<double> emissive_transform = {0.25, 0.5, 0.125, 0.0625};
    // Textures without a transform (each samples its whole atlas).
    bool base_color_texture = false;
    bool normal_texture = false;
    bool metallic_roughness_texture = false;
    std::vector<double> base_color_factor;  // empty: none written (1, 1, 1, 1)
    double metallic = 0.25, roughness = 0.75;
    std::vector<double> emissive_factor;    // empty: (1, 1, 1) with an emissive texture, else none
};

struct TestGlb {
    std::string root_extension = "{\"role\":\"model\"}";
    std::vector<double> root_translation, root_rotation, root_scale;
    std::vector<TestGlbComponent> components = {TestGlbComponent{}};
    std::vector<TestGlbMaterial> materials;
    int variant_count = 0;
    std::vector<std::string> atlases = {"atlas_base_color", "atlas_normal", "atlas_metallic_roughness",
                                        "atlas_emissive"};
    std::string atlas_without_view;  // this atlas image gets no buffer view
    std::vector<std::vector<uint8_t>> atlas_bytes;  // the atlases' image bytes; missing ones are stand-ins
    std::vector<TestGlbNode> loose;  // nodes outside the scene

    // The document through the adapter (null when it cannot be built).
    NimbraGltf* document() const;
    // The document as GLB bytes.
    std::vector<uint8_t> glb() const;
};

// Bytes of the stand-in atlas `channel` (0..3): 5 + channel bytes.
std::vector<uint8_t> TestGlb_AtlasBytes(int channel);
