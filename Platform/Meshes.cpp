// Meshes: the mesh object, .x loading through assimp, cloning and normals.
#include "Platform/Meshes.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "Platform/GraphicsInternal.h"

namespace {

using namespace gfx;

// Mesh keeps its vertex and index data in device buffers, plus a per-face attribute id list and a
// table of runs of equal ids that DrawSubset reads; the table is rebuilt after any change to
// indices or attributes.
class Mesh final : public ID3DXMesh {
public:
    Mesh(Device* device, DWORD options, DWORD fvf) : device_(device), options_(options), fvf_(fvf)
    {
        // The mesh holds a reference to its device for its whole life and drops it in the
        // destructor.
        device_->AddRef();
    }
    ~Mesh() override
    {
        // Each buffer is checked for null because Create can fail after creating only the vertex
        // buffer, or before creating either.
        if (vb_ != nullptr) vb_->Release();
        if (ib_ != nullptr) ib_->Release();
        device_->Release();
    }

    HRESULT Create(DWORD faces, DWORD vertices)
    {
        stride_ = FvfStride(fvf_);
        // An unknown FVF gives a stride of 0, and empty meshes are refused.
        if (stride_ == 0 || faces == 0 || vertices == 0) return D3DERR_INVALIDCALL;
        // 16-bit indices reach 0xFFFF, so more than 65535 vertices switch the mesh to 32-bit
        // indices whatever the caller asked for.
        if (vertices > 0xFFFF) options_ |= D3DXMESH_32BIT;
        faces_ = faces;
        vertices_ = vertices;
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        HRESULT hr = device_->CreateVertexBuffer(vertices * stride_, 0, fvf_, D3DPOOL_MANAGED, &vb, nullptr);
        if (FAILED(hr)) return hr;
        vb_ = static_cast<VertexBuffer*>(vb);
        hr = device_->CreateIndexBuffer(faces * 3 * IndexSize(), 0, Is32() ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                        D3DPOOL_MANAGED, &ib, nullptr);
        if (FAILED(hr)) return hr;
        ib_ = static_cast<IndexBuffer*>(ib);
        // Every face starts in subset 0, so a new mesh has a single attribute range.
        attributes_.assign(faces, 0);
        BuildTable();
        return D3D_OK;
    }

    bool Is32() const { return (options_ & D3DXMESH_32BIT) != 0; }
    UINT IndexSize() const { return Is32() ? 4 : 2; }
    DWORD Index(std::size_t i) const
    {
        if (Is32()) {
            DWORD v;
            // Indices are read from the buffer's shadow bytes with memcpy, so neither alignment
            // nor index width needs a typed pointer.
            std::memcpy(&v, ib_->shadow.data() + i * 4, 4);
            return v;
        }
        WORD v;
        std::memcpy(&v, ib_->shadow.data() + i * 2, 2);
        return v;
    }
    BYTE* VertexData() { return vb_->shadow.data(); }
    std::vector<DWORD>& Attributes() { return attributes_; }
    void Uploaded()
    {
        void* p = nullptr;
        // A zero offset and size cover the whole buffer; locking and unlocking both buffers runs
        // their unlock path after data was written straight into the shadow bytes through
        // VertexData or a clone copy.
        vb_->Lock(0, 0, &p, 0);
        vb_->Unlock();
        ib_->Lock(0, 0, &p, 0);
        ib_->Unlock();
        BuildTable();
    }

