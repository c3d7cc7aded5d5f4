// Native builds: the stand-in video output counts what the window kind asks
// of it, so the kind's coupling to its renderer is tested without Direct3D.
#include "direct3d.h"

namespace nk {

void rendererSignalFrame(CDirect3D* renderer) { ++renderer->frameSignals; }

void rendererPause(CDirect3D* renderer) {
    ++renderer->pauses;
    renderer->paused = true;
}

void rendererResume(CDirect3D* renderer) {
    ++renderer->resumes;
    renderer->paused = false;
}

void rendererDropWindow(CDirect3D* renderer) {
    // Dropping the screen while the renderer still draws would leave it
    // reading a freed frame; the stand-in records the order it was asked in.
    if (renderer->paused) ++renderer->windowDrops;
    renderer->window = nullptr;
}

}  // namespace nk
