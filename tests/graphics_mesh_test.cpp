// Meshes from .x files: the file's own coordinates, winding and texture
// coordinates, frames, subsets, cloning, normals, drawing and broken files.
#include <cmath>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "Platform/Meshes.h"
#include "tests/graphics_fixture.h"

namespace {

// One directory per process: ctest runs the cases of this program side by side.
const std::string kDir = std::string(VANTOR_BINARY_DIR) + "/graphics_mesh_fixtures_" + std::to_string(getpid());

// A quad of two triangles with two materials, under a frame that moves it by (10, 20, 30).
const char* kQuad = R"(xof 0303txt 0032
Frame Root {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 10.0,20.0,30.0,1.0;; }
  Mesh Quad {
    4;
    0.0;0.0;0.0;,
    1.0;0.0;0.0;,
    1.0;1.0;2.0;,
    0.0;1.0;2.0;;
    2;
    3;0,1,2;,
    3;0,2,3;;
    MeshNormals { 1; 0.0;0.0;1.0;; 2; 3;0,0,0;, 3;0,0,0;; }
    MeshTextureCoords { 4; 0.0;0.0;, 1.0;0.0;, 1.0;0.25;, 0.0;0.25;; }
    MeshMaterialList {
      2; 2; 0, 1;;
      Material { 1.0;0.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
      Material { 0.0;1.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
    }
  }
}
)";

void Write(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // load.
    std::ofstream(path, std::ios::binary) << text;
}

// The same quad in the binary .x encoding: little-endian 16-bit tokens, names
// with a 32-bit length, numbers in counted integer and float lists.
class BinaryX {
public:
    // The 16-byte file header; tokens follow with no separator.
    BinaryX() : bytes("xof 0303bin 0032") {}
    BinaryX& Name(const std::string& name)
    {
        // Token 1, then a 32-bit length, then the bytes with no terminator: Name("Root") is 01 00
        // 04 00 00 00 R o o t.
        Word(1);
        Dword(std::uint32_t(name.size()));
        bytes += name;
        return *this;
    }
    // Tokens 10 and 11 stand where the text form has its opening and closing braces.
    BinaryX& Open() { return Word(10); }
    BinaryX& Close() { return Word(11); }
    BinaryX& Ints(std::initializer_list<std::uint32_t> values)
    {
        // Token 6, then the count, then each value: Ints({4}) is 06 00 01 00 00 00 04 00 00 00.
        Word(6);
        Dword(std::uint32_t(values.size()));
        for (std::uint32_t v : values) Dword(v);
        return *this;
    }
    BinaryX& Floats(std::initializer_list<float> values)
    {
        Word(7);
        Dword(std::uint32_t(values.size()));
        for (float f : values) {
            // The float's bit pattern is copied, then written little-endian like any other DWORD.
            std::uint32_t u;
            std::memcpy(&u, &f, 4);
            Dword(u);
        }
        return *this;
    }
    // Holds every token appended so far, in call order; BinaryQuad returns it once the last brace
    // is closed.
    std::string bytes;

private:
    BinaryX& Word(std::uint16_t w)
    {
        bytes += char(w & 0xff);
        bytes += char(w >> 8);
        return *this;
    }
    BinaryX& Dword(std::uint32_t d)
    {
        for (int i = 0; i < 4; ++i) bytes += char((d >> (8 * i)) & 0xff);
        return *this;
    }
};

std::string BinaryQuad()
{
    BinaryX x;
    x.Name("Frame").Name("Root").Open();
    x.Name("FrameTransformMatrix").Open().Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}).Close();
    x.Name("Mesh").Name("Quad").Open();
    // The vertex count comes first, then twelve coordinates, then the face list: face count 2,
    // then each face's corner count followed by its indices, as in the text.
    x.Ints({4}).Floats({0, 0, 0, 1, 0, 0, 1, 1, 2, 0, 1, 2}).Ints({2, 3, 0, 1, 2, 3, 0, 2, 3});
    x.Name("MeshNormals").Open().Ints({1}).Floats({0, 0, 1}).Ints({2, 3, 0, 0, 0, 3, 0, 0, 0}).Close();
    x.Name("MeshTextureCoords").Open().Ints({4}).Floats({0, 0, 1, 0, 1, 0.25f, 0, 0.25f}).Close();
    // Material count 2, face count 2, then each face's material: 0 and 1.
    x.Name("MeshMaterialList").Open().Ints({2, 2, 0, 1});
    // Eleven floats per material, in the text file's order: colour RGBA, power, specular RGB and
    // emissive RGB.
    x.Name("Material").Open().Floats({1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}).Close();
    x.Name("Material").Open().Floats({0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}).Close();
    x.Close(); // material list
    x.Close(); // mesh
    x.Close(); // frame
    return x.bytes;
}

