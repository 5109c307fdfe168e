/*
 * Turns YAML text into a tree of typed nodes, answers path queries on it, edits it and writes it
 * back as YAML. Loading runs in stages: an event pass that bounds depth, anchors and aliases, then
 * libyaml's loader, then a conversion that copies what it needs into nodes. Path edits work on a
 * clone whose tree replaces the document's once the edit has succeeded, so a failed edit changes
 * nothing, while a committed one frees the nodes that callers got earlier. A document owns its
 * tree, and a node owns its children, keys, text and source path.
 */
#include "platform/nimbra_config.h"

#include "platform/nimbra_log.h"
#include "platform/nimbra_number.h"
#include "platform/nimbra_vfs.h"

#include <yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kCategory = "nimbra.config";
const char* const kSaveFailed = "Could not save your settings. Try again.";

// ---- Error records -----------------------------------------------------------------

void ErrorBegin(NimbraConfigError* error, int32_t root, const char* path)
{
    if (!error) return;
    // Zeroing first drops the code, position and message of an earlier call. Fail later fills in
    // just those fields and keeps the root and path set here.
    memset(error, 0, sizeof(*error));
    error->root = root;
    Nimbra_CopyString(error->path, sizeof(error->path), path ? path : "");
}

void ErrorBeginDocument(NimbraConfigError* error, const NimbraConfigFile* document)
{
    // A null document still gets a cleared record, because callers begin the record before they
    // check their arguments.
    if (document)
        ErrorBegin(error, document->vfs_root, document->path);
    else
        ErrorBegin(error, NIMBRA_CONFIG_NO_ROOT, nullptr);
}

// Always returns false, so a failure can be recorded and returned in one expression. Line and
// column stay 0 when no place in the text is known. A null record is accepted, and then just the
// result tells of the failure.
bool Fail(NimbraConfigError* error, int32_t code, const char* message, int32_t line = 0, int32_t column = 0)
{
    if (error) {
        error->code = code;
        error->line = line;
        error->column = column;
        Nimbra_CopyString(error->message, sizeof(error->message), message);
    }
    return false;
}

// ---- Text helpers ------------------------------------------------------------------

char* CopyText(const char* text, size_t length)
{
    // The source need not be NUL-terminated, since exactly `length` bytes are copied and the
    // terminator is added here. A null text is accepted as long as the length is 0.
    char* copy = (char*)malloc(length + 1);
    if (!copy) return nullptr;
    if (length) memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// A null text gives null, the same result as a failed allocation, so callers whose text may be
// absent test for it before they call.
char* CopyText(const char* text)
{
    return text ? CopyText(text, strlen(text)) : nullptr;
}

// Decodes one UTF-8 sequence at `s` (at most `avail` bytes). Returns its length, or 0
// when it is not well formed (truncated, overlong, a surrogate, beyond U+10FFFF).
size_t DecodeUtf8(const unsigned char* s, size_t avail, uint32_t* out)
{
    // At least one byte must be available, because the first is read before `avail` is compared
    // with the length of the sequence.
    unsigned char c = s[0];
    size_t length;
    uint32_t cp;
    if (c < 0x80) {
        *out = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        // Reached by continuation bytes 0x80 to 0xBF, by 0xC0 and 0xC1, which could only begin
        // overlong forms, and by 0xF5 and above, which would lie beyond U+10FFFF.
        return 0;
    }
    if (avail < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For E2 80 A8 the lead byte leaves 0x2, the second
        // byte makes it 0x80 and the third 0x2028.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // The lead byte alone cannot rule out overlong forms of three or four bytes: E0 80 80 has the
    // right shape but decodes to 0, which is below 0x800.
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000)) return 0;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *out = cp;
    return length;
}

// Walks the text one sequence at a time up to its NUL. Empty text is valid; null must not be
// passed. SetValue and FromValueAt call this to keep text out of the tree that EmitQuoted would
// later refuse to write.
bool IsValidUtf8(const char* text)
{
    const unsigned char* s = (const unsigned char*)text;
    size_t avail = strlen(text);
    while (avail) {
        uint32_t cp;
        size_t n = DecodeUtf8(s, avail, &cp);
        if (!n) return false;
        s += n;
        avail -= n;
    }
    return true;
}

