// Drawing: vertex input, streaming of vertices from memory, draw calls and the
// redundancy-checked bindings that effects use.
#include <cstdint>
#include <cstring>

#include "Platform/GraphicsInternal.h"

namespace gfx {

namespace {

// Vertices and indices drawn from memory go into two rings; a full ring is
// orphaned (fresh storage) so that no write waits for the GPU. A draw larger than
// its ring grows it (see Stream).
GLenum PrimitiveMode(D3DPRIMITIVETYPE type)
{
    // Unknown types map to GL_NONE, which each draw call below treats as an invalid call.
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_NONE;
    }
}

// Gives the vertices a draw consumes for the given primitive count: for example, 4 triangle-strip
// primitives need 4 + 2 = 6 vertices and 4 list triangles need 12. An unknown type gives 0, and 0
// point or list primitives give 0; the draw calls reject a count of 0.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

// Copies one draw's vertices or indices into a ring buffer and returns in `at` the byte offset
// where they landed. `pos` is the end of the last write and only moves forward until the ring is
// orphaned.
bool Stream(GLuint buffer, std::size_t& pos, std::size_t& capacity, const void* data, std::size_t bytes,
            std::size_t align, const char* kind, std::size_t& at)
{
    // Rounds pos up to a multiple of align. For vertices align is the stride, so at / stride is a
    // whole vertex index: pos 100 with stride 24 gives at = 120, vertex 5. Callers reject a stride
    // of 0 before reaching here.
    at = (pos + align - 1) / align * align;
    // The copy-write target is used so that the array and element bindings cached by BindLayout
    // and BindElementBuffer are not disturbed.
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    // Either the request is larger than the whole ring, or it does not fit after `at`. In the
    // second case size stays equal to capacity and the ring is only orphaned, not grown. For
    // example, capacity 65536 with a 100000-byte request grows the ring to 131072.
    if (bytes > capacity || at + bytes > capacity) {
        // Orphan the ring; a request larger than the whole ring grows it to the next
        // power of two that holds it, so that repeated large draws stay cheap.
        std::size_t size = capacity;
        while (size < bytes) size *= 2;
        // Clears errors left by earlier calls, so the check below sees only this allocation's
        // error.
        while (glGetError() != GL_NO_ERROR) {
        }
        // Requesting fresh storage under the same name lets draws already queued keep the old
        // storage. This is also why the offset restarts at 0.
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_DRAW);
        if (glGetError() != GL_NO_ERROR) {
            // The old storage is gone too: allocate it again for the draws that fit.
            glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
            // Restarts the next write at the beginning of the re-allocated storage.
            pos = 0;
            Complain("drawing from memory: cannot grow the streaming %s buffer to %zu bytes", kind, size);
            return false;
        }
        capacity = size;
        at = 0;
    }
    // The write does not wait for the GPU, because the range from `at` onward has not been given
    // to any draw since the ring was last orphaned.
    void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, GLintptr(at), GLsizeiptr(bytes),
                               GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (p == nullptr) {
        Complain("drawing from memory: cannot map %zu bytes of the streaming %s buffer", bytes, kind);
        return false;
    }
    std::memcpy(p, data, bytes);
    if (glUnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_FALSE) {
        // The data store was lost while mapped (display change): start the ring afresh.
        pos = capacity;
        Complain("drawing from memory: the streaming %s buffer was lost while written", kind);
        return false;
    }
    // The next request aligns from the end of this write.
    pos = at + bytes;
    return true;
}

} // namespace

// Aligning to the stride lets the draw name its first vertex as at / stride with a base offset of
// 0. This keeps the binding in BindLayout unchanged across memory draws that use the same stride.
bool Device::StreamVertices(const void* data, std::size_t bytes, UINT stride, std::size_t& at)
{
    return Stream(streamVb_, streamVbPos_, streamVbCapacity_, data, bytes, stride, "vertex", at);
}

// Aligning to 4 bytes gives a valid offset for both 16-bit and 32-bit indices.
bool Device::StreamIndices(const void* data, std::size_t bytes, std::size_t& at)
{
    return Stream(streamIb_, streamIbPos_, streamIbCapacity_, data, bytes, 4, "index", at);
}

