/*
 * Keeps the tree of input nodes that the frame loop works on, and builds such trees from INPT
 * resources. Nodes sit in sibling lists ordered by falling z, under a parent or in the system
 * list, which the update, user and draw wrappers hand to xinpcall. A registry of type codes
 * supplies generators and free handlers. Building goes over the bytes twice: skip_branch checks a
 * whole tree through a bounded Reader, then build_branch makes nodes from the same position,
 * relying on that check. Creating the module empties the registry and resets the lists, so types
 * and nodes have to be added after it.
 */
#include "ravik/xinput.h"

#include "ravik/xstyle.h"
#include "ravik/ravik_host.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/xinpcall.h"
#include "ravik/xres.h"

#include <cstring>

uint8_t input_module_gbl = 0;
RavikInputType* input_type_gbl = nullptr;
RavikInput* input_list_gbl = nullptr;
// Null stands for the system list. The update, user and draw wrappers below work on input_list_gbl
// and do not consult this pointer.
RavikInput* active_input_list_gbl = nullptr;
RavikRect input_frame_gbl = {0, 0, 0, 0};
int16_t refresh_inputs_gbl = 0;
int16_t zinput_build_gbl = 0;

// The node header and text being read; generators copy what they keep.
static uint8_t input_res_buffer[RAVIK_INPUT_WORK_BUFFER];
// One byte longer than the text limit, so that a text of exactly RAVIK_INPUT_WORK_BUFFER bytes
// still gets its terminator.
static char input_str_buffer[RAVIK_INPUT_WORK_BUFFER + 1];

static const uint32_t kTypeINPT = uint32_t(RAVIK_INPUT_TYPE_INPT);

// ---------------------------------------------------------------------------------
// Module and types

bool xinput_Create_Input_Module(void)
{
    input_module_gbl = 0;
    // Entries left by an earlier run are nobody's any more.
    while (input_type_gbl) {
        RavikInputType* gone = input_type_gbl;
        input_type_gbl = gone->next;
        xmemptr_Free_System_Pointer(gone);
    }
    input_list_gbl = nullptr;
    active_input_list_gbl = nullptr;
    refresh_inputs_gbl = 0;
    zinput_build_gbl = 0;
    xcanvas_Get_Drawing_Canvas_Bounds(&input_frame_gbl);
    // Both built-in types are listed without handlers: build_branch then falls back to
    // xinput_Generate_Input, and xinput_Free_Input releases the node without asking anyone.
    if (!xinput_Create_Input_Type(RAVIK_INPUT_TYPE_INPT, nullptr, nullptr))
        return false;
    if (!xinput_Create_Input_Type(RAVIK_INPUT_TYPE_BACK, nullptr, nullptr)) {
        xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_INPT);
        return false;
    }
    input_module_gbl = 1;
    return true;
}

// Takes out one entry for each built-in code; types registered elsewhere stay listed until they
// are destroyed or the module is created again. The flag makes a repeated call, or one after a
// failed create, do nothing.
void xinput_Destroy_Input_Module(void)
{
    if (!input_module_gbl)
        return;
    xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_INPT);
    xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_BACK);
    input_module_gbl = 0;
}

// Duplicates are not refused. The new entry goes to the head, where xinput_Find_Input_Type meets
// it first, so registering a code again overrides the older entry until xinput_Destroy_Input_Type
// removes the newer one. Returns 0 when there is no memory.
int16_t xinput_Create_Input_Type(int32_t type, RavikInputGenerator generator, RavikInputFreeFn free_handler)
{
    auto* entry = static_cast<RavikInputType*>(xmemptr_Alloc_Clear_System_Pointer(sizeof(RavikInputType)));
    if (!entry)
        return 0;
    entry->type = type;
    entry->generator = generator;
    entry->free_handler = free_handler;
    entry->next = input_type_gbl;
    input_type_gbl = entry;
    return 1;
}

