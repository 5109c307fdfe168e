/*
 * Checks the flight catalog reader from YAML text to lookup results, for both the models list and
 * the remastered catalog. Most tests build a document as text, parse it in memory through read()
 * and compare the exact message, where "" means accepted; the last two write files and go through
 * VekFlightAssets_Open instead. Species names resolve through shared tables that the fixture
 * resets around each test, and a remastered catalog opens only when its required art exists in the
 * fixture's temporary folder. A catalog handed back to a test belongs to that test, which must
 * close it.
 */
#include "assets/vek_flight_assets.h"

#include "assets/support/catalog_builder.h"
#include "platform/nimbra_config.h"
#include "platform/support/vfs_roots.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// In read() these two paths serve as labels at the head of messages. In the tests that call
// VekFlightAssets_Open they are also real locations, below "res/" for the models list and below
// "data/" for the remastered catalog.
const char* const kListPath = "flight/vek98-models.yaml";
const char* const kCatalogPath = "vek_remaster/flight/assets.yaml";

// Reads the text as a catalog of that kind; "" on success (the catalog in *out, or
// closed), else the message.
std::string read(const std::string& text, int32_t kind, NimbraVfs* vfs, VekFlightAssetCatalog** out = nullptr)
{
    // The document is parsed from memory, so a schema test needs no catalog file on disk. A YAML
    // syntax error returns early with a "parse: " prefix, which keeps it from being mistaken for a
    // message of the catalog reader.
    NimbraConfigFile* document = nullptr;
    NimbraConfigError error{};
    const char* path = kind == VEK_FLIGHT_CATALOG_REMASTERED ? kCatalogPath : kListPath;
    if (!NimbraConfigFile_ParseYaml(kind == VEK_FLIGHT_CATALOG_REMASTERED ? 0 : 3, path, text.data(), text.size(),
                                    &document, &error))
        return std::string("parse: ") + error.message;
    // The buffer starts with a marker rather than empty, so a reader that succeeds without
    // clearing the message fails the check for "" further down.
    char message[512] = "untouched";
    VekFlightAssetCatalog* catalog = VekFlightAssets_ReadDocument(document, vfs, kind, message, sizeof(message));
    // The document goes away before the catalog is looked at. Lookups in the tests therefore also
    // show that a catalog keeps its own text and does not point into the parsed document.
    NimbraConfigFile_Destroy(document);
    if (!catalog) {
        EXPECT_STRNE(message, "") << "a refused catalog says why";
        return message;
    }
    EXPECT_STREQ(message, "");
    // With out set, ownership passes to the caller; without it the catalog is closed here, so
    // tests that only compare messages have nothing to release. On a refusal *out is left as it
    // was, which is why callers start it at null.
    if (out) {
        *out = catalog;
    } else {
        VekFlightAssets_Close(catalog);
    }
    return "";
}

// The models list is read with no file system at all: its rows are accepted without looking for
// the files they name.
std::string read_list(const std::string& text, VekFlightAssetCatalog** out = nullptr)
{
    return read(text, VEK_FLIGHT_CATALOG_VEK98_MODELS, nullptr, out);
}

std::string rows(const std::string& body) { return "version: 1\nmodels:\n" + body; }

// Species tables and the art of the default remastered catalog, fresh for every test.
class FlightCatalog : public ::testing::Test {
protected:
    // The species tables are shared by the whole process, so they are cleared before the test's
    // own types are set and again in TearDown. Without both resets, a name could resolve through
    // species left by another test. The art is written here because the remastered reader refuses
    // a catalog whose required files are missing.
    void SetUp() override
    {
        VekTestSpecies_Reset();
        VekTestSpecies_SetType(20, 5);   // type 5 "KESTREL": species 20 and 22
        VekTestSpecies_SetType(22, 5);
        VekTestSpecies_SetType(40, 31);  // the first defence platform
        vfs_ = VekVfs_CreateRoots(tmp_);
        ASSERT_NE(vfs_, nullptr);
        VekTestCatalog_WriteArt(tmp_, VekTestCatalog::default_art());
    }
    void TearDown() override
    {
        // The file system is released here, while the folder it was created over still exists;
        // tmp_ is destroyed later, together with the fixture object.
        NimbraVfs_Destroy(vfs_);
        VekTestSpecies_Reset();
    }
    std::string remastered(const VekTestCatalog& doc, VekFlightAssetCatalog** out = nullptr)
    {
        // Passing vfs_ lets the required-file check find the art written in SetUp. A test that
        // names other cockpit, skybox or font files has to write them first.
        return read(doc.text(), VEK_FLIGHT_CATALOG_REMASTERED, vfs_, out);
    }

    VekTempDir tmp_;
    NimbraVfs* vfs_ = nullptr;
};

