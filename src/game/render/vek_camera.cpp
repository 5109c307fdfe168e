/*
 * Defines the single shared flight camera record, zero-filled at program start.
 */
#include "game/render/vek_camera.h"

VekCamera camera;
