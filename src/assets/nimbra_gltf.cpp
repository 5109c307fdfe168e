/*
 * Loads glTF documents, as JSON text or GLB, from memory or a file, checks them, answers questions
 * about their nodes, accessors and JSON texts, and writes them out again. Both parse paths run
 * check_glb (GLB data only), then scan_json over the JSON text, then tinygltf, then finish_parse,
 * which keeps the extension and extras texts and calls NimbraGltf_Validate; a failure gives null
 * and a message. The readers share the tinygltf model, the text tables and the parent table that
 * the validation fills. After changing the model through NimbraGltf_Model, validate again before
 * reading matrices or elements.
 */
#include "assets/nimbra_gltf.h"

#include "platform/nimbra_input_file.h"
#include "platform/nimbra_log.h"

#include <cjson/cJSON.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

// One document: the parsed model and the tables indexed like its nodes and materials. Code holding
// the model pointer can add nodes or materials without growing the tables, so the text getters
// test an index against the table and the setters grow the table first.
struct NimbraGltf {
    tinygltf::Model model;
    // Per node, its extension entries as JSON texts, in document order.
    std::vector<std::vector<std::pair<std::string, std::string>>> node_extensions;
    // The flags in material_has_extras decide whether a material has extras, since print_json can
    // also give "" for a value that is there.
    std::vector<std::string> material_extras;  // "" for none
    std::vector<uint8_t> material_has_extras;
    // Each node's parent (-1 for none), made once by the validation; world matrices
    // walk it instead of searching every node's children.
    mutable std::vector<int32_t> parents;
};