    // Runs of equal attribute ids, each with the range of vertices its faces use.
    void BuildTable()
    {
        // One range per run: faces 0..9 with id 0 then 10..19 with id 1 give two entries, but ids
        // 0, 1, 0 give three.
        table_.clear();
        for (DWORD f = 0; f < faces_; ++f) {
            // The range starts with VertexStart set to 0xFFFFFFFF as an empty marker and a
            // VertexCount of 0.
            if (table_.empty() || table_.back().AttribId != attributes_[f])
                table_.push_back({attributes_[f], f, 0, 0xFFFFFFFFu, 0});
            D3DXATTRIBUTERANGE& r = table_.back();
            ++r.FaceCount;
            for (int k = 0; k < 3; ++k) {
                const DWORD v = Index(std::size_t(f) * 3 + k);
                // The range grows to cover every index its faces use: indices 5, 2, 7 give start 5
                // count 1, then start 2 count 4, then start 2 count 6.
                const DWORD end = std::max(r.VertexStart == 0xFFFFFFFFu ? 0 : r.VertexStart + r.VertexCount, v + 1);
                r.VertexStart = std::min(r.VertexStart, v);
                r.VertexCount = end - r.VertexStart;
            }
        }
    }

    HRESULT GetDevice(IDirect3DDevice9** out) override
    {
        if (out == nullptr) return D3DERR_INVALIDCALL;
        // The caller gets its own reference and must release it.
        device_->AddRef();
        *out = device_;
        return D3D_OK;
    }
    DWORD GetNumFaces() override { return faces_; }
    DWORD GetNumVertices() override { return vertices_; }
    DWORD GetFVF() override { return fvf_; }
    DWORD GetNumBytesPerVertex() override { return stride_; }
    DWORD GetOptions() override { return options_; }
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** out) override
    {
        if (out == nullptr) return D3DERR_INVALIDCALL;
        // As with GetDevice, the returned buffer carries an added reference.
        vb_->AddRef();
        *out = vb_;
        return D3D_OK;
    }
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** out) override
    {
        if (out == nullptr) return D3DERR_INVALIDCALL;
        ib_->AddRef();
        *out = ib_;
        return D3D_OK;
    }
    HRESULT LockVertexBuffer(DWORD flags, void** data) override { return vb_->Lock(0, 0, data, flags); }
    HRESULT UnlockVertexBuffer() override { return vb_->Unlock(); }
    HRESULT LockIndexBuffer(DWORD flags, void** data) override { return ib_->Lock(0, 0, data, flags); }
    HRESULT UnlockIndexBuffer() override
    {
        // Index changes can move each range's vertex span, so the table is rebuilt after the
        // unlock.
        const HRESULT hr = ib_->Unlock();
        BuildTable();
        return hr;
    }
    // The attribute buffer is the id vector itself; the lock flags are ignored and writes land
    // directly in it.
    HRESULT LockAttributeBuffer(DWORD, DWORD** data) override
    {
        if (data == nullptr) return D3DERR_INVALIDCALL;
        *data = attributes_.data();
        return D3D_OK;
    }
    HRESULT UnlockAttributeBuffer() override
    {
        // New ids take effect in the table only here, so DrawSubset sees them after the unlock.
        BuildTable();
        return D3D_OK;
    }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override
    {
        if (size == nullptr) return D3DERR_INVALIDCALL;
        // With a null table only the count is returned; otherwise at most *size entries are
        // copied, and *size is set to the full count either way.
        if (table != nullptr) std::copy_n(table_.begin(), std::min<std::size_t>(*size, table_.size()), table);
        *size = DWORD(table_.size());
        return D3D_OK;
    }

    HRESULT DrawSubset(DWORD attribId) override
    {
        device_->SetFVF(fvf_);
        device_->SetStreamSource(0, vb_, 0, stride_);
        device_->SetIndices(ib_);
        // Every range with the id is drawn; when attributes form one run per id this is a single
        // draw call.
        for (const D3DXATTRIBUTERANGE& r : table_)
            if (r.AttribId == attribId)
                device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount, r.FaceStart * 3,
                                              r.FaceCount);
        return D3D_OK;
    }

    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) override
    {
        if (clone == nullptr) return D3DERR_INVALIDCALL;
        *clone = nullptr;
        const VertexLayout* from = LayoutForFvf(fvf_);
        const VertexLayout* to = LayoutForFvf(fvf);
        // Both layouts must be known and agree on pretransformed positions, since vertex
        // components are copied bytewise without conversion.
        if (to == nullptr || to->pretransformed != from->pretransformed) return D3DERR_INVALIDCALL;
        // The 32-bit flag is carried over so the copied index bytes keep the same width.
        auto* m = new Mesh(static_cast<Device*>(device != nullptr ? device : device_), options | (options_ & D3DXMESH_32BIT), fvf);
        HRESULT hr = m->Create(faces_, vertices_);
        if (FAILED(hr)) {
            m->Release();
            return hr;
        }
        // Copy each component the two formats share; sizes may differ (texture coordinates).
        for (const VertexAttrib& d : to->attribs)
            for (const VertexAttrib& s : from->attribs) {
                if (s.location != d.location) continue;
                // Float components take 4 bytes per element and other types 4 bytes in total;
                // copying the smaller size means a 2-float texture coordinate into a 3-float slot
                // fills only the first two.
                const UINT sBytes = s.type == GL_FLOAT ? UINT(s.size) * 4 : 4;
                const UINT dBytes = d.type == GL_FLOAT ? UINT(d.size) * 4 : 4;
                const UINT n = std::min(sBytes, dBytes);
                for (DWORD v = 0; v < vertices_; ++v)
                    std::memcpy(m->VertexData() + std::size_t(v) * m->stride_ + d.offset,
                                VertexData() + std::size_t(v) * stride_ + s.offset, n);
            }
        // Components the target format has and the source lacks are not written by this loop.
        std::copy(ib_->shadow.begin(), ib_->shadow.end(), m->ib_->shadow.begin());
        m->attributes_ = attributes_;
        // Attributes are copied before Uploaded so the clone's table is built from them.
        m->Uploaded();
        *clone = m;
        return D3D_OK;
    }

