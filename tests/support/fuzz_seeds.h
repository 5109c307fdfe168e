// Seed corpora for the fuzz targets, made by the fixture builders rather than kept as
// files: a target's LLVMFuzzerInitialize hands its valid fixtures here, and each is
// written into the corpus folder the fuzzer was given (its first argument that is a
// folder), as "seed-<n>", unless a file of that name is there already. The fuzzer then
// reads them with the rest of the corpus and starts from whole, valid inputs.
#pragma once

#include <cstdint>
#include <vector>

void VekFuzz_WriteSeeds(int argc, char** argv, const std::vector<std::vector<uint8_t>>& seeds);
