/*
 * Writes each seed under a temporary name and renames it once all its bytes are out and the file
 * has closed without error, so a seed's final name never stands for a half-written one. A seed
 * that fails is skipped without a message.
 */
#include "support/fuzz_seeds.h"

#include <cstdio>
#include <string>

#include <sys/stat.h>

void VekFuzz_WriteSeeds(int argc, char** argv, const std::vector<std::vector<uint8_t>>& seeds)
{
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || argv[i][0] == '-') continue;
        struct stat st;
        if (stat(argv[i], &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        for (size_t k = 0; k < seeds.size(); ++k) {
            const std::string path = std::string(argv[i]) + "/seed-" + std::to_string(k);
            // A file already there keeps its content, even when the builder now makes other bytes
            // for that index.
            if (stat(path.c_str(), &st) == 0) continue;
            const std::string tmp = path + ".part";
            FILE* f = fopen(tmp.c_str(), "wb");
            if (!f) continue;
            const bool ok = fwrite(seeds[k].data(), 1, seeds[k].size(), f) == seeds[k].size();
            if (fclose(f) == 0 && ok) {
                rename(tmp.c_str(), path.c_str());
            } else {
                remove(tmp.c_str());
            }
        }
        // The first folder takes all the seeds; folders named after it get none.
        return;
    }
}