private:
    Device* device_;
    DWORD options_;
    DWORD fvf_;
    UINT stride_ = 0;
    DWORD faces_ = 0, vertices_ = 0;
    VertexBuffer* vb_ = nullptr;
    IndexBuffer* ib_ = nullptr;
    std::vector<DWORD> attributes_;
    std::vector<D3DXATTRIBUTERANGE> table_;
};

struct Gathered {
    // The aiMesh remains owned by the scene; it must stay valid until the scene is released.
    const aiMesh* mesh;
    // Accumulated node transform from the root down to the node that lists this mesh.
    aiMatrix4x4 transform;
};

void Gather(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent, std::vector<Gathered>& out)
{
    // Assimp matrices use column vectors, so parent * node applies the node's own transform first.
    const aiMatrix4x4 m = parent * node->mTransformation;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        // Only meshes containing triangles and at least one face are gathered; others are skipped.
        if ((mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) && mesh->mNumFaces > 0) out.push_back({mesh, m});
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) Gather(scene, node->mChildren[i], m, out);
}

} // namespace

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh)
{
    if (mesh == nullptr || device == nullptr) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    auto* m = new Mesh(static_cast<Device*>(device), options, fvf);
    const HRESULT hr = m->Create(numFaces, numVertices);
    if (FAILED(hr)) {
        // Release disposes of the half-built mesh, and its destructor releases whatever buffers
        // Create managed to make.
        m->Release();
        return hr;
    }
    *mesh = m;
    return D3D_OK;
}