// On an unknown format the current layout stays in place.
HRESULT Device::SetFVF(DWORD fvf)
{
    const VertexLayout* layout = LayoutForFvf(fvf);
    if (layout == nullptr) {
        Complain("SetFVF: vertex format 0x%x is not offered", unsigned(fvf));
        return D3DERR_INVALIDCALL;
    }
    layout_ = layout;
    return D3D_OK;
}

// Points layout_ into the declaration's own layout. SetFVF and this call replace each other, and
// the last one made wins.
HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    if (declaration == nullptr) return D3DERR_INVALIDCALL;
    layout_ = &static_cast<VertexDeclaration*>(declaration)->layout;
    return D3D_OK;
}

// Passing a null buffer releases the one that is held; the memory draws rely on this. The offset
// and stride are stored even when the buffer is unchanged.
HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    if (stream != 0) {
        Complain("SetStreamSource: only stream 0 is offered");
        return D3DERR_INVALIDCALL;
    }
    auto* b = static_cast<VertexBuffer*>(buffer);
    if (b != stream_) {
        if (b != nullptr) b->AddRef();
        if (stream_ != nullptr) stream_->Release();
        stream_ = b;
    }
    streamOffset_ = offset;
    streamStride_ = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    auto* b = static_cast<IndexBuffer*>(buffer);
    if (b != indices_) {
        if (b != nullptr) b->AddRef();
        if (indices_ != nullptr) indices_->Release();
        indices_ = b;
    }
    return D3D_OK;
}

// Returns early when the layout, buffer, base offset and stride all match the last binding.
// Orphaning in Stream keeps the buffer name, so a cached binding still reaches the new storage.
void Device::BindLayout(const VertexLayout* layout, GLuint buffer, std::size_t baseOffset, UINT stride)
{
    if (layout->id == boundLayoutId_ && buffer == boundVertexBuffer_ && baseOffset == boundBaseOffset_ &&
        stride == boundStride_)
        return;
    // glVertexAttribPointer takes the buffer bound to GL_ARRAY_BUFFER at the time of the call, so
    // this bind must come first.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    UINT enabled = 0;
    for (const VertexAttrib& a : layout->attribs) {
        glVertexAttribPointer(a.location, a.size, a.type, a.normalized, GLsizei(stride),
                              reinterpret_cast<const void*>(baseOffset + a.offset));
        enabled |= 1u << a.location;
    }
    // Only the arrays whose state changes are toggled. For example, going from locations {0,1,2}
    // to {0,2} disables location 1 alone.
    for (GLuint loc = 0; loc < kAttrCount; ++loc) {
        const UINT bit = 1u << loc;
        if ((enabled & bit) && !(enabledAttribs_ & bit)) glEnableVertexAttribArray(loc);
        if (!(enabled & bit) && (enabledAttribs_ & bit)) glDisableVertexAttribArray(loc);
    }
    enabledAttribs_ = enabled;
    boundLayoutId_ = layout->id;
    boundVertexBuffer_ = buffer;
    boundBaseOffset_ = baseOffset;
    boundStride_ = stride;
}

// Skips the GL call when the same element buffer is already bound.
void Device::BindElementBuffer(GLuint buffer)
{
    if (buffer == boundElementBuffer_) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    boundElementBuffer_ = buffer;
}

// Checks the pass before the layout. The pass is told whether the layout is pre-transformed, and
// its answer decides whether the draw goes ahead.
bool Device::BeginDraw(const char* what)
{
    if (pass_ == nullptr) {
        Complain("%s: no effect pass is begun (the layer has no fixed-function pipeline)", what);
        return false;
    }
    if (layout_ == nullptr) {
        Complain("%s: no vertex format or declaration is set", what);
        return false;
    }
    return pass_->PrepareDraw(layout_->pretransformed);
}

// Validates the type, then the stream, then the vertex range, then the pass. Only after all of
// these does it bind, draw, and mark the target as written.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    const UINT count = VertexCount(type, primitiveCount);
    if (count == 0 || PrimitiveMode(type) == GL_NONE) return D3DERR_INVALIDCALL;
    if (stream_ == nullptr || streamStride_ == 0) {
        Complain("DrawPrimitive: no vertex buffer on stream 0");
        return D3DERR_INVALIDCALL;
    }
    if (!VerticesInside("DrawPrimitive", std::int64_t(startVertex), count)) return D3DERR_INVALIDCALL;
    if (!BeginDraw("DrawPrimitive")) return D3DERR_INVALIDCALL;
    BindLayout(layout_, stream_->name, streamOffset_, streamStride_);
    glDrawArrays(PrimitiveMode(type), GLint(startVertex), GLsizei(count));
    MarkTargetWritten();
    return D3D_OK;
}

