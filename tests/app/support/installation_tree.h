// Synthetic installations of the two editions: the list of entries an installation
// holds (with a few bytes in each file), written as a folder or into an ISO 9660
// image, and the shipped VEK98 models list on a resources root. No game data: the
// files only have to exist.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class VekTempDir;

struct VekTestInstallEntry {
    std::string path;  // '/' separated, as on the disc
    bool directory = false;
};

// What the tests' models list names: two species and their model files.
extern const std::vector<std::pair<int, std::string>> kVekTestModels;

// Every required entry; with `vek98` also the five signature entries and the model
// files of kVekTestModels.
std::vector<VekTestInstallEntry> VekTestInstall_Entries(bool vek98);
// The same without one entry (and, for a folder, without everything inside it).
std::vector<VekTestInstallEntry> VekTestInstall_Without(std::vector<VekTestInstallEntry> entries,
                                                        const std::string& path);
// Writes the entries below `folder` of the temporary folder.
void VekTestInstall_WriteTree(const VekTempDir& tmp, const std::string& folder,
                              const std::vector<VekTestInstallEntry>& entries);
// An image of the entries in 2048-byte sectors (names recorded in upper case with
// a version, as a disc has them).
std::vector<uint8_t> VekTestInstall_Iso(const std::vector<VekTestInstallEntry>& entries);
// "flight/vek98-models.yaml" below `folder`, naming the given models.
void VekTestInstall_WriteModelsList(const VekTempDir& tmp, const std::string& folder,
                                   const std::vector<std::pair<int, std::string>>& models = kVekTestModels);

struct NimbraVfs;
// A file system whose root 0 is `folder` of the temporary folder (made when missing)
// and whose user roots are its "user" and "user2" folders, as game storage sees an
// installation. Null on failure.
NimbraVfs* VekTestInstall_Vfs(const VekTempDir& tmp, const std::string& folder);
// The same with `folder` also as the resources root (root 3), which holds the VEK98
// models list naming kVekTestModels, as the VEK98 model stores read it.
NimbraVfs* VekTestInstall_Vek98Vfs(const VekTempDir& tmp, const std::string& folder);

// The program's own file system (Nimbra_GetVfs), set up as at start-up with the "user"
// folder of the temporary folder (made when missing) as its user root: the
// installations it opens take their user roots from it. The second call takes it down.
void VekTestInstall_InitProgramVfs(VekTempDir& tmp);
void VekTestInstall_DeinitProgramVfs(void);
