/*
 * Checks how keyboard bindings pass between YAML documents and a binding list: reading, writing,
 * laying a user's section over the shipped one, and moving a version 5 document to version 6.
 * Results are mostly compared as text: a document is parsed, its section is read into a list, and
 * the list is printed as "action=source" pairs, or a failure as "error: " and its message. Reading
 * sorts the list, so the expected texts follow action order and not document order. The resolve
 * and migrate tests work against the shipped document that SetUp loads and checks.
 */
#include "app/vek_keyboard_config.h"

#include "app/support/config_tree.h"
#include "app/vek_input_actions.h"
#include "app/vek_keyboard_mapping.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_input.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Owns one parsed document. Copying is deleted because two copies would destroy the same file.
struct Doc {
    NimbraConfigFile* file = nullptr;
    explicit Doc(const std::string& text, int32_t root = 1)
    {
        NimbraConfigError error;
        EXPECT_TRUE(NimbraConfigFile_ParseYaml(root, "config.yaml", text.data(), text.size(), &file, &error))
            << error.message;
    }
    ~Doc() { NimbraConfigFile_Destroy(file); }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
};

// "action=Ctrl+Shift+T, ..." in list order.
std::string describe(const VekKeyboardBindings& list)
{
    std::string out;
    for (uint64_t i = 0; i < list.count; ++i) {
        char source[64];
        VekKeyboardMapping_FormatSource(source, sizeof(source), list.bindings[i].source);
        if (!out.empty()) out += ", ";
        out += std::string(VekInputActions_ToName(list.bindings[i].action)) + "=" + source;
    }
    return out;
}

// Reads a document's section; on failure the message.
std::string read_section(const NimbraConfigFile* doc, VekKeyboardBindings* list = nullptr)
{
    // Takes the result when the caller wants just the text. It is on the heap because a list has
    // room for 256 bindings.
    auto local = std::make_unique<VekKeyboardBindings>();
    if (!list) list = local.get();
    char message[512] = "";
    if (!VekKeyboardConfig_Read(doc, list, message, sizeof(message))) return std::string("error: ") + message;
    return describe(*list);
}

std::string keyboard_doc(const std::string& body) { return "version: 6\ninput:\n  keyboard:\n" + body; }

// The first equals sign ends the action's name, so "throttle_up==" is throttle_up on the key "=".
// An action with two keys, like view_rear, appears twice.
const char* const kShippedBindings =
    "fire_weapon=Left Ctrl, target_next=T, target_prev=Y, throttle_up==, throttle_down=-, "
    "comm_assign_target=Shift+A, view_rear=2, view_rear=Keypad 2";

// Gives each test the shipped document and its bindings. The mapping is reset before and after,
// since VekKeyboardMapping_Reset takes no argument and so acts on state that tests share.
class VekKeyboardConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekKeyboardMapping_Reset();
        shipped_doc = std::make_unique<Doc>(VekTestConfig_ShippedYaml(), 3);
        shipped = std::make_unique<VekKeyboardBindings>();
        ASSERT_EQ(read_section(shipped_doc->file, shipped.get()), kShippedBindings);
    }
    void TearDown() override { VekKeyboardMapping_Reset(); }

    // The effective bindings of a user document over the shipped one.
    std::string resolve(const std::string& user_text)
    {
        Doc user(user_text);
        NimbraConfigFile* effective = nullptr;
        NimbraConfigError error;
        // The overlay joins both documents, so a key the user took can still be bound to its
        // shipped action as well. VekKeyboardConfig_Resolve gets the user's document to tell which
        // side wins, and its corrections are read back from the effective document.
        EXPECT_TRUE(NimbraConfigFile_Overlay(shipped_doc->file, user.file, &effective, &error));
        char message[512] = "";
        std::string result;
        if (!VekKeyboardConfig_Resolve(shipped.get(), user.file, effective, message, sizeof(message)))
            result = std::string("error: ") + message;
        else
            result = read_section(effective);
        NimbraConfigFile_Destroy(effective);
        return result;
    }

    std::unique_ptr<Doc> shipped_doc;
    std::unique_ptr<VekKeyboardBindings> shipped;
};