// Measures against the buffer's shadow copy. For example, offset 0, stride 24 and span 24 with
// vertices 0..2 need 0 + 2*24 + 24 = 72 bytes. A negative first vertex, which a negative
// baseVertex can cause, fails, and so does a count of 0.
bool Device::VerticesInside(const char* what, std::int64_t first, std::uint64_t count) const
{
    // The last vertex's attributes end inside the buffer: offset + (first + count - 1) * stride
    // + the bytes one vertex reads. Without a layout the draw fails in BeginDraw anyway.
    const std::uint64_t span = layout_ != nullptr ? layout_->span : 0;
    const std::uint64_t size = stream_->shadow.size();
    if (first >= 0 && count > 0 &&
        streamOffset_ + (std::uint64_t(first) + count - 1) * streamStride_ + span <= size)
        return true;
    Complain("%s: vertices %lld..%lld lie outside the vertex buffer (%llu bytes, offset %u, stride %u)", what,
             static_cast<long long>(first), static_cast<long long>(first + std::int64_t(count) - 1),
             static_cast<unsigned long long>(size), streamOffset_, streamStride_);
    return false;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                     UINT startIndex, UINT primitiveCount)
{
    const UINT count = VertexCount(type, primitiveCount);
    if (count == 0 || PrimitiveMode(type) == GL_NONE) return D3DERR_INVALIDCALL;
    if (stream_ == nullptr || streamStride_ == 0 || indices_ == nullptr) {
        Complain("DrawIndexedPrimitive: needs a vertex buffer on stream 0 and an index buffer");
        return D3DERR_INVALIDCALL;
    }
    // Any format other than INDEX32 is read as 16-bit indices.
    const std::size_t indexSize = indices_->format == D3DFMT_INDEX32 ? 4 : 2;
    // For example, startIndex 6 and 6 indices of 2 bytes need 24 bytes in the index buffer.
    if ((std::size_t(startIndex) + count) * indexSize > indices_->shadow.size()) {
        Complain("DrawIndexedPrimitive: the draw reads past the end of the index buffer");
        return D3DERR_INVALIDCALL;
    }
    // The vertices the indices may name: baseVertex + minIndex .. + numVertices - 1.
    if (!VerticesInside("DrawIndexedPrimitive", std::int64_t(baseVertex) + minIndex, numVertices))
        return D3DERR_INVALIDCALL;
    if (!BeginDraw("DrawIndexedPrimitive")) return D3DERR_INVALIDCALL;
    BindLayout(layout_, stream_->name, streamOffset_, streamStride_);
    BindElementBuffer(indices_->name);
    // The index offset is given in bytes, and GL adds baseVertex to each index it fetches.
    glDrawElementsBaseVertex(PrimitiveMode(type), GLsizei(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(startIndex * indexSize), baseVertex);
    MarkTargetWritten();
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    const UINT count = VertexCount(type, primitiveCount);
    if (count == 0 || PrimitiveMode(type) == GL_NONE || vertices == nullptr || stride == 0) return D3DERR_INVALIDCALL;
    // As in Direct3D, drawing from memory unsets stream 0.
    SetStreamSource(0, nullptr, 0, 0);
    if (!BeginDraw("DrawPrimitiveUP")) return D3DERR_INVALIDCALL;
    std::size_t at = 0;
    // Because `at` is aligned to the stride, at / stride is exact: at 120 with stride 24 draws
    // from vertex 5.
    if (!StreamVertices(vertices, std::size_t(count) * stride, stride, at)) return D3DERR_INVALIDCALL;
    BindLayout(layout_, streamVb_, 0, stride);
    glDrawArrays(PrimitiveMode(type), GLint(at / stride), GLsizei(count));
    MarkTargetWritten();
    return D3D_OK;
}

// Uploads only the vertices from minIndex onward. The base vertex is chosen so that index minIndex
// lands on the first uploaded vertex.
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                       const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    const UINT count = VertexCount(type, primitiveCount);
    if (count == 0 || PrimitiveMode(type) == GL_NONE || vertices == nullptr || indices == nullptr || stride == 0 ||
        numVertices == 0 || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    SetStreamSource(0, nullptr, 0, 0);
    // Releases any held index buffer, the same way as stream 0 above.
    SetIndices(nullptr);
    if (!BeginDraw("DrawIndexedPrimitiveUP")) return D3DERR_INVALIDCALL;
    const std::size_t indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    // Only the vertices the indices may use (minIndex .. minIndex + numVertices - 1) are uploaded.
    std::size_t vat = 0, iat = 0;
    // If the vertices stream but the indices fail, the vertices stay in the ring and nothing is
    // drawn.
    if (!StreamVertices(static_cast<const BYTE*>(vertices) + std::size_t(minIndex) * stride,
                        std::size_t(numVertices) * stride, stride, vat) ||
        !StreamIndices(indices, std::size_t(count) * indexSize, iat))
        return D3DERR_INVALIDCALL;
    BindLayout(layout_, streamVb_, 0, stride);
    BindElementBuffer(streamIb_);
    // Worked example: minIndex 10, vat 240 and stride 24 give base 10 - 10 = 0, so index 10 reads
    // ring vertex 10, at byte 240. With vat 0 the base is -10 and index 10 reads vertex 0.
    glDrawElementsBaseVertex(PrimitiveMode(type), GLsizei(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(iat), GLint(vat / stride) - GLint(minIndex));
    MarkTargetWritten();
    return D3D_OK;
}

// Skips glUseProgram when the program is already current.
void Device::UseProgram(GLuint program)
{
    if (program == program_) return;
    glUseProgram(program);
    program_ = program;
}

// A texture marked mipsDirty gets its mipmaps built on its first bind after the mark. Recording
// its name for the unit lets the bind check below skip. A null texture binds 0.
void Device::BindTexture(GLuint unit, Texture* texture, GLuint sampler)
{
    const GLuint name = texture != nullptr ? texture->name : 0;
    if (texture != nullptr && texture->mipsDirty) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, name);
        glGenerateMipmap(GL_TEXTURE_2D);
        texture->mipsDirty = false;
        unitTexture_[unit] = name;
    }
    if (unitTexture_[unit] != name) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, name);
        unitTexture_[unit] = name;
    }
    if (unitSampler_[unit] != sampler) {
        glBindSampler(unit, sampler);
        unitSampler_[unit] = sampler;
    }
}