namespace {

const char* const kMemoryName = "<memory glTF>";

// Declared apart from its definition because GCC does not take the format attribute on a
// definition. The attribute lets the compiler check the arguments from the fourth on against the
// format string.
void set_error(char* error, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_error(char* error, size_t size, const char* format, ...)
{
    // Callers may pass no buffer when they want no message, as NimbraGltf_NodeWorldMatrix does
    // through build_parents. vsnprintf cuts a long message to the buffer and still ends it with a
    // zero.
    if (!error || size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, size, format, args);
    va_end(args);
}

// Empties the caller's message at the start of a public call, so that text from an earlier failure
// is not read as belonging to this one.
void clear_error(char* error, size_t size)
{
    if (error && size) error[0] = 0;
}

// Loading from memory never opens a file.
bool refuse_exists(const std::string&, void*) { return false; }
// Stands in for tinygltf's path expansion: the path stays as it is written, with no home folder or
// environment variable put in.
std::string keep_path(const std::string& path, void*) { return path; }
// The read callback for documents in memory. The message ends with a newline because finish_parse
// shows only the first line of the collected errors.
bool refuse_read(std::vector<unsigned char>*, std::string* err, const std::string& path, void*)
{
    if (err) *err += "a glTF in memory may not name the file '" + path + "'\n";
    return false;
}
// Given to tinygltf for loading from memory and from files alike, so that a load cannot write.
bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*)
{
    if (err) *err += "writing files is not allowed here\n";
    return false;
}

// A file's external buffers come only from relative paths inside its folder.
struct FolderReader {
    std::string folder;  // with a trailing '/', or empty for the current folder
};

// Splits the path at '/' and '\\' and refuses it when one whole part is "..". In "a/../b" the
// second part runs from 2 to 4 and is refused, while "a..b" is a single part of four characters
// and passes.
bool safe_relative(const std::string& relative)
{
    if (relative.empty() || relative[0] == '/' || relative[0] == '\\') return false;
    // A colon would allow a drive letter or a URI scheme, neither of which is relative to the
    // folder.
    if (relative.find(':') != std::string::npos) return false;
    size_t start = 0;
    // The test is <= so that a path ending in a separator still yields its last, empty part;
    // compare accepts a start equal to the length. The step to end + 1 then ends the loop.
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos) end = relative.size();
        if (relative.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return relative.size() <= 1023;
}

// The path must begin with the folder text, and what follows it must pass safe_relative. With the
// folder "models/", "models/tex/a.bin" leaves "tex/a.bin" and passes, and "models/../a.bin" leaves
// "../a.bin" and does not. With an empty folder the whole path is tested, so an absolute one is
// refused.
bool inside_folder(const FolderReader* r, const std::string& path)
{
    return path.compare(0, r->folder.size(), r->folder) == 0 && safe_relative(path.substr(r->folder.size()));
}

bool folder_exists(const std::string& path, void* user)
{
    struct stat st;
    // The folder test comes first, so stat is never asked about a path outside the folder. Folders
    // and devices count as not existing.
    return inside_folder((const FolderReader*)user, path) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file of the document's folder, read under the rule for outside files (a regular
// file, at most NIMBRA_GLTF_MAX_FILE_BYTES).
bool folder_read(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user)
{
    if (!inside_folder((const FolderReader*)user, path)) {
        if (err) *err += "refused buffer path '" + path + "'\n";
        return false;
    }
    // The reader hands over a malloc'd block, which is copied into the vector and freed here.
    void* data = nullptr;
    size_t size = 0;
    if (!NimbraInputFile_ReadAll(path.c_str(), NIMBRA_GLTF_MAX_FILE_BYTES, &data, &size)) {
        if (err) *err += std::string(Nimbra_GetError()) + "\n";
        return false;
    }
    out->assign((const unsigned char*)data, (const unsigned char*)data + size);
    free(data);
    return true;
}

// Whether an image's bytes taken from a buffer view lie inside that view's buffer. The
// loader hands over the view's range unchecked against the buffer's length.
bool image_view_inside_buffer(const tinygltf::Model& m, const tinygltf::Image& image, const unsigned char* bytes,
                              int size)
{
    if (image.bufferView < 0) return true;  // bytes of its own, decoded from a URI
    if ((size_t)image.bufferView >= m.bufferViews.size()) return false;
    const tinygltf::BufferView& view = m.bufferViews[(size_t)image.bufferView];
    if (view.buffer < 0 || (size_t)view.buffer >= m.buffers.size()) return false;
    const std::vector<unsigned char>& data = m.buffers[(size_t)view.buffer].data;
    // The offset is tested before the subtraction, which could otherwise wrap around. With 100
    // bytes of data, offset 90 and length 20, 20 is more than the 10 bytes left, and the view is
    // refused.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) return false;
    if (size < 0 || (size_t)size != view.byteLength) return false;
    // The loader's pointer must be the start of the view itself, since readers later find the
    // image through the view and not through this pointer. An empty image has no bytes to compare.
    return size == 0 || bytes == data.data() + view.byteOffset;
}

// Images stay as their encoded bytes: those of a data URI copied, those of a buffer
// view left in the buffer (readers take them from there), so that images sharing one
// large view cost nothing each.
bool keep_image_bytes(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                      const unsigned char* bytes, int size, void* user)
{
    const tinygltf::Model* model = (const tinygltf::Model*)user;  // null only for writers
    // Without a model there is nothing to check a view against, so an image that uses one is
    // refused.
    if (model ? !image_view_inside_buffer(*model, *image, bytes, size) : image->bufferView >= 0) {
        if (err) *err += "image " + std::to_string(index) + ": bufferView range lies outside its buffer\n";
        return false;
    }
    image->image.clear();
    // Only images with no view get a copy of their bytes. A size of zero or less gives an empty
    // copy.
    if (image->bufferView < 0) image->image.assign(bytes, bytes + (size > 0 ? size : 0));
    // as_is tells tinygltf that the image holds encoded bytes, not decoded pixels; the size of -1
    // by -1 says that nothing here has read the picture's dimensions.
    image->as_is = true;
    image->width = image->height = -1;
    return true;
}

// Sets up a loader or a writer. When loading, the model must be the one being filled, because
// keep_image_bytes looks up buffers and views in it; writers pass null.
void configure(tinygltf::TinyGLTF& loader, const tinygltf::Model* model)
{
    loader.SetImageLoader(keep_image_bytes, (void*)model);
    loader.SetImageWriter(nullptr, nullptr);
    // Makes tinygltf fill extensions_json_string and extras_json_string. collect_texts reads both,
    // and without this call would find no extension or extras text.
    loader.SetStoreOriginalJSONForExtrasAndExtensions(true);
}

// The JSON text of one value, printed without spaces; empty when it cannot be had.
std::string print_json(const cJSON* value)
{
    // cJSON allocates the text, so it is copied into the string and then freed here. A null result
    // becomes "", which NimbraGltf_NodeExtensionText treats as no entry.
    char* text = cJSON_PrintUnformatted(value);
    std::string out = text ? text : "";
    free(text);
    return out;
}

// Keeps every node's extension entries and every material's extras as JSON texts.
bool collect_texts(NimbraGltf* gltf, char* error, size_t error_size)
{
    const tinygltf::Model& m = gltf->model;
    // Sizes the table to the nodes first, so that a node without extensions has an empty list and
    // not an index past the end.
    gltf->node_extensions.assign(m.nodes.size(), {});
    for (size_t n = 0; n < m.nodes.size(); ++n) {
        const std::string& text = m.nodes[n].extensions_json_string;
        if (text.empty()) continue;
        cJSON* root = cJSON_Parse(text.c_str());
        // Covers a failed parse too: cJSON_IsObject is false for null, and cJSON_Delete accepts
        // null.
        if (!cJSON_IsObject(root)) {
            cJSON_Delete(root);
            set_error(error, error_size, "node %zu: its extensions are not a JSON object", n);
            return false;
        }
        // The children of a cJSON object form a linked list in text order, which gives the
        // document order the table promises.
        for (const cJSON* entry = root->child; entry; entry = entry->next) {
            gltf->node_extensions[n].emplace_back(entry->string ? entry->string : "", print_json(entry));
        }
        cJSON_Delete(root);
    }
    gltf->material_extras.assign(m.materials.size(), "");
    gltf->material_has_extras.assign(m.materials.size(), 0);
    for (size_t i = 0; i < m.materials.size(); ++i) {
        const std::string& text = m.materials[i].extras_json_string;
        if (text.empty()) continue;
        cJSON* root = cJSON_Parse(text.c_str());
        // Extras that cJSON cannot parse count as none and do not refuse the document, unlike a
        // node's extensions above.
        if (root) {
            gltf->material_extras[i] = print_json(root);
            gltf->material_has_extras[i] = 1;
        }
        cJSON_Delete(root);
    }
    return true;
}

// The GLB container: a 12-byte header whose length is the data's own (bytes after it
// are refused, not ignored), then chunks that tile that length exactly, each an 8-byte
// header and a length that is a multiple of 4: first the JSON chunk, then at most one
// BIN chunk, then chunks of other types, which are skipped as the format asks. Any
// other layout is refused with what is wrong.
bool check_glb(const uint8_t* bytes, size_t size, char* error, size_t error_size)
{
    // Reads four bytes at any offset. memcpy is used because the data need not start on a 4-byte
    // boundary; the caller must have checked that at + 4 lies inside the data.
    auto rd = [&](size_t at) {
        uint32_t v;
        memcpy(&v, bytes + at, 4);
        return v;
    };
    const uint32_t kJson = 0x4E4F534Au, kBin = 0x004E4942u;
    // 20 bytes are the 12-byte header and one 8-byte chunk header. The magic in bytes 0 to 3 was
    // tested by the caller.
    if (size < 20) return set_error(error, error_size, "GLB is too short"), false;
    if (rd(4) != 2) return set_error(error, error_size, "GLB version %u is not 2", rd(4)), false;
    const uint32_t total = rd(8);
    // A total of at least 20 also means that the loop below runs at least once, so chunk 0 is
    // always examined.
    if (total > size || total < 20) return set_error(error, error_size, "GLB length %u does not fit the data", total), false;
    if (total < size)
        return set_error(error, error_size, "GLB length %u leaves %zu bytes after it", total, size - total), false;
    // 64 bits wide, so that adding a 32-bit length cannot wrap. For a total of 40 with a JSON
    // chunk of 8 bytes and a BIN chunk of 4, it goes from 12 to 28 to 40 and the loop ends.
    uint64_t at = 12;
    for (uint32_t chunk = 0; at < total; ++chunk) {
        if (at + 8 > total)
            return set_error(error, error_size, "GLB chunk %u at byte %llu: its header is cut short by the length %u", chunk,
                             (unsigned long long)at, total),
                   false;
        const uint32_t length = rd((size_t)at), type = rd((size_t)at + 4);
        if (length % 4 != 0)
            return set_error(error, error_size, "GLB chunk %u at byte %llu: its length %u is not a multiple of 4", chunk,
                             (unsigned long long)at, length),
                   false;
        if (at + 8 + length > total)
            return set_error(error, error_size, "GLB chunk %u at byte %llu: its %u bytes run past the length %u", chunk,
                             (unsigned long long)at, length, total),
                   false;
        // check_json_of relies on this test: it takes the JSON length from byte 12 and the text
        // from byte 20 without looking at the type again.
        if (chunk == 0 && (type != kJson || length == 0))
            return set_error(error, error_size, "GLB chunk 0 is not a JSON chunk with content"), false;
        if (chunk == 1 && type != kBin)
            return set_error(error, error_size, "GLB chunk 1 has type 0x%08X, not BIN", type), false;
        if (chunk > 1 && (type == kJson || type == kBin))
            return set_error(error, error_size, "GLB chunk %u is a second %s chunk", chunk, type == kJson ? "JSON" : "BIN"),
                   false;
        // Moves on by at least the 8 header bytes, so chunks of length 0 cannot hold the loop in
        // place.
        at += 8 + (uint64_t)length;
    }
    return true;
}

// --- The JSON before the parser sees it -----------------------------------------------
//
// The parser underneath recurses once per nesting level and turns every index into a
// 32-bit int (so 2^32 - 1 would read as "none" and 2^40 as 0). One linear pass over
// the text, with a stack of at most NIMBRA_GLTF_MAX_JSON_DEPTH levels, refuses deeper
// nesting and index values that do not fit 32 bits before the parser runs. It accepts
// every text the parser accepts (a text it refuses as malformed the parser would
// refuse too); the extension and extras values a document carries are not looked at.

// Members whose numbers the parser reads as signed 32-bit indexes or enums.
const char* const kIntKeys[] = {
    "bufferView", "buffer",   "sampler",   "source",    "index",    "texCoord", "material",
    "mode",       "indices",  "skin",      "camera",    "mesh",     "node",     "input",
    "output",     "skeleton", "inverseBindMatrices",    "scene",    "componentType",
    "target",     "width",    "height",    "minFilter", "magFilter", "wrapS",   "wrapT",
};
// Members whose numbers are sizes and offsets (never negative).
const char* const kSizeKeys[] = {"count", "byteOffset", "byteLength", "byteStride"};
// Arrays whose numbers are node indexes.
const char* const kIndexArrayKeys[] = {"children", "joints", "nodes"};
// Objects whose member values are all accessor indexes.
const char* const kIndexMapKeys[] = {"attributes", "targets"};

// Takes the array by reference so that its length N comes from the type; a list above can grow
// without a count to keep in step.
template <size_t N>
bool key_in(const char* key, const char* const (&keys)[N])
{
    for (const char* k : keys) {
        if (strcmp(key, k) == 0) return true;
    }
    return false;
}

// How scan_json treats the value of a member: left alone, checked as a 32-bit index, checked as a
// size, an array of indexes, an object whose members are indexes, or skipped with everything
// inside it.
enum KeyKind : uint8_t { kPlain, kIntKey, kSizeKey, kIndexArray, kIndexMap, kOpaque };

KeyKind kind_of(const char* key)
{
    // Tested first because what lies under these two names is free-form: a "count" or "index" in
    // there need not be a glTF size or index.
    if (strcmp(key, "extensions") == 0 || strcmp(key, "extras") == 0) return kOpaque;
    if (key_in(key, kIntKeys)) return kIntKey;
    if (key_in(key, kSizeKeys)) return kSizeKey;
    // "nodes" names both a scene's list of indexes and the top-level list of node objects. Only
    // numbers directly in the array are checked, so the objects are unaffected.
    if (key_in(key, kIndexArrayKeys)) return kIndexArray;
    if (key_in(key, kIndexMapKeys)) return kIndexMap;
    return kPlain;
}

// The document's arrays whose elements are counted against a cap: the top-level ones
// by their member name, and the primitives of every mesh.
struct CountedArray {
    const char* name;
    uint32_t cap;
};
const CountedArray kCounted[] = {
    {"nodes", NIMBRA_GLTF_MAX_NODES},
    {"meshes", NIMBRA_GLTF_MAX_MESHES},
    {"primitives", NIMBRA_GLTF_MAX_PRIMITIVES},
    {"accessors", NIMBRA_GLTF_MAX_ACCESSORS},
    {"bufferViews", NIMBRA_GLTF_MAX_BUFFER_VIEWS},  // kCountedBufferViews
    {"buffers", NIMBRA_GLTF_MAX_BUFFERS},
    {"materials", NIMBRA_GLTF_MAX_MATERIALS},
    {"images", NIMBRA_GLTF_MAX_IMAGES},
    {"textures", NIMBRA_GLTF_MAX_TEXTURES},
    {"samplers", NIMBRA_GLTF_MAX_SAMPLERS},
    {"scenes", NIMBRA_GLTF_MAX_SCENES},
    {"cameras", NIMBRA_GLTF_MAX_CAMERAS},
    {"skins", NIMBRA_GLTF_MAX_SKINS},
    {"animations", NIMBRA_GLTF_MAX_ANIMATIONS},
};
// Positions in kCounted, so they must be changed together with that table: "meshes" is entry 1,
// "primitives" entry 2 and "bufferViews" entry 4. kCountedKinds follows the table's length by
// itself.
enum : int8_t {
    kNotCounted = -1,
    kCountedMeshes = 1,
    kCountedPrimitives = 2,
    kCountedBufferViews = 4,
    kCountedKinds = (int8_t)(sizeof(kCounted) / sizeof(kCounted[0])),
};

// One open object or array. The kind is kept because an array's later elements need it again after
// a nested value has changed the current one.
struct JsonFrame {
    bool object;
    KeyKind kind;     // of the member this container is the value of
    int8_t counted;   // the kCounted entry its elements count for, or kNotCounted
};

// The state of one pass over the text. The text has no closing zero to rely on, so reads of *p are
// guarded by a comparison with end.
struct JsonScan {
    const char* p;
    const char* end;
    // A fixed array, so nesting costs no recursion here; scan_json tests the depth before each
    // push.
    JsonFrame stack[NIMBRA_GLTF_MAX_JSON_DEPTH];
    int32_t depth;
    int32_t opaque;  // levels inside an extension or extras value (0: outside)
    uint64_t values;                  // every JSON value, containers included
    uint64_t counts[kCountedKinds];   // elements of the counted arrays
    char* reason;
    size_t reason_size;
};

// Which count the elements of a container opened now add to: a top-level member array
// of kCounted, or the "primitives" of a mesh.
int8_t counted_kind(const JsonScan* s, const char* key)
{
    // Called before the new array is pushed, so the top of the stack is its parent. The parent
    // must be an object: an array inside an array has no name, and key would still hold an older
    // one.
    if (s->opaque > 0 || s->depth == 0 || !s->stack[s->depth - 1].object) return kNotCounted;
    if (s->depth == 1) {
        for (int8_t k = 0; k < kCountedKinds; ++k) {
            // "primitives" counts only inside a mesh, so a top-level member of that name is passed
            // over here.
            if (k != kCountedPrimitives && strcmp(key, kCounted[k].name) == 0) return k;
        }
        return kNotCounted;
    }
    // At depth 3 the stack holds the root, the "meshes" array and one mesh object. The counts of
    // all meshes add up in one total.
    if (s->depth == 3 && s->stack[1].counted == kCountedMeshes && strcmp(key, "primitives") == 0)
        return kCountedPrimitives;
    return kNotCounted;
}

// A value starts inside the innermost open container.
void count_value(JsonScan* s)
{
    // Must run before a container is pushed, so that the container counts as an element of its
    // parent and not of itself. Elements are counted as they start, not by counting commas.
    ++s->values;
    const JsonFrame* top = s->depth > 0 ? &s->stack[s->depth - 1] : nullptr;
    if (top && !top->object && top->counted != kNotCounted) ++s->counts[top->counted];
}

// Always returns false, so a caller can report and leave in one statement. Unlike set_error it
// expects a buffer to be there.
bool scan_fail(JsonScan* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool scan_fail(JsonScan* s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(s->reason, s->reason_size, format, args);
    va_end(args);
    return false;
}

void skip_space(JsonScan* s)
{
    while (s->p < s->end && (*s->p == ' ' || *s->p == '\t' || *s->p == '\n' || *s->p == '\r')) ++s->p;
}

// Gives 0 to 15, or -1 for anything else, which scan_string also uses for the end of the text.
int32_t hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A string at p (on its opening quote). When `key` is given it receives the text
// with escapes decoded, or "" when it is not a short ASCII text (such a key is none
// the pass looks for).
bool scan_string(JsonScan* s, char* key, size_t key_size)
{
    ++s->p;
    size_t n = 0;
    // Without a key buffer nothing is stored, but the string is still checked for escapes and for
    // its end.
    bool usable = key != nullptr;
    while (s->p < s->end && *s->p != '"') {
        char c = *s->p++;
        // Tested on the raw byte, before escapes are decoded: a line break inside a string is
        // refused, while the two characters \n are accepted.
        if ((unsigned char)c < 0x20) return scan_fail(s, "a JSON text holds a control character");
        if (c == '\\') {
            if (s->p >= s->end) break;
            const char e = *s->p++;
            if (e == 'u') {
                int32_t v = 0;
                for (int k = 0; k < 4; ++k) {
                    const int32_t d = s->p < s->end ? hex_digit(*s->p) : -1;
                    if (d < 0) return scan_fail(s, "a JSON text holds a bad escape");
                    v = v * 16 + d;
                    ++s->p;
                }
                // A decoded zero would cut the key short, and codes from 0x80 up are not ASCII. In
                // either case the key ends up as "".
                if (v == 0 || v >= 0x80) usable = false;
                c = (char)v;
            } else {
                static const char kFrom[] = "\"\\/bfnrt";
                static const char kTo[] = "\"\\/\b\f\n\r\t";
                const char* at = strchr(kFrom, e);
                // The test for a zero byte is needed because strchr finds the closing zero of
                // kFrom, which would count as a match.
                if (!e || !at) return scan_fail(s, "a JSON text holds a bad escape");
                c = kTo[at - kFrom];
            }
        }
        if (usable) {
            // Leaves room for the closing zero: the caller's 32 bytes hold keys of up to 31
            // characters.
            if (n + 1 >= key_size || (unsigned char)c >= 0x80) {
                usable = false;
            } else {
                key[n++] = c;
            }
        }
    }
    // Reached with p at the end when no closing quote came, also when a backslash was the last
    // character.
    if (s->p >= s->end) return scan_fail(s, "a JSON text is not closed");
    ++s->p;
    if (key) key[usable ? n : 0] = 0;
    return true;
}

// A number at p. An index or enum (kIntKey) must be a whole number that fits a
// 32-bit int; a size or offset (kSizeKey) a whole number from 0 to 2^64 - 1, which the
// parser keeps as it is (a negative or fractional one it would drop, reading 0). The
// checked number's size goes to `magnitude`.
bool scan_number(JsonScan* s, KeyKind check, const char* key, uint64_t* magnitude)
{
    *magnitude = 0;
    // The loop below takes the run of characters a number can hold. It tests for a zero byte
    // before calling strchr, which would otherwise match its own closing zero.
    const char* start = s->p;
    while (s->p < s->end && ((*s->p && strchr("+-.eE", *s->p)) || (*s->p >= '0' && *s->p <= '9'))) ++s->p;
    if (check != kIntKey && check != kSizeKey) return true;
    const char* q = start;
    const bool negative = q < s->p && *q == '-';
    if (negative) ++q;
    uint64_t value = 0;
    // False when no character is left after the sign, so a lone "-" is refused where the number is
    // checked.
    bool fits = q < s->p;
    for (; q < s->p && fits; ++q) {
        const uint64_t digit = (uint64_t)(*q - '0');
        // The last test keeps value * 10 + digit within 64 bits. With value 1844674407370955161
        // the limit for digit 5 is that same value, which passes; for digit 6 it is one lower, and
        // the number is refused. A '.' or 'e' also ends here, so 1.0 and 1e3 are not whole
        // numbers.
        if (*q < '0' || *q > '9' || value > (UINT64_MAX - digit) / 10) {
            fits = false;
        } else {
            value = value * 10 + digit;
        }
    }
    if (check == kIntKey) {
        // The negative side reaches one further, to -2147483648. Negative indexes pass this test,
        // -1 included; whether an index exists is decided by NimbraGltf_Validate.
        fits = fits && value <= (negative ? 0x80000000ull : 0x7FFFFFFFull);
    } else {
        // The text -0 is accepted as a size, since its value is 0.
        fits = fits && (!negative || value == 0);
    }
    if (!fits) {
        // Shows at most 40 characters, and by an explicit length, because the number is not closed
        // by a zero.
        const int shown = (int)(s->p - start < 40 ? s->p - start : 40);
        return scan_fail(s, "\"%s\" is %.*s, not a whole number %s", key, shown, start,
                         check == kIntKey ? "within 32 bits" : "from 0 to 2^64 - 1");
    }
    *magnitude = value;
    return true;
}

// A buffer view's stride: a multiple of 4 from 4 to 252 bytes (0, packed, is apart).
bool stride_valid(uint64_t stride) { return stride >= 4 && stride <= 252 && stride % 4 == 0; }
const char* const kStrideRefusal = "bufferView %llu: byteStride %llu is no stride (a stride is a multiple of 4 from 4 "
                                   "to 252 bytes)";

// Whether the member being read belongs to a buffer view: an object of the top-level
// "bufferViews" array.
bool in_buffer_view(const JsonScan* s)
{
    // At depth 3 the stack holds the root, the "bufferViews" array and the view object. Members of
    // objects nested deeper in a view are not meant.
    return s->depth == 3 && s->stack[1].counted == kCountedBufferViews && s->stack[2].object;
}

// One loop with a stack instead of recursion. expect_key, have_value and member carry the state
// between tokens: a key sets member, the value that follows is checked by it, and a comma or a
// bracket prepares the next. Words such as true are stepped over without a check of their
// spelling. On failure the reason buffer is filled and the result is false.
bool scan_json(const char* text, size_t size, char* reason, size_t reason_size)
{
    // Comes before the pass, so the length of the text bounds the work.
    if (size > NIMBRA_GLTF_MAX_JSON_BYTES) {
        snprintf(reason, reason_size, "the JSON text is %zu bytes, at most %u", size,
                 (unsigned)NIMBRA_GLTF_MAX_JSON_BYTES);
        return false;
    }
    JsonScan s{};
    s.p = text;
    s.end = text + size;
    s.reason = reason;
    s.reason_size = reason_size;
    // Steps over a UTF-8 byte order mark, which the parser skips as well.
    if (size >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) s.p += 3;
    char key[32] = "";
    KeyKind member = kPlain;  // what the value about to be read is
    bool expect_key = false;
    bool have_value = false;  // a value has ended: a separator or a closer comes next
    for (;;) {
        skip_space(&s);
        if (s.p >= s.end) break;
        const char c = *s.p;
        JsonFrame* top = s.depth > 0 ? &s.stack[s.depth - 1] : nullptr;
        // Only set while an object is open, so top is not null in this branch. A '}' falls through
        // to the closer, which lets an empty object pass.
        if (expect_key && c != '}') {
            if (c != '"') return scan_fail(&s, "a JSON object member has no name");
            if (!scan_string(&s, key, sizeof(key))) return false;
            skip_space(&s);
            if (s.p >= s.end || *s.p != ':') return scan_fail(&s, "a JSON object member has no value");
            ++s.p;
            // The line after this one makes the members of an attribute map indexes whatever their
            // names are: a custom attribute called "count" is an accessor index, not a size.
            // Extras inside the map stay skipped.
            member = kind_of(key);
            // Every member of "attributes" or of a morph target names an accessor.
            if (member != kOpaque && top->kind == kIndexMap) member = kIntKey;
            expect_key = false;
            continue;
        }
        expect_key = false;
        if (c == '}' || c == ']') {
            // The closer must match the container it ends, so "[}" fails, as does a closer with
            // nothing open.
            if (!top || top->object != (c == '}')) return scan_fail(&s, "the JSON brackets do not match");
            --s.depth;
            // Counts back one level of a skipped value. For extras of {"a":[1]} it goes 1, 2, 1,
            // 0, and checking resumes after the last closer.
            if (s.opaque > 0) --s.opaque;
            ++s.p;
            have_value = true;
        } else if (c == ',') {
            if (!have_value || !top) return scan_fail(&s, "a JSON separator stands alone");
            ++s.p;
            have_value = false;
            expect_key = top->object;
            // A nested element has changed member by now, so an array restores its own kind. In
            // "targets" each object after the first is a map of indexes again.
            member = top->object ? kPlain : top->kind;
            continue;
        } else if (have_value) {
            return scan_fail(&s, "two JSON values follow each other");
        } else if (c == '{' || c == '[') {
            // Before the push, so the stack cannot be written past its last entry.
            if (s.depth >= NIMBRA_GLTF_MAX_JSON_DEPTH)
                return scan_fail(&s, "the JSON nests deeper than %d levels", (int)NIMBRA_GLTF_MAX_JSON_DEPTH);
            // This and counted_kind need the stack as it is before the push, with the parent on
            // top.
            count_value(&s);
            const int8_t counted = c == '[' ? counted_kind(&s, key) : (int8_t)kNotCounted;
            // The first container of a skipped value starts the count, and each container inside
            // it adds one.
            if (s.opaque > 0 || member == kOpaque) ++s.opaque;
            // An array passes its kind to its elements: the node indexes of "children",
            // the index maps of "targets".
            s.stack[s.depth++] = JsonFrame{c == '{', member, counted};
            ++s.p;
            // After '[' member keeps the array's kind, so the first element is checked like the
            // later ones. After '{' a key comes first and sets it anew.
            expect_key = c == '{';
            have_value = false;
            continue;
        } else {
            // A scalar. Nothing inside an extension or extras value is checked.
            count_value(&s);
            KeyKind check = s.opaque > 0 ? kPlain : member;
            // Only a number standing directly in the array is a node index: in "children": [1, 2]
            // both numbers are checked as 32-bit integers.
            if (check == kIndexArray) check = top && !top->object ? kIntKey : kPlain;
            if (c == '"') {
                // A string value needs no text, so only its form is checked.
                if (!scan_string(&s, nullptr, 0)) return false;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                uint64_t magnitude = 0;
                if (!scan_number(&s, check, key, &magnitude)) return false;
                // A stride is a multiple of 4 from 4 to 252 bytes, or absent for packed
                // data: the parser reads an explicit 0 as absent, which would read
                // interleaved data as packed, and refuses others with a reason of its
                // own that leaves out the range.
                if (check == kSizeKey && strcmp(key, "byteStride") == 0 && in_buffer_view(&s)) {
                    // The view was counted when its '{' was read, so the count is at least 1 here
                    // and one less is its index: inside the third view it is 3, and the message
                    // names 2.
                    const unsigned long long view = (unsigned long long)(s.counts[kCountedBufferViews] - 1);
                    if (magnitude == 0)
                        return scan_fail(&s, "bufferView %llu: byteStride is 0 (a stride is 4 to 252 bytes; packed "
                                             "data gives none)", view);
                    if (!stride_valid(magnitude))
                        return scan_fail(&s, kStrideRefusal, view, (unsigned long long)magnitude);
                }
            } else if (c >= 'a' && c <= 'z') {
                while (s.p < s.end && *s.p >= 'a' && *s.p <= 'z') ++s.p;
            } else {
                // Gives the byte as a number, since it may not be printable, and its offset from
                // the start of the text.
                return scan_fail(&s, "the text is not JSON (byte %u at %zu)", (unsigned)(unsigned char)c,
                                 (size_t)(s.p - text));
            }
            have_value = true;
        }
        // Only closers and scalars come this far, so depth 0 means that the outermost value has
        // just ended. White space may follow it, such as the spaces that pad a GLB's JSON chunk.
        if (s.depth == 0) {
            skip_space(&s);
            if (s.p < s.end) return scan_fail(&s, "the JSON goes on after its end");
            break;
        }
    }
    // Covers empty text, brackets left open, and a text that stops after a key or a comma.
    if (s.depth != 0 || !have_value) return scan_fail(&s, "the JSON ends early");
    // Compared after the pass, so that the message can give the full count and not just the first
    // number past the cap.
    for (int8_t k = 0; k < kCountedKinds; ++k) {
        if (s.counts[k] > kCounted[k].cap)
            return scan_fail(&s, "the document has %llu %s, at most %u", (unsigned long long)s.counts[k],
                             kCounted[k].name, (unsigned)kCounted[k].cap);
    }
    if (s.values > NIMBRA_GLTF_MAX_JSON_VALUES)
        return scan_fail(&s, "the JSON holds %llu values, at most %u", (unsigned long long)s.values,
                         (unsigned)NIMBRA_GLTF_MAX_JSON_VALUES);
    return true;
}

// The JSON text of GLB (its first chunk, checked by check_glb) or glTF bytes.
bool check_json_of(const uint8_t* bytes, size_t size, bool binary, char* reason, size_t reason_size)
{
    if (!binary) return scan_json((const char*)bytes, size, reason, reason_size);
    uint32_t length;
    memcpy(&length, bytes + 12, 4);
    return scan_json((const char*)bytes + 20, length, reason, reason_size);
}

// The last step of both parse functions. It takes over the document: on failure it is deleted here
// and null returned, so the caller must not touch it afterwards.
NimbraGltf* finish_parse(NimbraGltf* gltf, bool ok, const std::string& err, const char* name, char* error,
                         size_t error_size)
{
    if (!ok) {
        // The parser may collect several lines of errors; the first one is shown, or a plain
        // phrase if there is none.
        std::string first = err.substr(0, err.find('\n'));
        set_error(error, error_size, "glTF '%s': %s", name, first.empty() ? "parse failed" : first.c_str());
        delete gltf;
        return nullptr;
    }
    // A buffer of its own, because the final message is built from it and vsnprintf must not read
    // from the buffer it writes to.
    char reason[NIMBRA_GLTF_ERROR_SIZE] = "";
    // The texts are collected before the validation, which fills the parent table last but for the
    // scene checks.
    if (!collect_texts(gltf, reason, sizeof(reason)) || !NimbraGltf_Validate(gltf, reason, sizeof(reason))) {
        set_error(error, error_size, "glTF '%s': %s", name, reason);
        delete gltf;
        return nullptr;
    }
    return gltf;
}

// --- Validation helpers ------------------------------------------------------------

// The extensions the readers of this document understand: a document that requires
// any other cannot be read as its author meant (a compressed mesh read as plain data).
const char* const kSupportedExtensions[] = {"KHR_materials_emissive_strength", "KHR_materials_variants",
                                            "KHR_texture_basisu", "KHR_texture_transform", "NIMBRA_flight_model"};

// Bytes of one component, or 0 for a type glTF does not use here. Validation and
// NimbraGltf_ReadFloat take the 0 as a refusal, so it must not become a usable size.
int32_t component_size(int type)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

// Components of one element, or 0 for an unknown type. Multiplied by component_size it gives the
// packed element size: a VEC3 of floats has 3 x 4 = 12 bytes.
int32_t component_count(int type)
{
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
    }
}

// Tests the sign before the cast, since -1 cast to size_t would be a huge number. An empty array
// has no valid index.
bool in_range(int index, size_t count) { return index >= 0 && (size_t)index < count; }

// The node forest: every child a node other than itself, no node with two parents,
// no cycle. Fills the document's parent table (cleared when the nodes are no forest);
// time linear in the nodes and their children.
bool build_parents(const NimbraGltf* gltf, char* error, size_t error_size)
{
    const tinygltf::Model& m = gltf->model;
    // Writable through a const document because the member is mutable: validation and the matrix
    // readers take the document as const and still fill this table.
    std::vector<int32_t>& parent = gltf->parents;
    parent.assign(m.nodes.size(), -1);
    // An empty table marks a document whose nodes are no forest. Its size differs from the node
    // count, so NimbraGltf_NodeWorldMatrix and NimbraGltf_NodeParent try to build it again and do
    // not walk a bad one.
    auto fail = [&]() {
        parent.clear();
        return false;
    };
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        for (int child : m.nodes[i].children) {
            // The range test comes before child is used as an index into the parent table.
            if (!in_range(child, m.nodes.size()) || (size_t)child == i)
                return set_error(error, error_size, "node %zu: child %d is invalid", i, child), fail();
            // Also catches a child named twice by the same node.
            if (parent[(size_t)child] != -1)
                return set_error(error, error_size, "node %d has more than one parent", child), fail();
            parent[(size_t)child] = (int32_t)i;
        }
    }
    // With one parent each, a cycle is a walk up that never reaches a root. Each walk
    // stops at a node an earlier walk has shown to reach one, so every node is walked
    // over once: 0 not seen, 1 on the present walk, 2 reaches a root.
    std::vector<uint8_t> state(m.nodes.size(), 0);
    // Holds the nodes of the present walk, so that they can be marked 2 once the walk has ended
    // well. With parents -1, 0, 1 the three walks have one node each: the second stops at node 0
    // and the third at node 1, both already marked.
    std::vector<int32_t> walk;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        walk.clear();
        int32_t at = (int32_t)i;
        while (at != -1 && state[(size_t)at] == 0) {
            state[(size_t)at] = 1;
            walk.push_back(at);
            at = parent[(size_t)at];
        }
        // The walk met a node of its own. With nodes 0 and 1 as each other's parent, the walk from
        // 0 marks both, comes back to 0 in state 1, and names node 0.
        if (at != -1 && state[(size_t)at] == 1)
            return set_error(error, error_size, "node %d lies on a cycle", (int)at), fail();
        for (int32_t w : walk) state[(size_t)w] = 2;
    }
    return true;
}




