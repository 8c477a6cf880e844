// Device objects: formats, textures, surfaces, vertex and index buffers,
// vertex declarations and flexible vertex formats.
#include <algorithm>
#include <cstring>

#include "Platform/GraphicsInternal.h"

namespace gfx {

namespace {

// Uploads and queries use a unit that draws never bind, so the device's record
// of what units 0..14 hold stays true.
constexpr GLenum kScratchUnit = GL_TEXTURE15;

// Each row gives a Direct3D format its GL storage, the format and type for uploading data in the
// layer's layout, its size per pixel or per 4x4 block, a swizzle and whether it can be a render
// target. A8R8G8B8 bytes sit in memory as B, G, R, A, hence GL_BGRA with unsigned bytes. X8R8G8B8
// swizzles alpha to one so its unused byte is never read. The compressed rows have no upload
// format or type and zero bytes per pixel, so every user branches on blockBytes.
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, true},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true},
    {D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, false},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, {GL_RED, GL_RED, GL_RED, GL_ONE}, false},
    // Direct3D samples a one-channel float texture as (r, 1, 1, 1).
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, 0, {GL_RED, GL_ONE, GL_ONE, GL_ONE}, true},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 8, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false},
};

// Halves each side on its own, stopping at 1, and counts the sizes seen. For example 8x2 gives
// 8x2, 4x1, 2x1, 1x1, which is 4 levels, and 1x1 gives 1. With sides capped at 16384 (2^14) the
// count is at most 15, which fits the per-level bit masks of Texture.
UINT FullChain(UINT w, UINT h)
{
    UINT n = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++n;
    }
    return n;
}

// Takes a reference only when asked; Surface stores the same flag so its destructor releases
// exactly what was taken here.
void Hold(Device* d, bool hold)
{
    if (hold) d->AddRef();
}

// The caller gets the device with one extra reference it must release; a null out pointer fails
// before any reference is taken.
HRESULT HandDevice(Device* d, IDirect3DDevice9** out)
{
    if (out == nullptr) return D3DERR_INVALIDCALL;
    d->AddRef();
    *out = d;
    return D3D_OK;
}

// Binding to GL_COPY_WRITE_BUFFER leaves the array buffer binding and the vertex array's element
// buffer untouched, so the device's records of what draws have bound stay true.
void WriteBuffer(GLuint name, std::size_t offset, std::size_t size, const void* data)
{
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size), data);
}

} // namespace

// Linear search over the table; null for any format not listed. Upload, StoreInCopy and LockRect
// use the result unchecked, so they rely on the format having passed CreateTexture.
const FormatInfo* FindFormat(D3DFORMAT format)
{
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

// Compressed sizes round each side up to whole 4x4 blocks: DXT1 at 5x3 is 2 x 1 blocks x 8 = 16
// bytes, while A8R8G8B8 at 5x3 is 60 bytes. An unlisted format gives 0. With height 1 the result
// is one row, or one row of blocks, which callers use as a pitch.
std::size_t LevelBytes(D3DFORMAT format, UINT width, UINT height)
{
    const FormatInfo* f = FindFormat(format);
    if (f == nullptr) return 0;
    if (f->blockBytes != 0) return std::size_t((width + 3) / 4) * ((height + 3) / 4) * f->blockBytes;
    return std::size_t(width) * height * f->bytesPerPixel;
}

// ---------------------------------------------------------------------------
// Surfaces

Surface::Surface(Device* d, bool holdDevice) : device(d), holdsDevice(holdDevice) { Hold(d, holdDevice); }

// A level surface does not own its GL texture; it only drops the reference GetSurfaceLevel took on
// the container. A stand-alone surface owns its texture or renderbuffer and deletes it.
Surface::~Surface()
{
    if (container != nullptr) {
        container->Release();
    } else {
        if (texture != 0) {
            device->ForgetTexture(texture);
            glDeleteTextures(1, &texture);
        }
        if (renderbuffer != 0) glDeleteRenderbuffers(1, &renderbuffer);
    }
    if (holdsDevice) device->Release();
}

HRESULT Surface::GetDevice(IDirect3DDevice9** out) { return HandDevice(device, out); }

// Surfaces here are never multisampled, so type and quality are fixed.
HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Textures

Texture::Texture(Device* d) : device(d) { d->AddRef(); }

// The device is told to forget the name before deletion; the device reference from the constructor
// is released last, after the GL calls that need it.
Texture::~Texture()
{
    if (name != 0) {
        device->ForgetTexture(name);
        glDeleteTextures(1, &name);
    }
    device->Release();
}

HRESULT Texture::GetDevice(IDirect3DDevice9** out) { return HandDevice(device, out); }

// Only the reported levels can be described, so an AUTOGENMIPMAP texture shows level 0 alone
// although GL holds the whole chain.
HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (desc == nullptr || level >= levels) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, LevelWidth(level),
                            LevelHeight(level)};
    return D3D_OK;
}