// Folds only `a`, so `word` must be given in lower case. The lengths are compared first, which
// keeps "yes" from matching "yesterday" and lets `a` be a piece of a longer text. Folding by hand
// keeps the result independent of the locale.
bool AsciiEqualNoCase(const char* a, size_t length, const char* word)
{
    size_t n = strlen(word);
    if (n != length) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// ---- Nodes -------------------------------------------------------------------------

NimbraConfigNode* NewNode(int32_t type, int32_t root, const char* path, int32_t line, int32_t column)
{
    // Zeroed memory gives the node a count of 0 and null pointers, a state that
    // NimbraConfigNode_Destroy accepts. Builders rely on this to drop a half-filled node at any
    // step. Nodes that do not come from a file get line and column 0.
    NimbraConfigNode* node = (NimbraConfigNode*)calloc(1, sizeof(NimbraConfigNode));
    if (!node) return nullptr;
    node->type = type;
    node->source_root = root;
    node->line = line;
    node->column = column;
    if (path) {
        node->source_path = CopyText(path);
        if (!node->source_path) {
            free(node);
            return nullptr;
        }
    }
    return node;
}

// The index must be below the count. The entry's key and whole subtree are freed, and the later
// entries move down one place, so their order is kept but their indexes change.
void RemoveMapEntry(NimbraConfigNode* map, uint64_t index)
{
    free(map->value.entries[index].key);
    NimbraConfigNode_Destroy(map->value.entries[index].node);
    // With five entries and index 1, the three entries after it move down: 5 - 1 - 1 = 3.
    memmove(&map->value.entries[index], &map->value.entries[index + 1],
            (size_t)(map->count - index - 1) * sizeof(NimbraConfigMapEntry));
    map->count--;
    // An emptied map goes back to a null array, the state of a new map, from which the realloc in
    // AppendMapEntry can start again.
    if (map->count == 0) {
        free(map->value.entries);
        map->value.entries = nullptr;
    }
}

// Appends an entry, taking ownership of `key` and `node` only on success.
bool AppendMapEntry(NimbraConfigNode* map, char* key, NimbraConfigNode* node)
{
    NimbraConfigMapEntry* grown = (NimbraConfigMapEntry*)realloc(
        map->value.entries, (size_t)(map->count + 1) * sizeof(NimbraConfigMapEntry));
    // On failure realloc leaves the old array in place, so the map is unchanged. On success the
    // array may have moved: entry pointers go stale, while node pointers such as those SetValue
    // holds stay good, because the nodes are allocated separately.
    if (!grown) return false;
    map->value.entries = grown;
    grown[map->count].key = key;
    grown[map->count].node = node;
    map->count++;
    return true;
}

// Returns the first entry with that key, or -1 when there is none or when the node is null or not
// a map. Where a key was written twice, lookups therefore see the earlier entry. A result of 0 or
// more also tells the caller that the node is a map.
int64_t FindKey(const NimbraConfigNode* map, const char* key, size_t length)
{
    if (!map || map->type != NIMBRA_CONFIG_MAP) return -1;
    for (uint64_t i = 0; i < map->count; ++i) {
        const char* k = map->value.entries[i].key;
        // A match over `length` characters shows that k is at least that long, so k[length] can be
        // read. The NUL test then keeps "input" from matching "inputs".
        if (strncmp(k, key, length) == 0 && k[length] == '\0') return (int64_t)i;
    }
    return -1;
}

// Deep copy; a null input gives a null output and success.
bool CloneInto(const NimbraConfigNode* node, NimbraConfigNode** out)
{
    *out = nullptr;
    if (!node) return true;
    // Source and position are copied along with the type, so an error about a node in an edited or
    // overlaid document still names the place in the file it came from.
    NimbraConfigNode* copy = NewNode(node->type, node->source_root, node->source_path, node->line, node->column);
    if (!copy) return false;
    switch (node->type) {
    case NIMBRA_CONFIG_STRING:
        copy->value.text = CopyText(node->value.text ? node->value.text : "");
        if (!copy->value.text) goto fail;
        break;
    case NIMBRA_CONFIG_MAP:
        if (node->count) {
            copy->value.entries = (NimbraConfigMapEntry*)calloc((size_t)node->count, sizeof(NimbraConfigMapEntry));
            if (!copy->value.entries) goto fail;
            for (uint64_t i = 0; i < node->count; ++i) {
                // The count rises before the entry is filled, so that the Destroy on the failure
                // path also frees a key whose node could not be copied. Fields not yet reached are
                // null from calloc, which both free and Destroy accept.
                copy->count = i + 1;
                copy->value.entries[i].key = CopyText(node->value.entries[i].key);
                if (!copy->value.entries[i].key) goto fail;
                if (!CloneInto(node->value.entries[i].node, &copy->value.entries[i].node)) goto fail;
            }
        }
        break;
    case NIMBRA_CONFIG_SEQUENCE:
        if (node->count) {
            copy->value.items = (NimbraConfigNode**)calloc((size_t)node->count, sizeof(NimbraConfigNode*));
            if (!copy->value.items) goto fail;
            for (uint64_t i = 0; i < node->count; ++i) {
                copy->count = i + 1;
                if (!CloneInto(node->value.items[i], &copy->value.items[i])) goto fail;
            }
        }
        break;
    default:
        // Null, bool, int and float hold no pointers, so the whole union can be copied. The
        // spelled word goes along, so that a cloned "on" is still written as "on" and not as
        // "true".
        copy->value = node->value;
        copy->count = node->count;
        memcpy(copy->spelled, node->spelled, sizeof(copy->spelled));
        break;
    }
    *out = copy;
    return true;
fail:
    NimbraConfigNode_Destroy(copy);
    return false;
}

bool OverlayInto(const NimbraConfigNode* base, const NimbraConfigNode* overlay, NimbraConfigNode** out)
{
    // An absent tree (a file without a document) adds nothing and takes nothing away.
    if (!overlay) return CloneInto(base, out);
    // Merging happens only between two maps. In any other pairing the overlay's value replaces the
    // base value whole: a list does not extend the base list, and an explicit null hides the base
    // value.
    if (!base || base->type != NIMBRA_CONFIG_MAP || overlay->type != NIMBRA_CONFIG_MAP)
        return CloneInto(overlay, out);
    NimbraConfigNode* result = nullptr;
    // Starting from a copy of the base keeps its keys in their order; keys found only in the
    // overlay are added at the end. Neither input is changed.
    if (!CloneInto(base, &result)) return false;
    for (uint64_t i = 0; i < overlay->count; ++i) {
        const NimbraConfigMapEntry* entry = &overlay->value.entries[i];
        // The key is looked up in the growing result, not in the base, so a key that the overlay
        // itself repeats is merged onto its earlier occurrence.
        int64_t at = FindKey(result, entry->key, strlen(entry->key));
        if (at >= 0) {
            NimbraConfigNode* merged = nullptr;
            // Maps under the same key merge level by level: base {a: {x: 1, y: 2}} with overlay
            // {a: {y: 3}} gives {a: {x: 1, y: 3}}. The merged tree is a fresh copy, so the old
            // node is destroyed only after the merge has succeeded.
            if (!OverlayInto(result->value.entries[at].node, entry->node, &merged)) goto fail;
            NimbraConfigNode_Destroy(result->value.entries[at].node);
            result->value.entries[at].node = merged;
        } else {
            char* key = CopyText(entry->key);
            NimbraConfigNode* copy = nullptr;
            // The steps run left to right and stop at the first failure. AppendMapEntry takes the
            // key and the copy only when it succeeds, so in the failure branch both still belong
            // to this function and are freed here.
            if (!key || !CloneInto(entry->node, &copy) || !AppendMapEntry(result, key, copy)) {
                free(key);
                NimbraConfigNode_Destroy(copy);
                goto fail;
            }
        }
    }
    *out = result;
    return true;
fail:
    NimbraConfigNode_Destroy(result);
    return false;
}

// Declared ahead because FromValueAt uses it to test whether a float can be stored.
bool FormatFloat(double value, char* out, size_t size);

// Depth of the deepest node below `value` (a scalar is 0), or -1 when deeper than `limit`.
NimbraConfigNode* FromValueAt(const NimbraConfigValue* value, int32_t root, const char* path, int depth, int limit)
{
    // Null is the one answer for each kind of refusal: a missing value, an unknown type, nesting
    // beyond the limit, bad UTF-8 or a failed allocation. `depth` is the level the node will have
    // in its document, so an inserted subtree is measured from the document's root and not from
    // its own top.
    if (!value || depth > limit || value->type < 0 || value->type > NIMBRA_CONFIG_SEQUENCE) return nullptr;
    NimbraConfigNode* node = NewNode(value->type, root, path, 0, 0);
    if (!node) return nullptr;
    switch (value->type) {
    case NIMBRA_CONFIG_NULL:
        break;
    case NIMBRA_CONFIG_BOOL:
        // Normalized to 0 or 1. The spelled word stays empty, so a bool that was set by code is
        // written as "true" or "false".
        node->value.boolean = value->value.boolean != 0;
        break;
    case NIMBRA_CONFIG_INT:
        node->value.integer = value->value.integer;
        break;
    case NIMBRA_CONFIG_FLOAT: {
        // Only values the emitter can write and the loader reads back as the same
        // float (finite, not subnormal) may enter a document.
        char text[64];
        // Only the success of the formatting counts here; the text itself is dropped, and
        // EmitScalar formats the number again when the document is written.
        if (!FormatFloat(value->value.real, text, sizeof(text))) goto fail;
        node->value.real = value->value.real;
        break;
    }
    case NIMBRA_CONFIG_STRING:
        if (!value->value.text || !IsValidUtf8(value->value.text)) goto fail;
        node->value.text = CopyText(value->value.text);
        if (!node->value.text) goto fail;
        break;
    case NIMBRA_CONFIG_MAP:
        // A count without an array is refused. A count of 0 is fine and leaves the node's array
        // null, which is how an empty map or list is held.
        if (value->count && !value->value.entries) goto fail;
        if (value->count) {
            node->value.entries = (NimbraConfigMapEntry*)calloc((size_t)value->count, sizeof(NimbraConfigMapEntry));
            if (!node->value.entries) goto fail;
        }
        for (uint64_t i = 0; i < value->count; ++i) {
            const NimbraConfigValueEntry* entry = &value->value.entries[i];
            // Counted before it is filled, as in CloneInto, so that a failure on the key or the
            // value still frees what this entry already holds.
            node->count = i + 1;
            if (!entry->key || !IsValidUtf8(entry->key)) goto fail;
            node->value.entries[i].key = CopyText(entry->key);
            if (!node->value.entries[i].key) goto fail;
            // A null entry value fails the whole conversion. To store a YAML null, the caller
            // passes a value whose type is NIMBRA_CONFIG_NULL.
            node->value.entries[i].node = FromValueAt(entry->value, root, path, depth + 1, limit);
            if (!node->value.entries[i].node) goto fail;
        }
        break;
    case NIMBRA_CONFIG_SEQUENCE:
        if (value->count && !value->value.items) goto fail;
        if (value->count) {
            node->value.items = (NimbraConfigNode**)calloc((size_t)value->count, sizeof(NimbraConfigNode*));
            if (!node->value.items) goto fail;
        }
        for (uint64_t i = 0; i < value->count; ++i) {
            node->count = i + 1;
            node->value.items[i] = FromValueAt(&value->value.items[i], root, path, depth + 1, limit);
            if (!node->value.items[i]) goto fail;
        }
        break;
    }
    return node;
fail:
    NimbraConfigNode_Destroy(node);
    return nullptr;
}

// ---- Conversion from the parsed document ---------------------------------------------

struct Converter {
    // Borrowed, as is `path`: both must outlive the conversion. The nodes take copies of what they
    // keep.
    yaml_document_t* document;
    int32_t root;
    const char* path;
    size_t path_bytes;   // what each node's copy of the path takes
    // Counts visits, not distinct parsed nodes: a node reached through three aliases counts three
    // more times, which is what bounds the expansion of nested aliases.
    size_t produced;     // nodes
    size_t budget;
    size_t bytes;        // memory taken by the tree so far
    size_t byte_budget;
    // A refusal with its own message (else the failure is "could not convert YAML
    // document"), at the position of the node concerned.
    const char* refusal;
    // Counted from 1, unlike libyaml's marks, which count from 0.
    int32_t refusal_line;
    int32_t refusal_column;
    // The first key spelled twice in one map (by the place of its second spelling).
    char repeated_text[NIMBRA_CONFIG_ERROR_TEXT];
    int32_t repeated_line;  // 0: none yet
    int32_t repeated_column;
    // The way down to the node being converted: at each level above it the map key
    // (or null) and the sequence index it sits under.
    const char* trail_key[NIMBRA_CONFIG_MAX_DEPTH + 1];
    // Read only at levels whose key is null, so an index left over from an earlier sequence does
    // not matter while a map occupies that level.
    uint64_t trail_index[NIMBRA_CONFIG_MAX_DEPTH + 1];
};

// Counts `bytes` against the byte budget before they are taken.
bool Charge(Converter* cv, size_t bytes)
{
    // Compares with what remains instead of adding first, since a sum could overflow. The bytes
    // taken never pass the budget, so the subtraction cannot wrap.
    if (bytes > cv->byte_budget - cv->bytes) {
        // Reported once: the failure unwinds the whole conversion.
        Nimbra_LogError(kCategory, "YAML config expands to more than %zu bytes", cv->byte_budget);
        return false;
    }
    cv->bytes += bytes;
    return true;
}

// What one parsed node takes once converted, without its children: the record, its
// copy of the source path, and its text or child array. A key is charged as much as
// the text of a scalar, never more than its parsed node here, so a document without
// aliases always fits what its own nodes take.
size_t SpelledBytes(const yaml_node_t* yn, size_t path_bytes)
{
    // The path is counted for each node because NewNode gives each one its own copy. A scalar
    // "abc" loaded from a path of 12 characters takes the record plus 13 bytes of path plus 4
    // bytes of text.
    size_t bytes = sizeof(NimbraConfigNode) + path_bytes;
    switch (yn->type) {
    case YAML_SCALAR_NODE:
        return bytes + yn->data.scalar.length + 1;
    case YAML_SEQUENCE_NODE:
        return bytes + (size_t)(yn->data.sequence.items.top - yn->data.sequence.items.start) * sizeof(NimbraConfigNode*);
    case YAML_MAPPING_NODE:
        return bytes + (size_t)(yn->data.mapping.pairs.top - yn->data.mapping.pairs.start) * sizeof(NimbraConfigMapEntry);
    default:
        return bytes;
    }
}

// Notes a message and a place for ParseFromText to report once the conversion has unwound. The
// message is kept as a pointer, so it must outlive the conversion, as a literal does. libyaml's
// marks count from 0 and the reported positions from 1, hence the additions.
bool Refuse(Converter* cv, const char* message, const yaml_node_t* yn)
{
    cv->refusal = message;
    cv->refusal_line = (int32_t)yn->start_mark.line + 1;
    cv->refusal_column = (int32_t)yn->start_mark.column + 1;
    return false;
}

const char* const kNulRefused = "configuration text contains a NUL character";

// The dotted path of `key` in the map at `depth` ("input.controllers[0].guid").
void TrailPath(const Converter* cv, int depth, const char* key, size_t key_length, char* out, size_t size)
{
    size_t used = 0;
    out[0] = '\0';
    auto add = [&](const char* text, size_t length) {
        if (used + 1 >= size) return;
        // Text that does not fit is cut and stays terminated. With size 8 and 5 characters used, a
        // piece of 4 adds only 2, and later pieces are dropped by the test above.
        const size_t n = length < size - 1 - used ? length : size - 1 - used;
        memcpy(out + used, text, n);
        used += n;
        out[used] = '\0';
    };
    // For "input.controllers[0].guid" the levels hold "input", then "controllers", then a null key
    // with index 0; `depth` is 3 and `key` is "guid". An index follows its list without a dot,
    // while a key gets a dot unless it comes first.
    for (int level = 0; level < depth && level <= NIMBRA_CONFIG_MAX_DEPTH; ++level) {
        if (cv->trail_key[level]) {
            if (used) add(".", 1);
            add(cv->trail_key[level], strlen(cv->trail_key[level]));
        } else {
            char index[32];
            snprintf(index, sizeof(index), "[%llu]", (unsigned long long)cv->trail_index[level]);
            add(index, strlen(index));
        }
    }
    if (used) add(".", 1);
    add(key, key_length);
}

// A key as it stands in libyaml's document, borrowed and not copied. The index is its pair's
// position in the map, which lets file order be recovered after sorting.
struct KeySpelling {
    const char* text;
    size_t length;
    size_t index;
};

// Orders by bytes, then by length, then by position. qsort does not promise to keep equal elements
// in order, so the position is compared explicitly; FindRepeatedKey relies on equal keys standing
// in file order.
int CompareKeySpellings(const void* a, const void* b)
{
    const KeySpelling* x = (const KeySpelling*)a;
    const KeySpelling* y = (const KeySpelling*)b;
    const size_t n = x->length < y->length ? x->length : y->length;
    const int c = memcmp(x->text, y->text, n);
    if (c != 0) return c;
    if (x->length != y->length) return x->length < y->length ? -1 : 1;
    return x->index < y->index ? -1 : (x->index > y->index ? 1 : 0);
}

// Compares spellings and not typed values: a quoted and a plain "a" are the same key, while 1 and
// 01 differ. Both nodes must be scalars. Lengths are compared first, so keys with an embedded NUL
// are still compared whole.
bool SameKey(const yaml_node_t* a, const yaml_node_t* b)
{
    return a->data.scalar.length == b->data.scalar.length &&
           memcmp(a->data.scalar.value, b->data.scalar.value, a->data.scalar.length) == 0;
}

// The first key of the map (in file order) that an earlier key of the same map
// already spells, with that earlier key: false when every key is unique. Small maps
// are compared pair by pair, larger ones sorted, so a map of many keys costs n log n.
// Keys that are not scalars are left to the conversion, which refuses them.
bool FindRepeatedKey(yaml_document_t* document, const yaml_node_t* map, size_t* first, size_t* second,
                     bool* failed)
{
    *failed = false;
    const size_t n = (size_t)(map->data.mapping.pairs.top - map->data.mapping.pairs.start);
    auto key_at = [&](size_t i) -> const yaml_node_t* {
        const yaml_node_t* key = yaml_document_get_node(document, map->data.mapping.pairs.start[i].key);
        return key && key->type == YAML_SCALAR_NODE ? key : nullptr;
    };
    enum { kPairwise = 16 };
    if (n <= kPairwise) {
        // The outer loop runs over the later key, so the first hit is the repeat whose second
        // spelling comes earliest. For keys a, b, b, a it reports positions 1 and 2, not 0 and 3.
        // At 16 keys this takes at most 120 comparisons.
        for (size_t j = 1; j < n; ++j) {
            const yaml_node_t* b = key_at(j);
            for (size_t i = 0; b && i < j; ++i) {
                const yaml_node_t* a = key_at(i);
                if (a && SameKey(a, b)) {
                    *first = i;
                    *second = j;
                    return true;
                }
            }
        }
        return false;
    }
    KeySpelling* keys = (KeySpelling*)malloc(n * sizeof(KeySpelling));
    // Reported apart from "no repeat", so that ConvertYamlNode fails the load instead of accepting
    // a map whose keys were never compared.
    if (!keys) {
        *failed = true;
        return false;
    }
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        const yaml_node_t* key = key_at(i);
        // Keys that are not scalars are left out, so `count` may be smaller than n, and each
        // spelling carries its original index because its place in the array no longer tells it.
        if (key) keys[count++] = {(const char*)key->data.scalar.value, key->data.scalar.length, i};
    }
    qsort(keys, count, sizeof(KeySpelling), CompareKeySpellings);
    bool found = false;
    for (size_t k = 1; k < count; ++k) {
        const KeySpelling& a = keys[k - 1];
        const KeySpelling& b = keys[k];
        if (a.length != b.length || memcmp(a.text, b.text, a.length) != 0) continue;
        // Equal keys sort by position: the run's first is the earliest spelling.
        size_t start = k - 1;
        // A key written three or more times forms a longer run. Walking back to its start pairs
        // any later spelling with the first one: for positions 1, 6 and 8 the result is 1 and 6.
        while (start > 0 && keys[start - 1].length == a.length && memcmp(keys[start - 1].text, a.text, a.length) == 0)
            --start;
        // Runs come in byte order, not in file order, so the pair with the smallest second
        // position has to be picked out. With "a" at 5 and 9 and "b" at 2 and 4, the first result,
        // 5 and 9, is replaced by 2 and 4.
        if (!found || b.index < *second) {
            *first = keys[start].index;
            *second = b.index;
            found = true;
        }
    }
    free(keys);
    return found;
}