// The byte stride of an accessor's elements (the view's, or the element size).
size_t stride_of(const tinygltf::Model& m, const tinygltf::Accessor& a)
{
    const size_t element = (size_t)component_size(a.componentType) * (size_t)component_count(a.type);
    // An accessor without a view has no stride to take, so its elements count as packed.
    if (!in_range(a.bufferView, m.bufferViews.size())) return element;
    const size_t stride = m.bufferViews[(size_t)a.bufferView].byteStride;
    // A byteStride of 0 means packed. A packed VEC3 of floats steps by 12 bytes; in a view with
    // stride 32 it steps by 32.
    return stride ? stride : element;
}

// Checks nothing: the view, its buffer and the element's range must have been tested before. An
// accessor without a view must not come here.
const uint8_t* element_at(const tinygltf::Model& m, const tinygltf::Accessor& a, size_t index)
{
    const tinygltf::BufferView& v = m.bufferViews[(size_t)a.bufferView];
    const tinygltf::Buffer& b = m.buffers[(size_t)v.buffer];
    return b.data.data() + v.byteOffset + a.byteOffset + index * stride_of(m, a);
}

// Turns one component into a float, scaling normalized integers to 0 to 1, or to -1 to 1 for
// signed ones. The values are copied out with memcpy because their address need not suit the type.
float read_component(const uint8_t* p, int type, bool normalized)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const int8_t v = (int8_t)p[0];
        // The lowest value lies just outside the range: -128 / 127 is about -1.008 and is raised
        // to -1. The 16-bit case does the same for -32768.
        return normalized ? fmaxf((float)v / 127.0f, -1.0f) : (float)v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? (float)p[0] / 255.0f : (float)p[0];
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t v;
        memcpy(&v, p, 2);
        return normalized ? fmaxf((float)v / 32767.0f, -1.0f) : (float)v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t v;
        memcpy(&v, p, 2);
        return normalized ? (float)v / 65535.0f : (float)v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t v;
        memcpy(&v, p, 4);
        return (float)v;
    }
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float v;
        memcpy(&v, p, 4);
        return v;
    }
    default: return 0.0f;
    }
}