// Each call makes a new Surface over the same GL texture and level; two calls give two distinct
// objects. The AddRef here is balanced by container->Release in the surface's destructor, and the
// surface also holds the device.
HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (surface == nullptr || level >= levels) return D3DERR_INVALIDCALL;
    auto* s = new Surface(device, true);
    AddRef();
    s->container = this;
    s->texture = name;
    s->level = GLint(level);
    s->width = LevelWidth(level);
    s->height = LevelHeight(level);
    s->format = format;
    s->usage = usage;
    s->pool = pool;
    *surface = s;
    return D3D_OK;
}

// Writes the whole level through the scratch unit; compressed data is sized by LevelBytes, for
// example 16 bytes for a 5x3 DXT1 level. The data must cover the full level.
void Texture::Upload(UINT level, const void* data)
{
    const FormatInfo* f = FindFormat(format);
    glActiveTexture(kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, name);
    const GLsizei w = GLsizei(LevelWidth(level)), h = GLsizei(LevelHeight(level));
    if (f->blockBytes != 0)
        glCompressedTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, w, h, f->internalFormat,
                                  GLsizei(LevelBytes(format, UINT(w), UINT(h))), data);
    else
        glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, w, h, f->uploadFormat, f->uploadType, data);
    // Keeps the managed copy equal to GL. The copy is skipped when the data already is that copy,
    // as when UnlockRect passes it, so memcpy never copies a buffer onto itself.
    if (pool == D3DPOOL_MANAGED && level < lockCopies.size()) {
        const std::size_t bytes = LevelBytes(format, UINT(w), UINT(h));
        if (lockCopies[level].data() != data) std::memcpy(lockCopies[level].data(), data, bytes);
    }
    LevelWritten(level);
}

// A 1x1 AUTOGENMIPMAP texture has one GL level and so is never marked; writes to levels above 0
// never mark anything.
void Texture::LevelWritten(UINT level)
{
    // As in Direct3D, only a texture made with D3DUSAGE_AUTOGENMIPMAP has its chain
    // made from level 0; in any other the program owns every level.
    if (level == 0 && glLevels > 1 && (usage & D3DUSAGE_AUTOGENMIPMAP) != 0) mipsDirty = true;
}

// Does nothing outside the managed pool or beyond the reported levels. The rectangle must lie
// inside the level and, for compressed formats, on block boundaries; it is not checked here.
void Texture::StoreInCopy(UINT level, const RECT& rect, const void* data)
{
    if (pool != D3DPOOL_MANAGED || level >= lockCopies.size()) return;
    const FormatInfo* f = FindFormat(format);
    // Worked example for DXT5, level 16 wide, rect (4,8)-(12,16): pitch = 4 blocks x 16 = 64,
    // rowBytes = 2 x 16 = 32, rows = 2, x = 16 bytes, y = block row 2, so block rows 2 and 3 are
    // copied at byte 16 of each.
    const std::size_t pitch = LevelBytes(format, LevelWidth(level), 1);
    const UINT w = UINT(rect.right - rect.left), h = UINT(rect.bottom - rect.top);
    // A row of pixels, or of 4x4 blocks for compressed formats.
    const std::size_t rowBytes = LevelBytes(format, w, 1);
    const UINT rows = f->blockBytes != 0 ? (h + 3) / 4 : h;
    const std::size_t x = f->blockBytes != 0 ? std::size_t(rect.left / 4) * f->blockBytes
                                             : std::size_t(rect.left) * f->bytesPerPixel;
    const UINT y = f->blockBytes != 0 ? UINT(rect.top / 4) : UINT(rect.top);
    const auto* from = static_cast<const BYTE*>(data);
    for (UINT r = 0; r < rows; ++r)
        std::memcpy(lockCopies[level].data() + (y + r) * pitch + x, from + r * rowBytes, rowBytes);
}

