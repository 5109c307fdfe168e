/*
 * Checks the flight model data that glTF nodes carry as JSON text, from both sides. The writer
 * tests fill plain values or a field struct and compare the produced text character by character,
 * so number formatting and member order are part of what is pinned. The reader tests start from a
 * test document, replace one JSON fragment, parse the result and ask for a node's role or for a
 * verdict on the whole document. A rejected document must also give the exact message of the rule
 * it broke. Each parsed document belongs to the test that parsed it and is released with
 * NimbraGltf_Free.
 */
#include "assets/flight_extension.h"

#include "assets/nimbra_gltf.h"
#include "assets/support/gltf_builder.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// The caller owns the result and must free it. The check is an EXPECT because gtest's ASSERT
// macros return without a value and so cannot stand in a function that returns a pointer; a failed
// parse therefore still comes back as null, and callers have to test for it.
NimbraGltf* parse(const std::string& text)
{
    char error[NIMBRA_GLTF_ERROR_SIZE];
    NimbraGltf* gltf = NimbraGltf_ParseMemory((const uint8_t*)text.data(), text.size(), "craft.glb", error, sizeof(error));
    EXPECT_NE(gltf, nullptr) << error;
    return gltf;
}

// Whether the reader accepts the document.
bool accepted(const VekTestFlightDoc& doc, std::string* message = nullptr)
{
    // A document that does not parse returns false and leaves message as it was, so a text in
    // message speaks for the reader's rules and not for the parser.
    NimbraGltf* gltf = parse(doc.text());
    if (!gltf) return false;
    char error[256];
    const bool ok = flight_extension_check_document(gltf, error, sizeof(error));
    // Copied on success too. The buffer starts uninitialised, and the accepted cases below compare
    // the message with "", so the check has to write an empty string when it finds nothing wrong.
    if (message) *message = error;
    NimbraGltf_Free(gltf);
    return ok;
}

} // namespace

