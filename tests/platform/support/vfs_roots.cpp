/*
 * Lays out the four root folders for a test file system and looks for leftover temporary files in
 * one of them.
 */
#include "platform/support/vfs_roots.h"

#include <cstring>
#include <string>

#include <dirent.h>

#include "support/temp_dir.h"

NimbraVfs* VekVfs_CreateRoots(const VekTempDir& tmp)
{
    for (const char* dir : {"data", "user", "user2", "res"}) tmp.mkdirs(dir);
    std::string data = tmp.at("data"), res = tmp.at("res"), user = tmp.at("user"), user2 = tmp.at("user2");
    // The descriptor borrows its paths from the local strings, which outlive the create call.
    NimbraVfsDesc desc = {"Org", "App", data.c_str(), res.c_str(), user.c_str(), user2.c_str()};
    return NimbraVfs_Create(&desc);
}

bool VekVfs_HasTemporary(const VekTempDir& tmp, const std::string& relative)
{
    DIR* dir = opendir(tmp.at(relative).c_str());
    if (!dir) return false;
    bool found = false;
    while (struct dirent* e = readdir(dir)) {
        size_t n = strlen(e->d_name);
        // The length check keeps the pointer from landing before the name's start.
        if (n >= 4 && strcmp(e->d_name + n - 4, ".tmp") == 0) found = true;
    }
    closedir(dir);
    return found;
}