// Hands out a pointer into the main-memory copy, so only managed textures can be locked, and a
// level can be locked only once until it is unlocked.
HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (locked == nullptr || level >= levels) return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_MANAGED) {
        Complain("LockRect: only managed textures can be locked");
        return D3DERR_INVALIDCALL;
    }
    if (lockedLevels & (1u << level)) {
        Complain("LockRect: level %u is locked already", level);
        return D3DERR_INVALIDCALL;
    }
    const FormatInfo* f = FindFormat(format);
    const LONG w = LONG(LevelWidth(level)), h = LONG(LevelHeight(level));
    // The rectangle must be non-empty and inside the level. For compressed formats its left and
    // top must be multiples of 4 and its right and bottom either multiples of 4 or the level edge,
    // so a 6x6 DXT1 level accepts (4,0)-(6,6).
    if (rect != nullptr) {
        const bool inside = rect->left >= 0 && rect->top >= 0 && rect->left < rect->right &&
                            rect->top < rect->bottom && rect->right <= w && rect->bottom <= h;
        // Compressed levels lock whole 4x4 blocks.
        const bool blocks = f->blockBytes == 0 || (rect->left % 4 == 0 && rect->top % 4 == 0 &&
                                                   (rect->right % 4 == 0 || rect->right == w) &&
                                                   (rect->bottom % 4 == 0 || rect->bottom == h));
        if (!inside || !blocks) {
            // The suffix is added only when the rectangle was inside, that is, when only the block
            // alignment failed.
            Complain("LockRect: rectangle (%ld,%ld)-(%ld,%ld) is not inside level %u (%ldx%ld)%s", long(rect->left),
                     long(rect->top), long(rect->right), long(rect->bottom), level, long(w), long(h),
                     inside ? " on 4x4 block boundaries" : "");
            return D3DERR_INVALIDCALL;
        }
    }
    BYTE* base = lockCopies[level].data();
    // Pitch is one row of 4x4 blocks of the whole level: a 10-wide DXT1 level gives 3 x 8 = 24
    // bytes. The offset steps by block rows and block columns.
    if (f->blockBytes != 0) {
        locked->Pitch = INT((UINT(w) + 3) / 4 * f->blockBytes);
        if (rect != nullptr) base += std::size_t(rect->top / 4) * locked->Pitch + (rect->left / 4) * f->blockBytes;
    } else {
        // Pitch is tight, e.g. 40 bytes for a 10-wide A8R8G8B8 level.
        locked->Pitch = INT(UINT(w) * f->bytesPerPixel);
        if (rect != nullptr) base += std::size_t(rect->top) * locked->Pitch + rect->left * f->bytesPerPixel;
    }
    locked->pBits = base;
    // A writable lock clears the read-only bit too, so an earlier read-only lock cannot stop this
    // lock's upload.
    lockedLevels |= 1u << level;
    if (flags & D3DLOCK_READONLY)
        readOnlyLevels |= 1u << level;
    else
        readOnlyLevels &= ~(1u << level);
    return D3D_OK;
}