// Saves the current target, depth surface and viewport, then draws once into an 8x8 target and
// restores all three. The saved surfaces get an extra reference so they outlive the switch. If the
// texture cannot be made nothing is drawn, and if the depth surface cannot be made the saved one
// stays bound for the draw.
void Device::WarmUpDraw(void (*draw)(void*), void* ctx)
{
    // A small target of the back buffer's formats: the driver builds its code for
    // the program, the states and these formats now rather than at the first frame.
    IDirect3DTexture9* t = nullptr;
    IDirect3DSurface9* ds = nullptr;
    if (FAILED(CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, backBuffer_->format, D3DPOOL_DEFAULT, &t, nullptr)))
        return;
    CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    Surface* savedTarget = renderTarget_;
    Surface* savedDepth = depthStencil_;
    savedTarget->AddRef();
    if (savedDepth != nullptr) savedDepth->AddRef();
    const D3DVIEWPORT9 savedViewport = viewport_;
    SetRenderTarget(0, s);
    if (ds != nullptr) SetDepthStencilSurface(ds);
    draw(ctx);
    // Waits until the GPU has finished the draw before the temporary target is swapped out and
    // released.
    glFinish();
    SetRenderTarget(0, savedTarget);
    // A null saved depth surface restores having none.
    SetDepthStencilSurface(savedDepth);
    viewport_ = savedViewport;
    // SetRenderTarget reset the viewport to the whole restored target, so the saved viewport is
    // written back to both the field and GL.
    glViewport(GLint(viewport_.X), GLint(viewport_.Y), GLsizei(viewport_.Width), GLsizei(viewport_.Height));
    savedTarget->Release();
    if (savedDepth != nullptr) savedDepth->Release();
    s->Release();
    if (ds != nullptr) ds->Release();
    t->Release();
}

} // namespace gfx
