// The adapter object and the device's frame, state and target operations.
#include <SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <set>
#include <string>

#include "Platform/GraphicsInternal.h"

namespace gfx {

// Formats the message into a 512-byte buffer, so longer text is cut short by vsnprintf, and writes
// it to stderr with a "graphics:" prefix. The static set keeps every distinct text for the life of
// the program, so a complaint raised every frame is printed only the first time.
void Complain(const char* fmt, ...)
{
    static std::set<std::string> said;
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // insert(...).second is true only when this exact text has not been seen before.
    if (said.insert(text).second) std::fprintf(stderr, "graphics: %s\n", text);
}

namespace {

// GL attributes apply to contexts created after they are set, so this runs before each
// SDL_GL_CreateContext. The probe also calls it afterwards to undo its 2.1 fallback request.
void SetCoreAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
}

// What the adapter can do, found once by making a throw-away context.
struct Probe {
    bool done = false;
    bool anyGl = false;
    bool core33 = false;
    int maxTexture = 0;
};

// Saves whatever window and context are current, then tries a 3.3 core context on a hidden 16x16
// window. If that creation fails, it tries again with the driver's default (2.1, no profile mask).
// A context that is made but is not desktop GL, or is older than 3.3, counts as anyGl without
// core33.
Probe ProbeOpenGl()
{
    Probe probe;
    probe.done = true;
    SDL_Window* oldWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext oldContext = SDL_GL_GetCurrentContext();
    // If the window cannot be made, only done is set. GetDeviceCaps then answers NOTAVAILABLE from
    // then on without probing again.
    SDL_Window* w = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (w != nullptr) {
        SetCoreAttributes();
        SDL_GLContext c = SDL_GL_CreateContext(w);
        // epoxy_gl_version reports major*10+minor, so 3.3 is 33 and 4.6 is 46.
        if (c != nullptr && epoxy_is_desktop_gl() && epoxy_gl_version() >= 33) {
            probe.anyGl = probe.core33 = true;
        } else if (c == nullptr) {
            // Anything at all? Ask for whatever the driver gives by default.
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
            c = SDL_GL_CreateContext(w);
            probe.anyGl = c != nullptr;
        } else {
            probe.anyGl = true;
        }
        // GL_MAX_TEXTURE_SIZE is read while the new context is still current, since creating it
        // made it current.
        if (c != nullptr) {
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &probe.maxTexture);
            SDL_GL_DeleteContext(c);
        }
        // Leaves the attributes asking for 3.3 core again, whichever branch was taken.
        SetCoreAttributes();
        SDL_DestroyWindow(w);
    }
    // Puts back the previous context. When nothing was current before, nothing is made current.
    if (oldContext != nullptr) SDL_GL_MakeCurrent(oldWindow, oldContext);
    return probe;
}