TEST_F(FlightCatalog, ModelsListRowsAndLookups)
{
    VekFlightAssetCatalog* c = nullptr;
    // The rows are out of order on purpose and cover both ends of the range, 0 and 160. A species
    // may be a plain integer, a quoted number with blanks around it (the doubled backslash leaves
    // a tab escape for YAML to decode), or a type name with a SPECIES_ prefix. KESTREL is type 5,
    // held by species 20 and 22, so that row is stored as 20.
    ASSERT_EQ(read_list(rows("  - {species: 160, path: A/LAST.OPT}\n"
                             "  - {species: 0, path: first.opt}\n"
                             "  - {species: \" 12\\t\", path: twelve.opt}\n"
                             "  - {species: '5', path: five.opt}\n"
                             "  - {species: SPECIES_KESTREL, path: kestrel.opt}\n"),
                        &c),
              "");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, VEK_FLIGHT_CATALOG_VEK98_MODELS);
    EXPECT_EQ(VekFlightAssets_Count(c), 5);
    EXPECT_EQ(c->models[0].species, 160) << "rows keep document order";
    EXPECT_STREQ(VekFlightAssets_Find(c, 0)->path, "first.opt");
    EXPECT_STREQ(VekFlightAssets_Find(c, 12)->path, "twelve.opt");
    EXPECT_STREQ(VekFlightAssets_Find(c, 5)->path, "five.opt");
    EXPECT_STREQ(VekFlightAssets_Find(c, 20)->path, "kestrel.opt") << "a name is the lowest species of its type";
    EXPECT_STREQ(VekFlightAssets_Find(c, 160)->path, "A/LAST.OPT");
    EXPECT_EQ(VekFlightAssets_Find(c, 1), nullptr);
    EXPECT_STREQ(VekFlightAssets_ContentPrefix(c), "");
    EXPECT_EQ(VekFlightAssets_Skybox(c), nullptr);
    // The -1 is a marker: when the call returns false it must leave the caller's values alone, not
    // write zeros.
    int32_t w = -1, h = -1;
    EXPECT_FALSE(VekFlightAssets_PresentationAspect(c, &w, &h)) << "the models list has no presentation";
    EXPECT_EQ(w, -1);
    VekFlightAssets_Close(c);

    // The lookups accept a null catalog and answer as if nothing was found: null, 0 or false.
    // Closing null is harmless too, so callers need no guard after a failed open.
    EXPECT_EQ(VekFlightAssets_Find(nullptr, 0), nullptr);
    EXPECT_EQ(VekFlightAssets_Count(nullptr), 0);
    EXPECT_EQ(VekFlightAssets_BillboardCount(nullptr), 0);
    EXPECT_EQ(VekFlightAssets_ContentPrefix(nullptr), nullptr);
    EXPECT_EQ(VekFlightAssets_Skybox(nullptr), nullptr);
    EXPECT_EQ(VekFlightAssets_BillboardForSpecies(nullptr, 1), nullptr);
    EXPECT_EQ(VekFlightAssets_CockpitView(nullptr, "Front"), nullptr);
    EXPECT_EQ(VekFlightAssets_CockpitParts(nullptr, "Main"), nullptr);
    EXPECT_EQ(VekFlightAssets_CrtMask(nullptr, 3, 320), nullptr);
    EXPECT_EQ(VekFlightAssets_CockpitFont(nullptr, true), nullptr);
    EXPECT_FALSE(VekFlightAssets_PresentationAspect(nullptr, &w, &h));
    VekFlightAssets_Close(nullptr);

    // A list with no rows is a valid catalog; only a missing or wrongly typed "models" is refused.
    EXPECT_EQ(read_list("version: 1\nmodels: []\n"), "");
}