void xinput_Destroy_Input_Type(int32_t type)
{
    // Walking the links rather than the entries lets the head be unlinked like any other entry. An
    // unknown code changes nothing.
    for (RavikInputType** p = &input_type_gbl; *p; p = &(*p)->next) {
        if ((*p)->type == type) {
            RavikInputType* gone = *p;
            *p = gone->next;
            xmemptr_Free_System_Pointer(gone);
            return;
        }
    }
}

RavikInputType* xinput_Find_Input_Type(int32_t type)
{
    for (RavikInputType* t = input_type_gbl; t; t = t->next)
        if (t->type == type)
            return t;
    return nullptr;
}

// ---------------------------------------------------------------------------------
// Nodes

static void insert_by_z(RavikInput** head, RavikInput* input)
{
    // Stops at the first node whose z is not greater, so a newcomer goes in front of its equals:
    // adding z 3 to a list of 5, 3, 1 gives 5, new 3, old 3, 1. The first node is drawn on top, so
    // the latest of equal nodes covers the others. A later change of z does not move a node; it
    // has to be removed and added again.
    RavikInput** p = head;
    while (*p && (*p)->z > input->z)
        p = &(*p)->next;
    input->next = *p;
    *p = input;
}

// Unlinks without freeing. Null comes back both when the node was the last of its list and when it
// was not in the list, so the result does not tell the two apart.
static RavikInput* remove_from(RavikInput** head, RavikInput* input)
{
    for (RavikInput** p = head; *p; p = &(*p)->next) {
        if (*p == input) {
            RavikInput* next = input->next;
            *p = next;
            input->next = nullptr;
            return next;
        }
    }
    return nullptr;
}

// Sets the common fields and leaves the rest, such as the data and draw members, as they were.
// alloc_node hands it cleared memory; a caller with its own storage must clear that first. Since
// next and child are reset, it must not be used on a node that is still linked.
void xinput_Init_Input(RavikInput* input, const RavikRect* frame, int16_t z)
{
    input->type = RAVIK_INPUT_TYPE_INPT;
    input->mode = RAVIK_INPUT_MODE_RELEASE;
    input->next = nullptr;
    input->child = nullptr;
    if (frame)
        input->frame = *frame;
    else
        xrect_Clear_Rect(&input->frame);
    input->z = z;
    input->attributes = 0;
    input->flags = RAVIK_INPUT_NEW_FLAGS;
    input->id = 0;
}

static RavikInput* alloc_node(const RavikRect* frame, int16_t z, int32_t extra)
{
    // The extra bytes extend the block beyond the node itself; a negative request counts as none,
    // which also keeps the unsigned sum below from wrapping.
    if (extra < 0)
        extra = 0;
    uint32_t size = uint32_t(sizeof(RavikInput)) + uint32_t(extra);
    if (size > 0xFFFF)
        return nullptr;  // pointer memory blocks are 16-bit sized
    auto* input = static_cast<RavikInput*>(xmemptr_Alloc_Clear_System_Pointer(size));
    if (!input)
        return nullptr;
    xinput_Init_Input(input, frame, z);
    return input;
}

RavikInput* xinput_Alloc_Input(RavikInput* parent, const RavikRect* frame, int16_t z, int32_t extra)
{
    RavikInput* input = alloc_node(frame, z, extra);
    if (!input)
        return nullptr;
    if (parent)
        xinput_Add_Input_To_Parent(parent, input);
    else
        xinput_Add_Input_To_System(input);
    return input;
}

// Differs from xinput_Alloc_Input in the case without a parent: the node is returned unlinked
// instead of joining the system list, and the caller has to keep the pointer.
RavikInput* xinput_Alloc_Dialog_Input(RavikInput* parent, const RavikRect* frame, int16_t z, int32_t extra)
{
    RavikInput* input = alloc_node(frame, z, extra);
    if (input && parent)
        xinput_Add_Input_To_Parent(parent, input);
    return input;
}

// Default builder for types without a generator. The refresh flag is added whatever the header
// says, so a new node starts with a refresh request. Without a parent the node is returned in no
// list.
RavikInput* xinput_Generate_Input(RavikInput* parent, const RavikInputHeader* header)
{
    RavikInput* input = alloc_node(&header->frame, header->z, 0);
    if (!input)
        return nullptr;
    input->type = header->type;
    input->id = header->id;
    input->mode = header->mode;
    input->data = header->data;
    input->attributes = header->attributes;
    input->flags = uint16_t(header->flags | RAVIK_INPUT_REFRESH);
    input->draw = xinput_idraw_Input;
    if (parent)
        xinput_Add_Input_To_Parent(parent, input);
    return input;
}