// Multiplies column-major matrices, where the element in row r and column c is at c * 4 + r. The
// result a x b applies b first.
void mat_mul(const float a[16], const float b[16], float out[16])
{
    // The result is built apart and copied at the end, so out may be one of the inputs;
    // NimbraGltf_NodeWorldMatrix passes the same array as b and out.
    float r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    memcpy(out, r, sizeof(r));
}

// The largest value of a validated index accessor (unsigned 8, 16 or 32 bits): one
// pass over its bytes, which may be tens of millions.
template <typename T>
uint32_t largest_of(const uint8_t* at, size_t count, size_t stride)
{
    uint32_t largest = 0;
    for (size_t k = 0; k < count; ++k, at += stride) {
        T v;
        memcpy(&v, at, sizeof v);
        if (v > largest) largest = v;
    }
    return largest;
}

// Needs an index accessor with a view that has passed the range checks and is of an unsigned type;
// 32-bit indexes take the default branch. The result is 64 bits wide so that the caller can use -1
// for "not read".
int64_t largest_index_of(const tinygltf::Model& m, const tinygltf::Accessor& a)
{
    const uint8_t* at = element_at(m, a, 0);
    const size_t stride = stride_of(m, a);
    switch (a.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return largest_of<uint8_t>(at, a.count, stride);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return largest_of<uint16_t>(at, a.count, stride);
    default: return largest_of<uint32_t>(at, a.count, stride);
    }
}

