#include "platform/support/vfs_roots.h"

#include <string>

#include "support/temp_dir.h"

NimbraVfs* VekVfs_CreateRoots(const VekTempDir& tmp)
{
    for (const char* dir : {"data", "user", "user2", "res"}) tmp.mkdirs(dir);
    std::string data = tmp.at("data"), res = tmp.at("res"), user = tmp.at("user"), user2 = tmp.at("user2");
    NimbraVfsDesc desc = {"Org", "App", data.c_str(), res.c_str(), user.c_str(), user2.c_str()};
    return NimbraVfs_Create(&desc);
}