void xinput_idraw_Input(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    if (!refresh)
        return;
    if (input->type == RAVIK_INPUT_TYPE_BACK)
        xstyle_Style_Paint_TextField(frame);
    else if (input->type == RAVIK_INPUT_TYPE_INPT)
        xstyle_Style_Paint_Border(frame, 0);
    // The clip is marked rather than the frame, so the parts of the node that its parents cut off
    // add nothing to the dirty area.
    if (input->flags & RAVIK_INPUT_DIRTY)
        xdirty_Dirty_Rect(clip);
}

void xinput_Free_Input_Data(RavikInput* input)
{
    // Without the discard flag the data belongs to someone else and stays untouched. Clearing both
    // members after the release makes a second call harmless.
    if (!input || !(input->flags & RAVIK_INPUT_DISCARD_DATA))
        return;
    if (input->data_block)
        xmemptr_Free_System_Pointer(input->data_block);
    if (input->data_handle)
        xmemhdl_Free_Handle(input->data_handle);
    input->data_block = nullptr;
    input->data_handle = 0;
}

void xinput_Free_Input(RavikInput* input)
{
    if (!input)
        return;
    RavikInputType* type = xinput_Find_Input_Type(input->type);
    // A free handler that returns zero keeps the node: neither its data nor its memory is released
    // here, and a mouse capture on it stays. The node is not unlinked by this function, so a
    // caller freeing a single node must remove it from its list first.
    if (type && type->free_handler && !type->free_handler(input))
        return;
    xinput_Free_Input_Data(input);
    // Data without the discard flag is still attached at this point; the node merely lets go of
    // it.
    input->data_block = nullptr;
    input->data_handle = 0;
    if (input == input_user_gbl)
        xinpcall_Clear_Active_Input();  // a capture never outlives its node
    xmemptr_Free_System_Pointer(input);
}

void xinput_Free_Inputs(RavikInput* list)
{
    while (list) {
        // Read before the node is freed, because its memory may be gone afterwards.
        RavikInput* next = list->next;
        // The children go first; whatever their free handlers keep is theirs from now
        // on, so the parent forgets them either way.
        xinput_Free_Inputs(list->child);
        list->child = nullptr;
        xinput_Free_Input(list);
        list = next;
    }
}

void xinput_Free_Input_Lists(void)
{
    RavikInput* list = input_list_gbl;
    // The list is detached before freeing starts, so a free handler that looks at the system list
    // finds it empty instead of meeting nodes already released.
    input_list_gbl = nullptr;
    xinput_Free_Inputs(list);
}

// ---------------------------------------------------------------------------------
// Lists

void xinput_Add_Input_To_System(RavikInput* input)
{
    if (input)
        insert_by_z(&input_list_gbl, input);
}

void xinput_Add_Input_To_Parent(RavikInput* parent, RavikInput* input)
{
    if (parent && input)
        insert_by_z(&parent->child, input);
}

RavikInput* xinput_Remove_Input_From_System(RavikInput* input)
{
    return remove_from(&input_list_gbl, input);
}

RavikInput* xinput_Remove_Input_From_Parent(RavikInput* parent, RavikInput* input)
{
    return parent ? remove_from(&parent->child, input) : nullptr;
}

RavikInput* xinput_Get_System_Input_List(void) { return input_list_gbl; }

void xinput_Set_Active_Input_List(RavikInput* list) { active_input_list_gbl = list; }

RavikInput* xinput_Get_Active_Input_List(void)
{
    return active_input_list_gbl ? active_input_list_gbl : input_list_gbl;
}

void xinput_Update_System_Inputs(void) { xinpcall_Update_Inputs(input_list_gbl); }

void xinput_User_System_Inputs(int32_t argument) { xinpcall_User_Inputs(input_list_gbl, argument); }

