// A private temporary folder for one test, removed with everything in it when the
// object goes away, and small helpers to put files there and read them back.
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
