// A private temporary folder for one test, removed with everything in it when the
// object goes away, and small helpers to put files there and read them back.
//
// Anything a test writes and reads back lives in such a folder: several processes may
// run the same test at once in one build tree. A picture meant for people to look at
// is written there too and then kept under the build tree with VekTest_KeepPicture;
// no test reads that copy back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VekTempDir {
public:
    VekTempDir();
    ~VekTempDir();
    VekTempDir(const VekTempDir&) = delete;
    VekTempDir& operator=(const VekTempDir&) = delete;

    const std::string& path() const { return path_; }
    // this->path() + "/" + relative.
    std::string at(const std::string& relative) const;
    // Writes a file (creating its folders) relative to the folder.
    void write(const std::string& relative, const std::string& content) const;
    void writeBytes(const std::string& relative, const std::vector<uint8_t>& content) const;
    void mkdirs(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // The content, or "<missing>" when the file cannot be read.
    std::string read(const std::string& relative) const;

private:
    std::string path_;
};

// Copies the picture `file` to `shared` (a path under the build tree, its folders made
// when missing). The copy goes in under a name of its own and is renamed over its
// namesake, so a reader sees one whole picture or the other. False when it could not.
bool VekTest_KeepPicture(const std::string& file, const std::string& shared);
// Keeps every PNG picture directly inside `folder` in the folder `shared` the same way,
// under its own name; the number kept.
int VekTest_KeepPictures(const std::string& folder, const std::string& shared);