void xinput_Draw_System_Inputs(int16_t refresh)
{
    if (refresh_inputs_gbl)
        refresh = 1;
    // Cleared before drawing, so that a refresh requested by a draw handler survives into the next
    // call instead of being wiped.
    refresh_inputs_gbl = 0;
    xinpcall_Draw_Inputs(input_list_gbl, nullptr, nullptr, refresh);
}

void xinput_Refresh_System_Inputs(void) { refresh_inputs_gbl = 1; }

void xinput_Set_System_Input_Frame(const RavikRect* rect) { input_frame_gbl = *rect; }

void xinput_Get_System_Input_Frame(RavikRect* out) { *out = input_frame_gbl; }

// ---------------------------------------------------------------------------------
// Headers

static int16_t le16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
// Widening to unsigned first keeps a top byte of 0x80 or more from being shifted into the sign bit
// of an int.
static int32_t le32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

void InputResourceHeader_decode(RavikInputHeader* out, const uint8_t* packed, int16_t length)
{
    // The packed copy starts out zeroed, so fields beyond a short header read as 0: with a length
    // of 20, everything up to the id is taken from the input, while mode, data and extension
    // become 0.
    std::memset(out, 0, sizeof(*out));
    if (length < 0)
        length = 0;
    if (length > RAVIK_INPUT_WORK_BUFFER)
        length = RAVIK_INPUT_WORK_BUFFER;
    std::memcpy(out->packed, packed, size_t(length));
    out->length = length;
    const uint8_t* p = out->packed;
    // The type code is stored little-endian: the file holds "TPNI" for an INPT node.
    out->type = le32(p + 0);
    out->frame.top = le16(p + 4);
    out->frame.left = le16(p + 6);
    out->frame.bottom = le16(p + 8);
    out->frame.right = le16(p + 10);
    out->z = le16(p + 12);
    out->attributes = uint16_t(le16(p + 14));
    out->flags = uint16_t(le16(p + 16));
    out->id = le16(p + 18);
    out->mode = p[20];
    // This field starts at an odd offset, after the single mode byte; the byte-wise readers make
    // its alignment irrelevant.
    out->data = le32(p + 21);
    out->extension = le16(p + 25);
}

int16_t xinput_Header_Ext_Word(const RavikInputHeader* header, int offset)
{
    // The offset counts from the start of the packed header, not from the extension. With a length
    // of 30, a word at 28 still fits, while one at 29 would need byte 30 and gives 0. A result of
    // 0 can therefore mean a stored zero or an absent field.
    if (!header->extension || offset < RAVIK_INPUT_HEADER_EXTENSION || offset + 2 > header->length)
        return 0;
    return le16(header->packed + offset);
}

uint8_t xinput_Header_Ext_Byte(const RavikInputHeader* header, int offset)
{
    if (!header->extension || offset < RAVIK_INPUT_HEADER_EXTENSION || offset + 1 > header->length)
        return 0;
    return header->packed[offset];
}

// ---------------------------------------------------------------------------------
// INPT resources

RavikHandle xinput_Res_Input_Handle(const char* name)
{
    // A resource that cannot be found gives 0 without a log line; one that is found but fails to
    // load is logged.
    RavikResFile* res = xres_Find_File_With_Resource(kTypeINPT, name);
    if (!res)
        return 0;
    int32_t offset = 0, length = 0;
    if (!xres_Get_Resource_Offset(res, kTypeINPT, name, &offset, &length))
        return 0;
    RavikHandle h = xres_Load_Resource_Data(res, offset, length, 0);
    if (!h) {
        if (length <= 0)
            ravik_host_log(2, "INPT '%.8s' refused: it is empty\n", name);
        else
            ravik_host_log(2, "INPT '%.8s' refused: its %d bytes could not be read\n", name, int(length));
    }
    return h;
}

namespace {

// A bounded reader over a locked handle; every read fails cleanly past the end.
struct Reader {
    const uint8_t* data;
    int32_t size;
    // Plain position in the data, so copying a Reader makes a bookmark: callers check ahead on the
    // copy and keep the original where it was.
    int32_t pos;
    bool reported;  // a refusal has been logged with its own reason

