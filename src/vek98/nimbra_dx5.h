// The DirectX 5 emulation's switch for the classic flight picture: while it is
// suppressed (the remastered flight covers the whole picture) the DirectX 5 path
// does not draw the classic flight frame. Until the emulation is built the switch is
// only remembered. Main thread only.
#pragma once

void NimbraDx5_SetClassicFlightRenderingSuppressed(bool suppressed);
bool NimbraDx5_IsClassicFlightRenderingSuppressed(void);
