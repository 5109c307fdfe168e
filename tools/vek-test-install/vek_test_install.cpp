// vek-test-install: writes the generated VEK95 installation of the tests into a
// folder, for playing the real program on it by hand (--vek95-data FOLDER).
#include "app/support/generated_install.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("usage: vek-test-install FOLDER\n"
               "Writes a synthetic VEK95 installation (flat-colour rooms, one mission, the\n"
               "flight's texts and fonts) into FOLDER, made when missing.\n");
        return 0;
    }
    if (argc != 2 || argv[1][0] == '\0') {
        fprintf(stderr, "usage: vek-test-install FOLDER\n");
        return 2;
    }
    std::string error;
    if (!VekGeneratedInstall_Write(argv[1], &error)) {
        fprintf(stderr, "vek-test-install: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