// Fails without a message outside the managed pool. A writable unlock sends the whole level, not
// just the locked rectangle, through Upload, which also marks level 0 of an automatic chain for
// regeneration.
HRESULT Texture::UnlockRect(UINT level)
{
    if (level >= levels || pool != D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if ((lockedLevels & (1u << level)) == 0) {
        Complain("UnlockRect: level %u is not locked", level);
        return D3DERR_INVALIDCALL;
    }
    lockedLevels &= ~(1u << level);
    // A read-only lock changed nothing: the GL level is already right.
    if ((readOnlyLevels & (1u << level)) == 0) Upload(level, lockCopies[level].data());
    return D3D_OK;
}

// Sides run from 1 to 16384. Render targets must use a renderable format in the default pool, and
// only the default and managed pools are accepted. Levels of 0 means the full chain; more than the
// full chain fails.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void*)
{
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* f = FindFormat(format);
    if (f == nullptr) {
        Complain("CreateTexture: format %u is not offered", unsigned(format));
        return D3DERR_INVALIDCALL;
    }
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && (!f->renderable || pool != D3DPOOL_DEFAULT)) {
        Complain("CreateTexture: render targets need a renderable format in the default pool");
        return D3DERR_INVALIDCALL;
    }
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED) {
        Complain("CreateTexture: pool %u is not offered", unsigned(pool));
        return D3DERR_INVALIDCALL;
    }
    const UINT full = FullChain(width, height);
    if (levels > full) return D3DERR_INVALIDCALL;
    auto* t = new Texture(this);
    t->width = width;
    t->height = height;
    t->format = format;
    t->usage = usage;
    t->pool = pool;
    // The requested level count only has to be at most the full chain; a 256x64 AUTOGENMIPMAP
    // texture reports 1 level and allocates FullChain = 9 in GL.
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
        t->levels = 1;
        t->glLevels = full;
    } else {
        t->levels = t->glLevels = levels == 0 ? full : levels;
    }
    glGenTextures(1, &t->name);
    glActiveTexture(kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, t->name);
    // Every GL level is allocated up front. Compressed levels are given a zeroed block buffer of
    // the right size; uncompressed levels get null, so their contents start undefined.
    for (UINT l = 0; l < t->glLevels; ++l) {
        const GLsizei w = GLsizei(t->LevelWidth(l)), h = GLsizei(t->LevelHeight(l));
        if (f->blockBytes != 0) {
            std::vector<BYTE> zero(LevelBytes(format, UINT(w), UINT(h)));
            glCompressedTexImage2D(GL_TEXTURE_2D, GLint(l), f->internalFormat, w, h, 0, GLsizei(zero.size()),
                                   zero.data());
        } else {
            glTexImage2D(GL_TEXTURE_2D, GLint(l), GLint(f->internalFormat), w, h, 0, f->uploadFormat, f->uploadType,
                         nullptr);
        }
    }
    // Base and max level bound sampling to the allocated levels, so the texture is complete even
    // with a short chain. Filters start at nearest, and the swizzle gives Direct3D's channel
    // meaning, e.g. grey for L8.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t->glLevels - 1));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
    // Any pending GL error counts as out of memory; Release runs the destructor, which deletes the
    // GL name.
    if (glGetError() != GL_NO_ERROR) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // Copies exist only for the reported levels, so a managed AUTOGENMIPMAP texture has a copy of
    // level 0 alone; each copy starts zeroed.
    if (pool == D3DPOOL_MANAGED) {
        t->lockCopies.resize(t->levels);
        for (UINT l = 0; l < t->levels; ++l)
            t->lockCopies[l].assign(LevelBytes(format, t->LevelWidth(l), t->LevelHeight(l)), 0);
    }
    // Only level 0 is filled; releasing the temporary surface drops its references on the texture
    // and the device.
    if (usage & D3DUSAGE_RENDERTARGET) {
        // Render targets start black, as the driver's memory is not defined.
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        ColorFill(s, nullptr, 0);
        s->Release();
    }
    *texture = t;
    return D3D_OK;
}