// The IDirect3D9 object. It owns one SDL video subsystem init and caches the probe result. The
// destructor quits video only when the init succeeded, which keeps SDL's init/quit counting
// balanced.
class Adapter final : public IDirect3D9 {
public:
    Adapter() { videoUp_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
    ~Adapter() override
    {
        if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Only the default adapter is answered, and the capabilities are zeroed before filling. For
    // example, a core 3.3 context with GL_MAX_TEXTURE_SIZE 16384 gives pixel shader 2.0, vertex
    // shader 1.1, and 16384 for both the maximum width and height.
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (caps == nullptr || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
        if (!videoUp_) return D3DERR_NOTAVAILABLE;
        if (!probe_.done) probe_ = ProbeOpenGl();
        if (!probe_.anyGl) return D3DERR_NOTAVAILABLE;
        *caps = D3DCAPS9{};
        caps->DeviceType = type;
        caps->AdapterOrdinal = adapter;
        if (probe_.core33) {
            caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
            caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
        } else {
            caps->PixelShaderVersion = D3DPS_VERSION(1, 4);
            caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
        }
        caps->MaxTextureWidth = caps->MaxTextureHeight = static_cast<DWORD>(probe_.maxTexture);
        return D3D_OK;
    }

    // Reports display 0's desktop mode. The format is always X8R8G8B8, whatever the desktop
    // actually uses.
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (mode == nullptr || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
        if (!videoUp_) return D3DERR_NOTAVAILABLE;
        SDL_DisplayMode dm{};
        if (SDL_GetDesktopDisplayMode(0, &dm) != 0) return D3DERR_NOTAVAILABLE;
        mode->Width = static_cast<UINT>(dm.w);
        mode->Height = static_cast<UINT>(dm.h);
        // Virtual displays (Xvfb, offscreen) know no rate; presentation is paced
        // at 60 per second by the program, so that is the rate it runs at.
        mode->RefreshRate = dm.refresh_rate > 0 ? static_cast<UINT>(dm.refresh_rate) : 60;
        mode->Format = D3DFMT_X8R8G8B8;
        return D3D_OK;
    }

    // hDeviceWindow wins over focusWindow. On any failure *device stays null. A device whose
    // Initialize fails is released, so its destructor removes whatever it already made.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override
    {
        if (device == nullptr || parameters == nullptr) return D3DERR_INVALIDCALL;
        *device = nullptr;
        HWND hwnd = parameters->hDeviceWindow != nullptr ? parameters->hDeviceWindow : focusWindow;
        SDL_Window* window = GetSdlWindow(hwnd);
        if (window == nullptr) {
            Complain("CreateDevice: the window handle has no SDL window");
            return D3DERR_INVALIDCALL;
        }
        auto* d = new Device();
        const HRESULT hr = d->Initialize(window, *parameters);
        if (FAILED(hr)) {
            d->Release();
            return hr;
        }
        *device = d;
        return D3D_OK;
    }

private:
    bool videoUp_ = false;
    Probe probe_;
};

// Any value not listed, D3DCMP_ALWAYS included, maps to GL_ALWAYS.
GLenum CompareFunc(DWORD v)
{
    switch (v) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// Unlisted factors fall back to GL_ONE.
GLenum BlendFactor(DWORD v)
{
    switch (v) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// Unlisted operations, D3DBLENDOP_ADD included, give GL_FUNC_ADD.
GLenum BlendEquation(DWORD v)
{
    switch (v) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// These 14 states are exactly the ones Initialize seeds in renderStates_. Any state accepted here
// therefore already has a stored value for GetRenderState and for ApplyRenderState's blend
// lookups.
bool KnownState(DWORD state)
{
    switch (state) {
    case D3DRS_ZENABLE:
    case D3DRS_FILLMODE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_CULLMODE:
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAREF:
    case D3DRS_ALPHAFUNC:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_CLIPPLANEENABLE:
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_BLENDOP: return true;
    default: return false;
    }
}

// Null means the whole surface. Any other rectangle must lie fully inside the surface and be
// non-empty; it is rejected, never clipped. For a 640x480 surface, {600,0,700,10} fails because
// right 700 > 640, while {0,0,640,480} passes.
bool ClipRect(const RECT* r, UINT w, UINT h, RECT& out)
{
    if (r == nullptr) {
        out = RECT{0, 0, LONG(w), LONG(h)};
        return true;
    }
    if (r->left < 0 || r->top < 0 || r->right > LONG(w) || r->bottom > LONG(h) || r->left >= r->right ||
        r->top >= r->bottom)
        return false;
    out = *r;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Device: creation

Device::Device() = default;

// The context is made current first, because the GL deletes and the surface releases below act on
// the current context. GL ignores the name 0, so a device whose Initialize stopped partway is torn
// down the same way. Nothing happens when no context was ever made.
Device::~Device()
{
    if (context != nullptr) {
        SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(context));
        if (renderTarget_ != nullptr) renderTarget_->Release();
        if (depthStencil_ != nullptr) depthStencil_->Release();
        if (stream_ != nullptr) stream_->Release();
        if (indices_ != nullptr) indices_->Release();
        if (backBuffer_ != nullptr) backBuffer_->Release();
        if (autoDepth_ != nullptr) autoDepth_->Release();
        GLuint fbos[] = {drawFbo_, readFbo_, blitFbo_};
        glDeleteFramebuffers(3, fbos);
        GLuint buffers[] = {streamVb_, streamIb_};
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &vao_);
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
    }
}

// Zero sizes become 640x480 and an unknown format becomes X8R8G8B8. The steps run in a fixed
// order: context, version check, swap interval, fullscreen, clip control, GL objects, stream
// buffers, back buffer, auto depth, target binding, viewport, default states, first clear. Each
// failure returns at once, and the destructor removes what already exists.
HRESULT Device::Initialize(SDL_Window* win, const D3DPRESENT_PARAMETERS& pp)
{
    window = win;
    params = pp;
    if (params.BackBufferWidth == 0) params.BackBufferWidth = 640;
    if (params.BackBufferHeight == 0) params.BackBufferHeight = 480;
    if (params.BackBufferFormat == D3DFMT_UNKNOWN) params.BackBufferFormat = D3DFMT_X8R8G8B8;
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
        Complain("CreateDevice: the window was not created for OpenGL");
        return D3DERR_NOTAVAILABLE;
    }
    SetCoreAttributes();
    SDL_GLContext c = SDL_GL_CreateContext(window);
    if (c == nullptr) {
        Complain("CreateDevice: no OpenGL 3.3 core context: %s", SDL_GetError());
        return D3DERR_NOTAVAILABLE;
    }
    // Stored before the version check, so a context that is too old is still deleted by the
    // destructor.
    context = c;
    if (epoxy_gl_version() < 33) {
        Complain("CreateDevice: OpenGL %d.%d is older than 3.3", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
        return D3DERR_NOTAVAILABLE;
    }
    // Only D3DPRESENT_INTERVAL_IMMEDIATE turns vsync off; every other interval gives 1.
    SDL_GL_SetSwapInterval(params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    // Fullscreen keeps the desktop resolution; Present scales the back buffer into whatever size
    // the window then has.
    if (!params.Windowed) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);

    // Direct3D's conventions: top-left origin, depth 0..1.
    if (epoxy_has_gl_extension("GL_ARB_clip_control") || epoxy_gl_version() >= 45) {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    } else {
        Complain("CreateDevice: glClipControl is missing");
        return D3DERR_NOTAVAILABLE;
    }
    glGenFramebuffers(1, &drawFbo_);
    glGenFramebuffers(1, &readFbo_);
    glGenFramebuffers(1, &blitFbo_);
    glGenVertexArrays(1, &vao_);
    // This one vertex array stays bound for the device's life, since a core profile needs a bound
    // vertex array for attribute setup.
    glBindVertexArray(vao_);
    glGenBuffers(1, &streamVb_);
    glGenBuffers(1, &streamIb_);
    // Streaming rings for drawing from memory: 8 MB of vertices, 2 MB of indices to
    // start with (a larger draw grows them).
    streamVbCapacity_ = std::size_t(8) << 20;
    streamIbCapacity_ = std::size_t(2) << 20;
    // Allocating through GL_COPY_WRITE_BUFFER leaves GL_ARRAY_BUFFER and the bound vertex array's
    // element buffer untouched.
    glBindBuffer(GL_COPY_WRITE_BUFFER, streamVb_);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(streamVbCapacity_), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, streamIb_);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(streamIbCapacity_), nullptr, GL_STREAM_DRAW);
    // With alignment 1, rows of any byte width, such as a 3-pixel R8 row, are read and written
    // tightly packed, with no padding to 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    IDirect3DSurface9* bb = nullptr;
    // The back buffer is an offscreen texture surface, not the window. Drawing goes into it and
    // Present copies it to the window.
    HRESULT hr = CreateOffscreenPlainSurface(params.BackBufferWidth, params.BackBufferHeight, params.BackBufferFormat,
                                             D3DPOOL_DEFAULT, &bb, nullptr);
    if (FAILED(hr)) return hr;
    backBuffer_ = static_cast<Surface*>(bb);
    // Without the render-target usage bit, SetRenderTarget would refuse the back buffer when it is
    // set again.
    backBuffer_->usage = D3DUSAGE_RENDERTARGET;
    // The device's own surfaces do not hold the device (no cycle).
    backBuffer_->holdsDevice = false;
    Release();
    if (params.EnableAutoDepthStencil) {
        IDirect3DSurface9* ds = nullptr;
        hr = CreateDepthStencilSurface(params.BackBufferWidth, params.BackBufferHeight,
                                       params.AutoDepthStencilFormat, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr);
        if (FAILED(hr)) return hr;
        autoDepth_ = static_cast<Surface*>(ds);
        autoDepth_->holdsDevice = false;
        Release();
    }

    // renderTarget_ and depthStencil_ hold references of their own, apart from backBuffer_ and
    // autoDepth_. Releasing the current target in SetRenderTarget therefore never frees the
    // device's own surfaces.
    renderTarget_ = backBuffer_;
    renderTarget_->AddRef();
    depthStencil_ = autoDepth_;
    if (depthStencil_ != nullptr) depthStencil_->AddRef();
    AttachTargets();
    viewport_ = D3DVIEWPORT9{0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
    glViewport(0, 0, GLsizei(params.BackBufferWidth), GLsizei(params.BackBufferHeight));

    // Direct3D's default render states.
    const std::pair<DWORD, DWORD> defaults[] = {
        {D3DRS_ZENABLE, params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_CLIPPLANEENABLE, 0},
    };
    // Each value is stored before it is applied, because applying SRCBLEND or DESTBLEND reads both
    // factors back from renderStates_.
    for (const auto& [state, value] : defaults) {
        renderStates_[state] = value;
        ApplyRenderState(D3DRENDERSTATETYPE(state), value);
    }
    // Direct3D's front faces are clockwise on screen.
    glFrontFace(GL_CW);

    // At this point drawFbo_ is bound (by AttachTargets), so the back buffer starts transparent
    // black and the depth buffer starts at 1.0.
    const GLfloat black[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, black);
    if (depthStencil_ != nullptr) {
        const GLfloat one = 1.0f;
        glClearBufferfv(GL_DEPTH, 0, &one);
    }
    return D3D_OK;
}

// The device is never reported lost.
HRESULT Device::TestCooperativeLevel() { return D3D_OK; }

HRESULT Device::BeginScene()
{
    // Nested BeginScene calls are refused. The flag is read elsewhere in this file only by
    // Present, which complains when it is still set.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Render states

void Device::ApplyRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Only issues GL calls; storing the value is the caller's job. ZENABLE turns the depth test on
    // only while a depth surface is attached, which is why AttachTargets applies it again whenever
    // the depth binding changes.
    switch (state) {
    case D3DRS_ZENABLE:
        if (value != D3DZB_FALSE && depthStencil_ != nullptr)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        break;
    case D3DRS_ZWRITEENABLE: glDepthMask(value ? GL_TRUE : GL_FALSE); break;
    case D3DRS_ZFUNC: glDepthFunc(CompareFunc(value)); break;
    case D3DRS_FILLMODE:
        glPolygonMode(GL_FRONT_AND_BACK, value == D3DFILL_POINT       ? GL_POINT
                                         : value == D3DFILL_WIREFRAME ? GL_LINE
                                                                      : GL_FILL);
        break;
    case D3DRS_CULLMODE:
        if (value == D3DCULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            // Front faces are clockwise (glFrontFace(GL_CW)); CCW culls the back ones.
            glCullFace(value == D3DCULL_CCW ? GL_BACK : GL_FRONT);
        }
        break;
    case D3DRS_ALPHABLENDENABLE:
        if (value)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        break;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
        // glBlendFunc takes both factors, so a change to either one resends the stored pair.
        glBlendFunc(BlendFactor(renderStates_[D3DRS_SRCBLEND]), BlendFactor(renderStates_[D3DRS_DESTBLEND]));
        break;
    case D3DRS_BLENDOP: glBlendEquation(BlendEquation(value)); break;
    case D3DRS_COLORWRITEENABLE:
        // Bit 0 is red, 1 green, 2 blue and 3 alpha; 0x7, for example, stops alpha writes.
        glColorMask(value & 1 ? GL_TRUE : GL_FALSE, value & 2 ? GL_TRUE : GL_FALSE, value & 4 ? GL_TRUE : GL_FALSE,
                    value & 8 ? GL_TRUE : GL_FALSE);
        break;
    case D3DRS_CLIPPLANEENABLE:
        // Bit i: the vertex shader's gl_ClipDistance[i] clips (six planes, as in Direct3D).
        for (GLenum i = 0; i < 6; ++i) {
            if (value & (1u << i))
                glEnable(GL_CLIP_DISTANCE0 + i);
            else
                glDisable(GL_CLIP_DISTANCE0 + i);
        }
        break;
    case D3DRS_ALPHATESTENABLE:
        // The value is stored by SetRenderState but has no GL effect. Complain prints the message
        // once.
        if (value) Complain("SetRenderState: alpha test is not offered; discard in the pixel shader instead");
        break;
    default: break; // kept, but with no GL meaning (ALPHAREF, ALPHAFUNC)
    }
}

// Repeating the current value returns before any GL call. That shortcut relies on GL matching
// renderStates_, so code that changes the masks directly must call RestoreMasks afterwards.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (!KnownState(state)) {
        Complain("SetRenderState: state %u is not offered", unsigned(state));
        return D3DERR_INVALIDCALL;
    }
    DWORD& current = renderStates_[state];
    if (current == value) return D3D_OK;
    current = value;
    ApplyRenderState(state, value);
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (value == nullptr || !KnownState(state)) return D3DERR_INVALIDCALL;
    *value = renderStates_[state];
    return D3D_OK;
}

// Clear, the blits, ColorFill and Present force all colour and depth writes on, because
// glClearBuffer and glBlitFramebuffer obey the write masks. This brings GL back in line with the
// stored states.
void Device::RestoreMasks()
{
    ApplyRenderState(D3DRS_COLORWRITEENABLE, renderStates_[D3DRS_COLORWRITEENABLE]);
    ApplyRenderState(D3DRS_ZWRITEENABLE, renderStates_[D3DRS_ZWRITEENABLE]);
}

// ---------------------------------------------------------------------------
// Targets

void Device::AttachColor(GLenum target, Surface* s)
{
    // Attaches the surface's own mip level of its texture.
    glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->texture, s->level);
}