// Types a plain scalar in the fixed order: null words, bool words, a whole 64-bit
// integer in automatic base, a whole finite double when the text has ".", "e" or "E",
// and otherwise a string.
bool TypePlainScalar(NimbraConfigNode* node, const char* text, size_t length)
{
    // An empty plain scalar is what a key with nothing after its colon gives, so such a setting
    // reads as null and not as an empty string.
    if (length == 0 || AsciiEqualNoCase(text, length, "null") || (length == 1 && text[0] == '~')) {
        node->type = NIMBRA_CONFIG_NULL;
        return true;
    }
    static const char* const kTrue[] = {"true", "yes", "on"};
    static const char* const kFalse[] = {"false", "no", "off"};
    // The loop variable serves twice, as the choice of word list and as the value stored: 0 goes
    // with the false words, 1 with the true ones.
    for (int32_t value = 0; value <= 1; ++value) {
        for (const char* word : value ? kTrue : kFalse) {
            if (AsciiEqualNoCase(text, length, word)) {
                node->type = NIMBRA_CONFIG_BOOL;
                node->value.boolean = value;
                // The word is kept in the case it was written in, so "YES" is saved as "YES".
                // NewNode zeroed the field, so the bytes after a shorter word are already NUL.
                memcpy(node->spelled, text, length);  // at most five letters
                return true;
            }
        }
    }
    // The text is NUL-terminated by the parser; an embedded NUL only shortens what
    // strtoll sees, which then fails the whole-text test.
    errno = 0;
    char* end = nullptr;
    // Base 0 reads "0x1F" as 31 and "010" as 8; saving writes them in decimal. A number beyond 64
    // bits, such as 9223372036854775808, sets errno and is not stored as the clamped value that
    // strtoll returns.
    long long integer = strtoll(text, &end, 0);
    if (errno == 0 && end == text + length) {
        node->type = NIMBRA_CONFIG_INT;
        node->value.integer = integer;
        return true;
    }
    // These characters merely admit a text to the float parser: "hello" contains an "e" but does
    // not parse as a number, and ends up as a string. An integer too long for 64 bits has none of
    // them, so it becomes a string and is not rounded to a float.
    if (memchr(text, '.', length) || memchr(text, 'e', length) || memchr(text, 'E', length)) {
        double real = 0.0;
        // Non-finite results ("nan(e)") stay strings like ".inf" does: a float node must
        // always be writable again.
        if (Nimbra_ParseAsciiDouble(text, length, &real) && std::isfinite(real)) {
            node->type = NIMBRA_CONFIG_FLOAT;
            node->value.real = real;
            return true;
        }
    }
    node->type = NIMBRA_CONFIG_STRING;
    node->value.text = CopyText(text, length);
    // False here means that the allocation failed. The node is then a string with null text, which
    // Destroy accepts.
    return node->value.text != nullptr;
}

NimbraConfigNode* ConvertYamlNode(Converter* cv, yaml_node_t* yn, int depth)
{
    // The root is at depth 0. An alias placed inside the very node it names makes libyaml's
    // document cyclic, and this test also ends the descent in that case.
    if (depth > NIMBRA_CONFIG_MAX_DEPTH) {
        Nimbra_LogError(kCategory, "YAML config nesting exceeds %d levels", NIMBRA_CONFIG_MAX_DEPTH);
        return nullptr;
    }
    // An aliased node is converted afresh at each use, so a small file can grow into a very large
    // tree. The count covers what is produced and not what the file spells.
    if (++cv->produced > cv->budget) {
        // Reported once: the failure unwinds the whole conversion.
        Nimbra_LogError(kCategory, "YAML config expands to more than %zu nodes", cv->budget);
        return nullptr;
    }
    // Charged before NewNode allocates, so an expansion beyond the budget stops before its memory
    // is taken.
    if (!Charge(cv, sizeof(NimbraConfigNode) + cv->path_bytes)) return nullptr;
    // The node begins as a null and gets its real type in the switch below, so a failure before
    // that can destroy it without touching the union.
    NimbraConfigNode* node = NewNode(NIMBRA_CONFIG_NULL, cv->root, cv->path, (int32_t)yn->start_mark.line + 1,
                                     (int32_t)yn->start_mark.column + 1);
    if (!node) return nullptr;
    switch (yn->type) {
    case YAML_SCALAR_NODE: {
        const char* text = (const char*)yn->data.scalar.value;
        size_t length = yn->data.scalar.length;
        // An escaped NUL would cut the text short everywhere it is used.
        if (memchr(text, 0, length)) {
            Refuse(cv, kNulRefused, yn);
            goto fail;
        }
        if (!Charge(cv, length + 1)) goto fail;
        // Only unquoted text is typed: 123 becomes an int and "123" in quotes stays a string. Tags
        // are not consulted. EmitScalar relies on this rule when it puts strings in quotes.
        if (yn->data.scalar.style == YAML_PLAIN_SCALAR_STYLE) {
            if (!TypePlainScalar(node, text, length)) goto fail;
        } else {
            node->type = NIMBRA_CONFIG_STRING;
            node->value.text = CopyText(text, length);
            if (!node->value.text) goto fail;
        }
        break;
    }
    case YAML_SEQUENCE_NODE: {
        node->type = NIMBRA_CONFIG_SEQUENCE;
        size_t n = (size_t)(yn->data.sequence.items.top - yn->data.sequence.items.start);
        if (!Charge(cv, n * sizeof(NimbraConfigNode*))) goto fail;
        if (n) {
            node->value.items = (NimbraConfigNode**)calloc(n, sizeof(NimbraConfigNode*));
            if (!node->value.items) goto fail;
        }
        for (size_t i = 0; i < n; ++i) {
            yaml_node_t* item = yaml_document_get_node(cv->document, yn->data.sequence.items.start[i]);
            if (!item) goto fail;
            if (depth <= NIMBRA_CONFIG_MAX_DEPTH) {
                // A null key marks this level as a list for TrailPath, which then prints the
                // index. It also overwrites a key left at this level by an earlier map.
                cv->trail_key[depth] = nullptr;
                cv->trail_index[depth] = i;
            }
            node->value.items[i] = ConvertYamlNode(cv, item, depth + 1);
            if (!node->value.items[i]) goto fail;
            // Counted only after the item is converted. A failed item leaves null in its slot, so
            // nothing is lost when the cleanup does not visit it.
            node->count = i + 1;
        }
        break;
    }
    case YAML_MAPPING_NODE: {
        node->type = NIMBRA_CONFIG_MAP;
        size_t n = (size_t)(yn->data.mapping.pairs.top - yn->data.mapping.pairs.start);
        // YAML keys are unique: the document keeps both entries, and notes the first
        // key spelled twice for the readers that must refuse such a file.
        size_t first = 0, second = 0;
        bool failed = false;
        // Run before the children are converted, while libyaml's nodes still give the place of
        // both spellings. A repeat is noted and does not fail the conversion: both entries are
        // kept, and NimbraConfigFile_RepeatedKey lets a caller refuse the file.
        if (FindRepeatedKey(cv->document, yn, &first, &second, &failed)) {
            const yaml_node_t* a = yaml_document_get_node(cv->document, yn->data.mapping.pairs.start[first].key);
            const yaml_node_t* b = yaml_document_get_node(cv->document, yn->data.mapping.pairs.start[second].key);
            const int32_t line = (int32_t)b->start_mark.line + 1, column = (int32_t)b->start_mark.column + 1;
            // A map is checked before the maps inside it, so a nested repeat is found later even
            // when it stands earlier in the file. The smaller line wins, then the smaller column.
            // A map visited again through an alias has the same position and changes nothing.
            if (cv->repeated_line == 0 || line < cv->repeated_line ||
                (line == cv->repeated_line && column < cv->repeated_column)) {
                char path[NIMBRA_CONFIG_ERROR_TEXT - 64];
                TrailPath(cv, depth, (const char*)b->data.scalar.value, b->data.scalar.length, path, sizeof(path));
                snprintf(cv->repeated_text, sizeof(cv->repeated_text), "key '%s' is written twice, at lines %d and %d",
                         path, (int)a->start_mark.line + 1, (int)line);
                cv->repeated_line = line;
                cv->repeated_column = column;
            }
        }
        // Set when the list of keys for sorting could not be allocated.
        if (failed) goto fail;
        if (!Charge(cv, n * sizeof(NimbraConfigMapEntry))) goto fail;
        if (n) {
            node->value.entries = (NimbraConfigMapEntry*)calloc(n, sizeof(NimbraConfigMapEntry));
            if (!node->value.entries) goto fail;
        }
        for (size_t i = 0; i < n; ++i) {
            yaml_node_t* key = yaml_document_get_node(cv->document, yn->data.mapping.pairs.start[i].key);
            yaml_node_t* value = yaml_document_get_node(cv->document, yn->data.mapping.pairs.start[i].value);
            if (!key || !value) goto fail;
            if (key->type != YAML_SCALAR_NODE) {
                Nimbra_LogError(kCategory, "YAML config map keys must be scalar values");
                goto fail;
            }
            if (memchr(key->data.scalar.value, 0, key->data.scalar.length)) {
                Refuse(cv, kNulRefused, key);
                goto fail;
            }
            if (!Charge(cv, key->data.scalar.length + 1)) goto fail;
            // Counted before the key is copied, so that a value that fails to convert does not
            // leave its key behind when the node is destroyed.
            node->count = i + 1;
            node->value.entries[i].key = CopyText((const char*)key->data.scalar.value, key->data.scalar.length);
            if (!node->value.entries[i].key) goto fail;
            // The trail borrows the key copy that the node now owns. That copy stays in place
            // while the value below is converted, which is when TrailPath may read it.
            if (depth <= NIMBRA_CONFIG_MAX_DEPTH) cv->trail_key[depth] = node->value.entries[i].key;
            node->value.entries[i].node = ConvertYamlNode(cv, value, depth + 1);
            if (!node->value.entries[i].node) goto fail;
        }
        break;
    }
    default:
        break;
    }
    return node;
fail:
    NimbraConfigNode_Destroy(node);
    return nullptr;
}