    bool word(int16_t* out)
    {
        // Comparing with size - 2 avoids adding to pos, which could overflow. With size 1 the
        // limit is -1, so even position 0 is refused. A negative position fails too, which
        // xinput_Generate_Input_Branch relies on for its -1.
        if (pos < 0 || pos > size - 2)
            return false;
        *out = le16(data + pos);
        pos += 2;
        return true;
    }
    bool skip(int32_t n)
    {
        if (pos < 0 || n < 0 || pos > size - n)
            return false;
        pos += n;
        return true;
    }
    bool bytes(void* out, int32_t n)
    {
        if (pos < 0 || n < 0 || pos > size - n)
            return false;
        std::memcpy(out, data + pos, size_t(n));
        pos += n;
        return true;
    }
};

// One node entry's name, header and text into the work buffers. Entries longer than
// the buffers are refused rather than copied past them.
bool read_entry(Reader* r, RavikInputHeader* header, bool keep)
{
    // An entry is an 8-byte name, a length word, the header, a length word and the text. A 27-byte
    // header and a 5-byte text make 8 + 2 + 27 + 2 + 5 = 44 bytes, and the count word of the child
    // list comes next. The lengths are signed, so 0xFFFF arrives as -1 and is refused. Without
    // keep the header pointer is not used and may be null.
    int16_t n = 0, m = 0;
    if (!r->skip(8) || !r->word(&n))
        return false;
    if (n < 0 || n > RAVIK_INPUT_WORK_BUFFER) {
        ravik_host_log(2, "INPT node header of %d bytes does not fit the %d-byte work buffer", int(n),
                       int(RAVIK_INPUT_WORK_BUFFER));
        r->reported = true;
        return false;
    }
    if (keep) {
        if (!r->bytes(input_res_buffer, n))
            return false;
    } else if (!r->skip(n)) {
        return false;
    }
    if (!r->word(&m))
        return false;
    if (m < 0 || m > RAVIK_INPUT_WORK_BUFFER) {
        ravik_host_log(2, "INPT node text of %d bytes does not fit the %d-byte work buffer", int(m),
                       int(RAVIK_INPUT_WORK_BUFFER));
        r->reported = true;
        return false;
    }
    if (keep) {
        if (!r->bytes(input_str_buffer, m))
            return false;
        input_str_buffer[m] = 0;
        InputResourceHeader_decode(header, input_res_buffer, n);
    } else if (!r->skip(m)) {
        return false;
    }
    return true;
}

// Reads past one counted list of entries and their children, checking every count,
// length and the nesting depth.
bool skip_branch(Reader* r, int depth)
{
    // The top list is depth 0, so a list at exactly the maximum depth is still accepted. This also
    // bounds the recursion of build_branch, which has no depth check of its own.
    if (depth > RAVIK_INPUT_MAX_DEPTH) {
        ravik_host_log(2, "INPT tree nests deeper than %d levels", int(RAVIK_INPUT_MAX_DEPTH));
        r->reported = true;
        return false;
    }
    // A leaf still carries a count word, holding 0. A negative count runs no loop and is treated
    // as an empty list as well.
    int16_t count = 0;
    if (!r->word(&count))
        return false;
    for (int16_t i = 0; i < count; i++) {
        if (!read_entry(r, nullptr, false) || !skip_branch(r, depth + 1))
            return false;
    }
    return true;
}

// Builds a list that skip_branch has accepted.
RavikInput* build_branch(RavikInput* parent, Reader* r, RavikInputCallback callback)
{
    // Read results are ignored from here on because skip_branch has been over the same bytes.
    // Calling this on an unchecked position would build nodes from stale buffer contents.
    int16_t count = 0;
    r->word(&count);
    RavikInput* last = nullptr;
    static RavikInputHeader header;  // rebuilt for every entry; nothing keeps it
    for (int16_t i = 0; i < count; i++) {
        read_entry(r, &header, true);
        RavikInput* input = nullptr;
        // The callback is asked twice. With a null node it may build the node itself; if it
        // returns null, the type's generator or the default builder does so.
        if (callback)
            input = callback(nullptr, &header, input_str_buffer);
        if (!input) {
            RavikInputType* type = xinput_Find_Input_Type(header.type);
            if (type && type->generator)
                input = type->generator(parent, &header, input_str_buffer);
            else
                input = xinput_Generate_Input(parent, &header);
        }
        if (!input) {
            // Nothing was built (no memory): its children are read past so that the
            // rest of the tree is read from the right place.
            skip_branch(r, 0);
            continue;
        }
        // The second call passes the finished node. It has to come before the children are built,
        // because they overwrite the shared header and text buffer.
        if (callback)
            callback(input, &header, input_str_buffer);
        build_branch(input, r, callback);
        // The result is the last node built at this level, not the head of a list, and null when
        // none was built.
        last = input;
    }
    return last;
}

RavikInput* generate_tree(RavikHandle handle, int16_t tree, RavikInputCallback callback)
{
    const uint8_t* data = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(handle));
    if (!data)
        return nullptr;
    uint32_t size = xmemhdl_Get_Handle_Size(handle);
    // Reader positions are signed 32-bit, so a larger handle is cut to the highest value they can
    // hold.
    Reader r{data, int32_t(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), 0, false};
    int16_t trees = 0;
    if (!r.skip(2) || !r.word(&trees)) {
        ravik_host_log(2, "INPT resource refused: its header is cut short (%u of 4 bytes)\n", unsigned(size));
        return nullptr;
    }
    // Trees count from 0: a resource holding 3 accepts 0 to 2.
    if (trees <= 0 || tree < 0 || tree >= trees) {
        ravik_host_log(2, "INPT resource refused: tree %d asked for, it holds %d\n", int(tree), int(trees));
        return nullptr;
    }
    // Trees have no offset table, so the earlier ones are read past to reach the wanted one. For
    // tree 2, the reader moves beyond trees 0 and 1; tree 2 is then checked on the copy alone,
    // which leaves r at its start for build_branch.
    for (int16_t t = 0; t <= tree; t++) {
        Reader check = r;
        if (!skip_branch(&check, 0)) {
            if (!check.reported)
                ravik_host_log(2, "INPT resource refused: tree %d runs past the end of its %d bytes\n", int(t),
                               int(r.size));
            return nullptr;
        }
        if (t < tree)
            r = check;
    }
    return build_branch(nullptr, &r, callback);
}

}  // namespace