// Binding depth renderbuffer 0 detaches depth when no depth surface is set.
void Device::AttachTargets()
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    AttachColor(GL_DRAW_FRAMEBUFFER, renderTarget_);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              depthStencil_ != nullptr ? depthStencil_->renderbuffer : 0);
    // Depth testing needs a depth buffer; ZENABLE follows the binding.
    ApplyRenderState(D3DRS_ZENABLE, renderStates_[D3DRS_ZENABLE]);
}

// The back buffer has no container, so only texture levels get notified.
void Device::MarkTargetWritten()
{
    if (renderTarget_->container != nullptr) renderTarget_->container->LevelWritten(UINT(renderTarget_->level));
}

// The caller receives a new reference and must Release it. The buffer type is not checked.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    if (surface == nullptr || swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return D3D_OK;
}

// When no depth surface is set, *surface is null and the result is NOTFOUND, with no reference
// added.
HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = depthStencil_;
    if (depthStencil_ == nullptr) return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (surface == nullptr || index != 0) return D3DERR_INVALIDCALL;
    renderTarget_->AddRef();
    *surface = renderTarget_;
    return D3D_OK;
}

// The new target is AddRef'd before the old one is Released. The viewport is reset to the full
// surface on every call, even when the surface is unchanged; a 256x256 target gives
// {0,0,256,256,0,1}. The depth attachment and ZENABLE are left as they are.
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    auto* s = static_cast<Surface*>(surface);
    if (index != 0) {
        Complain("SetRenderTarget: only render target 0 is offered");
        return D3DERR_INVALIDCALL;
    }
    if (s == nullptr || s->IsDepth() || (s->usage & D3DUSAGE_RENDERTARGET) == 0) {
        Complain("SetRenderTarget: the surface is not a render target");
        return D3DERR_INVALIDCALL;
    }
    if (s != renderTarget_) {
        s->AddRef();
        renderTarget_->Release();
        renderTarget_ = s;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
        AttachColor(GL_DRAW_FRAMEBUFFER, renderTarget_);
    }
    viewport_ = D3DVIEWPORT9{0, 0, s->width, s->height, 0.0f, 1.0f};
    glViewport(0, 0, GLsizei(s->width), GLsizei(s->height));
    return D3D_OK;
}

