// D3DX meshes: vertex and index buffers with a per-face attribute (subset) id,
// loaded from DirectX .x files through assimp, drawn subset by subset.
//
// D3DXLoadMeshFromXA keeps the file's own coordinates, texture coordinates and
// winding (assimp's right-handed conversion is undone) and, as D3DX does,
// merges every mesh of the file into one, with the frames' transforms applied.
// The subset id of a face is its material's index in the file. A missing file
// fails with D3DERR_NOTFOUND, a truncated or corrupt one with
// D3DXERR_INVALIDDATA (the reason on stderr).
#pragma once

#include "Platform/Effects.h"
#include "Platform/Graphics.h"

#define D3DXMESH_32BIT 0x001
#define D3DXMESH_VB_MANAGED 0x010
#define D3DXMESH_IB_MANAGED 0x200
#define D3DXMESH_MANAGED 0x220
#define D3DXMESH_SYSTEMMEM 0x110

struct D3DXATTRIBUTERANGE {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
};

class ID3DXMesh : public RefCounted {
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) = 0;
    virtual HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) = 0;
    virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
    // One DWORD per face; the subsets are worked out again at the unlock.
    virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
    virtual HRESULT UnlockAttributeBuffer() = 0;
    virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) = 0;
    // Sets the mesh's FVF, stream 0 and indices, and draws the faces of one subset.
    virtual HRESULT DrawSubset(DWORD attribId) = 0;
    // A copy with another vertex format: components both formats have are copied,
    // the others are zero.
    virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) = 0;
};

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh);

// Adjacency, materials and effect instances are not offered: pass null (a
// material count, if asked, is given).
HRESULT D3DXLoadMeshFromXA(LPCSTR file, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effectInstances, DWORD* numMaterials,
                           ID3DXMesh** mesh);

// Vertex normals as the normalised sum of the normals of the faces that share
// the vertex (by index; adjacency is not used), weighted by face area.
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD* adjacency);