RavikInput* xinput_Generate_Input_Handle(RavikHandle handle, int16_t tree)
{
    return generate_tree(handle, tree, nullptr);
}

RavikInput* xinput_Generate_Callback_Input_Handle(RavikHandle handle, int16_t tree, RavikInputCallback callback)
{
    return generate_tree(handle, tree, callback);
}

// Reads one counted list at a byte position and moves the position past it, so successive calls
// can walk adjoining lists. Failure sets the position to -1, and a later call with that value
// fails again without logging. Null is also the normal result for an empty list or when build is
// 0, so the position is what tells success from failure.
RavikInput* xinput_Generate_Input_Branch(RavikInput* parent, RavikHandle handle, int32_t* position,
                                         RavikInputCallback callback, int16_t build)
{
    const uint8_t* data = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(handle));
    uint32_t size = xmemhdl_Get_Handle_Size(handle);
    if (!data || !position) {
        if (position)
            *position = -1;
        return nullptr;
    }
    Reader r{data, int32_t(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), *position, false};
    Reader check = r;
    if (!skip_branch(&check, 0)) {
        // A position already refused (-1) was reported when it was refused.
        if (!check.reported && *position >= 0)
            ravik_host_log(2, "INPT resource refused: the list at byte %d runs past the end of its %d bytes\n",
                           int(*position), int(r.size));
        *position = -1;
        return nullptr;
    }
    // Without build the checked copy already stands behind the list, so the position advances and
    // no node is made.
    if (!build) {
        *position = check.pos;
        return nullptr;
    }
    RavikInput* last = build_branch(parent, &r, callback);
    *position = r.pos;
    return last;
}
