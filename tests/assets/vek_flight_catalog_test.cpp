#include "assets/vek_flight_assets.h"

#include "platform/nimbra_config.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kPath = "flight/vek98-models.yaml";

// Reads the text as the models list; "" on success (the catalog in *out), else the
// message.
std::string read(const std::string& text, VekFlightAssetCatalog** out = nullptr)
{
    NimbraConfigFile* document = nullptr;
    NimbraConfigError error{};
    if (!NimbraConfigFile_ParseYaml(3, kPath, text.data(), text.size(), &document, &error))
        return std::string("parse: ") + error.message;
    char message[512] = "untouched";
    VekFlightAssetCatalog* catalog =
        VekFlightAssets_ReadDocument(document, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message));
    NimbraConfigFile_Destroy(document);
    if (!catalog) return message;
    EXPECT_STREQ(message, "");
    if (out) {
        *out = catalog;
    } else {
        VekFlightAssets_Close(catalog);
    }
    return "";
}

std::string rows(const std::string& body) { return "version: 1\nmodels:\n" + body; }

TEST(VekFlightCatalog, ModelsListRowsAndLookups)
{
    VekFlightAssetCatalog* c = nullptr;
    ASSERT_EQ(read(rows("  - {species: 160, path: A/LAST.OPT}\n"
                        "  - {species: 0, path: first.opt}\n"
                        "  - {species: \" 12\\t\", path: twelve.opt}\n"
                        "  - {species: '5', path: five.opt}\n"),
                   &c),
              "");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, VEK_FLIGHT_CATALOG_VEK98_MODELS);
    EXPECT_EQ(VekFlightAssets_Count(c), 4);
    EXPECT_EQ(c->models[0].species, 160) << "rows keep document order";
    EXPECT_STREQ(VekFlightAssets_Find(c, 0)->path, "first.opt");
    EXPECT_STREQ(VekFlightAssets_Find(c, 12)->path, "twelve.opt");
    EXPECT_STREQ(VekFlightAssets_Find(c, 5)->path, "five.opt");
    EXPECT_STREQ(VekFlightAssets_Find(c, 160)->path, "A/LAST.OPT");
    EXPECT_EQ(VekFlightAssets_Find(c, 1), nullptr);
    EXPECT_EQ(VekFlightAssets_Find(nullptr, 0), nullptr);
    EXPECT_EQ(VekFlightAssets_Count(nullptr), 0);
    VekFlightAssets_Close(c);
    VekFlightAssets_Close(nullptr);

    EXPECT_EQ(read("version: 1\nmodels: []\n"), "");
}

TEST(VekFlightCatalog, SchemaFaultsNameTheirPlace)
{
    const std::string p255(255, 'p'), p256(256, 'p');
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"version: 2\nmodels: []\n", "flight/vek98-models.yaml:1: version: expected version 1"},
        {"version: '1'\nmodels: []\n", "flight/vek98-models.yaml:1: version: expected version 1"},
        {"models: []\n", "flight catalog:0: version: expected version 1"},
        {"- 1\n", "flight catalog:0: version: expected version 1"},
        {"version: 1\nmodels: []\nskybox: x\n", "flight/vek98-models.yaml:3: : unknown key 'skybox'"},
        {"version: 1\n", "flight catalog:0: models: expected a sequence"},
        {"version: 1\nmodels: {}\n", "flight/vek98-models.yaml:2: models: expected a sequence"},
        {rows("  - 3\n"), "flight/vek98-models.yaml:3: models[0]: expected a mapping"},
        {rows("  - {species: 1, path: a, extra: 1}\n"), "flight/vek98-models.yaml:3: models[0]: unknown key 'extra'"},
        {rows("  - {species: 1, path: a}\n  - {species: 161, path: b}\n"),
         "flight/vek98-models.yaml:4: models[1]: invalid species"},
        {rows("  - {species: -1, path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {species: '12a', path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {species: '', path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {species: 1.0, path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {species: 7, path: a}\n  - {species: '7', path: b}\n"),
         "flight/vek98-models.yaml:4: models[1]: duplicate species 7"},
        {rows("  - {species: 1}\n"), "flight catalog:0: models[0]: expected a non-empty path"},
        {rows("  - {species: 1, path: ''}\n"), "flight/vek98-models.yaml:3: models[0]: expected a non-empty path"},
        {rows("  - {species: 1, path: 4}\n"), "flight/vek98-models.yaml:3: models[0]: expected a non-empty path"},
        {rows("  - {species: 1, path: /abs.opt}\n"),
         "flight/vek98-models.yaml:3: models[0]: path is absolute, escaping, or too long"},
        {rows("  - {species: 1, path: a/../b.opt}\n"),
         "flight/vek98-models.yaml:3: models[0]: path is absolute, escaping, or too long"},
        {rows("  - {species: 1, path: a/..b}\n"),
         "flight/vek98-models.yaml:3: models[0]: path is absolute, escaping, or too long"},
        {rows("  - {species: 1, path: " + p256 + "}\n"),
         "flight/vek98-models.yaml:3: models[0]: path is absolute, escaping, or too long"},
        {rows("  - {species: 1, path: " + p255 + "}\n"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.message) << c.text;

    std::string many = "version: 1\nmodels:\n";
    for (int i = 0; i < 161; ++i) many += "  - {species: " + std::to_string(i) + ", path: m.opt}\n";
    EXPECT_EQ(read(many), "");
    many += "  - {species: 0, path: m.opt}\n";
    EXPECT_EQ(read(many), "flight/vek98-models.yaml:3: models: too many model rows");
}

TEST(VekFlightCatalog, OpenReadsTheResourcesRoot)
{
    VekTempDir tmp;
    NimbraVfs* vfs = VekVfs_CreateRoots(tmp);
    ASSERT_NE(vfs, nullptr);
    char message[512] = "untouched";
    EXPECT_EQ(VekFlightAssets_Open(vfs, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message)), nullptr);
    EXPECT_STREQ(message, "flight/vek98-models.yaml:0: configuration file not found");

    tmp.write("res/flight/vek98-models.yaml", "version: 1\nmodels:\n  - {species: 3, path: x.opt\n");
    EXPECT_EQ(VekFlightAssets_Open(vfs, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message)), nullptr);
    EXPECT_EQ(std::string(message).rfind("flight/vek98-models.yaml:4: ", 0), 0u) << message;

    tmp.write("res/flight/vek98-models.yaml", "version: 1\nmodels:\n  - {species: 3, path: x.opt}\n");
    VekFlightAssetCatalog* c = VekFlightAssets_Open(vfs, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message));
    ASSERT_NE(c, nullptr) << message;
    EXPECT_STREQ(message, "");
    EXPECT_STREQ(VekFlightAssets_Find(c, 3)->path, "x.opt");
    VekFlightAssets_Close(c);

    EXPECT_EQ(VekFlightAssets_Open(nullptr, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message)), nullptr);
    EXPECT_STREQ(message, "flight/vek98-models.yaml:0: no file system");
    EXPECT_EQ(VekFlightAssets_Open(vfs, VEK_FLIGHT_CATALOG_REMASTERED, message, sizeof(message)), nullptr);
    EXPECT_STREQ(message, "flight catalog kind 0 is not available");
    NimbraVfs_Destroy(vfs);
}

} // namespace
