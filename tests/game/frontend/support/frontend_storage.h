// Game storage over a private temporary folder for frontend tests: user storage in
// "user/" (class 3) and "user2/" (class 4), the VEK95 installation in "vek95/" as both
// frontend and flight data (classes 0 and 1). Created with the object, shut down and
// removed with it.
#pragma once

#include "support/temp_dir.h"

#include <cstdint>
#include <string>
#include <vector>

struct NimbraVfs;

class VekFrontendStorage {
public:
    VekFrontendStorage();
    ~VekFrontendStorage();
    VekFrontendStorage(const VekFrontendStorage&) = delete;
    VekFrontendStorage& operator=(const VekFrontendStorage&) = delete;

    bool ok() const { return app_ && vek95_; }
    // The folder of a storage class (3 "user", 4 "user2", 0 and 1 "vek95").
    static std::string folder(int32_t storage_class);
    void put(int32_t storage_class, const std::string& name, const std::vector<uint8_t>& bytes) const;
    bool has(int32_t storage_class, const std::string& name) const;
    // The bytes, empty when the file is missing.
    std::vector<uint8_t> get(int32_t storage_class, const std::string& name) const;
    // True when an atomic write left a temporary file behind in the class's folder.
    bool leftTemporary(int32_t storage_class) const;
    const VekTempDir& dir() const { return tmp_; }

private:
    VekTempDir tmp_;
    NimbraVfs* app_ = nullptr;
    NimbraVfs* vek95_ = nullptr;
};