// A cJSON value as a tinygltf value; integers beyond int stay numbers with their value.
tinygltf::Value value_of(const cJSON* j)
{
    if (cJSON_IsBool(j)) return tinygltf::Value(cJSON_IsTrue(j) != 0);
    if (cJSON_IsNumber(j)) {
        const double d = j->valuedouble;
        // Whole numbers within int become an int value, so 3 and 3.0 both give the integer 3,
        // while 2147483648 stays a double. The range test must come before the cast, which is
        // undefined for a double outside int.
        if (std::floor(d) == d && d >= -2147483648.0 && d <= 2147483647.0) return tinygltf::Value((int)d);
        return tinygltf::Value(d);
    }
    if (cJSON_IsString(j)) return tinygltf::Value(std::string(j->valuestring));
    if (cJSON_IsArray(j)) {
        tinygltf::Value::Array array;
        for (const cJSON* e = j->child; e; e = e->next) array.push_back(value_of(e));
        return tinygltf::Value(std::move(array));
    }
    if (cJSON_IsObject(j)) {
        tinygltf::Value::Object object;
        // emplace keeps the first of two members with the same name.
        for (const cJSON* e = j->child; e; e = e->next) object.emplace(e->string ? e->string : "", value_of(e));
        return tinygltf::Value(std::move(object));
    }
    // A JSON null becomes an empty value.
    return tinygltf::Value();
}

bool write_all(const char* path, const std::string& bytes, char* error, size_t error_size)
{
    FILE* f = fopen(path, "wb");
    if (!f) return set_error(error, error_size, "cannot open '%s' for writing", path), false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It is called
    // even when fwrite fell short, to release the file.
    const bool closed = fclose(f) == 0;
    if (!ok || !closed) return set_error(error, error_size, "cannot write '%s'", path), false;
    return true;
}

} // namespace

// A new empty document, to be filled through NimbraGltf_Model and released with NimbraGltf_Free.
// The version is set because a glTF asset must state one.
NimbraGltf* NimbraGltf_Create(void)
{
    NimbraGltf* gltf = new (std::nothrow) NimbraGltf();
    if (gltf) gltf->model.asset.version = "2.0";
    return gltf;
}

NimbraGltf* NimbraGltf_ParseMemory(const uint8_t* bytes, size_t size, const char* name, char* error,
                                   size_t error_size)
{
    clear_error(error, error_size);
    // Names the document in messages when the caller gives no name.
    if (!name) name = kMemoryName;
    if (!bytes || size == 0) return set_error(error, error_size, "glTF '%s': no data", name), nullptr;
    // The loader takes the size as an unsigned 32-bit number, so a larger one must be refused
    // before the cast.
    if (size > 0x7FFFFFFFu) return set_error(error, error_size, "glTF '%s': too large", name), nullptr;
    // Text and GLB are told apart by the first four bytes; anything that does not begin with
    // "glTF" is read as JSON text.
    const bool binary = size >= 4 && memcmp(bytes, "glTF", 4) == 0;
    char reason[NIMBRA_GLTF_ERROR_SIZE];
    // The order matters: the JSON text of a GLB may be located only once check_glb has accepted
    // the container. Both run before a document is allocated, so there is nothing to free on
    // failure.
    if ((binary && !check_glb(bytes, size, reason, sizeof(reason))) ||
        !check_json_of(bytes, size, binary, reason, sizeof(reason)))
        return set_error(error, error_size, "glTF '%s': %s", name, reason), nullptr;
    NimbraGltf* gltf = new (std::nothrow) NimbraGltf();
    if (!gltf) return set_error(error, error_size, "glTF '%s': out of memory", name), nullptr;
    std::string err, warn;
    bool ok = false;
    // Exceptions from the parser or from allocation stop here and become an ordinary failure.
    try {
        tinygltf::TinyGLTF loader;
        configure(loader, &gltf->model);
        // With these callbacks and an empty base folder, a URI that names a file makes the parse
        // fail, so the caller has to supply everything in the data.
        loader.SetFsCallbacks({refuse_exists, keep_path, refuse_read, refuse_write, nullptr});
        ok = binary ? loader.LoadBinaryFromMemory(&gltf->model, &err, &warn, bytes, (unsigned)size, "",
                                                  tinygltf::REQUIRE_VERSION)
                    : loader.LoadASCIIFromString(&gltf->model, &err, &warn, (const char*)bytes, (unsigned)size, "",
                                                 tinygltf::REQUIRE_VERSION);
    } catch (...) {
        ok = false;
        err = "parse failed";
    }
    return finish_parse(gltf, ok, err, name, error, error_size);
}

NimbraGltf* NimbraGltf_ParseFile(const char* path, char* error, size_t error_size)
{
    clear_error(error, error_size);
    if (!path) return set_error(error, error_size, "glTF: no path"), nullptr;
    NimbraGltf* gltf = new (std::nothrow) NimbraGltf();
    if (!gltf) return set_error(error, error_size, "glTF '%s': out of memory", path), nullptr;
    std::string err, warn;
    bool ok = false;
    try {
        std::vector<unsigned char> bytes;
        FolderReader reader;
        const char* slash = strrchr(path, '/');
        // Keeps the trailing '/', which inside_folder needs: with "models" alone, "models2/a.bin"
        // would begin with the folder's text.
        if (slash) reader.folder.assign(path, (size_t)(slash - path) + 1);
        // The main file goes through folder_read too, so its name follows the same rules as a
        // buffer's path. For "models/jet.gltf" the folder is "models/" and the name "jet.gltf".
        if (!folder_read(&bytes, &err, reader.folder + (slash ? slash + 1 : path), &reader) || bytes.empty()) {
            delete gltf;
            // An empty file reads without an error text, so it is given a reason of its own.
            set_error(error, error_size, "glTF '%s': cannot read the file (%s)", path,
                      bytes.empty() && err.empty() ? "it is empty" : err.substr(0, err.find('\n')).c_str());
            return nullptr;
        }
        const bool binary = bytes.size() >= 4 && memcmp(bytes.data(), "glTF", 4) == 0;
        char reason[NIMBRA_GLTF_ERROR_SIZE];
        if ((binary && !check_glb(bytes.data(), bytes.size(), reason, sizeof(reason))) ||
            !check_json_of(bytes.data(), bytes.size(), binary, reason, sizeof(reason))) {
            delete gltf;
            set_error(error, error_size, "glTF '%s': %s", path, reason);
            return nullptr;
        }
        tinygltf::TinyGLTF loader;
        configure(loader, &gltf->model);
        // The loader keeps a pointer to reader, so reader must stay alive until the load has
        // ended.
        loader.SetFsCallbacks({folder_exists, keep_path, folder_read, refuse_write, &reader});
        // tinygltf joins the folder and a URI with a '/', so the folder goes without its own.
        std::string base = reader.folder.empty() ? "" : reader.folder.substr(0, reader.folder.size() - 1);
        // For a file directly under the root the folder is "/", and cutting its slash leaves "",
        // which would mean the current folder.
        if (base.empty() && !reader.folder.empty()) base = "/";
        ok = binary ? loader.LoadBinaryFromMemory(&gltf->model, &err, &warn, bytes.data(), (unsigned)bytes.size(), base,
                                                  tinygltf::REQUIRE_VERSION)
                    : loader.LoadASCIIFromString(&gltf->model, &err, &warn, (const char*)bytes.data(),
                                                 (unsigned)bytes.size(), base, tinygltf::REQUIRE_VERSION);
    } catch (...) {
        ok = false;
        err = "parse failed";
    }
    return finish_parse(gltf, ok, err, path, error, error_size);
}

// Copies everything, buffer bytes included, so edits to the copy do not reach the original. Null
// comes back for a null document and when memory runs out.
NimbraGltf* NimbraGltf_Clone(const NimbraGltf* gltf)
{
    if (!gltf) return nullptr;
    try {
        return new NimbraGltf(*gltf);
    } catch (...) {
        return nullptr;
    }
}

void NimbraGltf_Free(NimbraGltf* gltf) { delete gltf; }

