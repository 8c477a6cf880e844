// Inside the graphics layer: the concrete device objects over OpenGL and what
// the device, effects, meshes and image loaders share. Not for program code.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "Platform/Graphics.h"

struct SDL_Window;

namespace gfx {

// How a Direct3D format lives in OpenGL.
struct FormatInfo {
    D3DFORMAT format;
    GLenum internalFormat;
    GLenum uploadFormat; // for glTexImage2D of converted data (see ToUploadBytes)
    GLenum uploadType;
    UINT bytesPerPixel;  // 0 for block-compressed formats
    UINT blockBytes;     // bytes per 4x4 block for compressed formats
    GLint swizzle[4];    // what sampling returns for r, g, b, a
    bool renderable;
};
const FormatInfo* FindFormat(D3DFORMAT format);
// Bytes of one level in the layer's memory layout (rows from the top, pitch = width * bpp,
// or 4x4 blocks for compressed formats).
std::size_t LevelBytes(D3DFORMAT format, UINT width, UINT height);

// Reports a misuse of the layer once per distinct text (sokol-style validation:
// the call fails with D3DERR_INVALIDCALL and says why on stderr).
void Complain(const char* fmt, ...);

class Device;
class Texture;

// A colour surface is a level of a GL texture (its own for the back buffer and
// plain surfaces, its container's for texture levels); a depth surface is a
// GL renderbuffer.
class Surface final : public IDirect3DSurface9 {
public:
    Surface(Device* device, bool holdDevice);
    ~Surface() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;

    bool IsDepth() const { return renderbuffer != 0; }

    Device* device;
    bool holdsDevice;
    Texture* container = nullptr; // referenced; null for stand-alone surfaces
    GLuint texture = 0;           // colour storage (owned unless container)
    GLint level = 0;
    GLuint renderbuffer = 0;      // depth storage (owned)
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
};

class Texture final : public IDirect3DTexture9 {
public:
    explicit Texture(Device* device);
    ~Texture() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD GetLevelCount() override { return levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    UINT LevelWidth(UINT l) const { return width >> l ? width >> l : 1; }
    UINT LevelHeight(UINT l) const { return height >> l ? height >> l : 1; }
    // Writes one level from data in the layer's layout for `format`.
    void Upload(UINT level, const void* data);
    // After the layer wrote into a level behind the program's back (a draw, a copy,
    // a fill, a loader): an automatically generated chain is made again before the
    // next sampling. Levels the program fills itself are left alone.
    void LevelWritten(UINT level);
    // Copies `data` (a rectangle in the layer's layout, rows from the top) into the
    // main-memory copy of a managed level, so that LockRect sees what GL holds.
    void StoreInCopy(UINT level, const RECT& rect, const void* data);

    Device* device;
    GLuint name = 0;
    UINT width = 0, height = 0;
    UINT levels = 0;   // levels as Direct3D reports them (1 for AUTOGENMIPMAP)
    UINT glLevels = 0; // levels allocated in GL
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    bool mipsDirty = false;
    std::vector<std::vector<BYTE>> lockCopies; // per level: the managed pool's main-memory copy
    UINT lockedLevels = 0;                     // bit per level that is locked
    UINT readOnlyLevels = 0;                   // bit per level locked with D3DLOCK_READONLY
};

// Where one vertex attribute comes from. Locations are fixed by meaning (see
// the Attribute enum); the effect compiler binds its shader inputs to them.
enum Attribute : GLuint {
    kAttrPosition = 0,
    kAttrNormal = 1,
    kAttrColor0 = 2,
    kAttrColor1 = 3,
    kAttrTexCoord0 = 4, // .. kAttrTexCoord0 + 7
    kAttrTangent = 12,
    kAttrBinormal = 13,
    kAttrCount = 14,
};

struct VertexAttrib {
    GLuint location;
    GLint size; // or GL_BGRA for D3DCOLOR
    GLenum type;
    GLboolean normalized;
    UINT offset;
};

struct VertexLayout {
    UINT id = 0;     // unique per distinct layout object
    UINT stride = 0; // natural stride (FVF size); 0 for declarations
    UINT span = 0;   // bytes one vertex reads from its start (the furthest attribute end)
    bool pretransformed = false;
    std::vector<VertexAttrib> attribs;
};
// The layout of a flexible vertex format (cached; null for an unsupported code).
const VertexLayout* LayoutForFvf(DWORD fvf);
UINT FvfStride(DWORD fvf);

// The memory behind a vertex or index buffer: a copy in main memory that Lock
// hands out, sent to the GL buffer at Unlock (only the locked range).
struct BufferStorage {
    HRESULT LockRange(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT UnlockRange();

    GLuint name = 0;
    std::vector<BYTE> shadow;
    bool locked = false;
    UINT lockOffset = 0, lockSize = 0;
    DWORD lockFlags = 0;
};

class VertexBuffer final : public IDirect3DVertexBuffer9, public BufferStorage {
public:
    explicit VertexBuffer(Device* device);
    ~VertexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        return LockRange(offset, size, data, flags);
    }
    HRESULT Unlock() override { return UnlockRange(); }

