// Remastered flight catalogs for tests: a complete, valid document with one key per
// line (values in flow style, so every node of a key sits on that key's line), the
// art files it names, and a species table to resolve species names against.
#pragma once

#include <string>
#include <utility>
#include <vector>

class VekTempDir;

class VekTestCatalog {
public:
    // The default document, keys in this order and on these lines (without
    // presentation): version 1, models 2, skybox 3, billboards 4, backdrops 5,
    // cockpit_views 6, cockpit_parts 7, cockpit_masks 8, cockpit_fonts 9.
    VekTestCatalog();
    // Replaces the value of a key, or appends the key when it is not there.
    VekTestCatalog& set(const std::string& key, const std::string& value);
    // Inserts a key before another one (or appends it).
    VekTestCatalog& insert_before(const std::string& before, const std::string& key, const std::string& value);
    VekTestCatalog& remove(const std::string& key);
    // Appends a raw line (a repeated key, a comment).
    VekTestCatalog& append_line(const std::string& line);
    std::string text() const;

    // The files under the content prefix the default document needs ("remaster/...").
    static std::vector<std::string> default_art();

private:
    std::vector<std::pair<std::string, std::string>> keys_;
    std::vector<std::string> extra_;
};

// Writes each art file (relative to root 0) with a few bytes under `tmp`'s "data/".
void VekTestCatalog_WriteArt(const VekTempDir& tmp, const std::vector<std::string>& files);

// The flight's species table: Reset puts it as a process that has loaded no flight
// catalogue has it (no species has a craft type), SetType gives `species` the craft type
// `type`. From the first call in a case the test main watches the table
// (support/case_watch.h): a case that does not end with Reset (or otherwise leaves the
// table other than it found it) fails by its own name, and the table is put back.
void VekTestSpecies_Reset(void);
void VekTestSpecies_SetType(int species, int type);