// Null detaches depth. AttachTargets then applies ZENABLE again, so depth testing stops while no
// depth buffer is bound and comes back when one is set.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    auto* s = static_cast<Surface*>(surface);
    if (s != nullptr && !s->IsDepth()) {
        Complain("SetDepthStencilSurface: the surface is not a depth surface");
        return D3DERR_INVALIDCALL;
    }
    if (s == depthStencil_) return D3D_OK;
    if (s != nullptr) s->AddRef();
    if (depthStencil_ != nullptr) depthStencil_->Release();
    depthStencil_ = s;
    AttachTargets();
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport)
{
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

// D3DCOLOR is ARGB: 0x80FF0000 gives {1, 0, 0, 128/255 ≈ 0.502}. The masks are forced on because
// glClearBuffer obeys them; RestoreMasks puts them back afterwards.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if ((flags & D3DCLEAR_ZBUFFER) && depthStencil_ == nullptr) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && (depthStencil_ == nullptr || depthStencil_->format == D3DFMT_D16))
        return D3DERR_INVALIDCALL;
    if (count > 0 && rects == nullptr) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    const GLfloat c[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                          float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f};
    auto clearNow = [&] {
        if (flags & D3DCLEAR_TARGET) glClearBufferfv(GL_COLOR, 0, c);
        if (flags & D3DCLEAR_ZBUFFER) glClearBufferfv(GL_DEPTH, 0, &z);
    };
    // The viewport set in this file always starts at 0,0, so its width and height bound the
    // rectangles.
    const LONG vw = LONG(viewport_.Width), vh = LONG(viewport_.Height);
    if (count == 0) {
        clearNow();
    } else {
        glEnable(GL_SCISSOR_TEST);
        for (DWORD i = 0; i < count; ++i) {
            // Each rectangle is cut to the viewport, and one left empty is skipped. For example,
            // {10,20,110,70} gives glScissor(10,20,100,50).
            const LONG x1 = std::max<LONG>(rects[i].x1, 0), y1 = std::max<LONG>(rects[i].y1, 0);
            const LONG x2 = std::min(rects[i].x2, vw), y2 = std::min(rects[i].y2, vh);
            if (x2 <= x1 || y2 <= y1) continue;
            glScissor(x1, y1, x2 - x1, y2 - y1); // rows from the top: our storage is top-down
            clearNow();
        }
        glDisable(GL_SCISSOR_TEST);
    }
    RestoreMasks();
    if (flags & D3DCLEAR_TARGET) MarkTargetWritten();
    return D3D_OK;
}