TEST_F(FlightCatalog, ModelsListFaultsNameTheirPlace)
{
    // These two strings sit on either side of the length limit: a path of 255 characters is
    // accepted and one of 256 is refused.
    const std::string p255(255, 'p'), p256(256, 'p');
    struct Case {
        std::string text;
        std::string message;
    };
    // A message reads file, line, place, reason. The line is left out when the value at fault does
    // not exist, as with a missing "version" or "path", though a row without a species is reported
    // at the row's own line. An empty place, seen as ": :", means the top level. Duplicates are
    // compared after names are resolved, so "kestrel" clashes with 20, and '7' clashes with 7. A
    // quoted number is fine for a species but not for the version.
    const Case cases[] = {
        {"version: 2\nmodels: []\n", "flight/vek98-models.yaml:1: version: expected version 1"},
        {"version: '1'\nmodels: []\n", "flight/vek98-models.yaml:1: version: expected version 1"},
        {"models: []\n", "flight/vek98-models.yaml: version: expected version 1"},
        {"- 1\n", "flight/vek98-models.yaml: version: expected version 1"},
        {"version: 1\nmodels: []\nskybox: x\n", "flight/vek98-models.yaml:3: : unknown key 'skybox'"},
        {"version: 1\nmodels: []\nmodels: []\n", "flight/vek98-models.yaml:3: : duplicate key 'models'"},
        {"version: 1\n", "flight/vek98-models.yaml: models: expected a sequence"},
        {"version: 1\nmodels: {}\n", "flight/vek98-models.yaml:2: models: expected a sequence"},
        {rows("  - 3\n"), "flight/vek98-models.yaml:3: models[0]: expected a mapping"},
        {rows("  - {species: 1, path: a, extra: 1}\n"), "flight/vek98-models.yaml:3: models[0]: unknown key 'extra'"},
        {rows("  - {species: 1, path: a}\n  - {species: 161, path: b}\n"),
         "flight/vek98-models.yaml:4: models[1]: invalid species"},
        {rows("  - {species: -1, path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {species: '12a', path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {species: '', path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {species: 1.0, path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {species: true, path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {species: FLAGSHIP, path: a}\n"), "flight/vek98-models.yaml:3: models[0]: invalid species"},
        {rows("  - {species: 7, path: a}\n  - {species: '7', path: b}\n"),
         "flight/vek98-models.yaml:4: models[1]: duplicate species 7"},
        {rows("  - {species: 20, path: a}\n  - {species: kestrel, path: b}\n"),
         "flight/vek98-models.yaml:4: models[1]: duplicate species 20"},
        {rows("  - {species: 1}\n"), "flight/vek98-models.yaml: models[0]: expected a non-empty path"},
        {rows("  - {species: 1, path: ''}\n"), "flight/vek98-models.yaml:3: models[0]: expected a non-empty path"},
        {rows("  - {species: 1, path: 4}\n"), "flight/vek98-models.yaml:3: models[0]: expected a non-empty path"},
        {rows("  - {species: 1, path: /abs.opt}\n"),
         "flight/vek98-models.yaml:3: models[0]: path is absolute, escaping, or too long"},
        {rows("  - {species: 1, path: " + p256 + "}\n"),
         "flight/vek98-models.yaml:3: models[0]: path is absolute, escaping, or too long"},
        {rows("  - {species: 1, path: " + p255 + "}\n"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(read_list(c.text), c.message) << c.text;

    // Species 0 to 160 make 161 rows, one for each valid number, so a full list must still be
    // accepted.
    std::string many = "version: 1\nmodels:\n";
    for (int i = 0; i < 161; ++i) many += "  - {species: " + std::to_string(i) + ", path: m.opt}\n";
    EXPECT_EQ(read_list(many), "");
    // The extra row also repeats species 0, yet the expected message is about the count: the size
    // of the list is checked before its rows are read. The line is 3 because the sequence itself
    // starts at its first row.
    many += "  - {species: 0, path: m.opt}\n";
    EXPECT_EQ(read_list(many), "flight/vek98-models.yaml:3: models: too many model rows");
}

// Paths stay below the content prefix: relative, at most 255 characters, and no
// spelling of ".." (a backslash counts as a slash).
TEST_F(FlightCatalog, PathRule)
{
    // "s/" and 253 letters make exactly 255 characters, the longest path allowed; the next case
    // adds one more and is refused.
    const std::string ok255 = "s/" + std::string(253, 'k');
    const std::string bad = "vek_remaster/flight/assets.yaml:3: skybox: path is absolute, escaping, or too long";
    struct Case {
        std::string path;
        std::string message;
    };
    // Two dots right after a slash are refused whatever follows, so "a/..b" fails like "a/../b".
    // Dots inside a component, as in "a..b/c", and a leading "..a" pass, as does a single dot that
    // starts a name.
    const Case cases[] = {
        {ok255, ""},
        {ok255 + "k", bad},
        {"/x", bad},
        {"\\x", bad},
        {"a/../b", bad},
        {"a/..b", bad},
        {"a/..", bad},
        {"../a", bad},
        {"..", bad},
        {"a\\..\\b", bad},
        {"a\\..", bad},
        {"..\\a", bad},
        {"a..b/c", ""},
        {"..a", ""},
        {"a/.b", ""},
    };
    for (const Case& c : cases) {
        // An accepted skybox must also exist, or the case would fail on the missing file instead
        // of testing the path rule. Refused paths need no file because the path is judged first.
        if (c.message.empty()) VekTestCatalog_WriteArt(tmp_, {"remaster/" + c.path});
        // Single quotes keep backslashes literal in YAML. In double quotes they would start an
        // escape sequence and the path under test would be a different one.
        EXPECT_EQ(remastered(VekTestCatalog().set("skybox", "'" + c.path + "'")), c.message) << c.path;
    }
}

TEST_F(FlightCatalog, RemasteredSchemaFaultsNameTheirPlace)
{
    auto v2 = [](const std::string& presentation) {
        return VekTestCatalog().set("version", "2").insert_before("models", "presentation", presentation);
    };
    // Makes n views with distinct names, V0 upward, that share two bitmaps from the default art. A
    // count within the limit then passes the file check too, and n alone decides the result.
    auto views = [](int n) {
        std::string list = "[";
        for (int i = 0; i < n; ++i) {
            list += std::string(i ? ", " : "") + "{view: V" + std::to_string(i) +
                    ", bitmap_hd: cockpit/left_hd.png, bitmap_4_3: cockpit/left.png}";
        }
        return list + "]";
    };
    // Same idea for parts: the names differ so that the duplicate check stays quiet, while the
    // atlas and layout are files that exist.
    auto parts = [](int n) {
        std::string list = "[";
        for (int i = 0; i < n; ++i) {
            list += std::string(i ? ", " : "") + "{parts: P" + std::to_string(i) +
                    ", atlas: cockpit/parts.png, layout: cockpit/parts.yaml}";
        }
        return list + "]";
    };
    // A mask is keyed by variant and width together. Here the width stays at 320 and the variant
    // counts up from 0, so the keys are distinct and 33 masks can fail only on their number.
    auto masks = [](int n) {
        std::string list = "[";
        for (int i = 0; i < n; ++i) {
            list += std::string(i ? ", " : "") + "{variant: " + std::to_string(i) +
                    ", classic_w: 320, path: cockpit/mask3_320.png}";
        }
        return list + "]";
    };
    // The starting species lets one test split the range between the two sprite lists: sprites(0,
    // 100) holds 0 to 99 and sprites(100, 61) holds 100 to 160. The art they name is not written,
    // since sprite files are not checked when a catalog is read.
    auto sprites = [](int first, int n) {
        std::string list = "[";
        for (int i = 0; i < n; ++i) {
            list += std::string(i ? ", " : "") + "{species: " + std::to_string(first + i) +
                    ", atlas: a.png, layout: a.yaml}";
        }
        return list + "]";
    };
    const std::string f = "vek_remaster/flight/assets.yaml:";
    // Each case holds the edited document rather than its text, so the edits stay readable and the
    // text is produced only when the case runs.
    struct Case {
        VekTestCatalog doc;
        std::string message;
    };
    // Billboards and backdrops share one species space and one limit of 161: 100 and 61 rows pass,
    // 100 and 62 do not, and the count is refused before the extra row's species 161 is looked at.
    // A "kestrel" backdrop takes species 20 alone, leaving 22 free for another row. View names
    // hold at most 15 characters. "damage" may be left out, but once present it must not be empty.
    // A font stem of 252 characters fails because its four-character extension would make 256.
    const Case cases[] = {
        {VekTestCatalog(), ""},
        {VekTestCatalog().set("version", "3"), f + "1: version: expected version 1 or 2"},
        {VekTestCatalog().set("version", "'1'"), f + "1: version: expected version 1 or 2"},
        {VekTestCatalog().remove("version"), "vek_remaster/flight/assets.yaml: version: expected version 1 or 2"},
        {VekTestCatalog().set("presentation", "{aspect_ratio: {width: 4, height: 3}}"),
         f + "10: : unknown key 'presentation'"},
        {VekTestCatalog().set("version", "2"), "vek_remaster/flight/assets.yaml: presentation: expected a mapping"},
        {v2("{aspect_ratio: {width: 4, height: 3}}"), ""},
        {v2("[]"), f + "2: presentation: expected a mapping"},
        {v2("{aspect_ratio: {width: 4, height: 3}, zoom: 1}"), f + "2: presentation: unknown key 'zoom'"},
        {v2("{zoom: 1}"), f + "2: presentation: unknown key 'zoom'"},
        {v2("{}"), "vek_remaster/flight/assets.yaml: presentation.aspect_ratio: expected a mapping"},
        {v2("{aspect_ratio: 5}"), f + "2: presentation.aspect_ratio: expected a mapping"},
        {v2("{aspect_ratio: {width: 4, height: 3, depth: 1}}"),
         f + "2: presentation.aspect_ratio: unknown key 'depth'"},
        {v2("{aspect_ratio: {width: 4, width: 3}}"), f + "2: presentation.aspect_ratio: duplicate key 'width'"},
        {v2("{aspect_ratio: {width: 16.0, height: 9}}"),
         f + "2: presentation.aspect_ratio: width and height must be positive integers"},
        {v2("{aspect_ratio: {width: 0, height: 9}}"),
         f + "2: presentation.aspect_ratio: width and height must be positive integers"},
        {v2("{aspect_ratio: {width: 4}}"),
         f + "2: presentation.aspect_ratio: width and height must be positive integers"},
        {v2("{aspect_ratio: {width: 2147483648, height: 9}}"),
         f + "2: presentation.aspect_ratio: width and height must be positive integers"},
        {v2("{aspect_ratio: {width: 2147483647, height: 1}}"), ""},
        {VekTestCatalog().set("extra", "1"), f + "10: : unknown key 'extra'"},
        {VekTestCatalog().append_line("skybox: other.ktx2"), f + "10: : duplicate key 'skybox'"},
        {VekTestCatalog().remove("models"), "vek_remaster/flight/assets.yaml: models: expected a sequence"},
        {VekTestCatalog().remove("skybox"), "vek_remaster/flight/assets.yaml: skybox: expected a non-empty path"},
        {VekTestCatalog().set("skybox", "[]"), f + "3: skybox: expected a non-empty path"},
        {VekTestCatalog().remove("billboards"), "vek_remaster/flight/assets.yaml: billboards: expected a sequence"},
        {VekTestCatalog().set("backdrops", "{}"), f + "5: backdrops: expected a sequence"},
        {VekTestCatalog().set("billboards", "[3]"), f + "4: billboards[0]: expected a mapping"},
        {VekTestCatalog().set("billboards", "[{species: 2, atlas: a, layout: b, size: 1}]"),
         f + "4: billboards[0]: unknown key 'size'"},
        {VekTestCatalog().set("billboards", "[{species: 161, atlas: a, layout: b}]"),
         f + "4: billboards[0]: invalid species"},
        {VekTestCatalog().set("billboards", "[{species: 2, layout: b}]"),
         "vek_remaster/flight/assets.yaml: billboards[0]: expected a non-empty path"},
        {VekTestCatalog().set("billboards", "[{species: 2, atlas: a, layout: ../b}]"),
         f + "4: billboards[0]: path is absolute, escaping, or too long"},
        {VekTestCatalog().set("backdrops", "[{species: 2, atlas: a, layout: b}]"),
         f + "5: backdrops[0]: duplicate species"},
        {VekTestCatalog().set("backdrops", "[{species: 1, atlas: a, layout: b}, {species: kestrel, atlas: a, layout: "
                                           "b}, {species: 22, atlas: a, layout: b}]"),
         ""},
        {VekTestCatalog().set("backdrops", "[{species: 20, atlas: a, layout: b}, {species: kestrel, atlas: a, "
                                           "layout: b}]"),
         f + "5: backdrops[1]: duplicate species"},
        {VekTestCatalog().set("billboards", sprites(0, 100)).set("backdrops", sprites(100, 61)), ""},
        {VekTestCatalog().set("billboards", sprites(0, 100)).set("backdrops", sprites(100, 62)),
         f + "5: backdrops: too many sprite rows"},
        {VekTestCatalog().set("billboards", sprites(0, 161)).set("backdrops", "[{}]"),
         f + "5: backdrops: too many sprite rows"},
        {VekTestCatalog().remove("cockpit_views"), "vek_remaster/flight/assets.yaml: cockpit_views: expected a sequence"},
        {VekTestCatalog().set("cockpit_views", views(96)), ""},
        {VekTestCatalog().set("cockpit_views", views(97)), f + "6: cockpit_views: too many cockpit views"},
        {VekTestCatalog().set("cockpit_views", "[{view: '', bitmap_hd: a, bitmap_4_3: b}]"),
         f + "6: cockpit_views[0]: invalid view name"},
        {VekTestCatalog().set("cockpit_views", "[{view: 7, bitmap_hd: a, bitmap_4_3: b}]"),
         f + "6: cockpit_views[0]: invalid view name"},
        {VekTestCatalog().set("cockpit_views", "[{view: ABCDEFGHIJKLMNOP, bitmap_hd: a, bitmap_4_3: b}]"),
         f + "6: cockpit_views[0]: invalid view name"},
        {VekTestCatalog().set("cockpit_views",
                              "[{view: ABCDEFGHIJKLMNO, bitmap_hd: cockpit/left_hd.png, bitmap_4_3: cockpit/left.png}]"),
         ""},
        {VekTestCatalog().set("cockpit_views", "[{view: Front, bitmap_hd: cockpit/left_hd.png, bitmap_4_3: "
                                               "cockpit/left.png}, {view: Front, bitmap_hd: a, bitmap_4_3: b}]"),
         f + "6: cockpit_views[1]: duplicate view name"},
        {VekTestCatalog().set("cockpit_views", "[{view: Front, bitmap_hd: a, bitmap_4_3: b, damage: ''}]"),
         f + "6: cockpit_views[0]: expected a non-empty path"},
        {VekTestCatalog().set("cockpit_views", "[{view: Front, bitmap_hd: a, bitmap_4_3: b, damage: }]"),
         f + "6: cockpit_views[0]: expected a non-empty path"},
        {VekTestCatalog().set("cockpit_views", "[{view: Front, bitmap_hd: a}]"),
         "vek_remaster/flight/assets.yaml: cockpit_views[0]: expected a non-empty path"},
        {VekTestCatalog().set("cockpit_views", "[{view: Front, bitmap_hd: a, bitmap_4_3: b, zoom: 1}]"),
         f + "6: cockpit_views[0]: unknown key 'zoom'"},
        {VekTestCatalog().set("cockpit_parts", parts(32)), ""},
        {VekTestCatalog().set("cockpit_parts", parts(33)), f + "7: cockpit_parts: too many cockpit parts"},
        {VekTestCatalog().set("cockpit_parts", "[{parts: '', atlas: a, layout: b}]"),
         f + "7: cockpit_parts[0]: invalid parts name"},
        {VekTestCatalog().set("cockpit_parts", "[{parts: M, atlas: a, layout: b}, {parts: M, atlas: a, layout: b}]"),
         f + "7: cockpit_parts[1]: duplicate parts name"},
        {VekTestCatalog().set("cockpit_parts", "[{parts: M, atlas: a}]"),
         "vek_remaster/flight/assets.yaml: cockpit_parts[0]: expected a non-empty path"},
        {VekTestCatalog().set("cockpit_masks", masks(32)), ""},
        {VekTestCatalog().set("cockpit_masks", masks(33)), f + "8: cockpit_masks: too many cockpit masks"},
        {VekTestCatalog().set("cockpit_masks", "[{variant: 3, classic_w: 480, path: a}]"),
         f + "8: cockpit_masks[0]: invalid mask key"},
        {VekTestCatalog().set("cockpit_masks", "[{variant: 256, classic_w: 320, path: a}]"),
         f + "8: cockpit_masks[0]: invalid mask key"},
        {VekTestCatalog().set("cockpit_masks", "[{variant: -1, classic_w: 320, path: a}]"),
         f + "8: cockpit_masks[0]: invalid mask key"},
        {VekTestCatalog().set("cockpit_masks", "[{variant: '3', classic_w: 320, path: a}]"),
         f + "8: cockpit_masks[0]: invalid mask key"},
        {VekTestCatalog().set("cockpit_masks", "[{classic_w: 320, path: a}]"), f + "8: cockpit_masks[0]: invalid mask key"},
        {VekTestCatalog().set("cockpit_masks", "[{variant: 3, classic_w: 320, path: cockpit/mask3_320.png}, "
                                               "{variant: 3, classic_w: 320, path: b}]"),
         f + "8: cockpit_masks[1]: duplicate mask key"},
        {VekTestCatalog().set("cockpit_masks", "[{variant: 3, classic_w: 320}]"),
         "vek_remaster/flight/assets.yaml: cockpit_masks[0]: expected a non-empty path"},
        {VekTestCatalog().remove("cockpit_fonts"), "vek_remaster/flight/assets.yaml: cockpit_fonts: expected a mapping"},
        {VekTestCatalog().set("cockpit_fonts", "{micro: fonts/micro, tiny: fonts/tiny, big: fonts/big}"),
         f + "9: cockpit_fonts: unknown key 'big'"},
        {VekTestCatalog().set("cockpit_fonts", "{micro: fonts/micro}"),
         "vek_remaster/flight/assets.yaml: cockpit_fonts.tiny: expected a non-empty path"},
        {VekTestCatalog().set("cockpit_fonts", "{micro: /fonts/micro, tiny: fonts/tiny}"),
         f + "9: cockpit_fonts.micro: path is absolute, escaping, or too long"},
        {VekTestCatalog().set("cockpit_fonts", "{micro: fonts/micro, tiny: f/" + std::string(250, 't') + "}"),
         f + "9: cockpit_fonts.tiny: font stem is too long"},
    };
    // The document text is printed on a failure, because many cases expect the same message and
    // the message alone would not tell which one broke.
    for (const Case& c : cases) EXPECT_EQ(remastered(c.doc), c.message) << c.doc.text();
}

// The longest font stem leaves room for its extension within 255 characters.
TEST_F(FlightCatalog, LongestFontStem)
{
    // "f/" and 249 letters make 251 characters, and ".png" or ".fnt" brings that to exactly 255.
    // One letter more is the refused case of the schema test.
    const std::string stem = "f/" + std::string(249, 't');
    // A stem stands for two files, the image and the font description, and both must exist below
    // the "remaster" prefix for the catalog to open.
    VekTestCatalog_WriteArt(tmp_, {"remaster/" + stem + ".png", "remaster/" + stem + ".fnt"});
    VekFlightAssetCatalog* c = nullptr;
    ASSERT_EQ(remastered(VekTestCatalog().set("cockpit_fonts", "{micro: fonts/micro, tiny: " + stem + "}"), &c), "");
    // The lookup returns the stem without an extension. Comparing with a std::string compares the
    // characters; two plain pointers would be compared by address.
    EXPECT_EQ(VekFlightAssets_CockpitFont(c, true), stem);
    VekFlightAssets_Close(c);
}

// Every cockpit, skybox and font file is required, checked in a fixed order; the first
// one missing is named. Model files and sprite art are not checked.
TEST_F(FlightCatalog, PresenceCheckOrder)
{
    // This test needs a folder without the fixture's art, so it makes its own. The folder is
    // declared before the file system built on it and outlives it.
    VekTempDir empty;
    NimbraVfs* vfs = VekVfs_CreateRoots(empty);
    ASSERT_NE(vfs, nullptr);
    // The order is part of what is tested: skybox, views, parts, masks, fonts. Files are grouped
    // by row, so all of the front view, damage included, comes before the left view, which has no
    // damage entry. For fonts, micro comes before tiny and the image before the description.
    const char* const expected[][2] = {
        {"skybox", "sky/stars.ktx2"},
        {"cockpit view", "cockpit/front_hd.png"},
        {"cockpit view", "cockpit/front.png"},
        {"cockpit damage", "cockpit/front_dmg.png"},
        {"cockpit view", "cockpit/left_hd.png"},
        {"cockpit view", "cockpit/left.png"},
        {"cockpit parts", "cockpit/parts.png"},
        {"cockpit layout", "cockpit/parts.yaml"},
        {"cockpit mask", "cockpit/mask3_320.png"},
        {"cockpit mask", "cockpit/mask3_640.png"},
        {"cockpit font", "fonts/micro.png"},
        {"cockpit font", "fonts/micro.fnt"},
        {"cockpit font", "fonts/tiny.png"},
        {"cockpit font", "fonts/tiny.fnt"},
    };
    const std::string text = VekTestCatalog().text();
    // Each round expects one file to be reported and then writes just that file, which moves the
    // failure on to the next entry. If two checks swapped places, or one were dropped, the message
    // would no longer match the table. It also relies on the file system seeing files written
    // after it was created.
    for (const auto& missing : expected) {
        EXPECT_EQ(read(text, VEK_FLIGHT_CATALOG_REMASTERED, vfs),
                  std::string(missing[0]) + " is missing required ASSET/remaster/" + missing[1]);
        VekTestCatalog_WriteArt(empty, {std::string("remaster/") + missing[1]});
    }
    // With the last file in place the same text is accepted, which shows that the table lists
    // every required file. Without a file system nothing can be found, so the first check, the
    // skybox, fails.
    EXPECT_EQ(read(text, VEK_FLIGHT_CATALOG_REMASTERED, vfs), "");
    EXPECT_EQ(read(text, VEK_FLIGHT_CATALOG_REMASTERED, nullptr), "skybox is missing required ASSET/remaster/sky/stars.ktx2");
    NimbraVfs_Destroy(vfs);
}

TEST_F(FlightCatalog, RemasteredLookups)
{
    VekFlightAssetCatalog* c = nullptr;
    // The document adds what the default lacks: a billboard given by type name, a backdrop for
    // another species, and two parts rows whose names differ only in case. Those two do not count
    // as duplicates, because the duplicate check compares names exactly while the lookups ignore
    // case.
    ASSERT_EQ(remastered(VekTestCatalog()
                             .set("billboards", "[{species: 2, atlas: b2.png, layout: b2.yaml}, {species: kestrel, "
                                                "atlas: k.png, layout: k.yaml}]")
                             .set("backdrops", "[{species: 1, atlas: d1.png, layout: d1.yaml}]")
                             .set("cockpit_parts", "[{parts: Main, atlas: cockpit/parts.png, layout: "
                                                   "cockpit/parts.yaml}, {parts: MAIN, atlas: cockpit/parts.png, "
                                                   "layout: cockpit/parts.yaml}]"),
                         &c),
              "");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, VEK_FLIGHT_CATALOG_REMASTERED);
    EXPECT_STREQ(VekFlightAssets_ContentPrefix(c), "remaster");
    EXPECT_STREQ(VekFlightAssets_Skybox(c), "sky/stars.ktx2");
    // The default art has no need to hold this model file: a model row is kept whether or not its
    // file exists.
    EXPECT_EQ(VekFlightAssets_Count(c), 1);
    EXPECT_STREQ(VekFlightAssets_Find(c, 1)->path, "models/one.glb");
    // Two billboards and one backdrop are counted together, and one lookup serves both lists.
    EXPECT_EQ(VekFlightAssets_BillboardCount(c), 3);
    EXPECT_STREQ(VekFlightAssets_BillboardForSpecies(c, 2)->atlas, "b2.png");
    EXPECT_STREQ(VekFlightAssets_BillboardForSpecies(c, 20)->layout, "k.yaml");
    EXPECT_STREQ(VekFlightAssets_BillboardForSpecies(c, 1)->atlas, "d1.png") << "backdrops follow billboards";
    EXPECT_EQ(VekFlightAssets_BillboardForSpecies(c, 3), nullptr);

    // The lookup ignores case but returns the name as the document spells it. It matches whole
    // names only, so "Fron" finds nothing.
    const VekFlightAssetCockpitView* front = VekFlightAssets_CockpitView(c, "FRONT");
    ASSERT_NE(front, nullptr);
    EXPECT_STREQ(front->name, "Front");
    EXPECT_EQ(VekFlightAssets_CockpitView(c, "front"), front);
    EXPECT_STREQ(front->damage, "cockpit/front_dmg.png");
    EXPECT_STREQ(VekFlightAssets_CockpitView(c, "left")->damage, "") << "damage is optional";
    EXPECT_EQ(VekFlightAssets_CockpitView(c, "Fron"), nullptr);
    EXPECT_EQ(VekFlightAssets_CockpitView(c, nullptr), nullptr);
    // Comparing addresses shows which of the two rows was found; their paths are equal, so their
    // contents could not tell them apart.
    EXPECT_EQ(VekFlightAssets_CockpitParts(c, "main"), &c->parts[0]) << "names differing in case: the first";
    EXPECT_EQ(VekFlightAssets_CockpitParts(c, "MAIN"), &c->parts[0]);

    // Both parts of the key must match: the same variant gives a different file at 320 and at 640,
    // and a known variant at another width, or an unknown variant at a known width, gives null.
    const VekFlightAssetCrtMask* m320 = VekFlightAssets_CrtMask(c, 3, 320);
    const VekFlightAssetCrtMask* m640 = VekFlightAssets_CrtMask(c, 3, 640);
    ASSERT_NE(m320, nullptr);
    ASSERT_NE(m640, nullptr);
    EXPECT_STREQ(m320->path, "cockpit/mask3_320.png");
    EXPECT_STREQ(m640->path, "cockpit/mask3_640.png");
    EXPECT_EQ(VekFlightAssets_CrtMask(c, 3, 480), nullptr);
    EXPECT_EQ(VekFlightAssets_CrtMask(c, 4, 320), nullptr);
    EXPECT_STREQ(VekFlightAssets_CockpitFont(c, false), "fonts/micro");
    EXPECT_STREQ(VekFlightAssets_CockpitFont(c, true), "fonts/tiny");
    // This catalog has no "presentation" entry, and the aspect falls back to 16:9 instead of being
    // reported as absent, unlike in the models list. The outputs are optional: null for both still
    // returns true.
    int32_t w = 0, h = 0;
    ASSERT_TRUE(VekFlightAssets_PresentationAspect(c, &w, &h));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 9);
    EXPECT_TRUE(VekFlightAssets_PresentationAspect(c, nullptr, nullptr));
    VekFlightAssets_Close(c);
}

TEST_F(FlightCatalog, AspectRatioIsReduced)
{
    struct Case {
        int64_t width, height;
        int32_t w, h;
    };
    // Width and height are divided by their greatest common divisor: 1920x1080 share 120 and give
    // 16:9, 1280x1024 share 256 and give 5:4, 2560x1080 share 40 and give 64:27. A ratio already
    // in lowest terms stays as it is.
    const Case cases[] = {{1920, 1080, 16, 9}, {4, 3, 4, 3}, {1280, 1024, 5, 4}, {7, 7, 1, 1}, {2560, 1080, 64, 27}};
    for (const Case& k : cases) {
        VekFlightAssetCatalog* c = nullptr;
        // The height is written before the width so that the values must be read by key and not by
        // position.
        ASSERT_EQ(remastered(VekTestCatalog().set("version", "2").insert_before(
                                 "models", "presentation",
                                 "{aspect_ratio: {height: " + std::to_string(k.height) +
                                     ", width: " + std::to_string(k.width) + "}}"),
                             &c),
                  "");
        int32_t w = 0, h = 0;
        EXPECT_TRUE(VekFlightAssets_PresentationAspect(c, &w, &h));
        EXPECT_EQ(w, k.w) << k.width << "x" << k.height;
        EXPECT_EQ(h, k.h) << k.width << "x" << k.height;
        VekFlightAssets_Close(c);
    }
}

TEST_F(FlightCatalog, ModelsListPathsNameFiles)
{
    // A row's path names one file below the prefix: a control character, a "." or empty
    // component, or a trailing "/" is refused with the row (the second here) and why.
    const std::string at = "flight/vek98-models.yaml:4: models[1]: ";
    // Escapes such as \x01 are passed on for YAML to decode, so the control character reaches the
    // path check instead of the parser. The position in the message counts from 0: in "ships/x"
    // followed by a newline, the newline is at 7. Backslashes count as separators here too, so a
    // trailing one is reported as a '/'. A space, 0x20, is the first character past the refused
    // low range and is kept, even at the start of a name.
    const struct {
        const char* path;  // YAML text of the second row's path
        std::string message;
    } cases[] = {
        {"\"a\\x01b.opt\"", at + "path holds the control character 0x01 at 1"},
        {"\"ships/x\\nwing.opt\"", at + "path holds the control character 0x0A at 7"},
        {"\"\\tx.opt\"", at + "path holds the control character 0x09 at 0"},
        {"\"x.opt\\x7f\"", at + "path holds the control character 0x7F at 5"},
        {"\"x.opt\\x1f\"", at + "path holds the control character 0x1F at 5"},
        {"'.'", at + "path has a '.' component"},
        {"./x.opt", at + "path has a '.' component"},
        {"ships/./x.opt", at + "path has a '.' component"},
        {"ships\\.\\x.opt", at + "path has a '.' component"},
        {"ships/", at + "path ends with a '/' (a folder, not a file)"},
        {"'ships\\'", at + "path ends with a '/' (a folder, not a file)"},
        {"ships//x.opt", at + "path has an empty component"},
        // What names a file is kept as written.
        {"\"\\x20x.opt\"", ""},
        {".hidden.opt", ""},
        {"ships/x..opt", ""},
        {"ships/x.wing/y.opt", ""},
        {"a", ""},
    };
    for (const auto& c : cases) {
        VekFlightAssetCatalog* catalog = nullptr;
        // The catalog is asked for only when the case should be accepted; otherwise read() closes
        // one that is accepted by mistake. If an expected catalog is refused, the pointer stays
        // null and the block below is skipped.
        EXPECT_EQ(read_list(rows("  - {species: 1, path: ok.opt}\n  - {species: 2, path: " + std::string(c.path) +
                                 "}\n"),
                            c.message.empty() ? &catalog : nullptr),
                  c.message)
            << c.path;
        if (catalog) {
            EXPECT_EQ(VekFlightAssets_Count(catalog), 2);
            VekFlightAssets_Close(catalog);
        }
    }
}

TEST_F(FlightCatalog, EveryModelsListMessageNamesItsFile)
{
    // Read from the resources: an empty list, one cut after its version, one cut inside
    // a row and one whose only row lacks its path each name the file.
    char message[512];
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "flight/vek98-models.yaml: version: expected version 1"},
        {"\n", "flight/vek98-models.yaml: version: expected version 1"},
        {"version: 1\n", "flight/vek98-models.yaml: models: expected a sequence"},
        {"version: 1\nmodels:\n", "flight/vek98-models.yaml:2: models: expected a sequence"},
        {"version: 1\nmodels:\n  - {species: 3}\n", "flight/vek98-models.yaml: models[0]: expected a non-empty path"},
    };
    for (const auto& c : cases) {
        tmp_.write("res/flight/vek98-models.yaml", c.text);
        // The marker is put back for every case, so a message left over from the previous one
        // cannot pass for a new one.
        strcpy(message, "untouched");
        EXPECT_EQ(VekFlightAssets_Open(vfs_, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message)), nullptr);
        EXPECT_STREQ(message, c.message) << "[" << c.text << "]";
    }
}