// ---- Emitter -----------------------------------------------------------------------

struct NimbraConfigBuffer {
    // Null until the first reserve. NimbraConfigFile_SerializeYaml hands this memory to its
    // caller, so it must stay malloc memory.
    char* text;
    // Characters written so far, without the closing NUL; BufferReserve keeps one more byte for
    // that.
    size_t length;
    size_t capacity;
};

bool BufferReserve(NimbraConfigBuffer* buffer, size_t extra)
{
    // Holding the total below half of SIZE_MAX keeps the sum below, and the doubling after it,
    // from overflowing.
    if (extra > SIZE_MAX / 2 - buffer->length) return false;
    size_t need = buffer->length + extra + 1;
    if (need <= buffer->capacity) return true;
    // Capacity doubles so that many short appends do not each reallocate. With 250 characters held
    // and 10 more wanted, 261 bytes are needed and 256 grows to 512.
    size_t capacity = buffer->capacity ? buffer->capacity : 256;
    while (capacity < need) capacity *= 2;
    char* grown = (char*)realloc(buffer->text, capacity);
    // The old text is still held by the buffer after a failed realloc, and SerializeYaml frees it.
    if (!grown) return false;
    buffer->text = grown;
    buffer->capacity = capacity;
    return true;
}

bool BufferAppend(NimbraConfigBuffer* buffer, const char* text, size_t length)
{
    if (!BufferReserve(buffer, length)) return false;
    memcpy(buffer->text + buffer->length, text, length);
    buffer->length += length;
    buffer->text[buffer->length] = '\0';
    return true;
}

bool BufferAppend(NimbraConfigBuffer* buffer, const char* text)
{
    return BufferAppend(buffer, text, strlen(text));
}

bool BufferIndent(NimbraConfigBuffer* buffer, int indent)
{
    if (!BufferReserve(buffer, (size_t)indent)) return false;
    memset(buffer->text + buffer->length, ' ', (size_t)indent);
    buffer->length += (size_t)indent;
    buffer->text[buffer->length] = '\0';
    return true;
}

// Characters the parser would refuse or fold when written raw inside double quotes:
// C1 controls, NEL, the Unicode line and paragraph separators, the byte-order mark
// and the two non-characters U+FFFE and U+FFFF. They are written as \u escapes,
// which read back as the same characters.
bool NeedsUnicodeEscape(uint32_t cp)
{
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE ||
           cp == 0xFFFF;
}

// Writes text between double quotes. Text that is not valid UTF-8 cannot be written
// as YAML at all (the file would be refused on the next load), so it fails the
// emission instead of corrupting the file.
bool EmitQuoted(NimbraConfigBuffer* buffer, const char* text)
{
    if (!text) return false;
    if (!BufferAppend(buffer, "\"", 1)) return false;
    const unsigned char* s = (const unsigned char*)text;
    size_t avail = strlen(text);
    while (avail) {
        unsigned char c = *s;
        char escape[16];
        const char* out = nullptr;
        size_t out_length = 0;
        size_t consumed = 1;
        if (c == '\\') {
            out = "\\\\";
        } else if (c == '"') {
            out = "\\\"";
        } else if (c == '\n') {
            out = "\\n";
        } else if (c == '\r') {
            out = "\\r";
        } else if (c == '\t') {
            out = "\\t";
        } else if (c < 32 || c == 127) {
            snprintf(escape, sizeof(escape), "\\u%04x", (unsigned)c);
            out = escape;
        } else if (c >= 128) {
            uint32_t cp = 0;
            consumed = DecodeUtf8(s, avail, &cp);
            // A failed decode ends the emission midway with part of the text already in the
            // buffer, so callers must drop the buffer on failure, as SerializeYaml does.
            if (!consumed) return false;
            if (NeedsUnicodeEscape(cp)) {
                // Four hex digits are enough, because the highest code point that
                // NeedsUnicodeEscape accepts is U+FFFF. Here out_length stays 0, which leaves the
                // length to the strlen below.
                snprintf(escape, sizeof(escape), "\\u%04x", (unsigned)cp);
                out = escape;
            } else {
                // Other characters beyond ASCII are copied as they stand, so accented letters and
                // emoji stay readable in the file.
                out = (const char*)s;
                out_length = consumed;
            }
        } else {
            out = (const char*)s;
            out_length = 1;
        }
        // A length of 0 marks an escape, which is a terminated text of its own. Raw characters set
        // their length themselves, because they point into the input, which goes on after them.
        if (!out_length) out_length = strlen(out);
        if (!BufferAppend(buffer, out, out_length)) return false;
        s += consumed;
        avail -= consumed;
    }
    return BufferAppend(buffer, "\"", 1);
}