// Compressed formats are refused. The pool is stored but not checked. There is a single level,
// with max level 0 so the texture is complete.
HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void*)
{
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* f = FindFormat(format);
    if (f == nullptr || f->blockBytes != 0 || width == 0 || height == 0 || width > 16384 || height > 16384) {
        Complain("CreateOffscreenPlainSurface: format %u at %ux%u is not offered", unsigned(format), width, height);
        return D3DERR_INVALIDCALL;
    }
    auto* s = new Surface(this, true);
    s->width = width;
    s->height = height;
    s->format = format;
    s->pool = pool;
    glGenTextures(1, &s->texture);
    glActiveTexture(kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, s->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(f->internalFormat), GLsizei(width), GLsizei(height), 0, f->uploadFormat,
                 f->uploadType, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (glGetError() != GL_NO_ERROR) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // Only renderable formats are filled black; others, such as L8 or R8G8B8, keep undefined
    // contents.
    if (f->renderable) ColorFill(s, nullptr, 0);
    *surface = s;
    return D3D_OK;
}

// Only single-sampled D16 is accepted; the quality and discard arguments are ignored. The storage
// is a 16-bit depth renderbuffer, which is what IsDepth tests.
HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD, BOOL, IDirect3DSurface9** surface, void*)
{
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (format != D3DFMT_D16 || multiSample != D3DMULTISAMPLE_NONE || width == 0 || height == 0 || width > 16384 ||
        height > 16384) {
        Complain("CreateDepthStencilSurface: only single-sampled D16 is offered");
        return D3DERR_INVALIDCALL;
    }
    auto* s = new Surface(this, true);
    s->width = width;
    s->height = height;
    s->format = format;
    s->usage = D3DUSAGE_DEPTHSTENCIL;
    glGenRenderbuffers(1, &s->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, GLsizei(width), GLsizei(height));
    if (glGetError() != GL_NO_ERROR) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *surface = s;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Buffers

VertexBuffer::VertexBuffer(Device* d) : device(d) { d->AddRef(); }
// The buffer name is forgotten before deletion, then the device reference is released.
VertexBuffer::~VertexBuffer()
{
    if (name != 0) {
        device->ForgetBuffer(name);
        glDeleteBuffers(1, &name);
    }
    device->Release();
}
HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** out) { return HandDevice(device, out); }

IndexBuffer::IndexBuffer(Device* d) : device(d) { d->AddRef(); }
// Same teardown as the vertex buffer.
IndexBuffer::~IndexBuffer()
{
    if (name != 0) {
        device->ForgetBuffer(name);
        glDeleteBuffers(1, &name);
    }
    device->Release();
}
HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** out) { return HandDevice(device, out); }

// One lock at a time. A size of 0 locks to the end: with 100 bytes, offset 40 and size 0, 60 bytes
// are locked. An offset equal to the size with size 0 gives an empty lock, whose unlock writes
// nothing.
HRESULT BufferStorage::LockRange(UINT offset, UINT size, void** data, DWORD flags)
{
    if (data == nullptr || locked || offset > shadow.size()) return D3DERR_INVALIDCALL;
    if (size == 0) size = UINT(shadow.size()) - offset;
    if (offset + size > shadow.size()) return D3DERR_INVALIDCALL;
    locked = true;
    lockOffset = offset;
    lockSize = size;
    lockFlags = flags;
    *data = shadow.data() + offset;
    return D3D_OK;
}

// Only READONLY is acted on; with any other flags the locked range is sent from the shadow, which
// keeps its earlier contents.
HRESULT BufferStorage::UnlockRange()
{
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    if ((lockFlags & D3DLOCK_READONLY) == 0 && lockSize > 0)
        WriteBuffer(name, lockOffset, lockSize, shadow.data() + lockOffset);
    return D3D_OK;
}