TEST_F(VekKeyboardConfigTest, ReadTable)
{
    // Positions point at the value, not at the action's name: in "    target_nxt: T" the T is in
    // column 4 + 10 + 1 + 1 + 1 = 17. Inside a sequence it is the item, and for a source bound
    // twice it is the second one, such as column 49 for the repeated Shift+T. A number given as a
    // key or modifier is reported as an empty name, which is why the key "2" is quoted.
    const struct {
        const char* body;
        const char* expected;
    } cases[] = {
        {"    target_next: T\n    comm_assign_target: [{key: T, modifiers: [shift]}]\n",
         "target_next=T, comm_assign_target=Shift+T"},
        {"    view_rear:\n      - key: \"2\"\n        modifiers: [gui, alt, ctrl, shift]\n",
         "view_rear=Ctrl+Alt+Shift+Super+2"},
        {"    target_next: []\n", ""},
        {"    target_nxt: T\n", "error: unknown keyboard action 'target_nxt' at config.yaml:4:17"},
        {"    none: T\n", "error: unknown keyboard action 'none' at config.yaml:4:11"},
        {"    target_next: Tee\n", "error: unknown keyboard key 'Tee' at config.yaml:4:18"},
        {"    target_next: [T]\n", "error: keyboard source must be a key mapping at config.yaml:4:19"},
        {"    target_next: [{key: T, mods: [shift]}]\n",
         "error: unknown keyboard source field 'mods' at config.yaml:4:19"},
        {"    target_next: [{modifiers: [shift]}]\n", "error: unknown keyboard key '' at config.yaml:4:19"},
        {"    target_next: [{key: 5}]\n", "error: unknown keyboard key '' at config.yaml:4:19"},
        {"    target_next: [{key: T, modifiers: shift}]\n",
         "error: keyboard modifiers must be a sequence at config.yaml:4:19"},
        {"    target_next: [{key: T, modifiers: [shift, shift]}]\n",
         "error: invalid or repeated keyboard modifier 'shift' at config.yaml:4:19"},
        {"    target_next: [{key: T, modifiers: [super]}]\n",
         "error: invalid or repeated keyboard modifier 'super' at config.yaml:4:19"},
        {"    target_next: [{key: T, modifiers: [1]}]\n",
         "error: invalid or repeated keyboard modifier '' at config.yaml:4:19"},
        {"    target_next: 5\n",
         "error: keyboard action 'target_next' requires a key name or sequence at config.yaml:4:18"},
        {"    target_next: {key: T}\n",
         "error: keyboard action 'target_next' requires a key name or sequence at config.yaml:4:18"},
        {"    target_next: T\n    target_prev: T\n", "error: keyboard source 'T' is bound twice at config.yaml:5:18"},
        {"    target_next: [{key: T, modifiers: [shift]}, {key: T, modifiers: [shift]}]\n",
         "error: keyboard source 'T' is bound twice at config.yaml:4:49"},
        {"    pause: Escape\n", "error: keyboard source 'Escape' is reserved or unsupported at config.yaml:4:12"},
        {"    pause: [{key: Return, modifiers: [alt]}]\n",
         "error: keyboard source 'Return' is reserved or unsupported at config.yaml:4:13"},
        {"    pause: [{key: Left Shift, modifiers: [ctrl]}]\n",
         "error: keyboard source 'Left Shift' is reserved or unsupported at config.yaml:4:13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Doc doc(keyboard_doc(c.body));
        EXPECT_EQ(read_section(doc.file), c.expected);
    }
    // Without a section there is no node to point at, so the message names the file and gives no
    // position.
    Doc absent("version: 6\n");
    EXPECT_EQ(read_section(absent.file), "error: input.keyboard must be a mapping in config.yaml");
    Doc list(keyboard_doc("    - T\n"));
    EXPECT_EQ(read_section(list.file), "error: input.keyboard must be a mapping at config.yaml:4:5");
}

// Ctrl+A comes before B because the key is compared ahead of the modifiers, and target_next comes
// before view_rear although it is written last.
TEST_F(VekKeyboardConfigTest, ReadSortsByActionKeyAndModifiers)
{
    Doc doc(keyboard_doc("    view_rear: [{key: B}, {key: A, modifiers: [ctrl]}, {key: A}]\n    target_next: Z\n"));
    EXPECT_EQ(read_section(doc.file), "target_next=Z, view_rear=A, view_rear=Ctrl+A, view_rear=B");
}

TEST_F(VekKeyboardConfigTest, CapacityIs256)
{
    // 16 modifier sets x 16 letters are 256 distinct sources; one more fails. M and P
    // are left out: Ctrl+Alt+M and GUI+P are reserved.
    static const char kLetters[] = "BCDEFGHIJKLNOQRS";
    // Each binding takes two lines, one for its key and one for its modifiers. The bits of m
    // choose the modifiers: m = 5 is binary 0101 and gives [shift, alt], while m = 0 gives an
    // empty sequence, which is accepted.
    auto make = [](int letters, bool extra) {
        std::string body = "    view_rear:\n";
        static const char* const kMods[] = {"shift", "ctrl", "alt", "gui"};
        for (int l = 0; l < letters; ++l) {
            for (int m = 0; m < 16; ++m) {
                body += "      - key: " + std::string(1, kLetters[l]) + "\n        modifiers: [";
                bool first = true;
                for (int b = 0; b < 4; ++b) {
                    if (!(m & (1 << b))) continue;
                    body += std::string(first ? "" : ", ") + kMods[b];
                    first = false;
                }
                body += "]\n";
            }
        }
        if (extra) body += "    target_next: T\n";
        return keyboard_doc(body);
    };
    auto list = std::make_unique<VekKeyboardBindings>();
    Doc full(make(16, false));
    EXPECT_EQ(read_section(full.file, list.get()).rfind("error", 0), std::string::npos);
    EXPECT_EQ(list->count, 256u);
    Doc over(make(16, true));
    EXPECT_EQ(read_section(over.file), "error: keyboard binding capacity exceeded at config.yaml:517:18");
}

// An empty list still writes the 81 actions, each with an empty sequence. That keeps an unbound
// action unbound, because an action absent from a user's document takes its shipped keys.
TEST_F(VekKeyboardConfigTest, WriteListsEveryActionAndReadsBack)
{
    Doc doc("version: 6\n");
    NimbraConfigError error;
    auto empty = std::make_unique<VekKeyboardBindings>();
    ASSERT_TRUE(VekKeyboardConfig_Write(doc.file, empty.get(), &error)) << error.message;
    const NimbraConfigNode* section = NimbraConfigFile_GetNode(doc.file, "input.keyboard");
    ASSERT_EQ(NimbraConfigNode_MapCount(section), 81u);
    for (uint64_t i = 0; i < 81; ++i) {
        // Action 0 is not written, so entry i holds action i + 1.
        EXPECT_STREQ(NimbraConfigNode_MapKeyAt(section, i), VekInputActions_ToName((int32_t)i + 1));
        EXPECT_EQ(NimbraConfigNode_Type(NimbraConfigNode_MapValueAt(section, i)), NIMBRA_CONFIG_SEQUENCE);
        EXPECT_EQ(NimbraConfigNode_SequenceCount(NimbraConfigNode_MapValueAt(section, i)), 0u);
    }
    char* text = nullptr;
    ASSERT_TRUE(NimbraConfigFile_SerializeYaml(doc.file, &text, nullptr, &error));
    EXPECT_NE(std::string(text).find("    fire_weapon:\n      []\n"), std::string::npos) << text;
    NimbraConfigFile_FreeSerialized(text);

    // A written list reads back the same, modifiers in shift, ctrl, alt, gui order.
    Doc source(keyboard_doc("    view_rear: [{key: A, modifiers: [gui, ctrl]}, {key: B}]\n    fire_weapon: Left Ctrl\n"
                            "    info_next_item: Down\n"));
    auto list = std::make_unique<VekKeyboardBindings>();
    ASSERT_EQ(read_section(source.file, list.get()), "fire_weapon=Left Ctrl, view_rear=Ctrl+Super+A, view_rear=B, "
                                                    "info_next_item=Down");
    // The document already has the 81 empty entries from the first write, so this one has to
    // replace them.
    ASSERT_TRUE(VekKeyboardConfig_Write(doc.file, list.get(), &error));
    const NimbraConfigNode* a = NimbraConfigFile_GetNode(doc.file, "input.keyboard.view_rear[0]");
    // A binding with modifiers is a mapping of two fields. One without them has just its key,
    // hence the count of 1 expected for B below.
    ASSERT_EQ(NimbraConfigNode_MapCount(a), 2u);
    EXPECT_STREQ(NimbraConfigFile_GetString(doc.file, "input.keyboard.view_rear[0].modifiers[0]", ""), "ctrl");
    EXPECT_STREQ(NimbraConfigFile_GetString(doc.file, "input.keyboard.view_rear[0].modifiers[1]", ""), "gui");
    EXPECT_EQ(NimbraConfigNode_MapCount(NimbraConfigFile_GetNode(doc.file, "input.keyboard.view_rear[1]")), 1u);
    auto back = std::make_unique<VekKeyboardBindings>();
    read_section(doc.file, back.get());
    EXPECT_TRUE(VekKeyboardMapping_Equal(list.get(), back.get())) << describe(*back);
}

TEST_F(VekKeyboardConfigTest, WriteRefusesWhatCannotBeAList)
{
    Doc doc("version: 6\n");
    NimbraConfigError error;
    auto list = std::make_unique<VekKeyboardBindings>();
    list->count = 1;
    // 82 is one past the last action and the 0 tried next is one before the first, so both ends of
    // the range are covered.
    list->bindings[0] = VekKeyboardBinding{VekKeySource(NIMBRA_KEY_T, 0), 82};
    EXPECT_FALSE(VekKeyboardConfig_Write(doc.file, list.get(), &error));
    EXPECT_STREQ(error.message, "invalid keyboard action");
    list->bindings[0].action = 0;
    EXPECT_FALSE(VekKeyboardConfig_Write(doc.file, list.get(), &error));
    EXPECT_STREQ(error.message, "invalid keyboard action");
    // The first binding still has action 0 from above, so the message shows that the count is
    // checked before the bindings are. That order keeps an excessive count from leading past the
    // list's capacity.
    list->count = 257;
    EXPECT_FALSE(VekKeyboardConfig_Write(doc.file, list.get(), &error));
    EXPECT_STREQ(error.message, "keyboard binding capacity exceeded");
    EXPECT_FALSE(NimbraConfigFile_Has(doc.file, "input.keyboard"));
}

TEST_F(VekKeyboardConfigTest, ResolveTable)
{
    // With fire_weapon on "2", the user's entry drops Left Ctrl, and view_rear loses 2 but keeps
    // Keypad 2. With target_prev on T, target_next loses its one key and vanishes from the text,
    // while Y ends up unbound. The user wins against the shipped document, but two user actions on
    // one source are an error, reported at the second.
    const struct {
        const char* name;
        const char* user;
        const char* expected;
    } cases[] = {
        {"no user section keeps the shipped bindings", "version: 6\n", kShippedBindings},
        {"an empty sequence unbinds one action only", "version: 6\ninput:\n  keyboard:\n    target_next: []\n",
         "fire_weapon=Left Ctrl, target_prev=Y, throttle_up==, throttle_down=-, comm_assign_target=Shift+A, "
         "view_rear=2, view_rear=Keypad 2"},
        {"a stolen key leaves its shipped action, which keeps its other keys",
         "version: 6\ninput:\n  keyboard:\n    fire_weapon: \"2\"\n",
         "fire_weapon=2, target_next=T, target_prev=Y, throttle_up==, throttle_down=-, comm_assign_target=Shift+A, "
         "view_rear=Keypad 2"},
        {"the user's entry replaces the action's shipped keys", "version: 6\ninput:\n  keyboard:\n    target_prev: T\n",
         "fire_weapon=Left Ctrl, target_prev=T, throttle_up==, throttle_down=-, comm_assign_target=Shift+A, "
         "view_rear=2, view_rear=Keypad 2"},
        {"the same key with Shift is another source",
         "version: 6\ninput:\n  keyboard:\n    comm_cover_me: [{key: T, modifiers: [shift]}]\n",
         "fire_weapon=Left Ctrl, target_next=T, target_prev=Y, throttle_up==, throttle_down=-, "
         "comm_assign_target=Shift+A, comm_cover_me=Shift+T, view_rear=2, view_rear=Keypad 2"},
        {"one source under two user actions",
         "version: 6\ninput:\n  keyboard:\n    pause: P\n    eject: P\n", "error: keyboard source 'P' is bound twice at config.yaml:5:12"},
        {"a reserved source in the user section",
         "version: 6\ninput:\n  keyboard:\n    pause: [{key: P, modifiers: [gui]}]\n",
         "error: keyboard source 'P' is reserved or unsupported at config.yaml:4:13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve(c.user), c.expected);
    }
}

TEST_F(VekKeyboardConfigTest, MigrateVersion5)
{
    VekTestLogCapture log;
    Doc user("version: 5\ninput:\n  keyboard:\n    target_prev: T\n    eject: Escape\n    pause: P\n");
    char message[512] = "";
    ASSERT_TRUE(VekKeyboardConfig_Migrate(user.file, shipped.get(), message, sizeof(message))) << message;
    EXPECT_EQ(NimbraConfigFile_GetInt(user.file, "version", 0), 6);
    EXPECT_TRUE(log.contains("vek.config: Removed Escape binding for eject; Escape is reserved for settings"));
    // The migrated section lists the 81 actions in full, so target_next, which lost T to
    // target_prev, has an entry without keys and the shipped T does not come back to it.
    EXPECT_EQ(NimbraConfigNode_MapCount(NimbraConfigFile_GetNode(user.file, "input.keyboard")), 81u);
    // The user's key moved to the user's action, which keeps its shipped key too.
    EXPECT_EQ(read_section(user.file), "fire_weapon=Left Ctrl, target_prev=T, target_prev=Y, throttle_up==, "
                                       "throttle_down=-, pause=P, comm_assign_target=Shift+A, view_rear=2, "
                                       "view_rear=Keypad 2");
}

TEST_F(VekKeyboardConfigTest, MigrateMovesAKeyFromAnyPlaceOfTheShippedList)
{
    // The key leaves its shipped action whether it is the list's first, a middle or its
    // last entry.
    const struct {
        const char* user;
        const char* expected;
    } cases[] = {
        {"    pause: Left Ctrl\n",
         "target_next=T, target_prev=Y, throttle_up==, throttle_down=-, pause=Left Ctrl, comm_assign_target=Shift+A, "
         "view_rear=2, view_rear=Keypad 2"},
        {"    pause: \"=\"\n",
         "fire_weapon=Left Ctrl, target_next=T, target_prev=Y, throttle_down=-, pause==, comm_assign_target=Shift+A, "
         "view_rear=2, view_rear=Keypad 2"},
        {"    pause: Keypad 2\n",
         "fire_weapon=Left Ctrl, target_next=T, target_prev=Y, throttle_up==, throttle_down=-, pause=Keypad 2, "
         "comm_assign_target=Shift+A, view_rear=2"},
    };
    // In each case pause gains the key and one shipped action loses it. fire_weapon and
    // throttle_up then have no key left and drop out of the text, while view_rear keeps its 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        Doc user(std::string("version: 5\ninput:\n  keyboard:\n") + c.user);
        char message[512] = "";
        ASSERT_TRUE(VekKeyboardConfig_Migrate(user.file, shipped.get(), message, sizeof(message))) << message;
        EXPECT_EQ(read_section(user.file), c.expected);
    }
}

// With nothing of the user's to keep, no full list is written and the enclosing input mapping goes
// too. The document then follows the shipped bindings, as in the first case of ResolveTable.
TEST_F(VekKeyboardConfigTest, MigrateWithoutEntriesRemovesTheSection)
{
    for (const char* text : {"version: 5\ninput:\n  keyboard: {}\n", "version: 5\n"}) {
        SCOPED_TRACE(text);
        Doc user(text);
        char message[512] = "";
        ASSERT_TRUE(VekKeyboardConfig_Migrate(user.file, shipped.get(), message, sizeof(message))) << message;
        EXPECT_FALSE(NimbraConfigFile_Has(user.file, "input"));
        EXPECT_EQ(NimbraConfigFile_GetInt(user.file, "version", 0), 6);
    }
}

TEST_F(VekKeyboardConfigTest, MigrateRefusesBadEntriesAndChangesNothing)
{
    // A null expected text marks the case that must succeed, so Return, a quoted 2 and F1 are
    // valid version 5 keys. The sequence [P] is refused because version 5 gives an action a plain
    // key name.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"version: 5\ninput:\n  keyboard:\n    warp: T\n", "invalid version 5 keyboard binding 'warp'"},
        {"version: 5\ninput:\n  keyboard:\n    pause: Tee\n", "invalid version 5 keyboard binding 'pause'"},
        {"version: 5\ninput:\n  keyboard:\n    pause: [P]\n", "invalid version 5 keyboard binding 'pause'"},
        {"version: 5\ninput:\n  keyboard: [P]\n", "input.keyboard must be a mapping"},
        {"version: 5\ninput:\n  keyboard:\n    pause: Return\n    eject: \"2\"\n    confirm: F1\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Doc user(c.text);
        char message[512] = "";
        const bool ok = VekKeyboardConfig_Migrate(user.file, shipped.get(), message, sizeof(message));
        if (!c.expected) {
            EXPECT_TRUE(ok) << message;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_STREQ(message, c.expected);
        // The version must stay at 5 after a refusal, so that the document does not pass for a
        // migrated one.
        EXPECT_EQ(NimbraConfigFile_GetInt(user.file, "version", 0), 5);
    }
}

} // namespace
