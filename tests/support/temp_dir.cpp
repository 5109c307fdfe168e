#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

VekTempDir::VekTempDir()
{
    std::string templ = (fs::temp_directory_path() / "vek-test-XXXXXX").string();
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
    return fs::exists(fs::symlink_status(at(relative), ec));
}

std::string VekTempDir::read(const std::string& relative) const
{
    std::ifstream in(at(relative), std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