    Device* device;
    DWORD fvf = 0;
};

class IndexBuffer final : public IDirect3DIndexBuffer9, public BufferStorage {
public:
    explicit IndexBuffer(Device* device);
    ~IndexBuffer() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        return LockRange(offset, size, data, flags);
    }
    HRESULT Unlock() override { return UnlockRange(); }

    Device* device;
    D3DFORMAT format = D3DFMT_INDEX16;
};

class VertexDeclaration final : public IDirect3DVertexDeclaration9 {
public:
    explicit VertexDeclaration(Device* device);
    ~VertexDeclaration() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;

    Device* device;
    VertexLayout layout;
};

// What an effect pass does for the device at each draw: make the right program
// current (the pass's own, or its pixel-shader-only variant for pre-transformed
// vertices), upload what changed, bind its textures. False skips the draw.
class PassBinding {
public:
    virtual bool PrepareDraw(bool pretransformed) = 0;

protected:
    ~PassBinding() = default;
};

class Device final : public IDirect3DDevice9 {
public:
    Device();
    ~Device() override;
    HRESULT Initialize(SDL_Window* window, const D3DPRESENT_PARAMETERS& parameters);

    HRESULT TestCooperativeLevel() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                      void* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* sharedHandle) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;

    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;

    HRESULT SetFVF(DWORD fvf) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   UINT stride) override;

    HRESULT ReadBackBuffer(void* pixels, UINT pitch) override;
    HRESULT ReadSurface(IDirect3DSurface9* surface, void* pixels, UINT pitch) override;

    // For effects: the active pass (null outside BeginPass/EndPass).
    void SetPass(PassBinding* pass) { pass_ = pass; }
    PassBinding* Pass() const { return pass_; }
    // Redundancy-checked GL bindings.
    void UseProgram(GLuint program);
    void BindTexture(GLuint unit, Texture* texture, GLuint sampler);
    // Objects about to be deleted: forget them in the binding records, so that an
    // object that later gets the same GL name is bound for real.
    void ForgetTexture(GLuint name);
    void ForgetSampler(GLuint name);
    void ForgetBuffer(GLuint name);
    // Size of the current render target (the viewport), for pre-transformed vertices.
    UINT TargetWidth() const { return viewport_.Width; }
    UINT TargetHeight() const { return viewport_.Height; }
    // Runs `draw` with the current render target swapped for a scratch target of the
    // back buffer's formats (used to warm up new programs at load time).
    void WarmUpDraw(void (*draw)(void*), void* context);
    GLuint TextureForSurface(Surface* s) const { return s->texture; }

    SDL_Window* window = nullptr;
    void* context = nullptr; // SDL_GLContext
    D3DPRESENT_PARAMETERS params{};

private:
    void ApplyRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void AttachTargets();
    void RestoreMasks();
    void MarkTargetWritten();
    bool BeginDraw(const char* what);
    // Whether vertices first .. first + count - 1 of stream 0 lie wholly inside its buffer.
    bool VerticesInside(const char* what, std::int64_t first, std::uint64_t count) const;
    void BindLayout(const VertexLayout* layout, GLuint buffer, std::size_t baseOffset, UINT stride);
    void BindElementBuffer(GLuint buffer);
    // Copy data for a draw from memory into the streaming buffers (grown when the data
    // does not fit); false, with a message, when the buffer cannot be written.
    bool StreamVertices(const void* data, std::size_t bytes, UINT stride, std::size_t& at);
    bool StreamIndices(const void* data, std::size_t bytes, std::size_t& at);
    HRESULT BlitSurfaces(Surface* src, const RECT* srcRect, Surface* dst, const RECT* dstRect, GLenum filter);
    static void AttachColor(GLenum target, Surface* s);

    Surface* backBuffer_ = nullptr;
    Surface* autoDepth_ = nullptr;
    Surface* renderTarget_ = nullptr;
    Surface* depthStencil_ = nullptr;
    GLuint drawFbo_ = 0, readFbo_ = 0, blitFbo_ = 0;
    GLuint vao_ = 0;
    D3DVIEWPORT9 viewport_{};
    bool inScene_ = false;
    std::map<DWORD, DWORD> renderStates_;

    const VertexLayout* layout_ = nullptr;
    VertexBuffer* stream_ = nullptr;
    UINT streamOffset_ = 0, streamStride_ = 0;
    IndexBuffer* indices_ = nullptr;
    // What the GL vertex array currently points at.
    UINT boundLayoutId_ = 0;
    GLuint boundVertexBuffer_ = 0;
    std::size_t boundBaseOffset_ = 0;
    UINT boundStride_ = 0;
    UINT enabledAttribs_ = 0;
    GLuint boundElementBuffer_ = 0;

    GLuint streamVb_ = 0, streamIb_ = 0;
    std::size_t streamVbPos_ = 0, streamIbPos_ = 0;
    std::size_t streamVbCapacity_ = 0, streamIbCapacity_ = 0;

    PassBinding* pass_ = nullptr;
    GLuint program_ = 0;
    GLuint unitTexture_[16] = {};
    GLuint unitSampler_[16] = {};
};

} // namespace gfx
