/*
 * Makes a test's folder under the system's temporary folder; the helpers reach files in it by
 * joining a relative path with at(). The constructor ends the program when no folder can be made,
 * so the other methods can rely on path_. The keeping functions stand apart from the class: they
 * stage a copy beside its destination, then rename it into place.
 */
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

VekTempDir::VekTempDir()
{
    std::string templ = (fs::temp_directory_path() / "vek-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a writable, NUL-terminated
    // buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        std::fprintf(stderr, "mkdtemp failed\n");
        std::abort();
    }
    path_ = buf.data();
}

VekTempDir::~VekTempDir()
{
    std::error_code ec;
    // Give back permissions a test may have taken away, so everything can go. A link is
    // left alone: changing it would change what it points to, outside this folder.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Each entry has an error of its own: a failed change here must not end the loop, which
        // stops on ec.
        std::error_code entry;
        if (!it->is_symlink(entry)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entry);
    }
    fs::remove_all(path_, ec);
}

std::string VekTempDir::at(const std::string& relative) const { return path_ + "/" + relative; }

void VekTempDir::write(const std::string& relative, const std::string& content) const
{
    writeBytes(relative, std::vector<uint8_t>(content.begin(), content.end()));
}

void VekTempDir::writeBytes(const std::string& relative, const std::vector<uint8_t>& content) const
{
    fs::path p = at(relative);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write((const char*)content.data(), (std::streamsize)content.size());
}

void VekTempDir::mkdirs(const std::string& relative) const { fs::create_directories(at(relative)); }

bool VekTempDir::exists(const std::string& relative) const
{
    std::error_code ec;
    // symlink_status does not follow a link, so one whose target is gone still exists here.
    return fs::exists(fs::symlink_status(at(relative), ec));
}

std::string VekTempDir::read(const std::string& relative) const
{
    std::ifstream in(at(relative), std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream ss;
    // An empty file makes this insertion set ss's failbit, yet str() still gives "".
    ss << in.rdbuf();
    return ss.str();
}

bool VekTest_KeepPicture(const std::string& file, const std::string& shared)
{
    std::error_code ec;
    const fs::path to(shared);
    if (to.has_parent_path()) fs::create_directories(to.parent_path(), ec);
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "." + std::string.
    std::string name = ".";
    name += to.filename().string();
    name += "-XXXXXX";
    // Beside the destination, so the rename stays within one folder and can replace the old
    // picture in one step.
    std::string templ = (to.has_parent_path() ? to.parent_path() / name : fs::path(name)).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    const int fd = mkstemp(buf.data());
    if (fd < 0) return false;
    // Only the name is needed: the empty file reserves it and copy_file overwrites it.
    close(fd);
    const std::string staged = buf.data();
    bool ok = fs::copy_file(file, staged, fs::copy_options::overwrite_existing, ec) && !ec;
    if (ok) {
        // mkstemp creates the file for its owner alone; mode 0644 is set before the rename, so
        // others can read the picture as soon as it appears.
        fs::permissions(staged, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read, ec);
        fs::rename(staged, to, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(staged, ec);
    return ok;
}

int VekTest_KeepPictures(const std::string& folder, const std::string& shared)
{
    int kept = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".png" || !it->is_regular_file()) continue;
        kept += VekTest_KeepPicture(it->path().string(), (fs::path(shared) / it->path().filename()).string());
    }
    return kept;
}