// The pointer belongs to the document and ends with it. Edits made through it change neither the
// text tables nor the parent table.
tinygltf::Model* NimbraGltf_Model(NimbraGltf* gltf) { return gltf ? &gltf->model : nullptr; }
const tinygltf::Model* NimbraGltf_ModelConst(const NimbraGltf* gltf) { return gltf ? &gltf->model : nullptr; }

// Checks the document in the order its parts depend on each other: views before accessors,
// accessors before index values are read, nodes before scenes. Later steps read memory that only
// the earlier ones have shown to be in range, so the order must be kept. The first problem ends it
// with a message; on success the parent table is filled.
bool NimbraGltf_Validate(const NimbraGltf* gltf, char* error, size_t error_size)
{
    clear_error(error, error_size);
    if (!gltf) return set_error(error, error_size, "no document"), false;
    const tinygltf::Model& m = gltf->model;
    for (const std::string& required : m.extensionsRequired) {
        bool known = false;
        for (const char* supported : kSupportedExtensions) known = known || required == supported;
        if (!known)
            return set_error(error, error_size, "extension '%s' is required and not supported", required.c_str()), false;
        // The format lists every required extension among the used ones.
        bool used = false;
        for (const std::string& u : m.extensionsUsed) used = used || u == required;
        if (!used)
            return set_error(error, error_size, "extension '%s' is required and not named in extensionsUsed",
                             required.c_str()),
                   false;
    }
    // The total size of the buffers, used below as the limit for accessors that have no bytes of
    // their own.
    uint64_t buffer_bytes = 0;
    for (const tinygltf::Buffer& b : m.buffers) buffer_bytes += b.data.size();
    for (size_t i = 0; i < m.bufferViews.size(); ++i) {
        const tinygltf::BufferView& v = m.bufferViews[i];
        if (!in_range(v.buffer, m.buffers.size()))
            return set_error(error, error_size, "bufferView %zu: buffer %d does not exist", i, v.buffer), false;
        const size_t size = m.buffers[(size_t)v.buffer].data.size();
        // Again the offset is tested before the subtraction. An empty view is refused as well.
        if (v.byteLength == 0 || v.byteOffset > size || v.byteLength > size - v.byteOffset)
            return set_error(error, error_size, "bufferView %zu: range lies outside its buffer", i), false;
        // scan_json has checked the strides of parsed text, but a document built or changed in
        // memory has not been through it.
        if (v.byteStride != 0 && !stride_valid(v.byteStride))
            return set_error(error, error_size, kStrideRefusal, (unsigned long long)i, (unsigned long long)v.byteStride),
                   false;
    }
    for (size_t i = 0; i < m.accessors.size(); ++i) {
        const tinygltf::Accessor& a = m.accessors[i];
        const int32_t csize = component_size(a.componentType);
        const int32_t ccount = component_count(a.type);
        if (!csize) return set_error(error, error_size, "accessor %zu: invalid componentType %d", i, a.componentType), false;
        if (!ccount) return set_error(error, error_size, "accessor %zu: invalid type", i), false;
        // Normalizing applies to 8- and 16-bit integers; read_component ignores the flag for the
        // two types refused here.
        if (a.normalized && (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
                             a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
            return set_error(error, error_size, "accessor %zu: normalized is only for 8- and 16-bit integers", i), false;
        if (a.count == 0) return set_error(error, error_size, "accessor %zu: count is 0", i), false;
        if (a.sparse.isSparse) return set_error(error, error_size, "accessor %zu: sparse storage is not supported", i), false;
        if (a.bufferView == -1) {
            // Zeros, backed by no bytes: no more of them than the buffers hold.
            const uint64_t zero_bytes = (uint64_t)a.count * (uint64_t)csize * (uint64_t)ccount;
            if (zero_bytes > buffer_bytes)
                return set_error(error, error_size, "accessor %zu: %zu elements without a bufferView", i, a.count), false;
            // Without a view there is no range to check. Readers give zeros for such an accessor.
            continue;
        }
        if (!in_range(a.bufferView, m.bufferViews.size()))
            return set_error(error, error_size, "accessor %zu: bufferView %d does not exist", i, a.bufferView), false;
        const tinygltf::BufferView& v = m.bufferViews[(size_t)a.bufferView];
        const uint64_t element = (uint64_t)csize * (uint64_t)ccount;
        const uint64_t stride = v.byteStride ? v.byteStride : element;
        // A stride shorter than an element would make neighbouring elements overlap. A stride of 0
        // has already been replaced by the element size.
        if (stride < element) return set_error(error, error_size, "accessor %zu: stride below its element size", i), false;
        // For floats the offset must be a multiple of 4: an offset of 6 leaves 2 and is refused.
        if (a.byteOffset % (size_t)csize != 0)
            return set_error(error, error_size, "accessor %zu: byteOffset is not aligned", i), false;
        const uint64_t count = a.count;
        // The last element needs only its own bytes, not a whole stride: 3 elements of 12 bytes at
        // stride 20 need 2 x 20 + 12 = 52 bytes, not 60. The first test keeps that product from
        // wrapping, and the second keeps the subtraction from doing so.
        if (count - 1 > (UINT64_MAX - element) / stride || a.byteOffset > v.byteLength ||
            (count - 1) * stride + element > v.byteLength - a.byteOffset)
            return set_error(error, error_size, "accessor %zu: range lies outside its bufferView", i), false;
    }
    for (size_t i = 0; i < m.images.size(); ++i) {
        const tinygltf::Image& img = m.images[i];
        // An image without a view is accepted, as its bytes may be its own or it may name a URI.
        if (img.bufferView != -1 && !in_range(img.bufferView, m.bufferViews.size()))
            return set_error(error, error_size, "image %zu: bufferView %d does not exist", i, img.bufferView), false;
    }
    for (size_t i = 0; i < m.textures.size(); ++i) {
        const tinygltf::Texture& t = m.textures[i];
        if ((t.source != -1 && !in_range(t.source, m.images.size())) ||
            (t.sampler != -1 && !in_range(t.sampler, m.samplers.size())))
            return set_error(error, error_size, "texture %zu: refers to a missing image or sampler", i), false;
    }
    // An index of -1 means that the material does not use that texture.
    auto texture_ok = [&](int index) { return index == -1 || in_range(index, m.textures.size()); };
    for (size_t i = 0; i < m.materials.size(); ++i) {
        const tinygltf::Material& mat = m.materials[i];
        if (!texture_ok(mat.pbrMetallicRoughness.baseColorTexture.index) ||
            !texture_ok(mat.pbrMetallicRoughness.metallicRoughnessTexture.index) ||
            !texture_ok(mat.normalTexture.index) || !texture_ok(mat.emissiveTexture.index) ||
            !texture_ok(mat.occlusionTexture.index))
            return set_error(error, error_size, "material %zu: refers to a missing texture", i), false;
    }
    // Vertex attributes of two accessors on one buffer view: the view gives their
    // stride, as the format asks, or their layout is unknown.
    std::vector<int32_t> attribute_of_view(m.bufferViews.size(), -1);
    // Remembers the first attribute accessor seen on each view without a stride. Several
    // primitives may use that same accessor, but a second accessor on the view is refused. Views
    // that state a stride are not recorded.
    auto one_layout = [&](int accessor) {
        if (!in_range(accessor, m.accessors.size())) return true;  // refused below with the primitive
        const int view = m.accessors[(size_t)accessor].bufferView;
        if (!in_range(view, m.bufferViews.size()) || m.bufferViews[(size_t)view].byteStride != 0) return true;
        int32_t& first = attribute_of_view[(size_t)view];
        if (first == -1) first = accessor;
        if (first == accessor) return true;
        // The smaller accessor is named first, so the message does not depend on which attribute
        // was met first.
        set_error(error, error_size,
                  "bufferView %d holds vertex attributes of accessors %d and %d and gives no byteStride", view,
                  first < accessor ? first : accessor, first < accessor ? accessor : first);
        return false;
    };
    for (size_t i = 0; i < m.meshes.size(); ++i) {
        for (size_t p = 0; p < m.meshes[i].primitives.size(); ++p) {
            const tinygltf::Primitive& prim = m.meshes[i].primitives[p];
            for (const auto& attribute : prim.attributes)
                if (!one_layout(attribute.second)) return false;
            for (const auto& target : prim.targets)
                for (const auto& attribute : target)
                    if (!one_layout(attribute.second)) return false;
        }
    }
    // A buffer view has one target: it holds indices or vertex attributes, not both (the
    // parser gives each view the target of its first use, so a view's stated target
    // says nothing by the time the document is here).
    std::vector<int32_t> indices_on_view(m.bufferViews.size(), -1), attribute_on_view(m.bufferViews.size(), -1);
    // Records the accessor under its use and then looks at both tables, so a conflict is found
    // whichever use comes first, even between two meshes. With accessor 2 as indices and accessor
    // 5 as an attribute on view 0, the second call refuses.
    auto one_target = [&](int accessor, bool indices) {
        if (!in_range(accessor, m.accessors.size())) return true;  // refused below with the primitive
        const int view = m.accessors[(size_t)accessor].bufferView;
        if (!in_range(view, m.bufferViews.size())) return true;
        (indices ? indices_on_view : attribute_on_view)[(size_t)view] = accessor;
        const int32_t index_accessor = indices_on_view[(size_t)view], attribute_accessor = attribute_on_view[(size_t)view];
        if (index_accessor < 0 || attribute_accessor < 0) return true;
        set_error(error, error_size,
                  "bufferView %d holds the indices of accessor %d and the vertex attribute of accessor %d (a buffer "
                  "view has one target)",
                  view, index_accessor, attribute_accessor);
        return false;
    };
    for (size_t i = 0; i < m.meshes.size(); ++i) {
        for (size_t p = 0; p < m.meshes[i].primitives.size(); ++p) {
            const tinygltf::Primitive& prim = m.meshes[i].primitives[p];
            if (prim.indices >= 0 && !one_target(prim.indices, true)) return false;
            for (const auto& attribute : prim.attributes)
                if (!one_target(attribute.second, false)) return false;
            for (const auto& target : prim.targets)
                for (const auto& attribute : target)
                    if (!one_target(attribute.second, false)) return false;
        }
    }
    // One entry per accessor. 64 bits hold every 32-bit index and still leave -1 free as the mark
    // for "not read yet".
    std::vector<int64_t> largest_index(m.accessors.size(), -1);  // -1: not read yet
    for (size_t i = 0; i < m.meshes.size(); ++i) {
        for (size_t p = 0; p < m.meshes[i].primitives.size(); ++p) {
            const tinygltf::Primitive& prim = m.meshes[i].primitives[p];
            if (prim.material != -1 && !in_range(prim.material, m.materials.size()))
                return set_error(error, error_size, "mesh %zu primitive %zu: material does not exist", i, p), false;
            // Taken from the first attribute; the others must agree. Without attributes it stays
            // 0, and then no index read from a view can be in range.
            size_t vertices = 0;
            bool first = true;
            for (const auto& attribute : prim.attributes) {
                if (!in_range(attribute.second, m.accessors.size()))
                    return set_error(error, error_size, "mesh %zu primitive %zu: attribute %s does not exist", i, p,
                                     attribute.first.c_str()),
                           false;
                const size_t count = m.accessors[(size_t)attribute.second].count;
                if (!first && count != vertices)
                    return set_error(error, error_size, "mesh %zu primitive %zu: attribute counts differ", i, p), false;
                vertices = count;
                first = false;
            }
            // A primitive without indices draws its vertices in order, so there is nothing more to
            // check.
            if (prim.indices == -1) continue;
            if (!in_range(prim.indices, m.accessors.size()))
                return set_error(error, error_size, "mesh %zu primitive %zu: indices do not exist", i, p), false;
            const tinygltf::Accessor& ia = m.accessors[(size_t)prim.indices];
            if (ia.type != TINYGLTF_TYPE_SCALAR ||
                (ia.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                 ia.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                 ia.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
                return set_error(error, error_size, "mesh %zu primitive %zu: invalid index accessor", i, p), false;
            // An index accessor without a view has no bytes to read, and element_at must not be
            // called for it.
            if (ia.bufferView == -1) continue;
            // Each index accessor is read once, however many primitives share it: its
            // largest value decides, and only a refusal looks for the first one past.
            int64_t& largest = largest_index[(size_t)prim.indices];
            // The ranges of all accessors were checked above, so the bytes can be read here
            // without further tests. For 24 vertices a largest index of 23 passes and 24 does not.
            if (largest < 0) largest = largest_index_of(m, ia);
            if ((uint64_t)largest < vertices) continue;
            for (size_t k = 0; k < ia.count; ++k) {
                const uint32_t index = (uint32_t)read_component(element_at(m, ia, k), ia.componentType, false);
                if (index >= vertices)
                    return set_error(error, error_size, "mesh %zu primitive %zu: index %zu is past the vertices", i, p, k),
                           false;
            }
        }
    }
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const tinygltf::Node& n = m.nodes[i];
        if (n.mesh != -1 && !in_range(n.mesh, m.meshes.size()))
            return set_error(error, error_size, "node %zu: mesh %d does not exist", i, n.mesh), false;
        if (n.skin != -1 && !in_range(n.skin, m.skins.size()))
            return set_error(error, error_size, "node %zu: skin %d does not exist", i, n.skin), false;
        if (n.camera != -1 && !in_range(n.camera, m.cameras.size()))
            return set_error(error, error_size, "node %zu: camera %d does not exist", i, n.camera), false;
        // An empty list means that the node does not give the value. NimbraGltf_NodeLocalMatrix
        // uses a list only when it has the full length.
        if (!n.matrix.empty() && n.matrix.size() != 16)
            return set_error(error, error_size, "node %zu: matrix needs 16 values", i), false;
        if ((!n.translation.empty() && n.translation.size() != 3) || (!n.rotation.empty() && n.rotation.size() != 4) ||
            (!n.scale.empty() && n.scale.size() != 3))
            return set_error(error, error_size, "node %zu: transform has the wrong number of values", i), false;
    }
    // Its message is already written to the caller's buffer, so a failure is passed on as it is.
    if (!build_parents(gltf, error, error_size)) return false;
    for (size_t s = 0; s < m.scenes.size(); ++s) {
        for (int node : m.scenes[s].nodes) {
            if (!in_range(node, m.nodes.size()))
                return set_error(error, error_size, "scene %zu: node %d does not exist", s, node), false;
        }
    }
    // -1 means that the document names no default scene.
    if (m.defaultScene != -1 && !in_range(m.defaultScene, m.scenes.size()))
        return set_error(error, error_size, "default scene %d does not exist", m.defaultScene), false;
    return true;
}

// Writes 16 floats, column by column, with the translation in elements 12 to 14. A full matrix on
// the node wins over translation, rotation and scale; parts the node does not give count as none,
// no turn and 1. It returns false and leaves out alone when the node does not exist.
bool NimbraGltf_NodeLocalMatrix(const NimbraGltf* gltf, int32_t node, float out[16])
{
    if (!gltf || !out || !in_range(node, gltf->model.nodes.size())) return false;
    const tinygltf::Node& n = gltf->model.nodes[(size_t)node];
    if (n.matrix.size() == 16) {
        for (int k = 0; k < 16; ++k) out[k] = (float)n.matrix[(size_t)k];
        return true;
    }
    const double t[3] = {n.translation.size() == 3 ? n.translation[0] : 0.0,
                         n.translation.size() == 3 ? n.translation[1] : 0.0,
                         n.translation.size() == 3 ? n.translation[2] : 0.0};
    const double s[3] = {n.scale.size() == 3 ? n.scale[0] : 1.0, n.scale.size() == 3 ? n.scale[1] : 1.0,
                         n.scale.size() == 3 ? n.scale[2] : 1.0};
    // The rotation is a quaternion in the order x, y, z, w, and the start values mean no turn. It
    // is used as it is and not normalized, so it should have length 1.
    double x = 0, y = 0, z = 0, w = 1;
    if (n.rotation.size() == 4) x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
    // The columns one after the other. For a quarter turn about z, z and w are both about 0.7071,
    // so the first column is (0, 1, 0): the x axis turns to y.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    for (int c = 0; c < 3; ++c) {
        // Each column is multiplied by its own scale, which means that scaling is applied before
        // the turn. With a scale of 2 in x, the column above becomes (0, 2, 0).
        for (int row = 0; row < 3; ++row) out[c * 4 + row] = (float)(r[c * 3 + row] * s[c]);
        out[c * 4 + 3] = 0.0f;
    }
    out[12] = (float)t[0];
    out[13] = (float)t[1];
    out[14] = (float)t[2];
    out[15] = 1.0f;
    return true;
}

// Starts with the node's own matrix and multiplies each ancestor's from the left until the root.
// The parent table is rebuilt only when its size differs from the node count, so after moving
// nodes without adding or removing any, call NimbraGltf_Validate first.
bool NimbraGltf_NodeWorldMatrix(const NimbraGltf* gltf, int32_t node, float out[16])
{
    if (!gltf || !out || !in_range(node, gltf->model.nodes.size())) return false;
    // The table from the validation; a document changed since without one gets it now.
    if (gltf->parents.size() != gltf->model.nodes.size() && !build_parents(gltf, nullptr, 0)) return false;
    if (!NimbraGltf_NodeLocalMatrix(gltf, node, out)) return false;
    // Ends because build_parents accepts only nodes without cycles. For node 2 under 1 under 0,
    // out becomes local 1 x local 2 and then local 0 x that.
    for (int32_t p = gltf->parents[(size_t)node]; p != -1; p = gltf->parents[(size_t)p]) {
        float local[16];
        NimbraGltf_NodeLocalMatrix(gltf, p, local);
        mat_mul(local, out, out);
    }
    return true;
}

// The result -1 stands for a root, for a node that does not exist and for nodes that form no
// forest, so it alone does not tell these apart.
int32_t NimbraGltf_NodeParent(const NimbraGltf* gltf, int32_t node)
{
    if (!gltf || !in_range(node, gltf->model.nodes.size())) return -1;
    if (gltf->parents.size() != gltf->model.nodes.size() && !build_parents(gltf, nullptr, 0)) return -1;
    return gltf->parents[(size_t)node];
}

// Lets a caller size its buffer for NimbraGltf_ReadFloat. The result is 0 when the accessor does
// not exist or has an unknown type.
int32_t NimbraGltf_AccessorComponents(const NimbraGltf* gltf, int32_t accessor)
{
    if (!gltf || !in_range(accessor, gltf->model.accessors.size())) return 0;
    return component_count(gltf->model.accessors[(size_t)accessor].type);
}

// Reads one element as floats, normalized where the accessor says so. It writes the smaller of
// out_count and the element's components and leaves the rest of out as it was: reading a VEC3 into
// room for 4 sets three values. On failure out is not touched.
bool NimbraGltf_ReadFloat(const NimbraGltf* gltf, int32_t accessor, size_t index, float* out, int32_t out_count)
{
    if (!gltf || !out || out_count <= 0 || !in_range(accessor, gltf->model.accessors.size())) return false;
    const tinygltf::Model& m = gltf->model;
    const tinygltf::Accessor& a = m.accessors[(size_t)accessor];
    const int32_t n = component_count(a.type);
    const int32_t size = component_size(a.componentType);
    if (!n || !size || index >= a.count) return false;
    const int32_t k_max = out_count < n ? out_count : n;
    if (a.bufferView == -1) {
        for (int32_t k = 0; k < k_max; ++k) out[k] = 0.0f;
        return true;
    }
    // The range was checked by the validation; check it again for documents changed since.
    if (!in_range(a.bufferView, m.bufferViews.size())) return false;
    const tinygltf::BufferView& v = m.bufferViews[(size_t)a.bufferView];
    if (!in_range(v.buffer, m.buffers.size())) return false;
    const uint64_t stride = stride_of(m, a);
    // The end of this element counted from the start of the buffer. For element 2 of a packed VEC3
    // of floats it is both offsets plus 2 x 12 + 12 = 36.
    const uint64_t end = (uint64_t)v.byteOffset + a.byteOffset + index * stride + (uint64_t)n * (uint64_t)size;
    // Two limits: the element must end inside the buffer's data and also inside its own view.
    if (end > m.buffers[(size_t)v.buffer].data.size() || a.byteOffset + index * stride + (uint64_t)n * size > v.byteLength)
        return false;
    const uint8_t* p = element_at(m, a, index);
    for (int32_t k = 0; k < k_max; ++k) out[k] = read_component(p + k * size, a.componentType, a.normalized);
    return true;
}

bool NimbraGltf_ReadIndex(const NimbraGltf* gltf, int32_t accessor, size_t index, uint32_t* out)
{
    if (!gltf || !out || !in_range(accessor, gltf->model.accessors.size())) return false;
    const tinygltf::Accessor& a = gltf->model.accessors[(size_t)accessor];
    // Only a plain integer scalar is an index. A normalized one would come back scaled to a
    // fraction.
    if (a.type != TINYGLTF_TYPE_SCALAR || a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT || a.normalized) return false;
    float value = 0;
    // Signed types pass the test above, so the value itself is tested for being below zero. On
    // failure out is not touched.
    if (!NimbraGltf_ReadFloat(gltf, accessor, index, &value, 1) || value < 0) return false;
    *out = (uint32_t)value;
    return true;
}

// Gives the first entry with that name, or null. The text belongs to the document, and the pointer
// ends when the node's entries are changed or the document is freed.
const char* NimbraGltf_NodeExtensionText(const NimbraGltf* gltf, int32_t node, const char* name)
{
    // Tested against the text table and not the model, since nodes added later have no entry in it
    // yet.
    if (!gltf || !name || !in_range(node, gltf->node_extensions.size())) return nullptr;
    for (const auto& entry : gltf->node_extensions[(size_t)node]) {
        if (entry.first == name && !entry.second.empty()) return entry.second.c_str();
    }
    return nullptr;
}

// Stores the extension twice: as text, which NimbraGltf_NodeExtensionText returns, and as a value
// in the model, which the writers use. Both must be set together or reading and writing would
// disagree. Text that cJSON cannot parse is refused before anything changes.
bool NimbraGltf_SetNodeExtensionText(NimbraGltf* gltf, int32_t node, const char* name, const char* json)
{
    if (!gltf || !name || !json || !in_range(node, gltf->model.nodes.size())) return false;
    cJSON* parsed = cJSON_Parse(json);
    if (!parsed) return false;
    try {
        if (gltf->node_extensions.size() < gltf->model.nodes.size()) gltf->node_extensions.resize(gltf->model.nodes.size());
        auto& entries = gltf->node_extensions[(size_t)node];
        bool replaced = false;
        for (auto& entry : entries) {
            if (entry.first == name) {
                // Keeps the caller's text as given and not a reprinted form. Pointers handed out
                // earlier for this entry may no longer be valid.
                entry.second = json;
                replaced = true;
                break;
            }
        }
        if (!replaced) entries.emplace_back(name, json);
        gltf->model.nodes[(size_t)node].extensions[name] = value_of(parsed);
    } catch (...) {
        cJSON_Delete(parsed);
        return false;
    }
    cJSON_Delete(parsed);
    return true;
}

const char* NimbraGltf_MaterialExtrasText(const NimbraGltf* gltf, int32_t material)
{
    // The two tables always have the same length, so testing the index against one covers both.
    if (!gltf || !in_range(material, gltf->material_extras.size()) || !gltf->material_has_extras[(size_t)material])
        return nullptr;
    return gltf->material_extras[(size_t)material].c_str();
}

// Like NimbraGltf_SetNodeExtensionText, sets the text for the getter and the value for the
// writers, replacing all the extras of the material.
bool NimbraGltf_SetMaterialExtrasText(NimbraGltf* gltf, int32_t material, const char* json)
{
    if (!gltf || !json || !in_range(material, gltf->model.materials.size())) return false;
    cJSON* parsed = cJSON_Parse(json);
    if (!parsed) return false;
    try {
        // Grows both tables together, as NimbraGltf_MaterialExtrasText relies on their equal
        // length. New entries are empty and flagged as having no extras.
        if (gltf->material_extras.size() < gltf->model.materials.size()) {
            gltf->material_extras.resize(gltf->model.materials.size());
            gltf->material_has_extras.resize(gltf->model.materials.size());
        }
        gltf->material_extras[(size_t)material] = json;
        gltf->material_has_extras[(size_t)material] = 1;
        gltf->model.materials[(size_t)material].extras = value_of(parsed);
    } catch (...) {
        cJSON_Delete(parsed);
        return false;
    }
    cJSON_Delete(parsed);
    return true;
}

// Writes the document as GLB into a malloc'd block, which the caller releases with free. The
// outputs are cleared first, so after a failure they hold null and 0 wherever they were given.
bool NimbraGltf_WriteGlbMemory(const NimbraGltf* gltf, uint8_t** out_bytes, size_t* out_size, char* error,
                               size_t error_size)
{
    clear_error(error, error_size);
    if (out_bytes) *out_bytes = nullptr;
    if (out_size) *out_size = 0;
    if (!gltf || !out_bytes || !out_size) return set_error(error, error_size, "invalid arguments"), false;
    try {
        const tinygltf::Model* model = &gltf->model;
        tinygltf::Model copy;
        // tinygltf puts buffer 0 into the BIN chunk only when it has no URI. The URI is cleared on
        // a copy because the document is const, and the copy, which repeats all buffer bytes, is
        // made only when needed.
        if (!model->buffers.empty() && !model->buffers[0].uri.empty()) {
            copy = *model;
            copy.buffers[0].uri.clear();
            model = &copy;
        }
        tinygltf::TinyGLTF writer;
        configure(writer, nullptr);
        std::ostringstream stream;
        // The two flags ask for no indentation and for the binary form.
        if (!writer.WriteGltfSceneToStream(model, stream, false, true))
            return set_error(error, error_size, "GLB writer failed"), false;
        const std::string bytes = stream.str();
        // At least one byte, because malloc(0) may return null, which would be taken for a lack of
        // memory.
        auto* out = (uint8_t*)malloc(bytes.size() ? bytes.size() : 1);
        if (!out) return set_error(error, error_size, "out of memory"), false;
        memcpy(out, bytes.data(), bytes.size());
        *out_bytes = out;
        *out_size = bytes.size();
        return true;
    } catch (...) {
        return set_error(error, error_size, "GLB writer failed"), false;
    }
}

bool NimbraGltf_WriteGlbFile(const NimbraGltf* gltf, const char* path, char* error, size_t error_size)
{
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!path) return set_error(error, error_size, "invalid arguments"), false;
    // Also refuses a null document, with its own message already in the buffer.
    if (!NimbraGltf_WriteGlbMemory(gltf, &bytes, &size, error, error_size)) return false;
    bool ok = false;
    // Building the string can throw. The exception must be caught here so that the free below
    // still runs.
    try {
        ok = write_all(path, std::string((const char*)bytes, size), error, error_size);
    } catch (...) {
        set_error(error, error_size, "out of memory");
    }
    free(bytes);
    return ok;
}

// Writes indented JSON text. A buffer without a URI is embedded as a data URI; for one with a URI
// only the name is written, and the caller must write that file.
bool NimbraGltf_WriteGltfFile(const NimbraGltf* gltf, const char* path, char* error, size_t error_size)
{
    clear_error(error, error_size);
    if (!gltf || !path) return set_error(error, error_size, "invalid arguments"), false;
    try {
        // Buffers are written as data URIs by the stream writer; the caller's URIs are
        // put back afterwards so the .gltf names the files the caller writes.
        tinygltf::Model copy = gltf->model;
        std::vector<std::string> uris;
        for (tinygltf::Buffer& b : copy.buffers) {
            // Kept in buffer order, because the loop over the written JSON matches them by
            // position.
            uris.push_back(b.uri);
            b.uri.clear();
        }
        tinygltf::TinyGLTF writer;
        configure(writer, nullptr);
        std::ostringstream stream;
        if (!writer.WriteGltfSceneToStream(&copy, stream, true, false))
            return set_error(error, error_size, "glTF writer failed"), false;
        cJSON* root = cJSON_Parse(stream.str().c_str());
        // The cJSON lookups accept a null root, so a failed parse passes through to the test of
        // text below.
        cJSON* buffers = cJSON_GetObjectItemCaseSensitive(root, "buffers");
        size_t i = 0;
        for (cJSON* b = buffers ? buffers->child : nullptr; b; b = b->next, ++i) {
            // Replaces the embedded data with the caller's name. Buffers that had no URI keep
            // their data URI.
            if (i < uris.size() && !uris[i].empty()) cJSON_ReplaceItemInObjectCaseSensitive(b, "uri", cJSON_CreateString(uris[i].c_str()));
        }
        // An image without a URI or a view is written with neither (the writer would give
        // it "bufferView": -1 and an empty MIME type).
        cJSON* images = cJSON_GetObjectItemCaseSensitive(root, "images");
        for (cJSON* img = images ? images->child : nullptr; img; img = img->next) {
            const cJSON* view = cJSON_GetObjectItemCaseSensitive(img, "bufferView");
            // Removes a member of the image and not the image itself, so the loop's next pointer
            // stays good.
            if (cJSON_IsNumber(view) && view->valuedouble < 0) cJSON_DeleteItemFromObjectCaseSensitive(img, "bufferView");
            const cJSON* mime = cJSON_GetObjectItemCaseSensitive(img, "mimeType");
            if (cJSON_IsString(mime) && !mime->valuestring[0]) cJSON_DeleteItemFromObjectCaseSensitive(img, "mimeType");
        }
        char* text = root ? cJSON_Print(root) : nullptr;
        // The tree can go once the text is printed; cJSON_Delete accepts a null root.
        cJSON_Delete(root);
        if (!text) return set_error(error, error_size, "glTF writer failed"), false;
        std::string json = text;
        free(text);
        return write_all(path, json + "\n", error, error_size);
    } catch (...) {
        return set_error(error, error_size, "glTF writer failed"), false;
    }
}
