// Switches the process to a locale whose decimal separator is a comma for the lifetime
// of the object, and back afterwards: numbers the program writes and reads must not
// follow the user's locale. scripts/install-deps.sh makes such a locale; a test skips
// its comma part when none is installed.
#pragma once

#include <string>

class VekCommaLocale {
public:
    VekCommaLocale();
    ~VekCommaLocale();
    VekCommaLocale(const VekCommaLocale&) = delete;
    VekCommaLocale& operator=(const VekCommaLocale&) = delete;

    // The process locale now really writes a comma.
    bool active() const;

private:
    std::string saved_;
    bool active_ = false;
};
