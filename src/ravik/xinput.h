// Input trees: the clickable elements of the frontend (buttons, check boxes, sliders,
// text fields, captions, frames and plain hot areas) are nodes with a type code, a
// frame, a z value, attribute and flag words and three handlers. Nodes form sibling
// lists ordered by z (highest first: the first node is drawn last and hit first) with
// child lists below them. The current view's top-level list is the system input list;
// a running dialog makes its own tree the active list. Node types are registered with a
// generator that builds a node from an INPT resource header. Main thread only.
#pragma once

#include "ravik/xmem.h"
#include "ravik/xrect.h"

#include <cstdint>

struct RavikInput;

// Paints the node when refresh is set and reports its clip to the dirty list when the
// node is dirty. The canvas clip is already set to the clip.
typedef void (*RavikInputDrawFn)(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
// One event: a key (both button events 0), or the left and right button events (0 none,
// 1 pressed, 2 held, 3 released); x and y are the pointer relative to the frame's
// left and top. Non-zero when the node takes the event.
typedef int16_t (*RavikInputUpdateFn)(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key,
                                      int16_t left, int16_t right, int16_t x, int16_t y);
// Acts on what happened this frame (typically reads the selected flag).
typedef void (*RavikInputUserFn)(RavikInput* input, int32_t argument);

// Attribute bits.
enum : uint16_t {
    RAVIK_INPUT_ATTR_HALIGN = 0x0003,
    RAVIK_INPUT_ATTR_VALIGN = 0x0030,
    RAVIK_INPUT_ATTR_WINDOW = 0x0100,
    RAVIK_INPUT_ATTR_WINDOW_ACTIVE = 0x0200,
};

// Flag bits.
enum : uint16_t {
    RAVIK_INPUT_VISIBLE = 0x0001,
    RAVIK_INPUT_ACTIVE = 0x0002,
    RAVIK_INPUT_DISCARD_DATA = 0x0004,  // free the data block and handle with the node
    RAVIK_INPUT_DIRTY = 0x0008,         // report the drawn area to the dirty list
    RAVIK_INPUT_REFRESHABLE = 0x0010,   // always redrawn
    RAVIK_INPUT_REFRESH = 0x0020,       // redraw requested
    RAVIK_INPUT_SELECTED = 0x0100,      // used this frame; read once by the user handler
    RAVIK_INPUT_TAKES_KEYS = 0x0200,
    RAVIK_INPUT_SHARES_KEYS = 0x0400,   // one of a key-focus group
    RAVIK_INPUT_FLAG1 = 0x4000,
    RAVIK_INPUT_FLAG2 = 0x8000,
};

// How a node takes the mouse.
enum : uint8_t {
    RAVIK_INPUT_MODE_NEVER = 0,
    RAVIK_INPUT_MODE_CLICK = 1,      // the press only, no capture
    RAVIK_INPUT_MODE_RELEASE = 2,    // the press, then only the release
    RAVIK_INPUT_MODE_DRAG = 3,       // the press, drag events and the release
    RAVIK_INPUT_MODE_HOVER = 4,      // as 3, plus pointer moves while nothing is pressed
};

enum : uint16_t { RAVIK_INPUT_NEW_FLAGS = 0x022B };

// A node: a pointer-memory block of sizeof(RavikInput) plus the type's extra bytes,
// which follow the record (xinput_Extra).
struct RavikInput {
    int32_t type;  // four characters, the first in the most significant byte
    RavikInput* next;
    RavikInput* child;
    RavikRect frame;  // relative to the parent frame as the alignment says
    uint16_t attributes;
    uint16_t flags;
    int16_t z;
    int16_t id;
    uint8_t mode;
    int32_t data;  // free for the owner
    void* data_block;        // pointer memory, or null
    RavikHandle data_handle; // or 0
    // Paints the node (RavikInputDrawFn) when its clip is not empty, the clip set as the
    // canvas clip. Null: the node is not drawn (its children still are).
    RavikInputDrawFn draw;
    // Offered key and button events (RavikInputUpdateFn); non-zero takes the event.
    // Null: the node takes nothing.
    RavikInputUpdateFn update;
    // Acts on the frame's outcome, with the caller's argument, before the node's children;
    // must not free the node. Null: nothing.
    RavikInputUserFn user;
};
static_assert(sizeof(RavikInput) == 88, "RavikInput layout");

inline uint8_t* xinput_Extra(RavikInput* input) { return reinterpret_cast<uint8_t*>(input + 1); }

constexpr int32_t RavikInputCode(char a, char b, char c, char d)
{
    return int32_t((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
                   uint32_t(uint8_t(d)));
}
constexpr int32_t RAVIK_INPUT_TYPE_INPT = RavikInputCode('I', 'N', 'P', 'T');
constexpr int32_t RAVIK_INPUT_TYPE_BACK = RavikInputCode('B', 'A', 'C', 'K');

enum {
    RAVIK_INPUT_WORK_BUFFER = 256,     // bytes of the header and text work buffers
    RAVIK_INPUT_HEADER_BASE = 25,      // packed base header
    RAVIK_INPUT_HEADER_EXTENSION = 27, // offset of a type's extension
    RAVIK_INPUT_MAX_DEPTH = 256,       // nesting levels an INPT tree may have
};

// A node header of an INPT resource, decoded from its packed little-endian form.
// `packed` keeps the entry's bytes so that a type reads its extension with
// xinput_Header_Ext_Word / _Byte at the extension's packed offset.
struct RavikInputHeader {
    int32_t type;
    RavikRect frame;
    int16_t z;
    uint16_t attributes;
    uint16_t flags;
    int16_t id;
    uint8_t mode;
    int32_t data;
    int16_t extension;  // non-zero when the type's extension follows
    int16_t length;     // bytes of the packed entry
    uint8_t packed[RAVIK_INPUT_WORK_BUFFER];
};

// Decodes `length` packed bytes (at most 256); bytes past the entry read as 0.
void InputResourceHeader_decode(RavikInputHeader* out, const uint8_t* packed, int16_t length);
// A little-endian field at a packed offset; 0 when the entry is shorter or has no
// extension.
int16_t xinput_Header_Ext_Word(const RavikInputHeader* header, int offset);
uint8_t xinput_Header_Ext_Byte(const RavikInputHeader* header, int offset);

// Builds a node from a header and its text (the caption, never null); null when it
// cannot. With a parent the node is put into the parent's child list.
typedef RavikInput* (*RavikInputGenerator)(RavikInput* parent, const RavikInputHeader* header, const char* text);
// Non-zero to let the node be freed; 0 keeps it (and its data).
typedef int16_t (*RavikInputFreeFn)(RavikInput* input);
// Called twice per node entry when a tree is built with a callback: first with no node
// (a node returned is used instead of generating one), then with the node built.
typedef RavikInput* (*RavikInputCallback)(RavikInput* input, const RavikInputHeader* header, const char* text);

struct RavikInputType {
    int32_t type;
    RavikInputType* next;
    // Builds a node of this type from a header and its text when a tree is read; null
    // for a node it cannot build. Copies what it keeps. Null: the generic node is built.
    RavikInputGenerator generator;
    // Asked before a node of the type is freed: non-zero lets it go (its data is freed
    // after), 0 keeps the node and its data. Null: every node is freed.
    RavikInputFreeFn free_handler;
};

extern uint8_t input_module_gbl;
extern RavikInputType* input_type_gbl;
extern RavikInput* input_list_gbl;         // the system input list
extern RavikInput* active_input_list_gbl;  // a dialog's tree, or null
extern RavikRect input_frame_gbl;          // the system input frame
extern int16_t refresh_inputs_gbl;         // redraw every input at the next system draw
extern int16_t zinput_build_gbl;           // a z re-sort was requested

// Creates the module: empty lists, the system input frame = the drawing canvas bounds,
// and the plain types "INPT" and "BACK". False (not created) without memory.
bool xinput_Create_Input_Module(void);
// Unregisters "INPT" and "BACK"; frees no nodes.
void xinput_Destroy_Input_Module(void);

// 1, or 0 without memory. The newest entry of a code hides the older ones.
int16_t xinput_Create_Input_Type(int32_t type, RavikInputGenerator generator, RavikInputFreeFn free_handler);
void xinput_Destroy_Input_Type(int32_t type);
RavikInputType* xinput_Find_Input_Type(int32_t type);

// A new node (type "INPT", mode 2, flags visible|active|dirty|refresh|takes keys) with
// `extra` zeroed bytes after it, put into the parent's child list or, without a
// parent, into the system list. Null without memory.
RavikInput* xinput_Alloc_Input(RavikInput* parent, const RavikRect* frame, int16_t z, int32_t extra);
// The same, but without a parent the node stays unattached (a dialog's own top node).
RavikInput* xinput_Alloc_Dialog_Input(RavikInput* parent, const RavikRect* frame, int16_t z, int32_t extra);
void xinput_Init_Input(RavikInput* input, const RavikRect* frame, int16_t z);
// A plain node from a header (flags gain refresh; drawn by xinput_idraw_Input).
RavikInput* xinput_Generate_Input(RavikInput* parent, const RavikInputHeader* header);
void xinput_idraw_Input(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
// Runs the type's free handler (0 keeps the node), frees the data when the discard flag
// is set and releases the node. Does not unlink it.
void xinput_Free_Input(RavikInput* input);
// Every node of a sibling list and all descendants, children first.
void xinput_Free_Inputs(RavikInput* list);
// The whole system list, which becomes empty.
void xinput_Free_Input_Lists(void);
// Only the discard-data step.
void xinput_Free_Input_Data(RavikInput* input);

// Insertion by z: before the first node whose z is not greater.
void xinput_Add_Input_To_System(RavikInput* input);
void xinput_Add_Input_To_Parent(RavikInput* parent, RavikInput* input);
// Unlink; the former next sibling, or null when the node is not in the list.
RavikInput* xinput_Remove_Input_From_System(RavikInput* input);
RavikInput* xinput_Remove_Input_From_Parent(RavikInput* parent, RavikInput* input);
RavikInput* xinput_Get_System_Input_List(void);
void xinput_Set_Active_Input_List(RavikInput* list);
// The dialog's list while one is set, else the system list.
RavikInput* xinput_Get_Active_Input_List(void);

void xinput_Update_System_Inputs(void);
void xinput_User_System_Inputs(int32_t argument);
void xinput_Draw_System_Inputs(int16_t refresh);
void xinput_Refresh_System_Inputs(void);
void xinput_Set_System_Input_Frame(const RavikRect* rect);
void xinput_Get_System_Input_Frame(RavikRect* out);

// The "INPT" resource of that name from the newest container holding it, in a new
// handle; 0 when absent or unreadable.
RavikHandle xinput_Res_Input_Handle(const char* name);
// Builds one tree of an INPT resource. The result is the tree's last top-level node,
// unattached; null for a missing tree, an empty one, or a malformed resource (an entry
// longer than the work buffers, a count or length running past the data, nesting
// deeper than 256), which is refused whole before any node is built. A node that cannot
// be built (no memory) is skipped with its children.
RavikInput* xinput_Generate_Input_Handle(RavikHandle handle, int16_t tree);
RavikInput* xinput_Generate_Callback_Input_Handle(RavikHandle handle, int16_t tree, RavikInputCallback callback);
// Builds (or with build 0 only reads past) one counted list of node entries and their
// children at *position, which is advanced past it. Returns the last node built. The
// list is checked whole before anything is built: for malformed data nothing is built,
// null is returned and *position becomes -1 (which every later read refuses).
RavikInput* xinput_Generate_Input_Branch(RavikInput* parent, RavikHandle handle, int32_t* position,
                                         RavikInputCallback callback, int16_t build);
