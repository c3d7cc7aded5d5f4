// The video output on Direct3D 9: the mode list, the device, the textures
// and the render thread.
#include "direct3d.h"

#include <mmsystem.h>

#include <algorithm>
#include <new>
#include <vector>

#include "messages.h"

namespace nk {

namespace {

IDirect3D9* d3dObject = nullptr;
std::vector<DisplayMode> modeList;

class Direct3DAdapter : public AdapterModeSource {
public:
    explicit Direct3DAdapter(IDirect3D9* d3d) : d3d_(d3d) {}
    uint32_t modeCount(uint32_t format) override {
        return d3d_->GetAdapterModeCount(D3DADAPTER_DEFAULT, static_cast<D3DFORMAT>(format));
    }
    bool mode(uint32_t format, uint32_t index, DisplayMode* out) override {
        D3DDISPLAYMODE m{};
        if (FAILED(d3d_->EnumAdapterModes(D3DADAPTER_DEFAULT, static_cast<D3DFORMAT>(format), index, &m))) {
            return false;
        }
        *out = DisplayMode{clamp16(m.Width), clamp16(m.Height), clamp16(m.RefreshRate), 0, format};
        return true;
    }
    static uint16_t clamp16(UINT v) { return static_cast<uint16_t>(std::min<UINT>(v, 0xFFFF)); }

private:
    IDirect3D9* d3d_;
};

struct QuadVertex {
    float x, y, z, rhw;
    float u, v;
};
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

struct LineVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kLineFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// One turn of waiting for the render thread: serves the messages sent to
// this thread meanwhile (a window of this thread may be asked for something
// by the thread being waited for). False once the thread has ended.
bool idleWhileWaiting(HANDLE thread) {
    if (thread && WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) return false;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    Sleep(0);
    return true;
}

// Waits for a flag another thread clears.
void waitForRelease(const std::atomic<int32_t>& flag, HANDLE thread) {
    while (flag.load(std::memory_order_acquire) != 0) {
        if (!idleWhileWaiting(thread)) return;
    }
}

void backBufferSizeOfDesktop(UINT* width, UINT* height) {
    if (displayModeCount > 0) {
        *width = displayModes[desktopModeIndex].width;
        *height = displayModes[desktopModeIndex].height;
    } else {
        *width = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
        *height = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
    }
}

}  // namespace

// The mode list ------------------------------------------------------------------

IDirect3D9* direct3DObject() {
    if (!d3dObject) d3dObject = Direct3DCreate9(D3D_SDK_VERSION);
    return d3dObject;
}

HRESULT enumDisplayModes() {
    IDirect3D9* d3d = direct3DObject();
    if (!d3d) return E_FAIL;
    D3DDISPLAYMODE current{};
    if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &current))) return E_FAIL;
    const DisplayMode desktop{Direct3DAdapter::clamp16(current.Width), Direct3DAdapter::clamp16(current.Height),
                              Direct3DAdapter::clamp16(current.RefreshRate), 0,
                              static_cast<uint32_t>(current.Format)};
    Direct3DAdapter adapter(d3d);
    uint32_t index = 0;
    uint32_t count = buildDisplayModeList(adapter, desktop, nullptr, 0, &index);
    try {
        modeList.assign(count, DisplayMode{});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The adapter may answer differently the second time; take what fits.
    count = std::min<uint32_t>(count, buildDisplayModeList(adapter, desktop, modeList.data(), count, &index));
    modeList.resize(count);
    displayModes = modeList.data();
    displayModeCount = count;
    desktopModeIndex = std::min(index, count ? count - 1 : 0);
    return S_OK;
}

void releaseDisplayModes() {
    modeList.clear();
    modeList.shrink_to_fit();
    displayModes = nullptr;
    displayModeCount = 0;
    desktopModeIndex = 0;
    if (d3dObject) {
        d3dObject->Release();
        d3dObject = nullptr;
    }
}

// The window kind's renderer seams -------------------------------------------------

void rendererSignalFrame(CDirect3D* renderer) { renderer->signalFrame(); }
void rendererPause(CDirect3D* renderer) { renderer->pauseRendering(); }
void rendererResume(CDirect3D* renderer) { renderer->resumeRendering(); }
void rendererDropWindow(CDirect3D* renderer) { renderer->detachWindow(); }

// CDirect3D ---------------------------------------------------------------------------

CDirect3D::CDirect3D() = default;

CDirect3D::~CDirect3D() { release(); }