HRESULT D3DXLoadMeshFromXA(LPCSTR file, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effectInstances, DWORD* numMaterials,
                           ID3DXMesh** mesh)
{
    // Optional outputs are nulled first so callers see null on every failure; adjacency and effect
    // instances are never filled.
    if (adjacency != nullptr) *adjacency = nullptr;
    if (materials != nullptr) *materials = nullptr;
    if (effectInstances != nullptr) *effectInstances = nullptr;
    if (mesh == nullptr || device == nullptr || file == nullptr) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    // Checking that the file opens first separates a missing file (D3DERR_NOTFOUND) from one
    // assimp cannot parse.
    if (!std::ifstream(file, std::ios::binary)) {
        Complain("%s: cannot open the file", file);
        return D3DERR_NOTFOUND;
    }
    // Converting to left-handed data, triangulating, merging identical vertices and splitting by
    // primitive type leaves triangle meshes in the layout the rest of this loader expects.
    const aiScene* scene = aiImportFile(file, aiProcess_ConvertToLeftHanded | aiProcess_Triangulate |
                                                  aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
                                                  aiProcess_ValidateDataStructure);
    if (scene == nullptr) {
        Complain("%s: %s", file, aiGetErrorString());
        return D3DXERR_INVALIDDATA;
    }
    std::vector<Gathered> parts;
    if (scene->mRootNode != nullptr) Gather(scene, scene->mRootNode, aiMatrix4x4(), parts);
    if (parts.empty()) {
        aiReleaseImport(scene);
        Complain("%s: the file holds no triangles", file);
        return D3DXERR_LOADEDMESHASNODATA;
    }
    // Subsets contiguous: parts in material order (stable, so file order within one).
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Gathered& a, const Gathered& b) { return a.mesh->mMaterialIndex < b.mesh->mMaterialIndex; });
    // A component goes into the FVF only if every part has it, so all vertices share one layout.
    bool normals = true, uvs = true, colours = true;
    DWORD vertices = 0, faces = 0;
    for (const Gathered& g : parts) {
        normals &= g.mesh->HasNormals();
        uvs &= g.mesh->HasTextureCoords(0);
        colours &= g.mesh->HasVertexColors(0);
        vertices += g.mesh->mNumVertices;
        // Only three-index faces are counted, matching the faces written below.
        for (unsigned f = 0; f < g.mesh->mNumFaces; ++f) faces += g.mesh->mFaces[f].mNumIndices == 3;
    }
    const DWORD fvf = D3DFVF_XYZ | (normals ? D3DFVF_NORMAL : 0) | (colours ? D3DFVF_DIFFUSE : 0) |
                      (uvs ? D3DFVF_TEX1 : 0);
    auto* m = new Mesh(static_cast<Device*>(device), options, fvf);
    HRESULT hr = m->Create(faces, vertices);
    if (FAILED(hr)) {
        aiReleaseImport(scene);
        m->Release();
        return hr;
    }
    // Position (12 bytes), normal (12), diffuse (4) and texture coordinate (8) are written in this
    // FVF order.
    const UINT stride = m->GetNumBytesPerVertex();
    BYTE* vdata = m->VertexData();
    void* idata = nullptr;
    m->LockIndexBuffer(0, &idata);
    DWORD vbase = 0, face = 0;
    for (const Gathered& g : parts) {
        const aiMesh* a = g.mesh;
        aiMatrix3x3 normalMatrix(g.transform);
        // The inverse transpose of the upper 3x3 keeps normals perpendicular to surfaces even
        // under non-uniform scaling.
        normalMatrix.Inverse().Transpose();
        for (unsigned v = 0; v < a->mNumVertices; ++v) {
            BYTE* out = vdata + std::size_t(vbase + v) * stride;
            const aiVector3D p = g.transform * a->mVertices[v];
            const float pos[3] = {p.x, p.y, p.z};
            std::memcpy(out, pos, 12);
            out += 12;
            if (normals) {
                aiVector3D n = normalMatrix * a->mNormals[v];
                n.Normalize();
                const float nn[3] = {n.x, n.y, n.z};
                std::memcpy(out, nn, 12);
                out += 12;
            }
            if (colours) {
                const aiColor4D& c = a->mColors[0][v];
                // Channels are clamped to 0..1 and rounded to 0..255; 0.5 becomes 127.5 and then
                // 128.
                auto u = [](float x) { return unsigned(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)); };
                const DWORD argb = D3DCOLOR_ARGB(u(c.a), u(c.r), u(c.g), u(c.b));
                std::memcpy(out, &argb, 4);
                out += 4;
            }
            if (uvs) {
                const float uv[2] = {a->mTextureCoords[0][v].x, a->mTextureCoords[0][v].y};
                std::memcpy(out, uv, 8);
            }
        }
        for (unsigned f = 0; f < a->mNumFaces; ++f) {
            const aiFace& af = a->mFaces[f];
            if (af.mNumIndices != 3) continue;
            for (int k = 0; k < 3; ++k) {
                // vbase shifts each part's local indices past the vertices of the parts before it;
                // for example with a first part of 100 vertices, index 3 of the second part
                // becomes 103.
                const DWORD index = vbase + af.mIndices[k];
                if (m->GetOptions() & D3DXMESH_32BIT)
                    static_cast<DWORD*>(idata)[std::size_t(face) * 3 + k] = index;
                else
                    static_cast<WORD*>(idata)[std::size_t(face) * 3 + k] = WORD(index);
            }
            // The material index becomes the face's attribute id, and the earlier sort keeps faces
            // of one material contiguous.
            m->Attributes()[face] = a->mMaterialIndex;
            ++face;
        }
        vbase += a->mNumVertices;
    }
    m->UnlockIndexBuffer();
    // Flushes the vertex bytes written through VertexData and rebuilds the table from the
    // attribute ids set above.
    m->Uploaded();
    // This reports the scene's material count only; the materials buffer is left null.
    if (numMaterials != nullptr) *numMaterials = scene->mNumMaterials;
    aiReleaseImport(scene);
    *mesh = m;
    return D3D_OK;
}

HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD*)
{
    if (mesh == nullptr) return D3DERR_INVALIDCALL;
    const VertexLayout* layout = LayoutForFvf(mesh->GetFVF());
    // Pretransformed vertices and formats without a normal are refused; the adjacency argument is
    // ignored.
    if (layout == nullptr || !(mesh->GetFVF() & D3DFVF_NORMAL) || layout->pretransformed) return D3DERR_INVALIDCALL;
    UINT normalOffset = 0;
    for (const VertexAttrib& a : layout->attribs)
        if (a.location == kAttrNormal) normalOffset = a.offset;
    const UINT stride = mesh->GetNumBytesPerVertex();
    const DWORD nv = mesh->GetNumVertices(), nf = mesh->GetNumFaces();
    BYTE* v = nullptr;
    void* idx = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &idx);
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    // Reads one index at the mesh's width, 16 or 32 bits.
    auto index = [&](std::size_t i) { return wide ? static_cast<DWORD*>(idx)[i] : static_cast<WORD*>(idx)[i]; };
    auto pos = [&](DWORD i) {
        float p[3];
        std::memcpy(p, v + std::size_t(i) * stride, 12);
        return aiVector3D(p[0], p[1], p[2]);
    };
    // Per-vertex sums of the face normals of all faces that use it.
    std::vector<aiVector3D> sums(nv, aiVector3D(0, 0, 0));
    HRESULT hr = D3D_OK;
    for (DWORD f = 0; f < nf; ++f) {
        const DWORD a = index(f * 3), b = index(f * 3 + 1), c = index(f * 3 + 2);
        // An index past the vertex count stops the loop; no normals are written and the buffers
        // are still unlocked.
        if (a >= nv || b >= nv || c >= nv) {
            hr = D3DERR_INVALIDCALL;
            break;
        }
        // The face normal of a clockwise (front-facing) triangle, as long as the face is large.
        const aiVector3D n = (pos(b) - pos(a)) ^ (pos(c) - pos(a));
        // The cross product's length is twice the triangle's area, so larger faces weigh more in
        // the vertex normal.
        sums[a] += n;
        sums[b] += n;
        sums[c] += n;
    }
    if (SUCCEEDED(hr))
        for (DWORD i = 0; i < nv; ++i) {
            aiVector3D n = sums[i];
            const float len = n.Length();
            // A vertex used by no face, or only by degenerate faces, keeps a zero normal.
            if (len > 0) n /= len;
            const float nn[3] = {n.x, n.y, n.z};
            std::memcpy(v + std::size_t(i) * stride + normalOffset, nn, 12);
        }
    // Both buffers are unlocked on success and on failure alike.
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    return hr;
}
