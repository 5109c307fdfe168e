/*
 * Answers host file-system questions with POSIX calls and leaves the reason for a failure in SDL's
 * error text. Folder paths are handed out with a closing slash, so a name can be appended
 * directly. A standard folder is found in steps: the home folder first, then the matching entry of
 * the user-dirs file, then a default name under home. The resulting texts live in one static table
 * without a lock, while the current directory is a heap block the caller owns.
 */
#include "platform/nimbra_fs.h"

#include <SDL.h>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One slot per folder number keeps a returned pointer alive; asking for a different folder leaves
// it untouched.
std::string s_folders[NIMBRA_FOLDER_COUNT];

std::string with_slash(std::string p)
{
    if (p.empty() || p.back() != '/') p.push_back('/');
    return p;
}

bool home_folder(std::string* out)
{
    const char* home = getenv("HOME");
    // An empty HOME counts as unset and falls through to the password database.
    if (home && home[0]) {
        *out = with_slash(home);
        return true;
    }
    struct passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && pw->pw_dir[0]) {
        *out = with_slash(pw->pw_dir);
        return true;
    }
    SDL_SetError("cannot determine the home folder");
    return false;
}

// Reads XDG_<KEY>_DIR="..." from the user-dirs file; "$HOME" expands to home.
bool xdg_user_dir(const std::string& home, const char* key, std::string* out)
{
    std::string file;
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        file = with_slash(config) + "user-dirs.dirs";
    else
        file = home + ".config/user-dirs.dirs";
    FILE* f = fopen(file.c_str(), "r");
    if (!f) return false;
    char line[4096];
    std::string want = std::string("XDG_") + key + "_DIR=";
    bool found = false;
    // The loop runs on after a match, so the last valid entry for the key wins.
    while (fgets(line, sizeof(line), f)) {
        char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        if (strncmp(p, want.c_str(), want.size()) != 0) continue;
        p += want.size();
        if (*p != '"') continue;
        ++p;
        char* end = strchr(p, '"');
        if (!end) continue;
        std::string value(p, (size_t)(end - p));
        // With home "/home/u/", the value "$HOME/Music" leaves "/Music", loses its leading slash
        // and becomes "/home/u/Music", because home already ends in one.
        if (value.compare(0, 5, "$HOME") == 0) {
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
            value = home + rest;
        } else if (value.empty() || value[0] != '/') {
            continue; // only absolute paths and $HOME-relative ones are valid
        }
        *out = with_slash(value);
        found = true;
    }
    fclose(f);
    return found;
}

} // namespace

bool Nimbra_GetPathInfo(const char* path, NimbraPathInfo* out)
{
    if (!path || !out) {
        SDL_SetError("invalid path");
        return false;
    }
    struct stat st;
    // stat follows symbolic links: a link to a folder is reported as a folder, and a dangling link
    // fails.
    if (stat(path, &st) != 0) {
        SDL_SetError("can't stat '%s': %s", path, strerror(errno));
        return false;
    }
    if (S_ISREG(st.st_mode))
        out->type = NIMBRA_PATH_FILE;
    else if (S_ISDIR(st.st_mode))
        out->type = NIMBRA_PATH_DIRECTORY;
    else
        out->type = NIMBRA_PATH_OTHER;
    out->size = S_ISREG(st.st_mode) ? (uint64_t)st.st_size : 0;
    // The seconds are widened to 64 bits before scaling: 2 s and 5 ns give 2000000005.
    out->modify_time_ns = (int64_t)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

bool Nimbra_EnumerateDirectory(const char* path, NimbraEnumerateCallback callback, void* user)
{
    if (!path || !callback) {
        SDL_SetError("invalid directory enumeration");
        return false;
    }
    DIR* dir = opendir(path);
    if (!dir) {
        SDL_SetError("Can't open directory '%s': %s", path, strerror(errno));
        return false;
    }
    std::string dirname = with_slash(path);
    int result = 1;
    while (result == 1) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        struct dirent* e = readdir(dir);
        if (!e) {
            if (errno != 0) {
                SDL_SetError("Can't read directory '%s': %s", path, strerror(errno));
                result = -1;
            }
            break;
        }
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        result = callback(user, dirname.c_str(), e->d_name);
        // The general text is set only when SDL's error text is empty, so a reason set by the
        // collector survives.
        if (result < 0 && !SDL_GetError()[0]) SDL_SetError("directory enumeration stopped by the collector");
    }
    closedir(dir);
    return result >= 0;
}

const char* Nimbra_GetUserFolder(int32_t folder)
{
    if (folder < 0 || folder >= NIMBRA_FOLDER_COUNT) {
        SDL_SetError("invalid user folder");
        return nullptr;
    }
    std::string home;
    if (!home_folder(&home)) return nullptr;
    if (folder == NIMBRA_FOLDER_HOME) {
        s_folders[folder] = home;
        return s_folders[folder].c_str();
    }
    // Indexed by folder number, so the rows must follow the order of NimbraUserFolder. The first
    // row is a filler, since home has returned above.
    static const struct {
        const char* key;
        const char* fallback;
    } kFolders[NIMBRA_FOLDER_COUNT] = {
        {"", ""},
        {"DESKTOP", "Desktop"},
        {"DOCUMENTS", "Documents"},
        {"DOWNLOAD", "Downloads"},
        {"MUSIC", "Music"},
        {"PICTURES", "Pictures"},
        {"VIDEOS", "Videos"},
    };
    std::string path;
    // A missing file, a missing key and an invalid value all end in the default. Whether the
    // folder exists is not checked.
    if (!xdg_user_dir(home, kFolders[folder].key, &path)) path = home + kFolders[folder].fallback + "/";
    s_folders[folder] = path;
    return s_folders[folder].c_str();
}

char* Nimbra_GetCurrentDirectory(void)
{
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) {
        SDL_SetError("Can't get current directory: %s", strerror(errno));
        return nullptr;
    }
    size_t n = strlen(cwd);
    if (n > 0 && cwd[n - 1] == '/') return cwd;
    // Room for the slash and the terminator: "/tmp" has n = 4 and needs 6 bytes.
    char* out = (char*)realloc(cwd, n + 2);
    if (!out) {
        // A failed realloc leaves the old block allocated, so it is released here.
        free(cwd);
        SDL_OutOfMemory();
        return nullptr;
    }
    out[n] = '/';
    out[n + 1] = '\0';
    return out;
}

uint32_t Nimbra_GetLogicalDrives(void) { return 0; }

bool Nimbra_PathHasHiddenAttribute(const char* path)
{
    (void)path;
    return false;
}