// Usage is ignored and the FVF is stored unchecked. The shadow is zeroed and uploaded whole, so GL
// and shadow agree before the first lock, whatever the pool.
HRESULT Device::CreateVertexBuffer(UINT length, DWORD, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   void*)
{
    if (buffer == nullptr || length == 0) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (pool != D3DPOOL_MANAGED && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    auto* b = new VertexBuffer(this);
    b->fvf = fvf;
    b->shadow.assign(length, 0);
    glGenBuffers(1, &b->name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(length), b->shadow.data(), GL_STATIC_DRAW);
    *buffer = b;
    return D3D_OK;
}

// Only 16- and 32-bit indices are accepted; otherwise this matches CreateVertexBuffer.
HRESULT Device::CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                                  void*)
{
    if (buffer == nullptr || length == 0) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if ((format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        (pool != D3DPOOL_MANAGED && pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    auto* b = new IndexBuffer(this);
    b->format = format;
    b->shadow.assign(length, 0);
    glGenBuffers(1, &b->name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(length), b->shadow.data(), GL_STATIC_DRAW);
    *buffer = b;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Vertex layouts

namespace {

// Starts at 1 so 0 can mean "no layout", both in the cache and in the device's bound-layout
// record. FVF layouts and declarations draw from this one counter, so their ids never collide.
UINT NextLayoutId()
{
    static UINT next = 0;
    return ++next;
}

// Attributes are packed in FVF order: position, normal, diffuse, specular, texture sets. For
// example XYZ | DIFFUSE | TEX1 gives position at 0, colour at 12 and a 2-float set at 16, for a
// stride of 24.
bool BuildFvfLayout(DWORD fvf, VertexLayout& layout)
{
    const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                        D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u;
    if (fvf & ~known) return false;
    UINT offset = 0;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    // Only XYZ and XYZRHW are accepted. XYZRHW has 4 floats and marks the layout pre-transformed.
    if (position == D3DFVF_XYZ) {
        layout.attribs.push_back({kAttrPosition, 3, GL_FLOAT, GL_FALSE, offset});
        offset += 12;
    } else if (position == D3DFVF_XYZRHW) {
        layout.attribs.push_back({kAttrPosition, 4, GL_FLOAT, GL_FALSE, offset});
        layout.pretransformed = true;
        offset += 16;
    } else {
        return false; // no position, or blend weights
    }
    if (fvf & D3DFVF_NORMAL) {
        layout.attribs.push_back({kAttrNormal, 3, GL_FLOAT, GL_FALSE, offset});
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        // A size of GL_BGRA reorders D3DCOLOR's B, G, R, A bytes so the shader sees r, g, b, a
        // normalised to 0..1.
        layout.attribs.push_back({kAttrColor0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset});
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout.attribs.push_back({kAttrColor1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset});
        offset += 4;
    }
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can hold up to 15; more than 8 sets is refused. Each set's 2-bit size code
    // starts at bit 16, and code 0 means 2 floats.
    if (texCount > 8) return false;
    for (UINT i = 0; i < texCount; ++i) {
        const DWORD code = (fvf >> (i * 2 + 16)) & 3;
        const GLint size = code == D3DFVF_TEXTUREFORMAT1   ? 1
                           : code == D3DFVF_TEXTUREFORMAT3 ? 3
                           : code == D3DFVF_TEXTUREFORMAT4 ? 4
                                                           : 2;
        layout.attribs.push_back({kAttrTexCoord0 + i, size, GL_FLOAT, GL_FALSE, offset});
        offset += UINT(size) * 4;
    }
    // Packed attributes make the stride and the span the same.
    layout.stride = offset;
    layout.span = offset;
    layout.id = NextLayoutId();
    return true;
}

} // namespace

// Failures are cached too, with id 0, so a bad code is built only once. std::map keeps element
// addresses stable and entries are never erased, so returned pointers stay valid.
const VertexLayout* LayoutForFvf(DWORD fvf)
{
    static std::map<DWORD, VertexLayout> cache;
    auto it = cache.find(fvf);
    if (it != cache.end()) return it->second.id != 0 ? &it->second : nullptr;
    VertexLayout layout;
    // A failed build may have pushed some attributes, so the layout is reset before it is cached.
    if (!BuildFvfLayout(fvf, layout)) layout = VertexLayout{};
    auto& stored = cache[fvf] = layout;
    return stored.id != 0 ? &stored : nullptr;
}

// An unsupported FVF gives a stride of 0.
UINT FvfStride(DWORD fvf)
{
    const VertexLayout* l = LayoutForFvf(fvf);
    return l != nullptr ? l->stride : 0;
}

VertexDeclaration::VertexDeclaration(Device* d) : device(d) { d->AddRef(); }
VertexDeclaration::~VertexDeclaration() { device->Release(); }
HRESULT VertexDeclaration::GetDevice(IDirect3DDevice9** out) { return HandDevice(device, out); }

// Reads elements until the Stream 0xFF end marker; only stream 0 is accepted. The stride stays 0,
// and the span is the furthest attribute end: a float3 at 0, a D3DCOLOR at 12 and a float2 at 16
// give 24. An empty declaration still gets an id.
HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration)
{
    if (elements == nullptr || declaration == nullptr) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    VertexLayout layout;
    for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
        if (e->Stream != 0) {
            Complain("CreateVertexDeclaration: only stream 0 is offered");
            return D3DERR_INVALIDCALL;
        }
        VertexAttrib a{0, 0, GL_FLOAT, GL_FALSE, e->Offset};
        switch (e->Type) {
        case D3DDECLTYPE_FLOAT1: a.size = 1; break;
        case D3DDECLTYPE_FLOAT2: a.size = 2; break;
        case D3DDECLTYPE_FLOAT3: a.size = 3; break;
        case D3DDECLTYPE_FLOAT4: a.size = 4; break;
        case D3DDECLTYPE_D3DCOLOR:
            a.size = GL_BGRA;
            a.type = GL_UNSIGNED_BYTE;
            a.normalized = GL_TRUE;
            break;
        case D3DDECLTYPE_UBYTE4:
        case D3DDECLTYPE_UBYTE4N:
            a.size = 4;
            a.type = GL_UNSIGNED_BYTE;
            a.normalized = e->Type == D3DDECLTYPE_UBYTE4N ? GL_TRUE : GL_FALSE;
            break;
        default: Complain("CreateVertexDeclaration: element type %u is not offered", e->Type); return D3DERR_INVALIDCALL;
        }
        switch (e->Usage) {
        // POSITIONT marks the layout pre-transformed and then takes the position location.
        case D3DDECLUSAGE_POSITIONT: layout.pretransformed = true; [[fallthrough]];
        case D3DDECLUSAGE_POSITION: a.location = kAttrPosition; break;
        case D3DDECLUSAGE_NORMAL: a.location = kAttrNormal; break;
        // Any colour index other than 0 maps to kAttrColor1.
        case D3DDECLUSAGE_COLOR: a.location = e->UsageIndex == 0 ? kAttrColor0 : kAttrColor1; break;
        case D3DDECLUSAGE_TEXCOORD:
            if (e->UsageIndex > 7) return D3DERR_INVALIDCALL;
            a.location = kAttrTexCoord0 + e->UsageIndex;
            break;
        case D3DDECLUSAGE_TANGENT: a.location = kAttrTangent; break;
        case D3DDECLUSAGE_BINORMAL: a.location = kAttrBinormal; break;
        default: Complain("CreateVertexDeclaration: usage %u is not offered", e->Usage); return D3DERR_INVALIDCALL;
        }
        // Only texture coordinates and colours may have a non-zero index; this and the
        // texcoord-index check fail without a message.
        if (e->UsageIndex != 0 && e->Usage != D3DDECLUSAGE_TEXCOORD && e->Usage != D3DDECLUSAGE_COLOR)
            return D3DERR_INVALIDCALL;
        layout.attribs.push_back(a);
        // Byte attributes always take 4 bytes, floats 4 per component. Attributes that share a
        // location are all kept.
        const UINT bytes = a.type == GL_UNSIGNED_BYTE ? 4 : UINT(a.size) * 4;
        layout.span = std::max(layout.span, UINT(a.offset) + bytes);
    }
    layout.id = NextLayoutId();
    auto* d = new VertexDeclaration(this);
    d->layout = std::move(layout);
    *declaration = d;
    return D3D_OK;
}

} // namespace gfx
