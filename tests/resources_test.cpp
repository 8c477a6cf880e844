// The resource cache over a Data directory of fixtures and the program's own
// effect files: preload, lookups, quad indices, unload and failures.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "System/Exception.h"
#include "System/Mainframe.h"
#include "System/Resources.h"
#include "tests/graphics_fixture.h"

namespace {

// One directory per process: ctest runs the cases of this program side by side.
const std::string kRoot = std::string(VANTOR_BINARY_DIR) + "/resources_fixture_" + std::to_string(getpid());

const char* kCube = R"(xof 0303txt 0032
Mesh {
  4; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;;
  2; 3;0,1,2;, 3;0,2,3;;
  MeshNormals { 1; 0.0;0.0;1.0;; 2; 3;0,0,0;, 3;0,0,0;; }
  MeshTextureCoords { 4; 0.0;0.0;, 1.0;0.0;, 1.0;1.0;, 0.0;1.0;; }
}
)";

const char* const kTextures[] = {"pole.dds", "polebump.dds", "floor.dds", "skydome.dds", "flare.dds"};
const char* const kEffects[] = {"shader.fx", "motionblur.fx", "gauss.fx", "water.fx", "height.fx", "overlay.fx"};
const char* const kMeshes[] = {"cube.x", "Kelvarta.x", "primsy.x", "calvardo.x",
                               "tindeng.x", "MarbleZ.x", "QUL.x", "ferrow.x"};

void Shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

class ResourcesTest : public gfxtest::DeviceTest {
public:
    static void SetUpTestSuite()
    {
        DeviceTest::SetUpTestSuite();
        // The third argument of 1 overwrites any value the variable already has in the
        // environment.
        setenv("VANTOR_NO_MESSAGEBOX", "1", 1);
        // The directory is deleted before it is made, so files left by an earlier run with the
        // same process id cannot add entries to the maps.
        Shell("rm -rf " + kRoot + " && mkdir -p " + kRoot + "/Data");
        // ImageMagick's convert writes each texture as an 8x8 uncompressed DDS gradient; only the
        // file name matters to the cache.
        for (const char* t : kTextures)
            Shell("/usr/bin/convert -size 8x8 gradient:red-blue -define dds:compression=none " + kRoot + "/Data/" + t);
        // The effects are the program's real sources, so the technique and parameter lookups below
        // test what the scenes actually load.
        for (const char* e : kEffects)
            Shell(std::string("cp ") + VANTOR_SOURCE_DIR + "/Data/" + e + " " + kRoot + "/Data/");
        // Every mesh name gets the same text from kCube, so the preload sees eight copies of one
        // small mesh.
        for (const char* m : kMeshes) std::ofstream(kRoot + "/Data/" + m) << kCube;
        // getcwd returns null when the path does not fit in the 4096 bytes, and the assertion
        // turns that into a failure.
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        // The old directory is saved so TearDownTestSuite can return to it before deleting kRoot.
        previous = here;
        // Preload uses relative "Data/..." paths, which resolve under kRoot only after this chdir.
        ASSERT_EQ(chdir(kRoot.c_str()), 0);
        mainframe.device = device;
    }
    static void TearDownTestSuite()
    {
        // The teardown runs in a fixed order: unload while the device still exists, drop the
        // pointer, leave the directory, release the device, and only then delete the files.
        resources.Unload();
        mainframe.device = nullptr;
        EXPECT_EQ(chdir(previous.c_str()), 0);
        DeviceTest::TearDownTestSuite();
        std::system(("rm -rf " + kRoot).c_str());
    }
    // Every case unloads after itself, even when it fails, so each case starts with empty maps.
    void TearDown() override { resources.Unload(); }

    // Runs the preload with one file replaced, expecting an Exception from `func`.
    static Exception PreloadFailure(const std::string& file, const std::string& content)
    {
        // The file is copied next to itself before it is overwritten with `content`. The copy is
        // moved back whether or not Preload threw, so later cases see the original. When nothing
        // is thrown, a default-constructed Exception comes back and the EXPECT records the
        // failure.
        const std::string path = "Data/" + file;
        Shell("cp '" + path + "' '" + path + ".saved'");
        std::ofstream(path, std::ios::binary) << content;
        Exception caught{};
        bool thrown = false;
        try {
            resources.Preload();
        } catch (const Exception& e) {
            caught = e;
            thrown = true;
        }
        Shell("mv '" + path + ".saved' '" + path + "'");
        EXPECT_TRUE(thrown) << file;
        // Unload clears whatever the preload had loaded before it reached the bad file.
        resources.Unload();
        return caught;
    }

    static inline std::string previous;
};