// The layout of D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32 bytes; the first test checks the
// mesh's stride against it before casting.
struct PNT {
    float p[3], n[3], uv[2];
};

class MeshTest : public gfxtest::DeviceTest {
public:
    static void SetUpTestSuite()
    {
        DeviceTest::SetUpTestSuite();
        std::system(("mkdir -p " + kDir).c_str());
        // Both files are written once per suite for all its tests to load.
        Write(kDir + "/quad.x", kQuad);
        Write(kDir + "/quadbin.x", BinaryQuad());
    }
    static void TearDownTestSuite()
    {
        DeviceTest::TearDownTestSuite();
        std::system(("rm -rf " + kDir).c_str());
    }
};

TEST_F(MeshTest, KeepsTheFilesCoordinatesWindingAndSubsets)
{
    ID3DXMesh* mesh = nullptr;
    DWORD materials = 0;
    ASSERT_EQ(D3DXLoadMeshFromXA((kDir + "/quad.x").c_str(), D3DXMESH_MANAGED, device, nullptr, nullptr, nullptr,
                                 &materials, &mesh),
              D3D_OK);
    EXPECT_EQ(materials, 2u);
    EXPECT_EQ(mesh->GetNumFaces(), 2u);
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    // Guards the PNT cast below, since a different stride would misread every vertex.
    ASSERT_EQ(mesh->GetNumBytesPerVertex(), sizeof(PNT));
    PNT* v = nullptr;
    WORD* idx = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v)), D3D_OK);
    ASSERT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&idx)), D3D_OK);
    // Faces in file order with their corners in file order, moved by the frame.
    const float file[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 2}, {0, 1, 2}};
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 0.25f}, {0, 0.25f}};
    const int faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k) {
            // Goes through the index buffer, so vertices may be reordered or shared as long as
            // each face's corners keep file order.
            const PNT& p = v[idx[f * 3 + k]];
            const int c = faces[f][k];
            // The frame's translation row (10, 20, 30) is added to each coordinate.
            EXPECT_FLOAT_EQ(p.p[0], file[c][0] + 10) << f << k;
            EXPECT_FLOAT_EQ(p.p[1], file[c][1] + 20) << f << k;
            EXPECT_FLOAT_EQ(p.p[2], file[c][2] + 30) << f << k; // z as written, not negated
            EXPECT_FLOAT_EQ(p.n[2], 1.0f);
            EXPECT_FLOAT_EQ(p.uv[0], uvs[c][0]);
            EXPECT_FLOAT_EQ(p.uv[1], uvs[c][1]); // v as written, not flipped
        }
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    D3DXATTRIBUTERANGE table[4];
    // n passes the capacity of 4 in and the range count out; two materials with one face each give
    // two ranges.
    DWORD n = 4;
    ASSERT_EQ(mesh->GetAttributeTable(table, &n), D3D_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[0].FaceCount, 1u);
    EXPECT_EQ(table[1].AttribId, 1u);
    // Face 1 (0, 2, 3) starts material 1's range.
    EXPECT_EQ(table[1].FaceStart, 1u);
    mesh->Release();
}

TEST_F(MeshTest, BinaryFilesLoadLikeText)
{
    ID3DXMesh* meshes[2] = {};
    DWORD materials[2] = {};
    const char* names[2] = {"/quad.x", "/quadbin.x"};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(D3DXLoadMeshFromXA((kDir + names[i]).c_str(), D3DXMESH_MANAGED, device, nullptr, nullptr, nullptr,
                                     &materials[i], &meshes[i]),
                  D3D_OK)
            << names[i];
    EXPECT_EQ(materials[1], materials[0]);
    ASSERT_EQ(meshes[1]->GetFVF(), meshes[0]->GetFVF());
    ASSERT_EQ(meshes[1]->GetNumVertices(), meshes[0]->GetNumVertices());
    ASSERT_EQ(meshes[1]->GetNumFaces(), meshes[0]->GetNumFaces());
    void* v[2];
    void* idx[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(meshes[i]->LockVertexBuffer(D3DLOCK_READONLY, &v[i]), D3D_OK);
        ASSERT_EQ(meshes[i]->LockIndexBuffer(D3DLOCK_READONLY, &idx[i]), D3D_OK);
    }
    // The buffers must be equal byte for byte: the binary parse must give exactly the floats and
    // indices of the text parse.
    EXPECT_EQ(0, std::memcmp(v[0], v[1], meshes[0]->GetNumVertices() * meshes[0]->GetNumBytesPerVertex()));
    EXPECT_EQ(0, std::memcmp(idx[0], idx[1], meshes[0]->GetNumFaces() * 3 * sizeof(WORD)));
    // Equal buffers alone would not notice both parses ignoring the frame; this checks the 10
    // shift is there.
    EXPECT_FLOAT_EQ(static_cast<PNT*>(v[1])[0].p[0], 10.0f); // the frame's move applies
    for (ID3DXMesh* m : meshes) {
        m->UnlockIndexBuffer();
        m->UnlockVertexBuffer();
    }
    D3DXATTRIBUTERANGE table[4];
    DWORD n = 4;
    ASSERT_EQ(meshes[1]->GetAttributeTable(table, &n), D3D_OK);
    EXPECT_EQ(n, 2u);
    for (ID3DXMesh* m : meshes) m->Release();
}

