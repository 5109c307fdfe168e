// A file system of four roots in a private temporary folder, as the VFS, config and
// theme tests use it: 0 data/, 1 user/, 2 user2/, 3 res/ (organisation "Org",
// application "App").
#pragma once

#include "platform/nimbra_vfs.h"

#include <string>

class VekTempDir;

// Makes the four folders in `tmp` and a file system over them (null on failure).
NimbraVfs* VekVfs_CreateRoots(const VekTempDir& tmp);

// True when the folder `relative` of `tmp` holds anything whose name ends in ".tmp"
// (a temporary file an atomic write left behind, whatever its fresh name).
bool VekVfs_HasTemporary(const VekTempDir& tmp, const std::string& relative);
