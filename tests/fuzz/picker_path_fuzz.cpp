// The file picker's path rules over arbitrary text: the first line is a base folder,
// the rest the typed location. A normalized path keeps its root, holds no empty, "."
// or ".." component and no backslash, is stable when normalized again, and its parent
// chain reaches a root that is its own parent.
#include "ui/nimbra_ui_file_picker.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input((const char*)data, size);
    if (input.find('\0') != std::string::npos) return 0;
    size_t newline = input.find('\n');
    std::string base = newline == std::string::npos ? "/base" : input.substr(0, newline);
    std::string path = newline == std::string::npos ? input : input.substr(newline + 1);
    char* normalized = NimbraUiFilePicker_PathNormalize(path.c_str(), base.c_str());
    if (!normalized) return 0;
    size_t root = NimbraUiFilePicker_PathRootLength(normalized);
    size_t length = strlen(normalized);
    if (root == 0 || root > length || strchr(normalized, '\\')) abort();
    std::string rest(normalized + root);
    if (!rest.empty()) {
        if (rest.front() == '/' || rest.back() == '/') abort();
        size_t start = 0;
        for (;;) {
            size_t slash = rest.find('/', start);
            std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (part.empty() || part == "." || part == "..") abort();
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    char* again = NimbraUiFilePicker_PathNormalize(normalized, nullptr);
    if (!again || strcmp(again, normalized) != 0) abort();
    free(again);
    char* current = normalized;
    for (size_t steps = 0;; ++steps) {
        char* parent = NimbraUiFilePicker_PathParent(current);
        if (!parent || strlen(parent) > strlen(current) || steps > length + 1) abort();
        bool fixed = strcmp(parent, current) == 0;
        free(current);
        current = parent;
        if (fixed) break;
    }
    if (NimbraUiFilePicker_PathRootLength(current) != strlen(current)) abort();
    free(current);
    return 0;
}