// Decides whether a key can be written without quotes. Words such as "yes" or "null" pass, because
// ConvertYamlNode copies keys as spelled and does not type them. An empty key, or one that begins
// with a digit or a hyphen, goes through EmitQuoted.
bool IsBareKey(const char* key)
{
    if (!key) return false;
    char c = key[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return false;
    for (const char* p = key + 1; *p; ++p) {
        c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// The shortest "%.*g" text that reads back to the same 64-bit pattern, with ".0"
// added where it has no point so that it reads back as a float and not an int.
bool FormatFloat(double value, char* out, size_t size)
{
    // Tries the shortest form first, so 0.1 is written as 0.1 and not with 17 digits. Seventeen
    // significant digits identify any finite double, so the loop need not go further.
    for (int precision = 1; precision <= 17; ++precision) {
        char text[64];
        if (!Nimbra_FormatAsciiDouble(text, sizeof(text), value, precision)) return false;
        double back = 0.0;
        if (!Nimbra_ParseAsciiDouble(text, strlen(text), &back)) continue;
        // Comparing the bits and not the values keeps -0.0 apart from 0.0, which compare equal as
        // numbers.
        if (memcmp(&back, &value, sizeof(double)) != 0) continue;
        if (!strchr(text, '.')) {
            size_t length = strlen(text);
            char* exponent = strpbrk(text, "eE");
            size_t at = exponent ? (size_t)(exponent - text) : length;
            if (length + 2 > 63) return false;
            // Opens a gap of two before the exponent, or at the end when there is none; the moved
            // part includes the NUL. "1" becomes "1.0", and "1e+20" becomes "1.0e+20".
            memmove(text + at + 2, text + at, length - at + 1);
            text[at] = '.';
            text[at + 1] = '0';
        }
        if (strlen(text) + 1 > size) return false;
        memcpy(out, text, strlen(text) + 1);
        return true;
    }
    return false;
}

bool EmitScalar(NimbraConfigBuffer* buffer, const NimbraConfigNode* node)
{
    char text[64];
    switch (node->type) {
    case NIMBRA_CONFIG_NULL:
        return BufferAppend(buffer, "null");
    case NIMBRA_CONFIG_BOOL:
        // A bool read from a word is written as that word, so a setting that takes the
        // word as a text reads the same after a save.
        if (node->spelled[0]) return BufferAppend(buffer, node->spelled, strnlen(node->spelled, sizeof(node->spelled)));
        return BufferAppend(buffer, node->value.boolean ? "true" : "false");
    case NIMBRA_CONFIG_INT:
        snprintf(text, sizeof(text), "%lld", (long long)node->value.integer);
        return BufferAppend(buffer, text);
    case NIMBRA_CONFIG_FLOAT:
        return FormatFloat(node->value.real, text, sizeof(text)) && BufferAppend(buffer, text);
    case NIMBRA_CONFIG_STRING:
        // Strings are quoted without exception: a bare true, 12 or null would come back from
        // TypePlainScalar with another type.
        return EmitQuoted(buffer, node->value.text);
    default:
        return false;
    }
}

bool IsContainer(const NimbraConfigNode* node)
{
    return node->type == NIMBRA_CONFIG_MAP || node->type == NIMBRA_CONFIG_SEQUENCE;
}

// libyaml refuses an implicit key that spans more than 1024 characters; such a key
// is written in the explicit "? key" form, which it reads back the same.
enum { kLongestImplicitKey = 1000 };

// Writes block style with two more spaces for each level. A container starts on the line after its
// key or hyphen, while a scalar stays on the same line. Any failure leaves partial text in the
// buffer, so the caller must throw it away.
bool EmitNode(NimbraConfigBuffer* buffer, const NimbraConfigNode* node, int indent)
{
    if (!node) return false;
    if (node->type == NIMBRA_CONFIG_MAP) {
        // With no entries there would be nothing to write in block style, and a key with nothing
        // after its colon would read back as null. The flow form keeps the value an empty map.
        if (node->count == 0) return BufferIndent(buffer, indent) && BufferAppend(buffer, "{}\n");
        for (uint64_t i = 0; i < node->count; ++i) {
            const NimbraConfigMapEntry* entry = &node->value.entries[i];
            if (!entry->node || !BufferIndent(buffer, indent)) return false;
            // Kept as an offset and not as a pointer, because the appends below may move the
            // buffer.
            size_t key_start = buffer->length;
            bool ok = IsBareKey(entry->key) ? BufferAppend(buffer, entry->key) : EmitQuoted(buffer, entry->key);
            if (!ok) return false;
            // Measured in bytes as written, quotes and escapes included, so a key with many
            // escapes reaches the limit sooner than its own length suggests.
            if (buffer->length - key_start > kLongestImplicitKey) {
                // Turn "key" into "? key\n" followed by the value line ": ...".
                if (!BufferReserve(buffer, 2)) return false;
                // Shifts the written key right by two to make room for the "? " in front of it.
                // The NUL is not moved along; the append that follows writes a new one.
                memmove(buffer->text + key_start + 2, buffer->text + key_start, buffer->length - key_start);
                buffer->text[key_start] = '?';
                buffer->text[key_start + 1] = ' ';
                buffer->length += 2;
                // The value's line begins with the same indent as the key, so that the ":"
                // appended below lines up with the "?".
                if (!BufferAppend(buffer, "\n") || !BufferIndent(buffer, indent)) return false;
            }
            if (IsContainer(entry->node)) {
                if (!BufferAppend(buffer, ":\n") || !EmitNode(buffer, entry->node, indent + 2)) return false;
            } else {
                if (!BufferAppend(buffer, ": ") || !EmitScalar(buffer, entry->node) || !BufferAppend(buffer, "\n"))
                    return false;
            }
        }
        return true;
    }
    if (node->type == NIMBRA_CONFIG_SEQUENCE) {
        // As with an empty map, the flow form is needed for the value to read back as a list and
        // not as null.
        if (node->count == 0) return BufferIndent(buffer, indent) && BufferAppend(buffer, "[]\n");
        for (uint64_t i = 0; i < node->count; ++i) {
            const NimbraConfigNode* item = node->value.items[i];
            if (!item || !BufferIndent(buffer, indent)) return false;
            if (IsContainer(item)) {
                if (!BufferAppend(buffer, "-\n") || !EmitNode(buffer, item, indent + 2)) return false;
            } else {
                if (!BufferAppend(buffer, "- ") || !EmitScalar(buffer, item) || !BufferAppend(buffer, "\n"))
                    return false;
            }
        }
        return true;
    }
    // Reached only for a scalar at the root of the document, since scalars inside maps and lists
    // are written by the loops above.
    return BufferIndent(buffer, indent) && EmitScalar(buffer, node) && BufferAppend(buffer, "\n");
}

// ---- Paths -------------------------------------------------------------------------

// Checks a setter path: keys only, non-empty, no leading ".", no "[", no empty key.
bool ValidMutationPath(const char* path)
{
    // Accepts "video.mode"; refuses ".video", "video.", "video..mode" and "list[0]". Setters and
    // Remove can therefore replace or drop a list as a whole but not reach an item inside it. A
    // dot always separates keys, so a key that itself contains a dot cannot be named.
    if (!path || !*path || *path == '.' || strchr(path, '[')) return false;
    size_t length = strlen(path);
    if (path[length - 1] == '.' || strstr(path, "..")) return false;
    return true;
}

// The result is also the level of the node that the path names, with the root at 0: "a.b.c" gives
// 3. An empty path would give 1, but ValidMutationPath has refused it by then.
int CountComponents(const char* path)
{
    int n = 1;
    for (const char* p = path; *p; ++p)
        if (*p == '.') ++n;
    return n;
}

// Commits a changed copy: the document takes the copy's tree.
void CommitClone(NimbraConfigFile* document, NimbraConfigFile* clone)
{
    // Only the tree changes hands. The document keeps its own path, root number and note of a
    // repeated key, and its address stays the same for the caller. Pointers to nodes of the old
    // tree are dead from here on.
    NimbraConfigNode_Destroy(document->root);
    document->root = clone->root;
    // Cleared so that destroying the clone does not free the tree that the document now holds.
    clone->root = nullptr;
    NimbraConfigFile_Destroy(clone);
}

// `path_failed` (may be null) tells a failed copy of the path from a failed record.
bool NewDocument(int32_t root, const char* path, NimbraConfigFile** out, bool* path_failed = nullptr)
{
    if (path_failed) *path_failed = false;
    // The tree is left null, which stands for a document without content, such as an empty file.
    NimbraConfigFile* document = (NimbraConfigFile*)calloc(1, sizeof(NimbraConfigFile));
    if (!document) return false;
    document->vfs_root = root;
    if (path) {
        document->path = CopyText(path);
        if (!document->path) {
            free(document);
            if (path_failed) *path_failed = true;
            return false;
        }
    }
    *out = document;
    return true;
}

// Handles one path component per call and tells the caller through `empty` whether this map has
// nothing left, so that the map above can drop it too. Removing "a.b" from {a: {b: 1}, c: 2}
// leaves {c: 2}. Works in place, so Remove runs it on a clone.
bool RemoveIn(NimbraConfigNode* map, const char* path, bool* empty, bool* changed, NimbraConfigError* error)
{
    const char* dot = strchr(path, '.');
    size_t length = dot ? (size_t)(dot - path) : strlen(path);
    int64_t at = FindKey(map, path, length);
    // A missing key counts as success. `empty` is still reported, so a map on the path that was
    // empty beforehand is pruned by its parent, which also sets `changed`.
    if (at < 0) {
        *empty = map->count == 0;
        return true;
    }
    if (!dot) {
        RemoveMapEntry(map, (uint64_t)at);
        *changed = true;
        *empty = map->count == 0;
        return true;
    }
    NimbraConfigNode* child = map->value.entries[at].node;
    if (!child || child->type != NIMBRA_CONFIG_MAP) {
        // The line and column belong to the file that the child came from. In an overlaid document
        // that may differ from the document's own path, so the root and path in the record are
        // replaced to match.
        if (error && child) {
            error->root = child->source_root;
            Nimbra_CopyString(error->path, sizeof(error->path), child->source_path ? child->source_path : "");
        }
        return Fail(error, NIMBRA_CONFIG_ERROR_NOT_A_MAP, "configuration path crosses a non-map value",
                    child ? child->line : 0, child ? child->column : 0);
    }
    bool child_empty = false;
    if (!RemoveIn(child, dot + 1, &child_empty, changed, error)) return false;
    // Pruning happens on the way back up, after the child's removal, so a chain of maps that held
    // nothing else disappears in one call.
    if (child_empty) {
        RemoveMapEntry(map, (uint64_t)at);
        *changed = true;
    }
    *empty = map->count == 0;
    return true;
}

// Turns the parser's state into an error record, so it must run before the parser is deleted.
// Positions are counted from 1.
bool SyntaxError(const yaml_parser_t* parser, const char* text, size_t length, NimbraConfigError* error)
{
    int32_t line = (int32_t)parser->problem_mark.line + 1;
    int32_t column = (int32_t)parser->problem_mark.column + 1;
    // The comparison with the length keeps the loop below inside the text.
    if (parser->error == YAML_READER_ERROR && parser->problem_offset <= length) {
        // The reader (bad encoding, forbidden characters) reports a byte offset
        // only; turn it into the line and column of the offending character.
        line = 1;
        column = 1;
        for (size_t i = 0; i < parser->problem_offset; ++i) {
            unsigned char c = (unsigned char)text[i];
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((c & 0xC0) != 0x80) {
                // Bytes of the form 10xxxxxx continue a character and are not counted, so the
                // column counts characters: after "é", which takes two bytes, it has risen by one.
                ++column;
            }
        }
    }
    return Fail(error, NIMBRA_CONFIG_ERROR_SYNTAX, parser->problem ? parser->problem : "YAML syntax error", line,
                column);
}

const char* const kConvertFailed = "could not convert YAML document";

// One pass over the parser's events before libyaml's loader builds the document.
// The loader's anchor table is searched linearly for every anchor and alias, and
// the scanner does work in proportion to the flow nesting depth for every token, so
// a sub-megabyte file of deep brackets or tens of thousands of anchors would take
// minutes there. The events show the real structure (quotes, comments and block
// texts included) and this pass stops at the first node deeper than the converter
// accepts or the first anchor or alias over the limit, long before the scanner gets
// deep: every shape fails or loads in time in proportion to the file.
bool PreScan(const char* text, size_t length, NimbraConfigError* error)
{
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser))
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not initialize YAML parser");
    yaml_parser_set_input_string(&parser, (const unsigned char*)text, length);
    int depth = 0;
    size_t anchors = 0;
    size_t aliases = 0;
    bool ok = true;
    bool done = false;
    while (ok && !done) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            ok = SyntaxError(&parser, text, length, error);
            break;
        }
        const yaml_char_t* anchor = nullptr;
        // Set for events that begin or stand for a node, aliases included. The other events, such
        // as document starts and container ends, skip the depth test.
        bool node = true;
        switch (event.type) {
        case YAML_SCALAR_EVENT: anchor = event.data.scalar.anchor; break;
        case YAML_SEQUENCE_START_EVENT: anchor = event.data.sequence_start.anchor; break;
        case YAML_MAPPING_START_EVENT: anchor = event.data.mapping_start.anchor; break;
        case YAML_ALIAS_EVENT: break;
        // The pass runs to the end of the stream and not just of the first document, so the anchor
        // and alias counts cover the whole text.
        case YAML_STREAM_END_EVENT: done = true; node = false; break;
        default: node = false; break;
        }
        // Tested before the depth is raised, so a container is measured by its own level and not
        // by that of its children. The root is at 0, the same counting as in ConvertYamlNode.
        if (node && depth > NIMBRA_CONFIG_MAX_DEPTH) {
            Nimbra_LogError(kCategory, "YAML config nesting exceeds %d levels", NIMBRA_CONFIG_MAX_DEPTH);
            ok = Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, kConvertFailed);
        } else if (anchor && ++anchors > NIMBRA_CONFIG_MAX_ANCHORS) {
            Nimbra_LogError(kCategory, "YAML config defines more than %d anchors", NIMBRA_CONFIG_MAX_ANCHORS);
            ok = Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, kConvertFailed);
        } else if (event.type == YAML_ALIAS_EVENT && ++aliases > NIMBRA_CONFIG_MAX_ALIASES) {
            Nimbra_LogError(kCategory, "YAML config uses more than %d aliases", NIMBRA_CONFIG_MAX_ALIASES);
            ok = Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, kConvertFailed);
        }
        if (event.type == YAML_SEQUENCE_START_EVENT || event.type == YAML_MAPPING_START_EVENT) ++depth;
        if (event.type == YAML_SEQUENCE_END_EVENT || event.type == YAML_MAPPING_END_EVENT) --depth;
        // Runs for refused events too, and comes last because `anchor` points into the event's
        // memory.
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    return ok;
}

bool TooLarge(NimbraConfigError* error)
{
    char message[96];
    snprintf(message, sizeof(message), "configuration document is larger than %d bytes",
             (int)NIMBRA_CONFIG_MAX_DOCUMENT_BYTES);
    return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, message);
}

