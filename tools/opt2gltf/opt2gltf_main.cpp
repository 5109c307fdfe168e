// opt2gltf: converts an OPT model file into "<name>.gltf", "<name>.bin" and PNG
// textures in an output folder.
//   opt2gltf INPUT.opt OUTPUT_DIR [NAME] [--smooth DEGREES] [--no-repair] [--emissive]
#include "assets/opt2gltf.h"
#include "assets/opt_model.h"
#include "platform/nimbra_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    // No box ever waits for an answer: a fatal error ends the tool with exit code 1.
    Nimbra_SetHeadless("opt2gltf");
    // Help is recognised only as the sole argument; its text goes to stdout with exit code 0.
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("usage: opt2gltf INPUT.opt OUTPUT_DIR [NAME] [options]\n"
               "Converts an OPT model to .gltf, .bin and PNG textures in OUTPUT_DIR (named NAME).\n"
               "  --smooth DEGREES  the smoothing angle of the corner normals\n"
               "  --no-repair       keeps faces and normals as the file has them\n"
               "  --emissive        writes the emissive channel\n"
               "  --help            prints this help\n");
        return 0;
    }
    // Exit code 2 stands for a wrong command line, 1 for a failed load or conversion.
    if (argc < 3) {
        fprintf(stderr, "usage: opt2gltf INPUT.opt OUTPUT_DIR [NAME] [--smooth DEGREES] [--no-repair] [--emissive]\n");
        return 2;
    }
    std::string name;
    // Passed on unchanged when --smooth is absent.
    float smooth = -1.0f;
    bool repair = true, emissive = false;
    for (int i = 3; i < argc; ++i) {
        // As the last argument, --smooth has no value to take, so it drops through to the
        // unknown-argument error.
        if (strcmp(argv[i], "--smooth") == 0 && i + 1 < argc) {
            smooth = strtof(argv[++i], nullptr);
        } else if (strcmp(argv[i], "--no-repair") == 0) {
            repair = false;
        } else if (strcmp(argv[i], "--emissive") == 0) {
            emissive = true;
        } else if (argv[i][0] != '-' && name.empty()) {
            name = argv[i];
        } else {
            fprintf(stderr, "opt2gltf: unknown argument '%s'\n", argv[i]);
            return 2;
        }
    }
    // With no NAME, the input's file name without folder and last extension is used:
    // "models/a.b.opt" gives "a.b". A dot in first place is kept, so ".opt" does not become an
    // empty name.
    if (name.empty()) {
        const char* base = strrchr(argv[1], '/');
        name = base ? base + 1 : argv[1];
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
    }
    char error[OPT_ERROR_SIZE];
    // The text in error is read only when the load returns null.
    OptModel* model = opt_load_file(argv[1], error);
    if (!model) {
        fprintf(stderr, "opt2gltf: %s: %s\n", argv[1], error);
        return 1;
    }
    const bool ok = opt2gltf_convert(model, argv[2], name.c_str(), smooth, repair, emissive);
    // The model is freed before the result is looked at, so success and failure share one release.
    opt_free(model);
    if (!ok) fprintf(stderr, "opt2gltf: %s: conversion or writing to '%s' failed\n", argv[1], argv[2]);
    return ok ? 0 : 1;
}
