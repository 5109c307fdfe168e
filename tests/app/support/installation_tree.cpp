/*
 * One entry list feeds both forms of an installation: VekTestInstall_Entries builds it,
 * VekTestInstall_Without can thin it, and VekTestInstall_WriteTree or VekTestInstall_Iso writes it
 * out. Both writers give a file the same content, "data of " and its path. The remaining functions
 * put file systems over folders of the temporary folder, or set up and take down the program's
 * own.
 */
#include "app/support/installation_tree.h"

#include "platform/nimbra_vfs.h"
#include "platform/support/iso_writer.h"
#include "support/temp_dir.h"

#include <cctype>
#include <cstring>
#include <map>

// The second path has a space and mixed case: the models list keeps it as written, while the image
// records "BIG SHIP.OPT;1".
const std::vector<std::pair<int, std::string>> kVekTestModels = {
    {0, "IVFILES/CRAFT000.OPT"},
    {160, "MODELS/Big Ship.opt"},
};

std::vector<VekTestInstallEntry> VekTestInstall_Entries(bool vek98)
{
    // A folder must stand before its contents, because VekTestInstall_Iso looks up the parent of
    // each entry.
    std::vector<VekTestInstallEntry> e = {
        {"STRINGS.DAT"},         {"RESOURCE", true}, {"RESOURCE/TITLE.RXA"}, {"RESOURCE/MAINMENU.RXA"},
        {"MISSION", true},       {"MISSION/M01.MIS"}, {"RES320", true},      {"CP320", true},
    };
    if (vek98) {
        for (const char* p : {"RESOURCE/MM640.RXA", "RESOURCE/BRIEF640.RXA", "RESOURCE/REG640.RXA",
                              "RESOURCE/TRAIN640.RXA"})
            e.push_back({p});
        e.push_back({"IVFILES", true});
        e.push_back({"MODELS", true});
        for (const auto& m : kVekTestModels) e.push_back({m.second});
    }
    return e;
}

std::vector<VekTestInstallEntry> VekTestInstall_Without(std::vector<VekTestInstallEntry> entries,
                                                        const std::string& path)
{
    std::vector<VekTestInstallEntry> out;
    for (const auto& e : entries) {
        // The added slash keeps the match to whole names: removing "MISSION" also drops
        // "MISSION/M01.MIS", but would keep a "MISSION2". A path not in the list removes nothing.
        if (e.path == path || e.path.rfind(path + "/", 0) == 0) continue;
        out.push_back(e);
    }
    return out;
}

void VekTestInstall_WriteTree(const VekTempDir& tmp, const std::string& folder,
                              const std::vector<VekTestInstallEntry>& entries)
{
    tmp.mkdirs(folder);
    for (const auto& e : entries) {
        if (e.directory) {
            tmp.mkdirs(folder + "/" + e.path);
        } else {
            tmp.write(folder + "/" + e.path, "data of " + e.path);
        }
    }
}

std::vector<uint8_t> VekTestInstall_Iso(const std::vector<VekTestInstallEntry>& entries)
{
    VekIsoWriter iso;
    // The empty path stands for the image's root, folder 0, so top-level entries find a parent
    // too.
    std::map<std::string, int> dirs = {{"", 0}};
    auto upper = [](std::string s) {
        // The cast matters: toupper is undefined for negative char values.
        for (char& c : s) c = (char)toupper((unsigned char)c);
        return s;
    };
    // Folders first, parents before children (the entry lists name parents first).
    for (const auto& e : entries) {
        if (!e.directory) continue;
        size_t slash = e.path.rfind('/');
        std::string parent = slash == std::string::npos ? "" : e.path.substr(0, slash);
        std::string name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
        // Keys keep the entry's own case; only the recorded name is upper case. A parent not yet
        // added makes at() throw.
        dirs[e.path] = iso.addDir(dirs.at(parent), upper(name));
    }
    for (const auto& e : entries) {
        if (e.directory) continue;
        size_t slash = e.path.rfind('/');
        std::string parent = slash == std::string::npos ? "" : e.path.substr(0, slash);
        std::string name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
        iso.addFile(dirs.at(parent), upper(name) + ";1", "data of " + e.path);
    }
    return iso.build();
}

void VekTestInstall_WriteModelsList(const VekTempDir& tmp, const std::string& folder,
                                   const std::vector<std::pair<int, std::string>>& models)
{
    std::string text = "version: 1\nmodels:\n";
    // The quotes let a path hold spaces.
    for (const auto& m : models) text += "  - species: " + std::to_string(m.first) + "\n    path: \"" + m.second + "\"\n";
    tmp.write(folder + "/flight/vek98-models.yaml", text);
}

NimbraVfs* VekTestInstall_Vfs(const VekTempDir& tmp, const std::string& folder)
{
    tmp.mkdirs(folder);
    // The description holds bare pointers into these strings, so they must outlive the create
    // call.
    std::string root = tmp.at(folder), user = tmp.at("user"), user2 = tmp.at("user2");
    NimbraVfsDesc desc = {"Org", "App", root.c_str(), nullptr, user.c_str(), user2.c_str()};
    return NimbraVfs_Create(&desc);
}

NimbraVfs* VekTestInstall_Vek98Vfs(const VekTempDir& tmp, const std::string& folder)
{
    // The list goes in before the file system is created over the same folder.
    VekTestInstall_WriteModelsList(tmp, folder);
    std::string root = tmp.at(folder), user = tmp.at("user"), user2 = tmp.at("user2");
    // The folder is passed twice, as installation and as resources root.
    NimbraVfsDesc desc = {"Org", "App", root.c_str(), root.c_str(), user.c_str(), user2.c_str()};
    return NimbraVfs_Create(&desc);
}

void VekTestInstall_InitProgramVfs(VekTempDir& tmp)
{
    tmp.mkdirs("user");
    // Every root but the user root stays null.
    NimbraVfsDesc desc{};
    const std::string user = tmp.at("user");
    desc.user_root = user.c_str();
    NimbraVfs_Init(Nimbra_GetVfs(), &desc);
}

void VekTestInstall_DeinitProgramVfs(void)
{
    NimbraVfs_DeinitInternal(Nimbra_GetVfs());
    // Zeroing comes last, since it wipes the state the teardown works on.
    memset(Nimbra_GetVfs(), 0, sizeof(NimbraVfs));
}