bool ParseFromText(int32_t root, const char* path, const char* text, size_t length, NimbraConfigFile** out,
                   NimbraConfigError* error)
{
    if (!text) text = "";
    // Tested before any parsing. NimbraConfigFile_ParseYaml has no check of its own, while
    // LoadYamlEx checks earlier to avoid reading a file that is too large.
    if (length > NIMBRA_CONFIG_MAX_DOCUMENT_BYTES) return TooLarge(error);
    if (!PreScan(text, length, error)) return false;

    // The first parser has consumed its input, so the text is parsed a second time from the start
    // with a new one.
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser))
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not initialize YAML parser");
    yaml_parser_set_input_string(&parser, (const unsigned char*)text, length);

    auto syntax_error = [&]() { return SyntaxError(&parser, text, length, error); };

    yaml_document_t parsed;
    if (!yaml_parser_load(&parser, &parsed)) {
        bool r = syntax_error();
        yaml_parser_delete(&parser);
        return r;
    }

    bool ok = false;
    NimbraConfigFile* document = nullptr;
    bool path_failed = false;
    // On failure `ok` stays false while the parsed document and the parser are still released
    // below. That is why the error is recorded here without returning.
    if (!NewDocument(root, path, &document, &path_failed)) {
        Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL,
             path_failed ? "could not allocate configuration path" : "could not allocate configuration document");
    } else {
        yaml_node_t* top = yaml_document_get_root_node(&parsed);
        ok = true;
        // Text with no content, or with comments alone, has no root. That is a success, and the
        // document's tree stays null.
        if (top) {
            size_t spelled = (size_t)(parsed.nodes.top - parsed.nodes.start);
            size_t budget = (size_t)NIMBRA_CONFIG_MIN_NODE_BUDGET;
            // The budget grows with the nodes the file spells out, so a long file without aliases
            // fits, while aliases may multiply it by the factor at most. Short files get the fixed
            // minimum instead. The division guards the multiplication against overflow; when it
            // fails, the minimum stands.
            if (spelled <= SIZE_MAX / NIMBRA_CONFIG_ALIAS_FACTOR && spelled * NIMBRA_CONFIG_ALIAS_FACTOR > budget)
                budget = spelled * NIMBRA_CONFIG_ALIAS_FACTOR;
            size_t path_bytes = path ? strlen(path) + 1 : 0;
            size_t spelled_bytes = 0;
            // Adds up what the document would take with each parsed node converted once. The byte
            // budget is derived from this sum in the same way as the node budget; it is needed as
            // well because one long text repeated through aliases costs few nodes but much memory.
            for (const yaml_node_t* yn = parsed.nodes.start; yn < parsed.nodes.top; ++yn)
                spelled_bytes += SpelledBytes(yn, path_bytes);
            size_t byte_budget = (size_t)NIMBRA_CONFIG_MIN_BYTE_BUDGET;
            if (spelled_bytes <= SIZE_MAX / NIMBRA_CONFIG_ALIAS_FACTOR &&
                spelled_bytes * NIMBRA_CONFIG_ALIAS_FACTOR > byte_budget)
                byte_budget = spelled_bytes * NIMBRA_CONFIG_ALIAS_FACTOR;
            Converter cv = {};
            cv.document = &parsed;
            cv.root = root;
            cv.path = path;
            cv.path_bytes = path_bytes;
            cv.budget = budget;
            cv.byte_budget = byte_budget;
            document->root = ConvertYamlNode(&cv, top, 0);
            // A repeated key does not fail the load. The message moves from the converter, which
            // lives on the stack, into the document.
            if (document->root && cv.repeated_line > 0) {
                document->repeated_key = CopyText(cv.repeated_text);
                document->repeated_line = cv.repeated_line;
                document->repeated_column = cv.repeated_column;
                // Without the message the document would look as if its keys were unique, so a
                // failed copy fails the load.
                if (!document->repeated_key) {
                    NimbraConfigNode_Destroy(document->root);
                    document->root = nullptr;
                }
            }
            if (!document->root) {
                // A refusal brings its own text and place. Failures without one give the general
                // message, and those that concern limits or key types have already been logged
                // with their detail.
                ok = cv.refusal ? Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, cv.refusal, cv.refusal_line,
                                       cv.refusal_column)
                                : Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, kConvertFailed);
            }
        }
    }
    // The tree holds copies of its texts and keys, so libyaml's document is no longer needed.
    yaml_document_delete(&parsed);

    if (ok) {
        yaml_document_t next;
        // At the end of the stream libyaml returns a document without a root, so finding a root
        // here means that the text holds a second document. The first tree is then discarded as
        // well, and the load fails.
        if (!yaml_parser_load(&parser, &next)) {
            ok = syntax_error();
        } else {
            if (yaml_document_get_root_node(&next))
                ok = Fail(error, NIMBRA_CONFIG_ERROR_MULTIPLE_DOCUMENTS, "configuration must contain one YAML document");
            yaml_document_delete(&next);
        }
    }
    yaml_parser_delete(&parser);
    // Whatever loads from a user root must save again: a document whose written form
    // would pass the cap (aliases expanded, flow style written out in blocks) is
    // refused here rather than accepted and then never saved.
    if (ok && document->root && (root == 1 || root == 2)) {
        char* written = nullptr;
        // Only the result matters: the text is freed at once. The cost is one full emission for
        // each load from these roots.
        ok = NimbraConfigFile_SerializeYaml(document, &written, nullptr, error);
        NimbraConfigFile_FreeSerialized(written);
    }
    if (!ok) {
        // The document may still be null when its allocation failed; Destroy accepts that. `out`
        // is not written on failure, and the public callers have set it to null beforehand.
        NimbraConfigFile_Destroy(document);
        return false;
    }
    *out = document;
    return true;
}

}  // namespace

// ---- Documents ---------------------------------------------------------------------

bool NimbraConfigFile_ParseYaml(int32_t root, const char* path, const char* text, size_t length,
                                NimbraConfigFile** out_document, NimbraConfigError* error)
{
    // The record is begun before the arguments are checked, so a refused call reports its own root
    // and path and nothing left from earlier.
    ErrorBegin(error, root, path);
    if (out_document) *out_document = nullptr;
    if (!out_document || (!text && length))
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "invalid configuration load arguments");
    return ParseFromText(root, path, text, length, out_document, error);
}

bool NimbraConfigFile_LoadYamlEx(NimbraVfs* vfs, int32_t root, const char* path, NimbraConfigFile** out_document,
                                 NimbraConfigError* error)
{
    ErrorBegin(error, root, path);
    if (out_document) *out_document = nullptr;
    if (!vfs || !path || !*path || !out_document)
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "invalid configuration load arguments");

    NimbraVfsStat stat;
    // A missing file has its own code, which lets callers tell it from a damaged one. LoadYaml
    // uses that to stay silent.
    if (!NimbraVfs_Stat(vfs, root, path, &stat) || !stat.exists)
        return Fail(error, NIMBRA_CONFIG_ERROR_NOT_FOUND, "configuration file not found");
    if (stat.is_directory) return Fail(error, NIMBRA_CONFIG_ERROR_IO, "configuration path is a directory");
    if (!stat.is_file) return Fail(error, NIMBRA_CONFIG_ERROR_IO, "configuration path is not a regular file");
    if (stat.size > NIMBRA_CONFIG_MAX_DOCUMENT_BYTES) return TooLarge(error);

    // Read whole, empty files included (an empty file is a document without a root),
    // so not through NimbraVfs_ReadAll.
    NimbraVfsFile* file = nullptr;
    if (!NimbraVfs_Open(vfs, root, path, NIMBRA_VFS_READ, &file) || !file)
        return Fail(error, NIMBRA_CONFIG_ERROR_IO, "could not read configuration file");
    // Asked again from the open file, because the file may have changed since the Stat above.
    int64_t size = NimbraVfs_GetSize(file);
    if (size > NIMBRA_CONFIG_MAX_DOCUMENT_BYTES) {
        NimbraVfs_Close(file);
        return TooLarge(error);
    }
    char* text = nullptr;
    // A negative size is treated as a failure, and a size of SIZE_MAX is excluded because adding 1
    // would wrap to 0. When a test fails, malloc is not reached and `text` stays null, which the
    // free below accepts.
    bool read_ok = size >= 0 && (uint64_t)size < SIZE_MAX && (text = (char*)malloc((size_t)size + 1)) != nullptr;
    if (read_ok) {
        size_t got = 0;
        // A short read counts as a failure, so a file that shrank in the meantime is not parsed in
        // part. An empty file skips the read and is parsed as empty text.
        read_ok = size == 0 || (NimbraVfs_Read(file, text, (size_t)size, &got) && got == (size_t)size);
        text[read_ok ? (size_t)size : 0] = '\0';
    }
    // The file is closed whether or not the read worked, and a failed close also discards what was
    // read.
    if (!NimbraVfs_Close(file)) read_ok = false;
    if (!read_ok) {
        free(text);
        return Fail(error, NIMBRA_CONFIG_ERROR_IO, "could not read configuration file");
    }
    bool ok = ParseFromText(root, path, text, (size_t)size, out_document, error);
    free(text);
    return ok;
}

// Returns just success or failure. A missing file is told by the result alone, while other
// failures are logged with path, line and column.
bool NimbraConfigFile_LoadYaml(NimbraVfs* vfs, int32_t root, const char* path, NimbraConfigFile** out_document)
{
    NimbraConfigError error;
    if (NimbraConfigFile_LoadYamlEx(vfs, root, path, out_document, &error)) return true;
    if (error.code != NIMBRA_CONFIG_ERROR_NOT_FOUND)
        Nimbra_LogError(kCategory, "%s:%d:%d: %s", error.path, (int)error.line, (int)error.column, error.message);
    return false;
}

bool NimbraConfigFile_CreateMap(int32_t root, const char* path, NimbraConfigFile** out_document,
                                NimbraConfigError* error)
{
    ErrorBegin(error, root, path);
    if (!out_document)
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "invalid configuration creation arguments");
    *out_document = nullptr;
    NimbraConfigFile* document = nullptr;
    if (!NewDocument(root, path, &document))
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not allocate configuration document");
    // The root is an empty map and not null, because SetValue refuses a document whose root is not
    // a map. Saving it at once writes "{}".
    document->root = NewNode(NIMBRA_CONFIG_MAP, root, path, 0, 0);
    if (!document->root) {
        NimbraConfigFile_Destroy(document);
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not allocate configuration document");
    }
    *out_document = document;
    return true;
}

bool NimbraConfigFile_Clone(const NimbraConfigFile* document, NimbraConfigFile** out_copy, NimbraConfigError* error)
{
    ErrorBeginDocument(error, document);
    if (out_copy) *out_copy = nullptr;
    if (!document || !out_copy)
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "invalid configuration clone arguments");
    NimbraConfigFile* copy = nullptr;
    // The steps stop at the first failure, and `copy` then holds whatever was finished, or null
    // when the document itself could not be made. Destroy accepts each of these states.
    if (!NewDocument(document->vfs_root, document->path, &copy) || !CloneInto(document->root, &copy->root) ||
        (document->repeated_key && !(copy->repeated_key = CopyText(document->repeated_key)))) {
        NimbraConfigFile_Destroy(copy);
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not clone configuration document");
    }
    copy->repeated_line = document->repeated_line;
    copy->repeated_column = document->repeated_column;
    *out_copy = copy;
    return true;
}