// One struct is used for two texts: first with its optional groups off, then with them switched
// on, so values set early, such as the mesh type and the flags, show up again in the second text.
TEST(FlightExtension, WriterTextsAreExact)
{
    EXPECT_STREQ(flight_extension_model_text(), "{\"role\":\"model\"}");
    char text[FLIGHT_COMPONENT_TEXT_SIZE];
    // The braces zero every field, which keeps has_bounds and has_rotation off and makes the
    // vector entries not set below print as 0.
    FlightComponentFields f{};
    f.mesh_type = 1;
    // The largest 32-bit unsigned value; formatting it as a signed number would print -1 instead.
    f.explosion_flags = 4294967295u;
    f.target_id = 0;
    ASSERT_TRUE(flight_extension_component_text(&f, text, sizeof(text)));
    EXPECT_STREQ(text, "{\"role\":\"component\",\"meshType\":1,\"explosionFlags\":4294967295,\"targetId\":0}");
    f.has_bounds = true;
    // Outside the rotation group floats are written with nine significant digits, enough to read
    // the same float back: 0.1f becomes 0.100000001 and 1/3 becomes 0.333333343.
    f.span[0] = 0.1f;
    f.span[1] = 2;
    f.span[2] = 3;
    f.center[0] = -1.5f;
    f.bounds_min[0] = -0.1f;
    f.bounds_max[0] = 0.1f;
    // With id 0 the first text has no "target"; this one carries it beside the id -7. The reader
    // refuses a non-zero id without a target, so the two must travel together.
    f.target_id = -7;
    f.target[0] = 1.0f / 3.0f;
    f.has_rotation = true;
    // The rotation group is written with six significant digits, so the same 0.1f that gives
    // 0.100000001 in "span" gives 0.1 here, and 0.999969482f gives 0.999969.
    f.pivot[0] = 0.1f;
    f.rotation_axis[0] = 1;
    f.direction_axis[1] = -1;
    f.up_axis[2] = 0.999969482f;
    ASSERT_TRUE(flight_extension_component_text(&f, text, sizeof(text)));
    EXPECT_STREQ(text,
                 "{\"role\":\"component\",\"meshType\":1,\"explosionFlags\":4294967295,\"targetId\":-7,"
                 "\"span\":[0.100000001,2,3],\"center\":[-1.5,0,0],\"boundsMin\":[-0.100000001,0,0],"
                 "\"boundsMax\":[0.100000001,0,0],\"target\":[0.333333343,0,0],"
                 "\"rotation\":{\"pivot\":[0.1,0,0],\"rotationAxis\":[1,0,0],\"directionAxis\":[0,-1,0],"
                 "\"upAxis\":[0,0,0.999969]}}");
    // Even the shortest component text above needs more than 40 bytes, so the writer must report
    // failure and not pass off a cut text as complete.
    char small[40];
    EXPECT_FALSE(flight_extension_component_text(&f, small, sizeof(small)));

    char hp[FLIGHT_HARDPOINT_TEXT_SIZE];
    ASSERT_TRUE(flight_extension_hardpoint_text(3, hp, sizeof(hp)));
    EXPECT_STREQ(hp, "{\"role\":\"hardpoint\",\"type\":3}");

    char glow[FLIGHT_GLOW_TEXT_SIZE];
    // Colours are packed with alpha in the top byte, then red, green and blue, and are written as
    // red, green, blue, alpha divided by 255. 0xFF336699 gives 51/255 = 0.2, 102/255 = 0.4,
    // 153/255 = 0.6 and alpha 1.
    ASSERT_TRUE(flight_extension_glow_text(true, 0xFF336699u, 0x00000000u, glow, sizeof(glow)));
    EXPECT_STREQ(glow, "{\"role\":\"engineGlow\",\"enabled\":true,\"coreColor\":[0.2,0.4,0.6,1],"
                       "\"outerColor\":[0,0,0,0]}");
    // Single channels near the ends of the range prove the byte order and the rounding: alpha
    // 1/255 prints as 0.00392157 and red 254/255 as 0.996078.
    ASSERT_TRUE(flight_extension_glow_text(false, 0x01000000u, 0x00FE0000u, glow, sizeof(glow)));
    EXPECT_STREQ(glow, "{\"role\":\"engineGlow\",\"enabled\":false,\"coreColor\":[0,0,0,0.00392157],"
                       "\"outerColor\":[0.996078,0,0,0]}");
}

// Keeps two answers apart: NONE for a node index outside the document, INVALID for extension data
// that is there but yields no known role.
TEST(FlightExtension, RolesOfNodes)
{
    VekTestFlightDoc doc;
    doc.loose = "{\"role\":\"model\"} ";
    NimbraGltf* gltf = parse(doc.text());
    ASSERT_NE(gltf, nullptr);
    EXPECT_EQ(node_role(gltf, 0), FLIGHT_ROLE_MODEL);
    EXPECT_EQ(node_role(gltf, 1), FLIGHT_ROLE_COMPONENT);
    EXPECT_EQ(node_role(gltf, 2), FLIGHT_ROLE_HARDPOINT);
    EXPECT_EQ(node_role(gltf, 4), FLIGHT_ROLE_ENGINE_GLOW);
    EXPECT_EQ(node_role(gltf, 5), FLIGHT_ROLE_MODEL) << "white space after the value is fine";
    EXPECT_EQ(node_role(gltf, 6), FLIGHT_ROLE_NONE) << "outside the document";
    struct Case {
        const char* text;
        int32_t role;
    };
    // The role must be a string that matches in case, within an object. The bare engineGlow entry
    // passes although it has no colours, because finding the role does not check the other
    // members; the document check does that.
    const Case cases[] = {
        {"{\"role\":\"component\"} x", FLIGHT_ROLE_INVALID},  // trailing text
        {"[1,2]", FLIGHT_ROLE_INVALID},
        {"{\"role\":3}", FLIGHT_ROLE_INVALID},
        {"{\"role\":\"Model\"}", FLIGHT_ROLE_INVALID},
        {"{}", FLIGHT_ROLE_INVALID},
        {"{\"role\":\"engineGlow\"}", FLIGHT_ROLE_ENGINE_GLOW},
    };
    for (const Case& c : cases) {
        // Every case overwrites the extension of node 5 in the same parsed document. Setting
        // succeeds even for texts whose role is then invalid, including the one with trailing
        // text.
        ASSERT_TRUE(set_flight_extension(gltf, 5, c.text)) << c.text;
        EXPECT_EQ(node_role(gltf, 5), c.role) << c.text;
    }
    // An unfinished value is refused when it is set, unlike the texts above, which are taken and
    // judged when the role is read.
    EXPECT_FALSE(set_flight_extension(gltf, 5, "{"));
    EXPECT_EQ(json_role(nullptr), FLIGHT_ROLE_INVALID);
    NimbraGltf_Free(gltf);
}

