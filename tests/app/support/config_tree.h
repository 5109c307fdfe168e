// Configuration fixtures built in code: a small but complete shipped "config.yaml", the
// scene defaults, and a file tree that puts them on the resources root (root 3) and a
// user "config.yaml" on the user root (root 1) of a fresh file system.
#pragma once

#include <string>

struct NimbraVfs;
struct VekConfigSettings;
class VekTempDir;

// The shipped configuration: every required key, a few keyboard bindings, no
// controller models, gamepad defaults with one binding of each gamepad form.
std::string VekTestConfig_ShippedYaml(void);
// The shipped scene settings: every key of the three maps within range.
std::string VekTestConfig_SceneYaml(void);
// `text` with the first occurrence of `from` replaced by `to` (`from` must occur).
std::string VekTestConfig_Replace(const std::string& text, const std::string& from, const std::string& to);

// Writes "resources/config.yaml" and "resources/nimbra/scene3d_defaults.yaml" below the
// folder (the given texts) and makes the "user" folder.
void VekTestConfig_WriteResources(const VekTempDir& dir, const std::string& shipped, const std::string& scene);
// A file system whose root 3 is "<dir>/resources" and roots 1 and 2 "<dir>/user".
NimbraVfs* VekTestConfig_CreateVfs(const VekTempDir& dir);

// Every field of the settings within the range the configuration allows; otherwise
// false and the first field outside in `why`.
bool VekTestConfig_SettingsInRange(const VekConfigSettings* settings, std::string* why);
