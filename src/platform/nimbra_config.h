// YAML configuration documents: one in-memory tree per file, loaded from a root of
// the virtual file system, queried and changed by dotted paths, merged, copied and
// written back as YAML text with an atomic write.
//
// libyaml is only the parser; every byte of YAML the system writes comes from the
// emitter here. Every node remembers the VFS root and path of the file it came from
// and its 1-based line and column, so callers can report a bad setting as
// "%s:%d:%d: %s" (path, line, column, message).
//
// A document has no lock; it is never used from two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraVfs;

enum NimbraConfigType : int32_t {
    NIMBRA_CONFIG_NULL = 0,
    NIMBRA_CONFIG_BOOL = 1,
    NIMBRA_CONFIG_INT = 2,
    NIMBRA_CONFIG_FLOAT = 3,
    NIMBRA_CONFIG_STRING = 4,
    NIMBRA_CONFIG_MAP = 5,
    NIMBRA_CONFIG_SEQUENCE = 6,
};

enum NimbraConfigErrorCode : int32_t {
    NIMBRA_CONFIG_OK = 0,
    NIMBRA_CONFIG_ERROR_NOT_FOUND = 1,
    NIMBRA_CONFIG_ERROR_IO = 2,                 // a directory, a failed read, a failed save
    NIMBRA_CONFIG_ERROR_SYNTAX = 3,
    NIMBRA_CONFIG_ERROR_MULTIPLE_DOCUMENTS = 4,
    NIMBRA_CONFIG_ERROR_INVALID_ARGUMENTS = 5,
    NIMBRA_CONFIG_ERROR_NOT_A_MAP = 6,          // a path crosses a non-map value, or the root is not a map
    NIMBRA_CONFIG_ERROR_INTERNAL = 7,           // allocation or conversion failure
};

enum {
    // Deepest level a node may sit below its document's root (the root is level 0).
    NIMBRA_CONFIG_MAX_DEPTH = 128,
    // Size of the texts of NimbraConfigError, NUL included.
    NIMBRA_CONFIG_ERROR_TEXT = 512,
    // Aliases are expanded into copies; a loaded tree may hold at most this many
    // nodes, or NIMBRA_CONFIG_ALIAS_FACTOR times the nodes the file itself spells
    // out when that is more, so a small file cannot expand into an exhausting tree.
    NIMBRA_CONFIG_MIN_NODE_BUDGET = 65536,
    NIMBRA_CONFIG_ALIAS_FACTOR = 8,
    // The same bound in bytes: the memory a loaded tree takes (nodes, their source
    // paths, texts, keys and child arrays) may be at most this much, or
    // NIMBRA_CONFIG_ALIAS_FACTOR times what the file's own nodes take when that is
    // more. A long text aliased many times fails here before its copies are made.
    NIMBRA_CONFIG_MIN_BYTE_BUDGET = 16 * 1024 * 1024,
    // Largest document accepted, in bytes (the shipped and user files are a few
    // kilobytes). Larger files are refused before they are read.
    NIMBRA_CONFIG_MAX_DOCUMENT_BYTES = 512 * 1024,
    // The parser needs time that grows with the square of the anchors a document
    // defines and with anchors times aliases; more than these are refused.
    NIMBRA_CONFIG_MAX_ANCHORS = 1024,
    NIMBRA_CONFIG_MAX_ALIASES = 16384,
};

// The VFS root of "no document": the read-only resources root.
enum { NIMBRA_CONFIG_NO_ROOT = 3 };

struct NimbraConfigNode;

// One entry of a map: both parts owned by the map.
struct NimbraConfigMapEntry {
    char* key;
    NimbraConfigNode* node;
};

// One node. Every node owns a copy of its source path. Line and column are 1-based
// positions in the source file, 0 for nodes made by a setter.
struct NimbraConfigNode {
    int32_t type;  // NimbraConfigType
    int32_t source_root;
    char* source_path;
    int32_t line;
    int32_t column;
    // A bool read from a plain word keeps the word as it was written ("off", "Yes"),
    // so a setting that takes a choice of texts can take it as the text it spells and
    // the emitter writes it back the same; empty for every other node.
    char spelled[8];
    union {
        int32_t boolean;                 // 0 or 1
        int64_t integer;
        double real;
        char* text;                      // owned, NUL-terminated
        NimbraConfigMapEntry* entries;   // owned, `count` entries in file order
        NimbraConfigNode** items;        // owned, `count` nodes
    } value;
    uint64_t count;
};