// The read and blit framebuffers are used so drawFbo_'s attachments stay as they are. drawFbo_ is
// bound again at the end so later draws reach the render target. Both rectangles must pass
// ClipRect whole, and the destination's texture level is marked written.
HRESULT Device::BlitSurfaces(Surface* src, const RECT* srcRect, Surface* dst, const RECT* dstRect, GLenum filter)
{
    RECT sr, dr;
    if (!ClipRect(srcRect, src->width, src->height, sr) || !ClipRect(dstRect, dst->width, dst->height, dr)) {
        Complain("StretchRect: a rectangle lies outside its surface or is empty");
        return D3DERR_INVALIDCALL;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    AttachColor(GL_READ_FRAMEBUFFER, src);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFbo_);
    AttachColor(GL_DRAW_FRAMEBUFFER, dst);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                      GL_COLOR_BUFFER_BIT, filter);
    RestoreMasks();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    if (dst->container != nullptr) dst->container->LevelWritten(UINT(dst->level));
    return D3D_OK;
}

// Copies between two different colour surfaces in the default pool. Compressed formats
// (bytesPerPixel 0) are refused, and only D3DTEXF_LINEAR gives linear filtering; every other
// filter is nearest.
HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    auto* src = static_cast<Surface*>(source);
    auto* dst = static_cast<Surface*>(dest);
    if (src == nullptr || dst == nullptr || src == dst || src->IsDepth() || dst->IsDepth()) {
        Complain("StretchRect: needs two different colour surfaces");
        return D3DERR_INVALIDCALL;
    }
    // As in Direct3D, both surfaces live in the default pool (a managed level's
    // main-memory copy would not see the copy).
    if (src->pool != D3DPOOL_DEFAULT || dst->pool != D3DPOOL_DEFAULT) {
        Complain("StretchRect: both surfaces must be in the default pool");
        return D3DERR_INVALIDCALL;
    }
    if (FindFormat(src->format)->bytesPerPixel == 0 || FindFormat(dst->format)->bytesPerPixel == 0) {
        Complain("StretchRect: compressed surfaces cannot be copied");
        return D3DERR_INVALIDCALL;
    }
    return BlitSurfaces(src, sourceRect, dst, destRect, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
}