TEST_F(MeshTest, CloneChangesTheFormatAndNormalsFollowTheFaces)
{
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXLoadMeshFromXA((kDir + "/quad.x").c_str(), D3DXMESH_MANAGED, device, nullptr, nullptr, nullptr,
                                 nullptr, &mesh),
              D3D_OK);
    ID3DXMesh* positions = nullptr;
    // Cloning to positions only drops normals and texture coordinates; the second clone adds them
    // back unfilled.
    ASSERT_EQ(mesh->CloneMeshFVF(D3DXMESH_MANAGED, D3DFVF_XYZ, device, &positions), D3D_OK);
    ID3DXMesh* clone = nullptr;
    ASSERT_EQ(positions->CloneMeshFVF(D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, device, &clone),
              D3D_OK);
    EXPECT_EQ(clone->GetNumVertices(), mesh->GetNumVertices());
    PNT* v = nullptr;
    clone->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    EXPECT_EQ(v[0].n[2], 0.0f); // not in the source format: zero
    EXPECT_EQ(v[0].uv[0], 0.0f);
    clone->UnlockVertexBuffer();
    ASSERT_EQ(D3DXComputeNormals(clone, nullptr), D3D_OK);
    clone->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    // The quad's plane rises in z along y: its normal is (0, -2, 1) / sqrt(5) for the file's winding.
    for (DWORD i = 0; i < clone->GetNumVertices(); ++i) {
        EXPECT_NEAR(v[i].n[0], 0.0f, 1e-5f);
        EXPECT_NEAR(v[i].n[1], -2.0f / std::sqrt(5.0f), 1e-5f);
        EXPECT_NEAR(v[i].n[2], 1.0f / std::sqrt(5.0f), 1e-5f);
    }
    clone->UnlockVertexBuffer();
    clone->Release();
    positions->Release();
    mesh->Release();
}

TEST_F(MeshTest, MissingTruncatedAndCorruptFilesFail)
{
    ID3DXMesh* mesh = nullptr;
    // A missing file is not-found rather than a parse failure.
    EXPECT_EQ(D3DXLoadMeshFromXA((kDir + "/none.x").c_str(), D3DXMESH_MANAGED, device, nullptr, nullptr, nullptr,
                                 nullptr, &mesh),
              D3DERR_NOTFOUND);
    const std::string text = kQuad;
    // Cuts inside the header, mid-file and just before the face count; an index 7 into three
    // vertices; non-x text; and a binary name token whose length lies far past the file's end. The
    // binary case uses the length-taking string constructor because the token holds a zero byte.
    const std::string cases[] = {
        text.substr(0, 10),
        text.substr(0, text.size() / 2),
        text.substr(0, text.find("2;\n    3;0,1,2")),
        "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }\n", // index out of range
        "garbage that is not an x file at all",
        std::string("xof 0303bin 0032") + std::string("\x01\x00\xff\xff\xff\x7f", 6), // binary, absurd name length
    };
    for (const std::string& c : cases) {
        Write(kDir + "/broken.x", c);
        // Non-null preset so that the check below proves failure sets the mesh to null.
        mesh = reinterpret_cast<ID3DXMesh*>(1);
        const HRESULT hr = D3DXLoadMeshFromXA((kDir + "/broken.x").c_str(), D3DXMESH_MANAGED, device, nullptr, nullptr,
                                              nullptr, nullptr, &mesh);
        // Any failing HRESULT is accepted here; unlike the image tests, no specific code is
        // required.
        EXPECT_TRUE(FAILED(hr)) << c.size();
        EXPECT_EQ(mesh, nullptr);
    }
}

} // namespace
