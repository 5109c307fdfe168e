// Classic shapes for the converter and classic mesh tests, made with the landed model
// builders: a species shape of one component, a projectile detail table, and patches
// of single fields (to break offsets).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "game/render/vek_model_samples.h"

// A species shape whose only component draws `shape` at every distance.
std::vector<uint8_t> VekTestShape_Ship(const std::vector<uint8_t>& shape, uint8_t size_code = 0,
                                       uint16_t component_kind = 1);
// Offset of the first component block of a species shape (the first LOD's shape
// follows its detail table).
uint32_t VekTestShape_FirstBlock(const std::vector<uint8_t>& ship);
// Offset of the first component's first-level polygon shape inside a species shape.
uint32_t VekTestShape_FirstShape(const std::vector<uint8_t>& ship);
// A projectile detail table: levels of (distance, wire shape); offsets from each entry.
std::vector<uint8_t> VekTestShape_Laser(const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& levels);
// Offset of face f's 8-byte record in a polygon shape.
uint32_t VekTestShape_FaceRecord(const std::vector<uint8_t>& shape, uint32_t f);
void VekTestShape_Set16(std::vector<uint8_t>& bytes, uint32_t at, int32_t value);