// Fills the rectangle by scissoring a clear on blitFbo_. drawFbo_ is then bound again and the
// masks restored, as in BlitSurfaces.
HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    auto* s = static_cast<Surface*>(surface);
    RECT r;
    if (s == nullptr || s->IsDepth() || !ClipRect(rect, s->width, s->height, r)) return D3DERR_INVALIDCALL;
    if (FindFormat(s->format)->bytesPerPixel == 0) return D3DERR_INVALIDCALL;
    if (s->pool != D3DPOOL_DEFAULT) {
        // As in Direct3D; a managed level's main-memory copy would not see the fill.
        Complain("ColorFill: the surface must be in the default pool");
        return D3DERR_INVALIDCALL;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFbo_);
    AttachColor(GL_DRAW_FRAMEBUFFER, s);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const GLfloat c[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                          float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f};
    glClearBufferfv(GL_COLOR, 0, c);
    glDisable(GL_SCISSOR_TEST);
    RestoreMasks();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    if (s->container != nullptr) s->container->LevelWritten(UINT(s->level));
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Binding records

void Device::ForgetTexture(GLuint name)
{
    // Keeps the unit records in line with GL. Otherwise a name GL reuses for a new texture could
    // look as though it were already bound.
    for (GLuint& t : unitTexture_)
        if (t == name) t = 0; // GL unbinds a deleted texture: the unit holds 0
}

