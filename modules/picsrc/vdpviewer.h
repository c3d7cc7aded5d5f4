// The VRAM viewer's pictures: the TMS modes' (screen, pattern tables,
// sprites, colours) and the 315-5124 tile mode's (name table, tiles, sprites,
// colour RAM).
#pragma once

#include "mode4.h"
#include "vdpscreen.h"

namespace picsrc {

// Redraws what the renderer's viewer bits name: the active screen (bits
// 0-1) at (0, 0), the pattern tables of the current mode (bits 1, 3) at
// (256, 0) in the two viewer colours with the sprite patterns below them at
// (256, 192), the 32 sprites (bits 2-3) at (0, 224) and the 16 colours (bit 3)
// at (0, 192).
void drawTmsViewer(VdpScreen* s);

// The tile mode: the name table's 32 x 28 tiles at (0, 0), the 32 colours at
// (0, 224) with the palette the viewer chose outlined, the 512 tiles in that
// palette at (256, 0), and the 64 sprites at (256, 128).
void drawMode4Viewer(VdpScreen* s, const Mode4State* m);

}  // namespace picsrc
