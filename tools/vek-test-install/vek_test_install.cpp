// vek-test-install: writes a generated installation of the tests into a folder, for
// playing the real program on it by hand: `vek --vek95-data FOLDER`, or for VEK98
// `vek --vek98-data FOLDER --resource-root RESOURCES` with the VEK98 editions chosen.
#include "app/support/generated_install.h"
#include "platform/nimbra_log.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kUsage = "usage: vek-test-install FOLDER\n"
                           "       vek-test-install --vek98 FOLDER RESOURCES\n";

// The shipped resources beside this program, as the program finds its own.
std::string shipped_resources(void)
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "resources";
    self[n] = '\0';
    std::string dir(self);
    return dir.substr(0, dir.rfind('/') + 1) + "resources";
}

} // namespace

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("vek-test-install");
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("%s"
               "Writes a synthetic VEK95 installation (flat-colour rooms, one mission, the\n"
               "flight's texts and fonts) into FOLDER, made when missing. With --vek98 the\n"
               "installation is a VEK98 one (its rooms, its marks and an OPT craft model),\n"
               "and RESOURCES receives the program's resources for it: the shipped ones\n"
               "beside this program, linked, and a VEK98 models list naming that model.\n"
               "Each folder is written whole or not at all: on a failure nothing is left.\n"
               "  --vek98  a VEK98 installation and its resources\n"
               "  --help   prints this help\n",
               kUsage);
        return 0;
    }
    const bool vek98 = argc == 4 && strcmp(argv[1], "--vek98") == 0;
    if (!(argc == 2 && argv[1][0] != '\0' && argv[1][0] != '-') && !(vek98 && argv[2][0] && argv[3][0])) {
        fprintf(stderr, "%s", kUsage);
        return 2;
    }
    std::string error;
    const bool ok = vek98 ? VekGeneratedInstall_WriteVek98WithResources(argv[2], argv[3], shipped_resources(), &error)
                          : VekGeneratedInstall_Write(argv[1], &error);
    if (!ok) {
        fprintf(stderr, "vek-test-install: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