// One document. `root` is null only for a file that holds no document at all.
struct NimbraConfigFile {
    NimbraConfigNode* root;
    int32_t vfs_root;
    char* path;
    // The note of NimbraConfigFile_RepeatedKey (null when every key is unique).
    char* repeated_key;
    int32_t repeated_line;
    int32_t repeated_column;
};

struct NimbraConfigValue;

// Setter input, owned by the caller.
struct NimbraConfigValueEntry {
    const char* key;
    const NimbraConfigValue* value;
};

struct NimbraConfigValue {
    int32_t type;  // NimbraConfigType
    union {
        int32_t boolean;                      // any non-zero is true
        int64_t integer;
        double real;
        const char* text;
        const NimbraConfigValueEntry* entries;
        const NimbraConfigValue* items;      // `count` records one after another
    } value;
    uint64_t count;
};

struct NimbraConfigError {
    int32_t code;   // NimbraConfigErrorCode
    int32_t root;   // VFS root concerned (NIMBRA_CONFIG_NO_ROOT when no document was given)
    char path[NIMBRA_CONFIG_ERROR_TEXT];
    int32_t line;   // 1-based for syntax errors and errors at a node, else 0
    int32_t column;
    char message[NIMBRA_CONFIG_ERROR_TEXT];
};

// ---- Documents -------------------------------------------------------------------
// All return true on success. On failure they fill `error` when one is given and
// return false; a document passed in is then unchanged. A call that takes an error
// record first clears it and sets its root and path to the file or document concerned.

// Loads the one YAML document of the file. An empty file gives a document whose root
// is null. Loading takes time and memory in proportion to the file, which is at most
// NIMBRA_CONFIG_MAX_DOCUMENT_BYTES: before the document is built, one pass over the
// parser's events refuses nesting deeper than NIMBRA_CONFIG_MAX_DEPTH and more than
// NIMBRA_CONFIG_MAX_ANCHORS anchors or NIMBRA_CONFIG_MAX_ALIASES aliases (code 7
// "could not convert YAML document", the reason logged), and the expansion of aliases
// is bounded in nodes and bytes the same way. A larger file fails with code 7
// "configuration document is larger than 524288 bytes" without being read; a path
// that is not a regular file (a FIFO, socket or device) with code 2 "configuration
// path is not a regular file". A text holding a NUL character (written as an escape)
// fails with code 7 "configuration text contains a NUL character" at its node. A
// key written twice in one map is kept twice (queries find the first) and noted for
// NimbraConfigFile_RepeatedKey. A
// document of a user root (1 or 2) is written back by the program: it loads only when
// its written form fits NIMBRA_CONFIG_MAX_DOCUMENT_BYTES (else code 7 "configuration
// document would be larger than 524288 bytes"), so whatever loads also saves.
bool NimbraConfigFile_LoadYamlEx(NimbraVfs* vfs, int32_t root, const char* path, NimbraConfigFile** out_document,
                                 NimbraConfigError* error);
// The same without an error record: every failure but "not found" is logged at error
// level in "nimbra.config" as "path:line:column: message".
bool NimbraConfigFile_LoadYaml(NimbraVfs* vfs, int32_t root, const char* path, NimbraConfigFile** out_document);
// The parsing half of a load: `length` bytes of YAML text (no NUL needed) become a
// document tied to `root` and `path` (the path may be null). Codes 3, 4 and 7 as for
// a load; 5 "invalid configuration load arguments" for null text with a non-zero
// length or a null output.
bool NimbraConfigFile_ParseYaml(int32_t root, const char* path, const char* text, size_t length,
                                NimbraConfigFile** out_document, NimbraConfigError* error);