bool NimbraConfigFile_Overlay(const NimbraConfigFile* base, const NimbraConfigFile* overlay,
                              NimbraConfigFile** out_result, NimbraConfigError* error)
{
    ErrorBeginDocument(error, base);
    if (out_result) *out_result = nullptr;
    if (!base || !overlay || !out_result)
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "invalid configuration overlay arguments");
    NimbraConfigFile* result = nullptr;
    // The result takes the base's root and path, so saving it writes to the base's file, while
    // each node keeps the source it came from. The note of a repeated key is not carried over; ask
    // RepeatedKey on the inputs.
    if (!NewDocument(base->vfs_root, base->path, &result) || !OverlayInto(base->root, overlay->root, &result->root)) {
        NimbraConfigFile_Destroy(result);
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not overlay configuration documents");
    }
    *out_result = result;
    return true;
}

bool NimbraConfigFile_SetValue(NimbraConfigFile* document, const char* path, const NimbraConfigValue* value,
                               NimbraConfigError* error)
{
    const char* invalid = "invalid configuration mutation arguments";
    ErrorBeginDocument(error, document);
    if (!document || !path || !value) return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, invalid);
    if (!ValidMutationPath(path)) return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, invalid);
    if (!IsValidUtf8(path))
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "configuration text must be valid UTF-8");
    // Only a string passed directly is checked here, to give a precise message. Strings inside a
    // map or list are checked in FromValueAt, whose refusal is reported in general terms.
    if (value->type == NIMBRA_CONFIG_STRING && value->value.text && !IsValidUtf8(value->value.text))
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "configuration text must be valid UTF-8");

    NimbraConfigFile* clone = nullptr;
    // The clone gets no error record of its own, and the failure is described here instead. From
    // this point each failure must destroy the clone, which also drops the maps created along the
    // way.
    if (!NimbraConfigFile_Clone(document, &clone, nullptr)) {
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not clone configuration document");
    }
    NimbraConfigNode* map = clone->root;
    // A document loaded from an empty file has a null root and is refused here too, with line and
    // column 0.
    if (!map || map->type != NIMBRA_CONFIG_MAP) {
        int32_t line = map ? map->line : 0;
        int32_t column = map ? map->column : 0;
        NimbraConfigFile_Destroy(clone);
        return Fail(error, NIMBRA_CONFIG_ERROR_NOT_A_MAP, "configuration root is not a map", line, column);
    }

    // A node may sit at most NIMBRA_CONFIG_MAX_DEPTH levels below the root, so that
    // whatever is saved loads again.
    int depth = CountComponents(path);
    const char* key = path;
    const char* dot;
    // Goes through the components before the last one. For "video.mode.width" the loop enters or
    // creates "video" and "mode", and leaves `key` at "width".
    while ((dot = strchr(key, '.')) != nullptr) {
        size_t length = (size_t)(dot - key);
        int64_t at = FindKey(map, key, length);
        if (at >= 0) {
            NimbraConfigNode* next = map->value.entries[at].node;
            // An existing scalar or list on the way is not overwritten: setting "video.mode" fails
            // when "video" is a number. An explicit null counts as a value as well, so it has to
            // be removed first.
            if (!next || next->type != NIMBRA_CONFIG_MAP) {
                int32_t line = next ? next->line : 0;
                int32_t column = next ? next->column : 0;
                NimbraConfigFile_Destroy(clone);
                return Fail(error, NIMBRA_CONFIG_ERROR_NOT_A_MAP, "configuration path crosses a non-map value", line,
                            column);
            }
            map = next;
        } else {
            char* name = CopyText(key, length);
            NimbraConfigNode* created = NewNode(NIMBRA_CONFIG_MAP, document->vfs_root, document->path, 0, 0);
            // Once the append succeeds, the map owns both the name and the new node. Before that
            // they belong here and are freed on failure.
            if (!name || !created || !AppendMapEntry(map, name, created)) {
                free(name);
                NimbraConfigNode_Destroy(created);
                NimbraConfigFile_Destroy(clone);
                return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not create configuration path");
            }
            map = created;
        }
        key = dot + 1;
    }

    // The depth is tested first because the path alone may already be too long.
    NimbraConfigNode* node = depth <= NIMBRA_CONFIG_MAX_DEPTH
                                 ? FromValueAt(value, document->vfs_root, document->path, depth,
                                               NIMBRA_CONFIG_MAX_DEPTH)
                                 : nullptr;
    if (!node) {
        NimbraConfigFile_Destroy(clone);
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not allocate configuration value");
    }
    int64_t at = FindKey(map, key, strlen(key));
    if (at >= 0) {
        // A replaced value keeps its key's place in the map, and a new key goes to the end, so the
        // order of the saved file changes little. The source is the document's own, with line and
        // column 0.
        NimbraConfigNode_Destroy(map->value.entries[at].node);
        map->value.entries[at].node = node;
    } else {
        char* name = CopyText(key);
        if (!name || !AppendMapEntry(map, name, node)) {
            free(name);
            NimbraConfigNode_Destroy(node);
            NimbraConfigFile_Destroy(clone);
            return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not extend configuration map");
        }
    }
    CommitClone(document, clone);
    return true;
}

// Stores an explicit null, which differs from Remove: the key stays present, is saved as "null",
// and hides the base value when this document is used as an overlay.
bool NimbraConfigFile_SetNull(NimbraConfigFile* document, const char* path, NimbraConfigError* error)
{
    NimbraConfigValue value = {};
    value.type = NIMBRA_CONFIG_NULL;
    return NimbraConfigFile_SetValue(document, path, &value, error);
}

bool NimbraConfigFile_SetBool(NimbraConfigFile* document, const char* path, int32_t boolean,
                              NimbraConfigError* error)
{
    NimbraConfigValue value = {};
    value.type = NIMBRA_CONFIG_BOOL;
    value.value.boolean = boolean;
    return NimbraConfigFile_SetValue(document, path, &value, error);
}

bool NimbraConfigFile_SetInt(NimbraConfigFile* document, const char* path, int64_t integer, NimbraConfigError* error)
{
    NimbraConfigValue value = {};
    value.type = NIMBRA_CONFIG_INT;
    value.value.integer = integer;
    return NimbraConfigFile_SetValue(document, path, &value, error);
}

bool NimbraConfigFile_SetFloat(NimbraConfigFile* document, const char* path, double real, NimbraConfigError* error)
{
    // Checked here to give infinity and NaN a message of their own; FromValueAt would lead only to
    // the general one.
    if (!std::isfinite(real)) {
        ErrorBeginDocument(error, document);
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "configuration float must be finite");
    }
    NimbraConfigValue value = {};
    value.type = NIMBRA_CONFIG_FLOAT;
    value.value.real = real;
    return NimbraConfigFile_SetValue(document, path, &value, error);
}

bool NimbraConfigFile_SetString(NimbraConfigFile* document, const char* path, const char* text,
                                NimbraConfigError* error)
{
    NimbraConfigValue value = {};
    value.type = NIMBRA_CONFIG_STRING;
    // A null text is not turned into a YAML null: FromValueAt refuses it and the call fails.
    value.value.text = text;
    return NimbraConfigFile_SetValue(document, path, &value, error);
}

bool NimbraConfigFile_Remove(NimbraConfigFile* document, const char* path, NimbraConfigError* error)
{
    const char* invalid = "invalid configuration removal arguments";
    ErrorBeginDocument(error, document);
    if (!document || !path || !ValidMutationPath(path))
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, invalid);
    if (!document->root || document->root->type != NIMBRA_CONFIG_MAP)
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, invalid);
    NimbraConfigFile* clone = nullptr;
    if (!NimbraConfigFile_Clone(document, &clone, nullptr))
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not clone configuration document");
    bool empty = false;
    bool changed = false;
    // RemoveIn fills in the error itself, because it knows the place of the value that blocks the
    // path. The root map is kept even when it ends up empty; `empty` matters only to the levels
    // below it.
    if (!RemoveIn(clone->root, path, &empty, &changed, error)) {
        NimbraConfigFile_Destroy(clone);
        return false;
    }
    // When nothing was removed the clone is dropped and the original tree stays, so node pointers
    // taken from the document remain good.
    if (changed)
        CommitClone(document, clone);
    else
        NimbraConfigFile_Destroy(clone);
    return true;
}

bool NimbraConfigFile_SerializeYaml(const NimbraConfigFile* document, char** out_text, size_t* out_length,
                                    NimbraConfigError* error)
{
    ErrorBeginDocument(error, document);
    if (out_text) *out_text = nullptr;
    if (out_length) *out_length = 0;
    // A document without a root, as loaded from an empty file, cannot be serialized, so callers
    // that may hold one have to test for it.
    if (!document || !document->root || !out_text)
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "invalid configuration serialization arguments");
    NimbraConfigBuffer buffer = {};
    // The first reserve makes sure that the buffer has memory even before anything is appended.
    if (!BufferReserve(&buffer, 0) || !EmitNode(&buffer, document->root, 0)) {
        free(buffer.text);
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, "could not serialize configuration document");
    }
    // What is written must load again: a tree grown by setters, or by aliases that
    // loading expanded, may not be written beyond the size a load accepts.
    if (buffer.length > NIMBRA_CONFIG_MAX_DOCUMENT_BYTES) {
        free(buffer.text);
        char message[96];
        snprintf(message, sizeof(message), "configuration document would be larger than %d bytes",
                 (int)NIMBRA_CONFIG_MAX_DOCUMENT_BYTES);
        return Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, message);
    }
    buffer.text[buffer.length] = '\0';
    *out_text = buffer.text;
    if (out_length) *out_length = buffer.length;
    return true;
}

// Callers release serialized text through this function, which matches the malloc and realloc used
// by the buffer.
void NimbraConfigFile_FreeSerialized(char* text)
{
    free(text);
}

bool NimbraConfigFile_SaveYaml(NimbraVfs* vfs, const NimbraConfigFile* document, NimbraConfigError* error)
{
    ErrorBeginDocument(error, document);
    // A document that belongs to no root or has no path can be edited and serialized but has
    // nowhere to be saved.
    if (!vfs || !document || !document->root || !document->path || !*document->path ||
        document->vfs_root == NIMBRA_CONFIG_NO_ROOT)
        return Fail(error, NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS, "invalid configuration save arguments");
    char* text = nullptr;
    size_t length = 0;
    if (!NimbraConfigFile_SerializeYaml(document, &text, &length, error)) return false;
    // The text is complete before the file is touched, so a document that cannot be serialized
    // leaves the saved file as it was.
    bool ok = NimbraVfs_WriteAllAtomic(vfs, document->vfs_root, document->path, text, length);
    NimbraConfigFile_FreeSerialized(text);
    if (!ok) {
        // The user is told why as well: a full disk, a read-only folder, ...
        char message[NIMBRA_CONFIG_ERROR_TEXT];
        snprintf(message, sizeof(message), "%s (%s)", kSaveFailed, Nimbra_GetError());
        return Fail(error, NIMBRA_CONFIG_ERROR_IO, message);
    }
    return true;
}

void NimbraConfigFile_Destroy(NimbraConfigFile* document)
{
    if (!document) return;
    NimbraConfigNode_Destroy(document->root);
    free(document->path);
    free(document->repeated_key);
    free(document);
}