void Device::ForgetSampler(GLuint name)
{
    for (GLuint& s : unitSampler_)
        if (s == name) s = 0;
}

// Clearing boundLayoutId_ makes the next draw set the attribute pointers again.
void Device::ForgetBuffer(GLuint name)
{
    // GL detaches a deleted buffer from the current vertex array.
    if (boundVertexBuffer_ == name) {
        boundVertexBuffer_ = 0;
        boundLayoutId_ = 0; // the attribute pointers must be set again
    }
    if (boundElementBuffer_ == name) boundElementBuffer_ = 0;
}

// ---------------------------------------------------------------------------
// Presentation and read-back

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion)
{
    if (inScene_) Complain("Present: called inside BeginScene/EndScene");
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    const int bw = int(backBuffer_->width), bh = int(backBuffer_->height);
    // Largest 4:3 (back buffer shaped) rectangle in the window, centred.
    int dw = w, dh = w * bh / bw;
    if (dh > h) {
        dh = h;
        dw = h * bw / bh;
    }
    const int x0 = (w - dw) / 2, y0 = (h - dh) / 2;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    AttachColor(GL_READ_FRAMEBUFFER, backBuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLfloat black[4] = {0, 0, 0, 1};
    glClearBufferfv(GL_COLOR, 0, black);
    // The window's framebuffer has its rows from the bottom: flip.
    glBlitFramebuffer(0, 0, bw, bh, x0, y0 + dh, x0 + dw, y0, GL_COLOR_BUFFER_BIT,
                      (dw == bw && dh == bh) ? GL_NEAREST : GL_LINEAR);
    // Draw framebuffer 0 was bound for the copy, so drawFbo_ is bound again and the masks forced
    // on above are restored.
    SDL_GL_SwapWindow(window);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
    RestoreMasks();
    return D3D_OK;
}

// Reads the whole surface into pixels through readFbo_. Depth comes back as floats from its
// renderbuffer, R32F as red floats, and every other colour format as BGRA bytes. pitch is in
// bytes; with width 100 and pitch 512, the row length is 128 pixels and 400 ≤ 512 passes.
HRESULT Device::ReadSurface(IDirect3DSurface9* surface, void* pixels, UINT pitch)
{
    auto* s = static_cast<Surface*>(surface);
    if (s == nullptr || pixels == nullptr) return D3DERR_INVALIDCALL;
    GLenum format = GL_BGRA, type = GL_UNSIGNED_BYTE;
    UINT bpp = 4;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    if (s->IsDepth()) {
        // The colour attachment is removed so the read framebuffer holds only the depth
        // renderbuffer. The depth attachment is removed again after the read.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s->renderbuffer);
        format = GL_DEPTH_COMPONENT;
        type = GL_FLOAT;
    } else {
        const FormatInfo* f = FindFormat(s->format);
        if (f->bytesPerPixel == 0) return D3DERR_INVALIDCALL;
        AttachColor(GL_READ_FRAMEBUFFER, s);
        if (s->format == D3DFMT_R32F) {
            format = GL_RED;
            type = GL_FLOAT;
        }
    }
    // Every path reads 4 bytes per pixel, so pitch must be a whole number of pixels and at least
    // one row long.
    if (pitch < s->width * bpp || pitch % bpp != 0) return D3DERR_INVALIDCALL;
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / bpp));
    glReadPixels(0, 0, GLsizei(s->width), GLsizei(s->height), format, type, pixels);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (s->IsDepth()) glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    return D3D_OK;
}

HRESULT Device::ReadBackBuffer(void* pixels, UINT pitch) { return ReadSurface(backBuffer_, pixels, pitch); }

} // namespace gfx

// A mismatched SDK version gives null. Each call makes a new adapter, and each one initializes SDL
// video once more.
IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new gfx::Adapter();
}