TEST(FlightExtension, ReaderRules)
{
    std::string message;
    // The unchanged document has to pass first; otherwise a rejection below could come from the
    // base document and not from the case's change.
    ASSERT_TRUE(accepted(VekTestFlightDoc{}, &message)) << message;
    struct Case {
        const char* what;
        std::function<void(VekTestFlightDoc&)> change;
        bool ok;
        const char* reason;  // the first rule broken, "" when accepted
    };
    // Many cases sit just either side of a limit. Type 39.0 passes because it is whole by value,
    // while 39.5 and 40 fail. A rotation part of 0.00001 counts as turned, but 0.0000005 with w =
    // -1 passes, since a quaternion and its negative are the same rotation. Root scales may differ
    // by 0.0000005, not by 0.00001. The target 1e39 fits a double but exceeds the largest float,
    // about 3.4e38.
    const Case cases[] = {
        {"hardpoint type 39.0", [](VekTestFlightDoc& d) { d.hardpoint = "{\"role\":\"hardpoint\",\"type\":39.0}"; }, true,
         ""},
        {"hardpoint type 39.5", [](VekTestFlightDoc& d) { d.hardpoint = "{\"role\":\"hardpoint\",\"type\":39.5}"; }, false,
         "node 2 (hardpoint): \"type\" is not an integer from 0 to 39"},
        {"hardpoint type 40", [](VekTestFlightDoc& d) { d.hardpoint = "{\"role\":\"hardpoint\",\"type\":40}"; }, false,
         "node 2 (hardpoint): \"type\" is not an integer from 0 to 39"},
        {"hardpoint type -1", [](VekTestFlightDoc& d) { d.hardpoint = "{\"role\":\"hardpoint\",\"type\":-1}"; }, false,
         "node 2 (hardpoint): \"type\" is not an integer from 0 to 39"},
        {"hardpoint turned", [](VekTestFlightDoc& d) { d.hardpoint_members = ",\"rotation\":[0,0.00001,0,1]"; }, false,
         "node 2 (hardpoint): it is turned"},
        {"hardpoint nearly still", [](VekTestFlightDoc& d) { d.hardpoint_members = ",\"rotation\":[0,0.0000005,0,-1]"; }, true,
         ""},
        {"hardpoint scaled", [](VekTestFlightDoc& d) { d.hardpoint_members = ",\"scale\":[1,1,1.00001]"; }, false,
         "node 2 (hardpoint): it is scaled"},
        {"extension not an object", [](VekTestFlightDoc& d) { d.component2 = "\"x\""; }, false,
         "node 3: its NIMBRA_flight_model extension is not an object with a known role"},
        {"second model", [](VekTestFlightDoc& d) { d.loose = "{\"role\":\"model\"}"; }, false,
         "node 5: a second model root"},
        {"loose node without extension", [](VekTestFlightDoc& d) { d.loose = ""; }, true, ""},
        {"loose component", [](VekTestFlightDoc& d) { d.loose = "{\"role\":\"component\",\"meshType\":1}"; }, false,
         "node 5: a component that is no child of the model root"},
        {"mesh type 31", [](VekTestFlightDoc& d) { d.component = "{\"role\":\"component\",\"meshType\":31}"; }, true,
         ""},
        {"mesh type 32", [](VekTestFlightDoc& d) { d.component = "{\"role\":\"component\",\"meshType\":32}"; }, false,
         "node 1 (component): \"meshType\" is not an integer from 0 to 31"},
        {"no mesh type", [](VekTestFlightDoc& d) { d.component = "{\"role\":\"component\"}"; }, false,
         "node 1 (component): \"meshType\" is not an integer from 0 to 31"},
        {"flags too large",
         [](VekTestFlightDoc& d) { d.component = "{\"role\":\"component\",\"meshType\":1,\"explosionFlags\":4294967296}"; }, false,
         "node 1 (component): \"explosionFlags\" is not an integer from 0 to 4294967295"},
        {"target id without target",
         [](VekTestFlightDoc& d) { d.component = "{\"role\":\"component\",\"meshType\":1,\"targetId\":2}"; }, false,
         "node 1 (component): \"targetId\" is not 0 and \"target\" is missing"},
        {"target without target id",
         [](VekTestFlightDoc& d) { d.component = "{\"role\":\"component\",\"meshType\":1,\"target\":[1,2,3]}"; }, true,
         ""},
        {"target id 0 without target",
         [](VekTestFlightDoc& d) { d.component = "{\"role\":\"component\",\"meshType\":1,\"targetId\":0}"; }, true, ""},
        {"bounds complete",
         [](VekTestFlightDoc& d) {
             // Equal limits are allowed: boundsMin and boundsMax are both -1 in x, and a span of 0
             // is fine for a flat part.
             d.component = "{\"role\":\"component\",\"meshType\":1,\"span\":[0,1,2],\"center\":[0,0,0],"
                           "\"boundsMin\":[-1,-1,-1],\"boundsMax\":[-1,1,1]}";
         },
         true, ""},
        {"bounds partial",
         [](VekTestFlightDoc& d) {
             d.component = "{\"role\":\"component\",\"meshType\":1,\"span\":[0,1,2],\"center\":[0,0,0],\"boundsMin\":[-1,-1,-1]}";
         },
         false, "node 1 (component): \"span\", \"center\", \"boundsMin\" and \"boundsMax\" are not all four given"},
        {"bounds crossed",
         [](VekTestFlightDoc& d) {
             // Crossed in x alone, -1 above -1.001, which is enough to refuse the box.
             d.component = "{\"role\":\"component\",\"meshType\":1,\"span\":[0,1,2],\"center\":[0,0,0],"
                           "\"boundsMin\":[-1,-1,-1],\"boundsMax\":[-1.001,1,1]}";
         },
         false, "node 1 (component): \"boundsMin\" lies above \"boundsMax\""},
        {"negative span",
         [](VekTestFlightDoc& d) {
             // The four members are present and the box is in order, so the negative y span is the
             // one rule broken.
             d.component = "{\"role\":\"component\",\"meshType\":1,\"span\":[0,-0.5,2],\"center\":[0,0,0],"
                           "\"boundsMin\":[-1,-1,-1],\"boundsMax\":[1,1,1]}";
         },
         false, "node 1 (component): \"span\" is not 3 numbers of at least 0"},
        {"number beyond float",
         [](VekTestFlightDoc& d) { d.component = "{\"role\":\"component\",\"meshType\":1,\"target\":[1e39,0,0]}"; }, false,
         "node 1 (component): \"target\" is not 3 numbers of the float range"},
        {"rotation incomplete",
         [](VekTestFlightDoc& d) {
             d.component = "{\"role\":\"component\",\"meshType\":1,\"rotation\":{\"pivot\":[0,0,0],"
                           "\"rotationAxis\":[1,0,0],\"directionAxis\":[0,1,0]}}";
         },
         false,
         "node 1 (component): \"rotation\" lacks one of \"pivot\", \"rotationAxis\", \"directionAxis\" and "
         "\"upAxis\" as 3 numbers"},
        {"component without mesh", [](VekTestFlightDoc& d) { d.component_head = "\"children\":[2]"; }, false,
         "node 1 (component): it has no mesh"},
        {"non-uniform root scale", [](VekTestFlightDoc& d) { d.root_members = ",\"scale\":[2,2,2.00001]"; }, false,
         "the model root, node 0, has a transform that is not finite or a scale that is not positive and uniform"},
        {"uniform root scale", [](VekTestFlightDoc& d) { d.root_members = ",\"scale\":[2,2,2.0000005]"; }, true, ""},
        {"root matrix",
         [](VekTestFlightDoc& d) { d.root_members = ",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]"; }, false,
         "the model root, node 0, has a mesh, a skin or a matrix"},
        {"glow colour above 1",
         [](VekTestFlightDoc& d) {
             // The outer colour is valid here; the message names both colours because one text
             // serves either of them.
             d.glow = "{\"role\":\"engineGlow\",\"coreColor\":[1,1,1.01,1],\"outerColor\":[0,0,0,0]}";
         },
         false, "node 4 (engine glow): \"coreColor\" or \"outerColor\" is not 4 numbers from 0 to 1"},
        {"glow without outer colour",
         [](VekTestFlightDoc& d) { d.glow = "{\"role\":\"engineGlow\",\"coreColor\":[1,1,1,1]}"; }, false,
         "node 4 (engine glow): \"coreColor\" or \"outerColor\" is not 4 numbers from 0 to 1"},
        {"glow enabled text",
         [](VekTestFlightDoc& d) {
             d.glow = "{\"role\":\"engineGlow\",\"enabled\":\"yes\",\"coreColor\":[1,1,1,1],\"outerColor\":[0,0,0,0]}";
         },
         false, "node 4 (engine glow): \"enabled\" is not a boolean"},
        {"glow disabled",
         [](VekTestFlightDoc& d) {
             d.glow = "{\"role\":\"engineGlow\",\"enabled\":false,\"coreColor\":[1,1,1,1],\"outerColor\":[0,0,0,0]}";
         },
         true, ""},
        {"glow flat in z", [](VekTestFlightDoc& d) { d.glow_members = ",\"scale\":[1,1,0]"; }, false,
         "node 4 (engine glow): its scale is not above 0 in x and y or is 0 in z"},
        {"glow mirrored in z", [](VekTestFlightDoc& d) { d.glow_members = ",\"scale\":[1,1,-1]"; }, true, ""},
        {"glow flat in x", [](VekTestFlightDoc& d) { d.glow_members = ",\"scale\":[0,1,1]"; }, false,
         "node 4 (engine glow): its scale is not above 0 in x and y or is 0 in z"},
        {"hardpoint under the root", [](VekTestFlightDoc& d) { d.component2 = "{\"role\":\"hardpoint\",\"type\":1}"; }, false,
         "node 3: a hardpoint that is no child of a component"},
        {"skins", [](VekTestFlightDoc& d) { d.extra_document = ",\"skins\":[{\"joints\":[5]}]"; }, false,
         "the document has skins or animations"},
    };
    for (const Case& c : cases) {
        // A fresh document for each case keeps changes from piling up, so the reason found belongs
        // to this case's change.
        VekTestFlightDoc doc;
        c.change(doc);
        // This call also fills message, so it must run before the comparison below it.
        EXPECT_EQ(accepted(doc, &message), c.ok) << c.what;
        EXPECT_EQ(message, c.reason) << c.what;
    }
    char error[256];
    // Calls the check directly because accepted() always parses a document first and could not
    // pass null on.
    EXPECT_FALSE(flight_extension_check_document(nullptr, error, sizeof(error)));
    EXPECT_STREQ(error, "there is no document");
}