// True means that a repeat was found, and then the record holds its message and the place of the
// second spelling. When it returns false the record is left untouched, not cleared.
bool NimbraConfigFile_RepeatedKey(const NimbraConfigFile* document, NimbraConfigError* error)
{
    if (!document || !document->repeated_key) return false;
    ErrorBeginDocument(error, document);
    Fail(error, NIMBRA_CONFIG_ERROR_INTERNAL, document->repeated_key, document->repeated_line,
         document->repeated_column);
    return true;
}

// ---- Queries -----------------------------------------------------------------------

NimbraConfigNode* NimbraConfigFile_Root(const NimbraConfigFile* document)
{
    return document ? document->root : nullptr;
}

// The node still belongs to the document, so it must not be destroyed by the caller and dies with
// the next committed edit. A null or empty path gives the root.
NimbraConfigNode* NimbraConfigFile_GetNode(const NimbraConfigFile* document, const char* path)
{
    return document ? NimbraConfigNode_PathGet(document->root, path) : nullptr;
}

// A key whose value is an explicit null counts as present, although NimbraConfigNode_Type gives
// the same answer for it as for a missing node.
bool NimbraConfigFile_Has(const NimbraConfigFile* document, const char* path)
{
    return NimbraConfigFile_GetNode(document, path) != nullptr;
}

// Values are not converted: a setting written as 5 without quotes is an int, and this returns the
// fallback. The text returned lives in the document, unless it is the fallback.
const char* NimbraConfigFile_GetString(const NimbraConfigFile* document, const char* path, const char* fallback)
{
    return NimbraConfigNode_String(NimbraConfigFile_GetNode(document, path), fallback);
}

bool NimbraConfigFile_GetBool(const NimbraConfigFile* document, const char* path, bool fallback)
{
    return NimbraConfigNode_Bool(NimbraConfigFile_GetNode(document, path), fallback);
}

// A float such as 2.0 is not rounded, and a quoted number is not parsed; both give the fallback.
int64_t NimbraConfigFile_GetInt(const NimbraConfigFile* document, const char* path, int64_t fallback)
{
    return NimbraConfigNode_Int(NimbraConfigFile_GetNode(document, path), fallback);
}

double NimbraConfigFile_GetFloat(const NimbraConfigFile* document, const char* path, double fallback)
{
    return NimbraConfigNode_Float(NimbraConfigFile_GetNode(document, path), fallback);
}

int32_t NimbraConfigNode_Type(const NimbraConfigNode* node)
{
    return node ? node->type : NIMBRA_CONFIG_NULL;
}

int32_t NimbraConfigNode_Line(const NimbraConfigNode* node)
{
    return node ? node->line : 0;
}

int32_t NimbraConfigNode_Column(const NimbraConfigNode* node)
{
    return node ? node->column : 0;
}

int32_t NimbraConfigNode_SourceRoot(const NimbraConfigNode* node)
{
    return node ? node->source_root : NIMBRA_CONFIG_NO_ROOT;
}

const char* NimbraConfigNode_SourcePath(const NimbraConfigNode* node)
{
    return node ? node->source_path : nullptr;
}

const char* NimbraConfigNode_String(const NimbraConfigNode* node, const char* fallback)
{
    return node && node->type == NIMBRA_CONFIG_STRING ? node->value.text : fallback;
}

// For settings whose choices include words that YAML types as bools. A plain on is stored as a
// bool, yet this returns "on" as it was written. A bool set by code has no spelling and gives
// null, as do the remaining types.
const char* NimbraConfigNode_ChoiceText(const NimbraConfigNode* node)
{
    if (!node) return nullptr;
    if (node->type == NIMBRA_CONFIG_STRING) return node->value.text;
    if (node->type == NIMBRA_CONFIG_BOOL && node->spelled[0]) return node->spelled;
    return nullptr;
}

bool NimbraConfigNode_Bool(const NimbraConfigNode* node, bool fallback)
{
    return node && node->type == NIMBRA_CONFIG_BOOL ? node->value.boolean != 0 : fallback;
}

int64_t NimbraConfigNode_Int(const NimbraConfigNode* node, int64_t fallback)
{
    return node && node->type == NIMBRA_CONFIG_INT ? node->value.integer : fallback;
}

double NimbraConfigNode_Float(const NimbraConfigNode* node, double fallback)
{
    if (!node) return fallback;
    if (node->type == NIMBRA_CONFIG_FLOAT) return node->value.real;
    // Lets a float setting be written as 2 instead of 2.0. Integers beyond 2^53 may lose their
    // last digits in the conversion.
    if (node->type == NIMBRA_CONFIG_INT) return (double)node->value.integer;
    return fallback;
}

uint64_t NimbraConfigNode_MapCount(const NimbraConfigNode* node)
{
    return node && node->type == NIMBRA_CONFIG_MAP ? node->count : 0;
}

const char* NimbraConfigNode_MapKeyAt(const NimbraConfigNode* node, uint64_t index)
{
    // MapCount is 0 for null and for other types, so the one comparison also covers those cases
    // before the node is read.
    return index < NimbraConfigNode_MapCount(node) ? node->value.entries[index].key : nullptr;
}

NimbraConfigNode* NimbraConfigNode_MapValueAt(const NimbraConfigNode* node, uint64_t index)
{
    return index < NimbraConfigNode_MapCount(node) ? node->value.entries[index].node : nullptr;
}

NimbraConfigNode* NimbraConfigNode_MapGet(const NimbraConfigNode* node, const char* key)
{
    if (!key) return nullptr;
    int64_t at = FindKey(node, key, strlen(key));
    // FindKey returns -1 for a null node and for other types, so a valid index shows that the
    // entries can be read.
    return at >= 0 ? node->value.entries[at].node : nullptr;
}

uint64_t NimbraConfigNode_SequenceCount(const NimbraConfigNode* node)
{
    return node && node->type == NIMBRA_CONFIG_SEQUENCE ? node->count : 0;
}

NimbraConfigNode* NimbraConfigNode_SequenceGet(const NimbraConfigNode* node, uint64_t index)
{
    return index < NimbraConfigNode_SequenceCount(node) ? node->value.items[index] : nullptr;
}

// Reads keys separated by dots, with indexes in brackets. For "input.controllers[0].guid" it finds
// "input", then "controllers", takes item 0 and looks up "guid" there. A malformed path, a missing
// key and an index out of range each give null. A path may begin with an index when the starting
// node is a list.
NimbraConfigNode* NimbraConfigNode_PathGet(const NimbraConfigNode* node, const char* path)
{
    if (!path || !*path) return (NimbraConfigNode*)node;
    if (*path == '.') return nullptr;
    const char* p = path;
    for (;;) {
        // Key part (absent only for an index at the very beginning of the path).
        if (*p != '[') {
            // The key ends at the next dot, bracket or NUL, so p then stands on the character that
            // decides how the path goes on.
            size_t length = strcspn(p, ".[");
            if (length == 0) return nullptr;
            int64_t at = FindKey(node, p, length);
            if (at < 0) return nullptr;
            node = node->value.entries[at].node;
            p += length;
        } else if (p != path) {
            return nullptr;  // "a.[0]": an empty key
        }
        // A loop, so that lists within lists can be read, as in "grid[1][2]".
        while (*p == '[') {
            ++p;
            if (*p < '0' || *p > '9') return nullptr;
            uint64_t index = 0;
            while (*p >= '0' && *p <= '9') {
                uint64_t digit = (uint64_t)(*p - '0');
                // Tests before multiplying, so a number too large for 64 bits is refused and
                // cannot wrap round to a small index.
                if (index > (UINT64_MAX - digit) / 10) return nullptr;
                index = index * 10 + digit;
                ++p;
            }
            if (*p != ']') return nullptr;
            ++p;
            if (!node || node->type != NIMBRA_CONFIG_SEQUENCE || index >= node->count) return nullptr;
            node = node->value.items[index];
        }
        if (*p == '\0') return (NimbraConfigNode*)node;
        // After a key or index only a dot may follow, so "list[0]name" is refused.
        if (*p != '.') return nullptr;
        ++p;
        if (*p == '\0' || *p == '.') return nullptr;
    }
}

// ---- Trees -------------------------------------------------------------------------

NimbraConfigNode* NimbraConfigNode_Clone(const NimbraConfigNode* node)
{
    // Null comes back both for a null input and for a failed allocation, so a caller who needs to
    // tell them apart must test the input.
    NimbraConfigNode* copy = nullptr;
    return CloneInto(node, &copy) ? copy : nullptr;
}

NimbraConfigNode* NimbraConfigNode_Overlay(const NimbraConfigNode* base, const NimbraConfigNode* overlay)
{
    // The result is a new tree that the caller destroys. It is also null, without a failure, when
    // both inputs are null.
    NimbraConfigNode* result = nullptr;
    return OverlayInto(base, overlay, &result) ? result : nullptr;
}

NimbraConfigNode* NimbraConfigNode_FromValue(const NimbraConfigValue* value, int32_t root, const char* path)
{
    // Starts at depth 0, as if the value were the root of a document. SetValue calls FromValueAt
    // itself, because its value sits deeper.
    return FromValueAt(value, root, path, 0, NIMBRA_CONFIG_MAX_DEPTH);
}

// Marks a whole subtree as coming from another source; lines and columns stay as they were. False
// means that a copy of the path failed partway, and nodes reached before that already carry the
// new source.
bool NimbraConfigNode_SetSource(NimbraConfigNode* node, int32_t root, const char* path)
{
    if (!node) return true;
    char* copy = nullptr;
    // Copied before the old path is freed, so a failure leaves this node as it was.
    if (path && !(copy = CopyText(path))) return false;
    free(node->source_path);
    node->source_path = copy;
    node->source_root = root;
    if (node->type == NIMBRA_CONFIG_MAP) {
        for (uint64_t i = 0; i < node->count; ++i)
            if (!NimbraConfigNode_SetSource(node->value.entries[i].node, root, path)) return false;
    } else if (node->type == NIMBRA_CONFIG_SEQUENCE) {
        for (uint64_t i = 0; i < node->count; ++i)
            if (!NimbraConfigNode_SetSource(node->value.items[i], root, path)) return false;
    }
    return true;
}

// Also takes null and nodes that are only partly built. The count decides which slots are visited,
// so builders must raise it only over slots that are filled or still zeroed. The node must already
// be out of its parent, or the parent must be on its way out too.
void NimbraConfigNode_Destroy(NimbraConfigNode* node)
{
    if (!node) return;
    if (node->type == NIMBRA_CONFIG_STRING) {
        free(node->value.text);
    } else if (node->type == NIMBRA_CONFIG_MAP) {
        for (uint64_t i = 0; i < node->count; ++i) {
            free(node->value.entries[i].key);
            NimbraConfigNode_Destroy(node->value.entries[i].node);
        }
        free(node->value.entries);
    } else if (node->type == NIMBRA_CONFIG_SEQUENCE) {
        for (uint64_t i = 0; i < node->count; ++i) NimbraConfigNode_Destroy(node->value.items[i]);
        free(node->value.items);
    }
    free(node->source_path);
    free(node);
}
