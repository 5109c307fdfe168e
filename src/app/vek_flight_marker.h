// The flight marker: the mouse-flight aim marker, a small green ring drawn over the
// classic picture where the virtual stick points, inside the 3D view of the camera.
// Main thread only.
#pragma once

#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraRectI;
struct NimbraTexture;
struct VekSnapshot;

enum : int32_t {
    VEK_FLIGHT_MARKER_TEXTURE_SIZE = 4, // texels per side
    VEK_FLIGHT_MARKER_SIZE = 9,         // logical units per side on screen
};

// Creates the 4 x 4 marker texture and records its upload on the command buffer
// (once: true when it exists already). On a failed upload the texture is destroyed
// and the result is false.
bool VekFlightMarker_Init(NimbraCommandBuffer* cmd);
void VekFlightMarker_Shutdown(void);
// The texture, null before VekFlightMarker_Init (tests).
NimbraTexture* VekFlightMarker_Texture(void);
// Where the marker goes for this snapshot, in logical units: only in flight (scene
// kind 3) outside the flight screen, with a classic picture, from the cockpit's
// views 0 and 19 or an external camera, while mouse flight shows its stick, with a
// classic rectangle and a 3D view of some height. False when it is not drawn.
bool VekFlightMarker_Place(const VekSnapshot* snapshot, NimbraRectI* out);
// Submits the marker as a texture layer clipped to the classic rectangle when the
// texture exists and VekFlightMarker_Place gives a place. A refused submission
// requests the fatal renderer error "flight marker layer submission".
void VekFlightMarker_Submit(const VekSnapshot* snapshot);