TEST_F(ResourcesTest, PreloadFillsTheThreeMapsAndTheQuadIndices)
{
    resources.Preload();
    EXPECT_EQ(resources.textures.size(), 5u);
    EXPECT_EQ(resources.effects.size(), 6u);
    EXPECT_EQ(resources.meshes.size(), 8u);
    for (const char* t : kTextures) EXPECT_NE(resources.GetTexture(t), nullptr) << t;
    for (const char* e : kEffects) EXPECT_NE(resources.GetEffect(e), nullptr) << e;
    for (const char* m : kMeshes) EXPECT_NE(resources.GetMesh(m), nullptr) << m;
    // Each quad's four vertices n..n+3 form the triangles (n, n+1, n+2) and (n, n+2, n+3). There
    // are 98304 indices, which is 16384 quads of 6 each. The last quad starts at vertex 4*16383 =
    // 65532, so the indices use the whole 16-bit range up to 65535.
    const WORD first[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(resources.quadIndices[i], first[i]);
    const WORD last[6] = {65532, 65533, 65534, 65532, 65534, 65535};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(resources.quadIndices[98304 - 6 + i], last[i]);
    // Names are bare file names, compared exactly.
    EXPECT_EQ(resources.effects.count("Data/shader.fx"), 0u);
    // The file was written as "MarbleZ.x", so a lookup that differs only in case is not found.
    EXPECT_EQ(resources.meshes.count("marblez.x"), 0u);
    resources.Unload();
    EXPECT_TRUE(resources.textures.empty());
    EXPECT_TRUE(resources.effects.empty());
    EXPECT_TRUE(resources.meshes.empty());
}

TEST_F(ResourcesTest, TheEffectsOfferTheNamesTheirUsersLookUp)
{
    resources.Preload();
    struct Names {
        const char* effect;
        std::vector<const char*> techniques, parameters;
    } table[] = {
        {"shader.fx",
         {"RenderPlane", "RenderCube", "RenderText", "RenderFlare", "RenderMorphBG"},
         {"g_mTIWorld", "g_mWV", "g_mWVP", "g_vEye", "g_vLight", "g_cMaterial", "g_cLight", "g_cAmbient",
          "g_vFogConst", "g_tDecal"}},
        {"height.fx", {"UpdateHeight"}, {"g_tPrev1", "g_tPrev2", "g_tHeight"}},
        {"water.fx",
         {"RenderModel", "RenderModel2", "RenderFloor", "RenderWater", "RenderSky", "RenderFlare"},
         {"g_mWorld", "g_mWVP", "g_mRefract", "g_mReflect", "g_vEye", "g_vLight", "g_vPLPos", "g_cLight", "g_cPLight",
          "g_cAmbient", "g_tBump", "g_tDecal", "g_tRefract", "g_tReflect"}},
        {"gauss.fx", {"GaussFilter"}, {"g_fWeight", "g_tImage", "g_fPower"}},
        {"motionblur.fx", {"MotionBlur"}, {"g_tImage"}},
        {"overlay.fx", {"RenderPlane"}, {"g_cMaterial"}},
    };
    for (const Names& n : table) {
        // GetEffect is called without a check; a missing name would throw before the member calls
        // below.
        ID3DXEffect* e = resources.GetEffect(n.effect);
        for (const char* t : n.techniques) EXPECT_NE(e->GetTechniqueByName(t), nullptr) << n.effect << " " << t;
        // A null parent handle makes GetParameterByName search the effect's top-level parameters.
        for (const char* p : n.parameters)
            EXPECT_NE(e->GetParameterByName(nullptr, p), nullptr) << n.effect << " " << p;
        // The lookup of a name no effect declares must return null, so the non-null results above
        // mean something.
        EXPECT_EQ(e->GetParameterByName(nullptr, "g_missing"), nullptr);
    }
    // The pass counts the post effects and the simulation rely on.
    UINT passes = 0;
    ID3DXEffect* gauss = resources.GetEffect("gauss.fx");
    gauss->SetTechnique(gauss->GetTechniqueByName("GaussFilter"));
    gauss->Begin(&passes, 0);
    gauss->End();
    EXPECT_EQ(passes, 5u);
    ID3DXEffect* height = resources.GetEffect("height.fx");
    // height.fx is begun without SetTechnique, so the count comes from the technique that is
    // current after loading.
    height->Begin(&passes, 0);
    height->End();
    EXPECT_EQ(passes, 2u);
}

TEST_F(ResourcesTest, AnUnlistedNameFailsWithAnException)
{
    resources.Preload();
    // stderr is captured before the failing call so the message it prints can be searched
    // afterwards.
    testing::internal::CaptureStderr();
    try {
        resources.GetTexture("nothere.dds");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.func, "Resources::GetTexture");
        // The file tag uses a backslash separator exactly as the Exception stores it.
        EXPECT_STREQ(e.file, "System\\Resources");
        EXPECT_EQ(e.hr, D3DERR_NOTFOUND);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nothere.dds"), std::string::npos);
    // Each getter looks only in its own map: a texture name fails as an effect, and "Cube.x"
    // differs from "cube.x" only in case.
    EXPECT_THROW(resources.GetEffect("pole.dds"), Exception);
    EXPECT_THROW(resources.GetMesh("Cube.x"), Exception);
}

TEST_F(ResourcesTest, LoadFailuresNameTheirStep)
{
    // Plain text in place of DDS data makes texture loading fail with D3DXERR_INVALIDDATA.
    Exception e = PreloadFailure("floor.dds", "DDS truncated");
    EXPECT_STREQ(e.func, "Resources::LoadTexture");
    EXPECT_EQ(e.hr, D3DXERR_INVALIDDATA);
    // The first 60 characters of kCube cut the mesh text short partway through.
    e = PreloadFailure("QUL.x", std::string(kCube).substr(0, 60));
    EXPECT_STREQ(e.func, "Resources::LoadMesh");
    // A compile error: the compiler's text, with file and line, comes first.
    testing::internal::CaptureStderr();
    e = PreloadFailure("gauss.fx", "uniform float g_fPower;\n\npixelshader P {\n out vec4 c;\n void main() { c = nope; }\n}\n"
                                   "technique GaussFilter { pass { PixelShader = P; } }\n");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(e.func, "Resources::LoadEffect");
    // Only failure is checked, because the exact HRESULT of a compile error is not pinned down.
    EXPECT_TRUE(FAILED(e.hr));
    EXPECT_NE(said.find("Data/gauss.fx(5,"), std::string::npos) << said;
    EXPECT_NE(said.find("nope"), std::string::npos) << said;
}

} // namespace
