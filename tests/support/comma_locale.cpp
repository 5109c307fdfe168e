/*
 * Tries a few locale names in turn and restores the saved one at the end.
 */
#include "support/comma_locale.h"

#include <clocale>

VekCommaLocale::VekCommaLocale()
{
    const char* current = setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale may overwrite the string it returned.
    saved_ = current ? current : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
        if (setlocale(LC_ALL, name)) {
            active_ = true;
            break;
        }
    }
}

VekCommaLocale::~VekCommaLocale() { setlocale(LC_ALL, saved_.c_str()); }

bool VekCommaLocale::active() const { return active_ && localeconv()->decimal_point[0] == ','; }