// A new document whose root is an empty map, for a file to be written later.
bool NimbraConfigFile_CreateMap(int32_t root, const char* path, NimbraConfigFile** out_document,
                                NimbraConfigError* error);
// A deep copy with the same root and path.
bool NimbraConfigFile_Clone(const NimbraConfigFile* document, NimbraConfigFile** out_copy, NimbraConfigError* error);
// A new document with the base's root and path whose tree is the overlay's tree
// merged over the base's (see NimbraConfigNode_Overlay).
bool NimbraConfigFile_Overlay(const NimbraConfigFile* base, const NimbraConfigFile* overlay,
                              NimbraConfigFile** out_result, NimbraConfigError* error);

// Setters: `path` is map keys joined by "." (no indices). Missing maps on the way
// are created. The change is made on a copy and committed whole, so node pointers
// taken from the document before a successful change are stale after it.
// Only what can be written out and read back enters a document: a path or string
// value that is not valid UTF-8 is refused with code 5 "configuration text must be
// valid UTF-8"; such text inside a compound value, a non-finite or subnormal float
// fail as an unusable value (code 7); no node may end up more than
// NIMBRA_CONFIG_MAX_DEPTH levels below the root (code 7).
bool NimbraConfigFile_SetValue(NimbraConfigFile* document, const char* path, const NimbraConfigValue* value,
                               NimbraConfigError* error);
bool NimbraConfigFile_SetNull(NimbraConfigFile* document, const char* path, NimbraConfigError* error);
bool NimbraConfigFile_SetBool(NimbraConfigFile* document, const char* path, int32_t value, NimbraConfigError* error);
bool NimbraConfigFile_SetInt(NimbraConfigFile* document, const char* path, int64_t value, NimbraConfigError* error);
// Refuses a non-finite value (code 5 "configuration float must be finite").
bool NimbraConfigFile_SetFloat(NimbraConfigFile* document, const char* path, double value, NimbraConfigError* error);
bool NimbraConfigFile_SetString(NimbraConfigFile* document, const char* path, const char* value,
                                NimbraConfigError* error);
// Removes the key and every map on the way that is left empty (never the root).
// Removing an absent path succeeds.
bool NimbraConfigFile_Remove(NimbraConfigFile* document, const char* path, NimbraConfigError* error);

// The document as YAML text in a new NUL-terminated buffer freed with
// NimbraConfigFile_FreeSerialized. `out_length` may be null. Text longer than
// NIMBRA_CONFIG_MAX_DOCUMENT_BYTES would not load again and is refused (code 7
// "configuration document would be larger than 524288 bytes").
bool NimbraConfigFile_SerializeYaml(const NimbraConfigFile* document, char** out_text, size_t* out_length,
                                    NimbraConfigError* error);
void NimbraConfigFile_FreeSerialized(char* text);
// Writes the document to its root and path through a temporary file that then
// replaces the file whole. Never on the resources root. A failed write gives code 2
// "Could not save your settings. Try again. (<why>)", meant to be shown to the user as
// is: the reason names the file and the system's cause (a full disk, a read-only
// folder, ...).
bool NimbraConfigFile_SaveYaml(NimbraVfs* vfs, const NimbraConfigFile* document, NimbraConfigError* error);
void NimbraConfigFile_Destroy(NimbraConfigFile* document);
// YAML keys are unique within a map. When one map of the loaded file spells a key
// twice, true with the first such key (by the place of its second spelling) in
// `error`: code 7, the document's root and path, that place's line and column and
// "key 'a.b' is written twice, at lines L1 and L2" (the key's dotted path, sequence
// items as "[n]"). A reader for which a second spelling would leave two values of one
// setting (one for the merge, another for a setter) refuses the file with it. False
// when every key is unique, and for documents the program made.
bool NimbraConfigFile_RepeatedKey(const NimbraConfigFile* document, NimbraConfigError* error);

// ---- Queries ---------------------------------------------------------------------
// Never fail: a null document or node, a missing path or a node of another type
// gives the fallback. Pointers returned belong to the document and stay valid until
// its next change.

