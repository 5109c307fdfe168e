/*
 * Turns the arguments into three folder pointers or an exit code, driven by a table that maps each
 * option name to the field it fills. An option takes its folder as the next argument or after an
 * equals sign, and the first error ends the reading.
 */
#include "app/vek_main_args.h"

#include <cstring>

namespace {

struct OptionSpec {
    const char* name;
    // A pointer to member, so the parsing loop needs no code of its own for each option.
    const char* VekCommandLine::*field;
};

const OptionSpec s_options[] = {
    {"--vek95-data", &VekCommandLine::vek95_data},
    {"--vek98-data", &VekCommandLine::vek98_data},
    {"--resource-root", &VekCommandLine::resource_root},
};

const char* const kUsage = "Usage: vek [--vek95-data <dir>] [--vek98-data <dir>] [--resource-root <dir>]\n";

} // namespace

// The format must hold exactly one %s, which takes the argument.
int VekMain_Usage(FILE* err, const char* format, const char* argument)
{
    fputs("[vek-nimbra] ", err);
    fprintf(err, format, argument);
    fputs("\n", err);
    fputs(kUsage, err);
    return 2;
}

int VekMain_ParseArgs(int argc, char** argv, VekCommandLine* out, FILE* help, FILE* err)
{
    *out = VekCommandLine{};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "--help") == 0) {
            fputs(kUsage, help);
            fputs("Plays Vekstrike on the data of an installation of the game.\n"
                  "  --vek95-data <dir>     a VEK95 installation for this run (not saved): its folder\n"
                  "                         or a disc image\n"
                  "  --vek98-data <dir>     a VEK98 installation for this run (not saved): its folder\n"
                  "                         or a disc image\n"
                  "  --resource-root <dir>  another copy of the shipped resources folder\n"
                  "  --help                 prints this help\n",
                  help);
            return 0;
        }
        const OptionSpec* spec = nullptr;
        const char* folder = nullptr;
        bool separate = false;
        for (const OptionSpec& o : s_options) {
            size_t n = strlen(o.name);
            if (strcmp(arg, o.name) == 0) {
                spec = &o;
                separate = true;
                break;
            }
            // Matching the n characters first keeps arg[n] inside the string: in "--vek95-data=/x"
            // the sign is at index 12 and the folder is "/x".
            if (strncmp(arg, o.name, n) == 0 && arg[n] == '=') {
                spec = &o;
                folder = arg + n + 1;
                break;
            }
        }
        if (!spec) {
            if (arg[0] == '-') return VekMain_Usage(err, "unknown option: %s", arg);
            return VekMain_Usage(err, "positional argument is not accepted: %s", arg);
        }
        // A stored folder is never null, so a set field means the option was already given, in
        // either form.
        if (out->*(spec->field)) return VekMain_Usage(err, "duplicate option: %s", spec->name);
        if (separate) {
            // A following option is not taken for a folder: "--vek95-data --help" is an error, not
            // a call for help.
            if (i + 1 >= argc || strncmp(argv[i + 1], "--", 2) == 0)
                return VekMain_Usage(err, "option requires a directory: %s", spec->name);
            folder = argv[++i];
        }
        // Catches "--vek95-data=" as well as an empty separate argument.
        if (!folder[0]) return VekMain_Usage(err, "option requires a directory: %s", spec->name);
        // Points into argv without copying, so argv must outlive the result.
        out->*(spec->field) = folder;
    }
    return VEK_MAIN_RUN;
}