TEST_F(FlightCatalog, OpenReadsItsRoot)
{
    char message[512] = "untouched";
    EXPECT_EQ(VekFlightAssets_Open(vfs_, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message)), nullptr);
    EXPECT_STREQ(message, "flight/vek98-models.yaml:0: configuration file not found");

    tmp_.write("res/flight/vek98-models.yaml", "version: 1\nmodels:\n  - {species: 3, path: x.opt\n");
    EXPECT_EQ(VekFlightAssets_Open(vfs_, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message)), nullptr);
    EXPECT_EQ(std::string(message).rfind("flight/vek98-models.yaml:4: ", 0), 0u) << message;

    tmp_.write("res/flight/vek98-models.yaml", "version: 1\nmodels:\n  - {species: 3, path: x.opt}\n");
    VekFlightAssetCatalog* c = VekFlightAssets_Open(vfs_, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message));
    ASSERT_NE(c, nullptr) << message;
    // The buffer still held the previous failure, so this shows that a successful open clears it.
    EXPECT_STREQ(message, "");
    EXPECT_STREQ(VekFlightAssets_Find(c, 3)->path, "x.opt");
    VekFlightAssets_Close(c);

    EXPECT_EQ(VekFlightAssets_Open(nullptr, VEK_FLIGHT_CATALOG_VEK98_MODELS, message, sizeof(message)), nullptr);
    EXPECT_STREQ(message, "flight/vek98-models.yaml:0: no file system");
    // A kind that is neither of the two has no path to name, so the message gives the number
    // instead.
    EXPECT_EQ(VekFlightAssets_Open(vfs_, 2, message, sizeof(message)), nullptr);
    EXPECT_STREQ(message, "invalid flight catalog kind 2");

    // The remastered catalog lives on the installation's root, its art under "remaster".
    EXPECT_EQ(VekFlightAssets_Open(vfs_, VEK_FLIGHT_CATALOG_REMASTERED, message, sizeof(message)), nullptr);
    EXPECT_STREQ(message, "vek_remaster/flight/assets.yaml:0: configuration file not found");
    // The catalog file is now found and well formed, but its skybox was never written. The
    // required-file check therefore runs on an open from disk as well, with the same message as
    // for a document parsed in memory.
    tmp_.write("data/vek_remaster/flight/assets.yaml", VekTestCatalog().set("skybox", "sky/none.ktx2").text());
    EXPECT_EQ(VekFlightAssets_Open(vfs_, VEK_FLIGHT_CATALOG_REMASTERED, message, sizeof(message)), nullptr);
    EXPECT_STREQ(message, "skybox is missing required ASSET/remaster/sky/none.ktx2");
    tmp_.write("data/vek_remaster/flight/assets.yaml", VekTestCatalog().text());
    c = VekFlightAssets_Open(vfs_, VEK_FLIGHT_CATALOG_REMASTERED, message, sizeof(message));
    ASSERT_NE(c, nullptr) << message;
    EXPECT_STREQ(VekFlightAssets_Skybox(c), "sky/stars.ktx2");
    VekFlightAssets_Close(c);

    // A message is cut to the caller's buffer, and no buffer is also accepted.
    char small[8] = "xxxxxxx";
    // Eight bytes hold seven characters and the terminator, so "vek_remaster/..." ends as
    // "vek_rem". The message is cut but still a proper string.
    EXPECT_EQ(VekFlightAssets_Open(nullptr, VEK_FLIGHT_CATALOG_REMASTERED, small, sizeof(small)), nullptr);
    EXPECT_STREQ(small, "vek_rem");
    EXPECT_EQ(VekFlightAssets_Open(nullptr, VEK_FLIGHT_CATALOG_REMASTERED, nullptr, 0), nullptr);
}

} // namespace