HRESULT CDirect3D::createDevice(HWND hwnd) {
    if (device) return S_FALSE;
    IDirect3D9* d3d = direct3DObject();
    if (!d3d) return E_FAIL;
    screenWindow = hwnd;
    D3DPRESENT_PARAMETERS p{};
    backBufferSizeOfDesktop(&p.BackBufferWidth, &p.BackBufferHeight);
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = hwnd;
    p.Windowed = TRUE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                   &device);
    if (FAILED(hr)) {
        hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_SW, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                               &device);
        if (FAILED(hr)) {
            device = nullptr;
            return hr;
        }
    }
    presentParameters = p;
    windowed = 1;
    frameTime = 0;
    deviceLost = 0;
    lostReported = 0;
    setRenderStates();

    frameEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!frameEvent) {
        release();
        return E_FAIL;
    }
    handshake.store(1, std::memory_order_release);
    renderThread = CreateThread(nullptr, 0, &CDirect3D::threadEntry, this, 0, &renderThreadId);
    if (!renderThread) {
        handshake.store(0);
        release();
        return E_FAIL;
    }
    waitForRelease(handshake, renderThread);
    return S_OK;
}

void CDirect3D::setRenderStates() {
    const bool linear = (drawMode.load() & kDrawModeLinear) != 0;
    const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

bool CDirect3D::postToThread(UINT message, LPARAM lParam) {
    if (!renderThread) return false;
    return sendThroughHandshake(
        handshake, [&] { return PostThreadMessageW(renderThreadId, message, 0, lParam) != FALSE; },
        [&] { return idleWhileWaiting(renderThread); });
}

void CDirect3D::pauseRendering() {
    if (renderThread && !onRenderThread() && postToThread(RTM_PAUSE, 0)) pausesHeld.fetch_add(1);
}

void CDirect3D::resumeRendering() {
    if (renderThread && !onRenderThread() && postToThread(RTM_RESUME, 0) && pausesHeld.load() > 0) {
        pausesHeld.fetch_sub(1);
    }
}

void CDirect3D::signalFrame() {
    if (frameEvent) SetEvent(frameEvent);
}

DWORD WINAPI CDirect3D::threadEntry(void* self) {
    static_cast<CDirect3D*>(self)->threadMain();
    return 0;
}

void CDirect3D::threadMain() {
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // the thread's message queue
    lastPresent = timeGetTime();
    pauseDepth = 0;
    handshake.store(0, std::memory_order_release);
    bool shown = false;
    for (;;) {
        while (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (pauseDepth > 0) {
                WaitMessage();
            } else if (!IsWindowVisible(screenWindow)) {
                shown = false;
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            } else {
                if (!shown) repeats.restart();
                shown = true;
                const DWORD woken = MsgWaitForMultipleObjects(1, &frameEvent, FALSE, 100, QS_ALLINPUT);
                if (woken == WAIT_OBJECT_0 || (woken == WAIT_TIMEOUT && repeats.takeIdleRepeat())) renderFrame();
            }
        }
        if (msg.message == WM_QUIT) break;
        switch (msg.message) {
        case RTM_PAUSE:
            ++pauseDepth;
            break;
        case RTM_RESUME:
            if (pauseDepth > 0) --pauseDepth;
            break;
        case RTM_DIALOGMODE:
            if (!deviceLost.load() && device) device->SetDialogBoxMode(msg.lParam != 0);
            break;
        default:
            continue; // not one of ours: the handshake is not for it
        }
        handshake.store(0, std::memory_order_release);
    }
}

void CDirect3D::reportLost() {
    // One notice per loss: the window retries on a timer until the device is
    // back, so frames need not keep asking.
    if (screenWindow && lostReported.exchange(1) == 0) {
        PostMessageW(screenWindow, UM_DEVICELOST, 0, reinterpret_cast<LPARAM>(this));
    }
}

void CDirect3D::upload() {
    CNkmodWindow* w = window;
    // Cleared before the copy: a draw landing during it marks the picture
    // again and is shown by the next frame.
    w->dirty.exchange(0, std::memory_order_acq_rel);
    if (!w->frame) return;
    const CNkmodWindow::ViewSnapshot v = w->readView();
    const uint32_t bpp = v.pixels32 ? 4 : 2;
    IDirect3DTexture9* texture = bpp == 4 ? texture32 : texture16;
    IDirect3DSurface9* surface = bpp == 4 ? surface32 : surface16;
    uint32_t targetBpp = bpp;
    if (!surface) {
        texture = bpp == 4 ? texture16 : texture32;
        surface = bpp == 4 ? surface16 : surface32;
        targetBpp = bpp == 4 ? 2 : 4;
    }
    if (!surface) return;
    CopyRect r{};
    if (uploadRect(v, textureWidth, textureHeight, &r)) {
        // The frame may be smaller than its view claims only through a bug;
        // never read past it.
        const size_t last = ((size_t{r.y} + r.height - 1) * v.rowPitch + r.x + r.width) * bpp;
        if (last > w->frameBytes()) return;
        RECT area{static_cast<LONG>(r.x), static_cast<LONG>(r.y), static_cast<LONG>(r.x + r.width),
                  static_cast<LONG>(r.y + r.height)};
        D3DLOCKED_RECT locked{};
        if (FAILED(surface->LockRect(&locked, &area, D3DLOCK_NOSYSLOCK))) return;
        const uint8_t* source = w->frame + (size_t{r.y} * v.rowPitch + r.x) * bpp;
        copyPixels(source, size_t{v.rowPitch} * bpp, bpp, static_cast<uint8_t*>(locked.pBits),
                   static_cast<size_t>(locked.Pitch), targetBpp, r.width, r.height);
        surface->UnlockRect();
    }
    shownTexture = texture;
}

void CDirect3D::drawQuad(const ScreenRect& c, float u0, float v0, float u1, float v1) {
    const float l = static_cast<float>(c.left) - 0.5f;
    const float t = static_cast<float>(c.top) - 0.5f;
    const float r = static_cast<float>(c.right) - 0.5f;
    const float b = static_cast<float>(c.bottom) - 0.5f;
    const QuadVertex quad[4] = {
        {l, t, 0.0f, 1.0f, u0, v0},
        {r, t, 0.0f, 1.0f, u1, v0},
        {r, b, 0.0f, 1.0f, u1, v1},
        {l, b, 0.0f, 1.0f, u0, v1},
    };
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
}

void CDirect3D::drawList(NKMOD_DRAWITEM* list) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    DWORD fvf = 0;
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(~uintptr_t{0});
    static thread_local std::vector<LineVertex> vertices;
    for (NKMOD_DRAWITEM* item = list; item; item = item->next) {
        switch (item->type) {
        case NKDRAW_QUAD: {
            if (!shownTexture || textureWidth == 0 || textureHeight == 0) break;
            if (fvf != kQuadFvf) device->SetFVF(fvf = kQuadFvf);
            if (bound != shownTexture) device->SetTexture(0, bound = shownTexture);
            const NKMOD_RECT16& p = item->u.quad.picture;
            const NKMOD_RECT16& c = item->u.quad.client;
            const float tw = static_cast<float>(textureWidth);
            const float th = static_cast<float>(textureHeight);
            drawQuad({c.left, c.top, c.right, c.bottom}, p.left / tw, p.top / th, p.right / tw, p.bottom / th);
            break;
        }
        case NKDRAW_LINELIST:
        case NKDRAW_LINESTRIP: {
            if (fvf != kLineFvf) device->SetFVF(fvf = kLineFvf);
            if (bound != nullptr) device->SetTexture(0, bound = nullptr);
            const NKMOD_POINT16* points = item->u.shape.points;
            const D3DCOLOR colour = item->u.shape.colour;
            const bool list = item->type == NKDRAW_LINELIST;
            forEachLineBatch(item->type, item->pointCount, [&](uint32_t first, uint32_t n) {
                vertices.resize(n);
                for (uint32_t i = 0; i < n; ++i) {
                    const NKMOD_POINT16& pt = points[first + i];
                    vertices[i] = {static_cast<float>(pt.x), static_cast<float>(pt.y), 0.0f, 1.0f, colour};
                }
                device->DrawPrimitiveUP(list ? D3DPT_LINELIST : D3DPT_LINESTRIP, list ? n / 2 : n - 1,
                                        vertices.data(), sizeof(LineVertex));
            });
            break;
        }
        case NKDRAW_FILLRECT: {
            const NKMOD_POINT16* points = item->u.shape.points;
            const D3DRECT area{points[0].x, points[0].y, points[1].x, points[1].y};
            if (area.x2 > area.x1 && area.y2 > area.y1) device->Clear(1, &area, D3DCLEAR_TARGET, item->u.shape.colour, 1.0f, 0);
            break;
        }
        default:
            break; // unknown items are skipped
        }
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

HRESULT CDirect3D::renderFrame() {
    if (!device) return E_FAIL;
    if (deviceLost.load()) {
        reportLost();
        return E_FAIL;
    }
    CNkmodWindow* w = window;
    D3DCOLOR clear = 0xFF000000u;
    if (w) {
        if (w->dirty.load(std::memory_order_acquire)) upload();
        clear = w->background;
    }
    const DWORD filter = (drawMode.load() & kDrawModeLinear) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    if (SUCCEEDED(device->BeginScene())) {
        NKMOD_DRAWITEM* list = w ? w->drawList : nullptr;
        if (list) {
            drawList(list);
            list->changed = 0;
        } else if (w && w->frame && shownTexture && textureWidth && textureHeight) {
            const CNkmodWindow::ViewSnapshot v = w->readView();
            const float tw = static_cast<float>(textureWidth);
            const float th = static_cast<float>(textureHeight);
            device->SetFVF(kQuadFvf);
            device->SetTexture(0, shownTexture);
            drawQuad(w->destination(), v.x / tw, v.y / th, (v.x + v.width) / tw, (v.y + v.height) / th);
        }
        device->EndScene();
    }
    HRESULT hr;
    if (windowed) {
        RECT client{};
        GetClientRect(screenWindow, &client);
        client.right = std::min<LONG>(client.right, static_cast<LONG>(presentParameters.BackBufferWidth));
        client.bottom = std::min<LONG>(client.bottom, static_cast<LONG>(presentParameters.BackBufferHeight));
        if (client.right <= 0 || client.bottom <= 0) return S_FALSE;
        hr = device->Present(&client, &client, nullptr, nullptr);
        if (SUCCEEDED(hr)) repeats.presented(client.right, client.bottom);
    } else {
        const uint32_t elapsed = timeGetTime() - lastPresent;
        if (elapsed < frameTime) Sleep(frameTime - elapsed);
        hr = device->Present(nullptr, nullptr, nullptr, nullptr);
        lastPresent = timeGetTime();
    }
    if (hr == D3DERR_DEVICELOST) {
        deviceLost = 1;
        reportLost();
    }
    if (FAILED(hr)) return E_FAIL;
    framesRendered.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

void CDirect3D::releaseTextures() {
    for (IUnknown** p : {reinterpret_cast<IUnknown**>(&surface16), reinterpret_cast<IUnknown**>(&surface32),
                         reinterpret_cast<IUnknown**>(&texture16), reinterpret_cast<IUnknown**>(&texture32)}) {
        if (*p) {
            (*p)->Release();
            *p = nullptr;
        }
    }
    shownTexture = nullptr;
    textureWidth = textureHeight = 0;
}

HRESULT CDirect3D::attachWindow(CNkmodWindow* screen) {
    if (!device || !screen) return E_FAIL;
    pauseRendering();
    releaseTextures();
    if (window && window != screen) window->renderer.store(nullptr, std::memory_order_release);
    window = screen;
    screen->renderer.store(this, std::memory_order_release);
    if (!screen->frame || screen->frameWidth == 0 || screen->frameHeight == 0) {
        resumeRendering();
        signalFrame();
        return S_FALSE;
    }
    textureWidth = textureExtent(screen->frameWidth);
    textureHeight = textureExtent(screen->frameHeight);
    auto make = [this](D3DFORMAT first, D3DFORMAT second, IDirect3DTexture9** out) {
        if (SUCCEEDED(device->CreateTexture(textureWidth, textureHeight, 1, 0, first, D3DPOOL_MANAGED, out, nullptr))) {
            return true;
        }
        *out = nullptr;
        if (SUCCEEDED(device->CreateTexture(textureWidth, textureHeight, 1, 0, second, D3DPOOL_MANAGED, out, nullptr))) {
            return true;
        }
        *out = nullptr;
        return false;
    };
    auto make16 = [&] { return make(D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, &texture16); };
    auto make32 = [&] { return make(D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, &texture32); };
    // A frame asks for 32-bit pixels with 0x800; anything else is stored
    // with two bytes a pixel.
    if (screen->frameFlags & 0x800) {
        if (!make32()) make16();
    } else {
        if (!make16()) make32();
    }
    if (screen->frameFlags & 0x400 && (screen->frameFlags & 0x800) && !texture16) make16();
    if (texture16) texture16->GetSurfaceLevel(0, &surface16);
    if (texture32) texture32->GetSurfaceLevel(0, &surface32);
    if (!surface16 && !surface32) {
        releaseTextures();
        window = nullptr;
        screen->renderer.store(nullptr, std::memory_order_release);
        resumeRendering();
        return E_FAIL;
    }
    screen->dirty.store(1, std::memory_order_release);
    upload();
    repeats.restart();
    resumeRendering();
    signalFrame();
    return S_OK;
}

void CDirect3D::detachWindow() {
    pauseRendering();
    releaseTextures();
    if (window) window->renderer.store(nullptr, std::memory_order_release);
    window = nullptr;
    resumeRendering();
}

HRESULT CDirect3D::resetDevice(const DisplayMode* mode, bool toWindowed) {
    if (!device) return E_FAIL;
    if (!toWindowed && !mode) return E_INVALIDARG;
    if (static_cast<int32_t>(toWindowed) == windowed) {
        if (toWindowed) return S_FALSE;
        if (presentParameters.BackBufferWidth == mode->width && presentParameters.BackBufferHeight == mode->height &&
            presentParameters.BackBufferFormat == static_cast<D3DFORMAT>(mode->format) &&
            presentParameters.FullScreen_RefreshRateInHz == mode->refreshRate) {
            return S_FALSE;
        }
    }
    D3DPRESENT_PARAMETERS p = presentParameters;
    if (toWindowed) {
        backBufferSizeOfDesktop(&p.BackBufferWidth, &p.BackBufferHeight);
        p.BackBufferFormat = D3DFMT_UNKNOWN;
        p.BackBufferCount = 1;
        p.Flags = 0;
        p.FullScreen_RefreshRateInHz = 0;
        p.Windowed = TRUE;
    } else {
        p.BackBufferWidth = mode->width;
        p.BackBufferHeight = mode->height;
        p.BackBufferFormat = static_cast<D3DFORMAT>(mode->format);
        p.BackBufferCount = 2;
        p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        p.FullScreen_RefreshRateInHz = mode->refreshRate;
        p.Windowed = FALSE;
    }
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = screenWindow;
    pauseRendering();
    deviceLost = 0;
    lostReported = 0;
    HRESULT hr = device->Reset(&p);
    if (SUCCEEDED(hr)) {
        presentParameters = p;
        windowed = toWindowed ? 1 : 0;
        frameTime = toWindowed ? 0 : fullScreenFrameTime(mode->refreshRate);
        setRenderStates();
    } else if (hr == D3DERR_DEVICELOST || toWindowed) {
        // Kept so that the recovery resets into the state asked for. A device
        // whose reset failed draws nothing until a reset succeeds: the
        // window's recovery retries, back to the window in any case.
        presentParameters = p;
        windowed = toWindowed ? 1 : 0;
        frameTime = toWindowed ? 0 : fullScreenFrameTime(mode->refreshRate);
        deviceLost = 1;
        reportLost();
    } else {
        // A full-screen mode the device refuses: back to the window, so the
        // device stays usable.
        D3DPRESENT_PARAMETERS back = presentParameters;
        if (FAILED(device->Reset(&back))) {
            deviceLost = 1;
            reportLost();
        } else {
            setRenderStates();
        }
    }
    resumeRendering();
    signalFrame();
    return hr;
}

HRESULT CDirect3D::recoverDevice() {
    if (!device) return E_FAIL;
    if (!deviceLost.load()) {
        lostReported = 0;
        return S_OK;
    }
    HRESULT hr = device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST) return hr;
    pauseRendering();
    D3DPRESENT_PARAMETERS p = presentParameters;
    hr = device->Reset(&p);
    if (SUCCEEDED(hr)) {
        setRenderStates();
        deviceLost = 0;
        lostReported = 0;
    }
    resumeRendering();
    if (SUCCEEDED(hr)) signalFrame();
    return hr;
}

HRESULT CDirect3D::setDialogMode(int on) {
    if (!renderThread) return E_FAIL;
    if (windowed) return S_OK;
    postToThread(RTM_DIALOGMODE, on ? 1 : 0);
    return S_OK;
}

void CDirect3D::release() {
    if (renderThread) {
        PostThreadMessageW(renderThreadId, WM_QUIT, 0, 0);
        if (frameEvent) SetEvent(frameEvent);
        if (WaitForSingleObject(renderThread, 5000) != WAIT_OBJECT_0) TerminateThread(renderThread, 1);
        CloseHandle(renderThread);
        renderThread = nullptr;
        renderThreadId = 0;
        handshake.store(0);
    }
    releaseTextures();
    if (window) window->renderer.store(nullptr, std::memory_order_release);
    window = nullptr;
    if (frameEvent) {
        CloseHandle(frameEvent);
        frameEvent = nullptr;
    }
    if (device) {
        device->Release();
        device = nullptr;
    }
    screenWindow = nullptr;
}

}  // namespace nk