NimbraConfigNode* NimbraConfigFile_Root(const NimbraConfigFile* document);
// Path syntax: keys separated by "." each followed by any number of "[n]" indices;
// the path may begin with an index. A null or empty path is the root itself.
NimbraConfigNode* NimbraConfigFile_GetNode(const NimbraConfigFile* document, const char* path);
bool NimbraConfigFile_Has(const NimbraConfigFile* document, const char* path);
const char* NimbraConfigFile_GetString(const NimbraConfigFile* document, const char* path, const char* fallback);
bool NimbraConfigFile_GetBool(const NimbraConfigFile* document, const char* path, bool fallback);
int64_t NimbraConfigFile_GetInt(const NimbraConfigFile* document, const char* path, int64_t fallback);
// A float node's value, or an int node's value as a double.
double NimbraConfigFile_GetFloat(const NimbraConfigFile* document, const char* path, double fallback);

int32_t NimbraConfigNode_Type(const NimbraConfigNode* node);          // null node: 0
int32_t NimbraConfigNode_Line(const NimbraConfigNode* node);          // null node: 0
int32_t NimbraConfigNode_Column(const NimbraConfigNode* node);        // null node: 0
int32_t NimbraConfigNode_SourceRoot(const NimbraConfigNode* node);    // null node: 3
const char* NimbraConfigNode_SourcePath(const NimbraConfigNode* node);  // null node: null
const char* NimbraConfigNode_String(const NimbraConfigNode* node, const char* fallback);
// The text a scalar spells where a setting takes a choice of texts: a string's text,
// or the word a bool was written as in its file (a bare off, yes, On), so that
// `mode: off` reads as the text "off" there while a bool setting still reads false.
// Null for any other node (a bool the program set included).
const char* NimbraConfigNode_ChoiceText(const NimbraConfigNode* node);
bool NimbraConfigNode_Bool(const NimbraConfigNode* node, bool fallback);
int64_t NimbraConfigNode_Int(const NimbraConfigNode* node, int64_t fallback);
double NimbraConfigNode_Float(const NimbraConfigNode* node, double fallback);
uint64_t NimbraConfigNode_MapCount(const NimbraConfigNode* node);
const char* NimbraConfigNode_MapKeyAt(const NimbraConfigNode* node, uint64_t index);
NimbraConfigNode* NimbraConfigNode_MapValueAt(const NimbraConfigNode* node, uint64_t index);
// The first entry whose key equals `key` byte for byte.
NimbraConfigNode* NimbraConfigNode_MapGet(const NimbraConfigNode* node, const char* key);
uint64_t NimbraConfigNode_SequenceCount(const NimbraConfigNode* node);
NimbraConfigNode* NimbraConfigNode_SequenceGet(const NimbraConfigNode* node, uint64_t index);
// The node at `path` below `node` (syntax as for NimbraConfigFile_GetNode).
NimbraConfigNode* NimbraConfigNode_PathGet(const NimbraConfigNode* node, const char* path);

// ---- Trees -----------------------------------------------------------------------

// A full deep copy (sources and positions included); null on failure or null input.
NimbraConfigNode* NimbraConfigNode_Clone(const NimbraConfigNode* node);
// The overlay of two trees: when both are maps, a copy of the base in which every
// overlay key replaces the base's value by the overlay of the two values (the first
// entry of that key) or is appended; otherwise a copy of the overlay. Every node keeps
// its own source, so a merged tree still tells which file each value came from.
NimbraConfigNode* NimbraConfigNode_Overlay(const NimbraConfigNode* base, const NimbraConfigNode* overlay);
// A new tree from a setter value, every node tied to `root` and `path` at line 0.
// Null for a type above 6, a non-finite or subnormal float, a null text or key, a
// null list with a non-zero count, text that is not valid UTF-8 or nesting deeper
// than 128.
NimbraConfigNode* NimbraConfigNode_FromValue(const NimbraConfigValue* value, int32_t root, const char* path);
// Stamps the source root and path on every node of the tree.
bool NimbraConfigNode_SetSource(NimbraConfigNode* node, int32_t root, const char* path);
void NimbraConfigNode_Destroy(NimbraConfigNode* node);
