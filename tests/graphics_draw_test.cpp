// Conformance of drawing, in the manner of Wine's Direct3D visual tests: render,
// read back, compare with a tolerance.
#include <cmath>
#include <cstring>

#include "Platform/Effects.h"
#include "tests/graphics_fixture.h"

using gfxtest::Hex;
using gfxtest::Near;

namespace {

// Effect text in the layer's own dialect: uniforms with defaults and sampler states, GLSL-style
// vertex and pixel shader blocks, and techniques whose passes pick shaders and set render states.
// Here, passes that name no vertex shader get only pre-transformed vertices, and the pixel shaders
// that read vTexCoord0 appear only in such passes. Positions are multiplied as row vectors, vec4 *
// g_mWVP, which keeps Direct3D's matrix layout. ClipPlaneEnable is a bit mask: 3 enables planes 0
// and 1, and 1 enables plane 0 only.
const char* kEffect = R"(
// Test effect: flat colours, texture reads and attribute views.
uniform mat4 g_mWVP;
uniform vec4 g_cColor = {1, 0, 0, 1};
uniform float g_fValue;
uniform float g_fSelect;
uniform sampler2D g_tImage { MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; }
uniform sampler2D g_tSmooth { MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

vertexshader VS_Position {
    in vec3 inPosition;
    void main() { gl_Position = vec4(inPosition, 1.0) * g_mWVP; }
}

// Keeps what lies right of x = g_fValue (plane 0) and below y = 0.5 (plane 1).
vertexshader VS_Clip {
    in vec3 inPosition;
    void main()
    {
        gl_Position = vec4(inPosition, 1.0) * g_mWVP;
        gl_ClipDistance[0] = inPosition.x - g_fValue;
        gl_ClipDistance[1] = 0.5 - inPosition.y;
    }
}

// Shows one attribute as the colour, chosen by g_fSelect.
vertexshader VS_Attribute {
    in vec3 inPosition;
    in vec3 inNormal;
    in vec4 inColor;
    in vec4 inTexCoord0;
    in vec4 inTexCoord1;
    in vec4 inTexCoord2;
    out vec4 vColor;
    void main()
    {
        gl_Position = vec4(inPosition, 1.0) * g_mWVP;
        int s = int(g_fSelect);
        vColor = s == 0 ? vec4(inNormal, 1.0)
               : s == 1 ? inColor
               : s == 2 ? vec4(inTexCoord0.xy, 0.0, 1.0)
               : s == 3 ? vec4(inTexCoord1.xyz, 1.0)
               : s == 4 ? vec4(inTexCoord2.xy, inTexCoord2.zw)
               : vec4(inTexCoord0.xyz, 1.0);
    }
}

pixelshader PS_Color {
    out vec4 colour;
    void main() { colour = g_cColor; }
}

pixelshader PS_Varying {
    in vec4 vColor;
    out vec4 colour;
    void main() { colour = vColor; }
}

pixelshader PS_Texture {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main() { colour = texture(g_tImage, vTexCoord0); }
}

pixelshader PS_Smooth {
    in vec2 vTexCoord0;
    out vec4 colour;
    void main() { colour = texture(g_tSmooth, vTexCoord0); }
}

pixelshader PS_Value {
    out vec4 colour;
    void main() { colour = vec4(g_fValue); }
}

technique Flat { pass { VertexShader = VS_Position; PixelShader = PS_Color; CullMode = None; } }
technique Attribute { pass { VertexShader = VS_Attribute; PixelShader = PS_Varying; ZEnable = False; CullMode = None; } }
technique Textured { pass { PixelShader = PS_Texture; ZEnable = False; CullMode = None; } }
technique Smooth { pass { PixelShader = PS_Smooth; ZEnable = False; CullMode = None; } }
technique Value { pass { PixelShader = PS_Value; ZEnable = False; CullMode = None; } }
technique Clipped { pass { VertexShader = VS_Clip; PixelShader = PS_Color; ZEnable = False; CullMode = None; ClipPlaneEnable = 3; } }
technique ClippedOnce { pass { VertexShader = VS_Clip; PixelShader = PS_Color; ZEnable = False; CullMode = None; ClipPlaneEnable = 1; } }
technique Culled { pass { VertexShader = VS_Position; PixelShader = PS_Color; ZEnable = False; } }
technique Blended {
    pass P0 {
        PixelShader = PS_Color;
        AlphaBlendEnable = True; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        ZEnable = False; ZWriteEnable = False; CullMode = None;
    }
    pass P1 { PixelShader = PS_Color; ZFunc = Always; }
}
)";

// A pre-transformed vertex with one 2D texture coordinate. It is 24 bytes, the D3DFVF_XYZRHW |
// D3DFVF_TEX1 layout, and its first 16 bytes alone form the D3DFVF_XYZRHW layout.
struct TL {
    float x, y, z, rhw, u, v;
};

// Uses the fixture's device and one effect compiled from kEffect across all its tests. Each test
// starts with the back buffer as target, cleared to opaque black, and an identity g_mWVP. Render
// states and other effect values carry over between tests, so tests that change them put them
// back.
class DrawTest : public gfxtest::DeviceTest {
public:
    // Compiles the effect once per suite. On failure the message carries the compiler's error text
    // if there is any.
    static void SetUpTestSuite()
    {
        DeviceTest::SetUpTestSuite();
        ID3DXBuffer* errors = nullptr;
        ASSERT_EQ(D3DXCreateEffectFromText(device, kEffect, "test.fx", &effect, &errors), D3D_OK)
            << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    }
    static void TearDownTestSuite()
    {
        // Checked because compilation may have failed and left the effect null.
        if (effect != nullptr) effect->Release();
        effect = nullptr;
        DeviceTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        IDirect3DSurface9* bb = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        // A test that drew into a texture may leave it bound as the target, so the back buffer is
        // bound again before the clear.
        device->SetRenderTarget(0, bb);
        bb->Release();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        D3DXMATRIX identity{};
        for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
        // Reset for every test because MatricesKeepTheRowVectorConvention leaves a scaled and
        // translated matrix behind.
        effect->SetMatrix("g_mWVP", &identity);
    }

    // Begins technique `name` pass 0, runs `draw`, ends.
    template <typename F> static void WithPass(const char* name, F draw)
    {
        // An ASSERT here only returns from WithPass, so the calling test carries on after a failed
        // SetTechnique. Only pass 0 is run.
        ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName(name)), D3D_OK) << name;
        effect->Begin(nullptr, 0);
        effect->BeginPass(0);
        draw();
        effect->EndPass();
        effect->End();
    }

    static void Colour(float r, float g, float b, float a)
    {
        const float c[4] = {r, g, b, a};
        // Most callers call Colour inside a pass, where a parameter change reaches the device only
        // through CommitChanges.
        effect->SetFloatArray("g_cColor", c, 4);
        effect->CommitChanges();
    }

    // A pre-transformed quad over pixels [x0, x1) x [y0, y1), texture 0..1 across it.
    static void PixelQuad(float x0, float y0, float x1, float y1, DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX1)
    {
        // Direct3D 9 puts pixel centres at integer coordinates, so each edge is moved back half a
        // pixel. A quad for pixels 10..19 runs from 9.5 to 19.5 and covers exactly those ten
        // centres, and texel centres land on pixel centres.
        const TL v[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, 0, 0},
                         {x1 - 0.5f, y0 - 0.5f, 0, 1, 1, 0},
                         {x1 - 0.5f, y1 - 0.5f, 0, 1, 1, 1},
                         {x0 - 0.5f, y1 - 0.5f, 0, 1, 0, 1}};
        device->SetFVF(fvf);
        // For plain XYZRHW only the first 16 bytes of each vertex are copied. Dropping u and v
        // makes the data match the format's 16-byte stride.
        if (fvf == D3DFVF_XYZRHW) {
            float p[4][4];
            for (int i = 0; i < 4; ++i) std::memcpy(p[i], &v[i], 16);
            device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, p, 16);
        } else {
            device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TL));
        }
    }

    static IDirect3DTexture9* PatternTexture(UINT size)
    {
        IDirect3DTexture9* t = nullptr;
        // Managed, so the level can be locked and written from memory.
        EXPECT_EQ(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Rows are stepped by Pitch, which may be wider than size × 4 bytes.
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = Pattern(x, y);
        t->UnlockRect(0);
        return t;
    }
    // Each channel is a different function of x and y, so a shifted or flipped texel shows.
    // D3DCOLOR_ARGB keeps 8 bits of each channel, so (2, 3) gives alpha 241, red 26, green 33 and
    // blue 6.
    static DWORD Pattern(UINT x, UINT y) { return D3DCOLOR_ARGB(255 - x * 7, x * 13, y * 11, (x * y) & 0xFF); }

    // Static, so the static suite set-up and the lambdas in test tables can reach it.
    static inline ID3DXEffect* effect = nullptr;
};

TEST_F(DrawTest, PreTransformedQuadsCoverExactlyTheirPixels)
{
    struct Case {
        float x0, y0, x1, y1;
    } cases[] = {{0, 0, 640, 480}, {10, 20, 20, 30}, {0, 0, 1, 1}, {639, 479, 640, 480}, {100, 5, 101, 300}};
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        WithPass("Value", [&] {
            // A g_fValue of 1 makes PS_Value write all ones, which reads back as 0xFFFFFFFF.
            effect->SetFloat("g_fValue", 1.0f);
            effect->CommitChanges();
            PixelQuad(c.x0, c.y0, c.x1, c.y1, D3DFVF_XYZRHW);
        });
        const auto px = ReadBack();
        int wrong = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                // Every pixel is checked, so a quad one pixel too wide or too tall on any side is
                // counted.
                wrong += px[std::size_t(y) * 640 + x] != (inside ? 0xFFFFFFFFu : 0xFF000000u);
            }
        EXPECT_EQ(wrong, 0) << "quad " << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    }
}

TEST_F(DrawTest, PreTransformedQuadMapsTexelToPixel)
{
    IDirect3DTexture9* tex = PatternTexture(16);
    // A 16×16 texture on a 16×16 pixel quad. Every pixel centre hits a texel centre, so bilinear
    // filtering returns the texel unblended, just as point filtering does.
    for (const char* technique : {"Textured", "Smooth"}) { // point and bilinear both hit texel centres
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        WithPass(technique, [&] {
            // Both samplers get the texture so that the same lambda serves both techniques.
            effect->SetTexture("g_tImage", tex);
            effect->SetTexture("g_tSmooth", tex);
            effect->CommitChanges();
            PixelQuad(100, 50, 116, 66);
        });
        const auto px = ReadBack();
        int wrong = 0;
        for (UINT y = 0; y < 16; ++y)
            for (UINT x = 0; x < 16; ++x)
                if (!Near(px[(50 + y) * 640 + 100 + x], Pattern(x, y), 1)) ++wrong;
        EXPECT_EQ(wrong, 0) << technique << " first pixel " << Hex(px[50 * 640 + 100]);
    }
    // Unbound before release because the effect outlives this test.
    effect->SetTexture("g_tImage", nullptr);
    effect->SetTexture("g_tSmooth", nullptr);
    tex->Release();
}

TEST_F(DrawTest, RenderToTextureThenSample)
{
    IDirect3DTexture9* target = nullptr;
    // Render-target textures must live in D3DPOOL_DEFAULT.
    ASSERT_EQ(device->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    IDirect3DSurface9* bb = nullptr;
    device->GetRenderTarget(0, &bb);
    // Binding a new render target resets the viewport to the target's full size, which is checked
    // next.
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.Height, 32u);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0); // blue
    WithPass("Blended", [&] {
        // Opaque red, so SrcAlpha/InvSrcAlpha blending gives plain red.
        Colour(1, 0, 0, 1); // red, opaque, over the top-left quarter
        // Covers the top-left 32×16 of the 64×32 target.
        PixelQuad(0, 0, 32, 16);
    });
    device->SetRenderTarget(0, bb);
    WithPass("Textured", [&] {
        effect->SetTexture("g_tImage", target);
        effect->CommitChanges();
        // The 64×32 target is shown 1:1 at the top-left of the screen.
        PixelQuad(0, 0, 64, 32);
    });
    effect->SetTexture("g_tImage", nullptr);
    const auto px = ReadBack();
    // Red at the top-left, and blue from row 16 and from column 32 on, show the texture is neither
    // flipped vertically nor shifted.
    EXPECT_EQ(px[0], 0xFFFF0000u) << Hex(px[0]);
    EXPECT_EQ(px[15 * 640 + 31], 0xFFFF0000u);
    EXPECT_EQ(px[16 * 640 + 31], 0xFF0000FFu);
    EXPECT_EQ(px[15 * 640 + 32], 0xFF0000FFu);
    EXPECT_EQ(px[31 * 640 + 63], 0xFF0000FFu);
    EXPECT_EQ(px[32 * 640 + 63], 0xFF000000u); // outside the drawn quad
    bb->Release();
    surface->Release();
    target->Release();
}

TEST_F(DrawTest, R32FValuesRoundTripUnclamped)
{
    IDirect3DTexture9* a = nullptr;
    IDirect3DTexture9* b = nullptr;
    // One 32-bit float channel per texel.
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &a, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &b, nullptr), D3D_OK);
    IDirect3DSurface9 *sa = nullptr, *sb = nullptr, *bb = nullptr;
    a->GetSurfaceLevel(0, &sa);
    b->GetSurfaceLevel(0, &sb);
    device->GetRenderTarget(0, &bb);
    // Values that are negative, far above one, and zero. None may be clamped to 0..1, either when
    // written or when read.
    for (float value : {0.123456f, -3.5f, 1e20f, 0.0f}) {
        device->SetRenderTarget(0, sa);
        WithPass("Value", [&] {
            effect->SetFloat("g_fValue", value);
            effect->CommitChanges();
            // XYZRHW only, since PS_Value needs no texture coordinate.
            PixelQuad(0, 0, 8, 8, D3DFVF_XYZRHW);
        });
        device->SetRenderTarget(0, sb); // copy through a texture read
        WithPass("Textured", [&] {
            effect->SetTexture("g_tImage", a);
            effect->CommitChanges();
            PixelQuad(0, 0, 8, 8);
        });
        float back[64];
        // A pitch of 8 × 4 bytes gives 8 floats per row, 64 in all.
        ASSERT_EQ(device->ReadSurface(sb, back, 8 * 4), D3D_OK);
        // Exact equality: the copy must not pass through an 8-bit or half-float step.
        for (float f : back) ASSERT_EQ(f, value);
    }
    // Sampled into a colour target, a one-channel float texture reads (r, 1, 1, 1).
    device->SetRenderTarget(0, bb);
    // The texture still bound is a, which holds 0.0 from the last round. So the colour read is (0,
    // 1, 1, 1): 0xFF00FFFF, with alpha 0xFF, red 0x00, and green and blue 0xFF.
    WithPass("Textured", [&] { PixelQuad(0, 0, 8, 8); });
    EXPECT_EQ(ReadBack()[0], 0xFF00FFFFu) << Hex(ReadBack()[0]);
    effect->SetTexture("g_tImage", nullptr);
    bb->Release();
    sa->Release();
    sb->Release();
    a->Release();
    b->Release();
}

TEST_F(DrawTest, DepthTestWithD16KeepsTheNearerQuad)
{
    IDirect3DSurface9* depth = nullptr;
    // The device's automatic depth buffer, expected to be 16-bit.
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    D3DSURFACE_DESC d{};
    depth->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_D16);
    struct V {
        float x, y, z;
    };
    auto quad = [](float x0, float x1, float z) {
        const V v[4] = {{x0, 1, z}, {x1, 1, z}, {x1, -1, z}, {x0, -1, z}};
        device->SetFVF(D3DFVF_XYZ);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(V));
    };
    // Flat leaves ZEnable and ZFunc at their defaults, LESSEQUAL, so where the quads overlap the
    // far quad, drawn second, fails the depth test.
    WithPass("Flat", [&] {
        Colour(1, 0, 0, 1);
        // x from -1 to 0.5 covers pixels 0..479. The far quad covers 160..639, so the two overlap
        // over 160..479, and pixel 320 lies in that overlap.
        quad(-1, 0.5f, 0.25f); // near, red, left three quarters
        Colour(0, 1, 0, 1);
        quad(-0.5f, 1, 0.75f); // far, green, right three quarters
    });
    const auto px = ReadBack();
    EXPECT_EQ(px[240 * 640 + 10], 0xFFFF0000u);
    EXPECT_EQ(px[240 * 640 + 320], 0xFFFF0000u) << "the far quad must not cover the near one";
    EXPECT_EQ(px[240 * 640 + 630], 0xFF00FF00u);
    std::vector<float> z(640 * 480);
    ASSERT_EQ(device->ReadSurface(depth, z.data(), 640 * 4), D3D_OK);
    // 1/65535 is one step of a 16-bit depth value.
    EXPECT_NEAR(z[240 * 640 + 10], 0.25f, 1.0f / 65535);
    EXPECT_NEAR(z[240 * 640 + 630], 0.75f, 1.0f / 65535);
    depth->Release();
}

TEST_F(DrawTest, CullModeFollowsDirect3DWinding)
{
    struct V {
        float x, y, z;
    };
    // On screen (y down) the first runs clockwise, the second counter-clockwise.
    const V clockwise[3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}};
    // Same three corners as the first triangle, with the last two swapped, which reverses the
    // winding.
    const V counter[3] = {{-1, 1, 0.5f}, {-1, -1, 0.5f}, {1, 1, 0.5f}};
    struct Case {
        DWORD cull;
        bool clockwiseDrawn, counterDrawn;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    // Both triangles cover the top-left half of the screen, so pixel (10, 10) shows whether the
    // triangle survived culling. D3DCULL_CCW, the default, removes counter-clockwise triangles,
    // and D3DCULL_CW removes clockwise ones.
    for (const Case& c : cases) {
        for (int which = 0; which < 2; ++which) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            // Set on the device because the Culled technique sets no CullMode of its own.
            device->SetRenderState(D3DRS_CULLMODE, c.cull);
            WithPass("Culled", [&] {
                Colour(1, 1, 1, 1);
                device->SetFVF(D3DFVF_XYZ);
                device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, which == 0 ? clockwise : counter, sizeof(V));
            });
            const bool drawn = ReadBack()[10 * 640 + 10] == 0xFFFFFFFFu;
            EXPECT_EQ(drawn, which == 0 ? c.clockwiseDrawn : c.counterDrawn) << "cull " << c.cull << " " << which;
        }
    }
    // Put back to the default, which later tests expect.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

TEST_F(DrawTest, ClipPlanesCutWhatTheVertexShaderPlacesOutside)
{
    struct V {
        float x, y, z;
    };
    // A quad over the whole screen in clip coordinates.
    const V screen[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};
    struct Case {
        const char* technique;
        bool topClipped; // plane 1 (y > 0.5 cut away) enabled
    } cases[] = {{"Clipped", true}, {"ClippedOnce", false}};
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        // Clip x 0.25 maps to pixel (0.25 + 1) / 2 × 640 = 400, so pixel 395 must be cut away and
        // pixel 405 kept.
        effect->SetFloat("g_fValue", 0.25f); // x = 0.25: pixel 400
        WithPass(c.technique, [&] {
            Colour(1, 1, 1, 1);
            device->SetFVF(D3DFVF_XYZ);
            device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, screen, sizeof(V));
        });
        const auto px = ReadBack();
        EXPECT_EQ(px[240 * 640 + 395], 0xFF000000u) << c.technique;
        EXPECT_EQ(px[240 * 640 + 405], 0xFFFFFFFFu) << c.technique;
        EXPECT_EQ(px[240 * 640 + 639], 0xFFFFFFFFu) << c.technique;
        // y = 0.5 is row 120 (y up): above it only without plane 1.
        EXPECT_EQ(px[115 * 640 + 500], c.topClipped ? 0xFF000000u : 0xFFFFFFFFu) << c.technique;
        // Row 125 lies below y = 0.5 (row 120), which both techniques keep.
        EXPECT_EQ(px[125 * 640 + 500], 0xFFFFFFFFu) << c.technique;
        DWORD v = 1;
        device->GetRenderState(D3DRS_CLIPPLANEENABLE, &v);
        EXPECT_EQ(v, 0u) << "End restores the planes";
    }
    // With the planes off again a shader that writes no distances draws everything.
    WithPass("Flat", [&] {
        Colour(0, 1, 0, 1);
        device->SetFVF(D3DFVF_XYZ);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, screen, sizeof(V));
    });
    EXPECT_EQ(ReadBack()[10 * 640 + 10], 0xFF00FF00u);
    // Reset because the effect and its values carry into later tests.
    effect->SetFloat("g_fValue", 0.0f);
}

TEST_F(DrawTest, MatricesKeepTheRowVectorConvention)
{
    // Translation in row 3 moves a point right by half the screen width.
    D3DXMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    // Row-vector convention: the translation sits in row 3, and m[3][0] is added to x.
    m.m[3][0] = 1.0f;
    m.m[0][0] = 0.5f; // scale x first, then translate: x' = 0.5 x + 1
    effect->SetMatrix("g_mWVP", &m);
    struct V {
        float x, y, z;
    };
    const V v[4] = {{-1, 1, 0.5f}, {0, 1, 0.5f}, {0, -1, 0.5f}, {-1, -1, 0.5f}}; // left half before the transform
    WithPass("Flat", [&] {
        Colour(1, 1, 0, 1);
        device->SetFVF(D3DFVF_XYZ);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(V));
    });
    const auto px = ReadBack();
    // x from -1..0 maps to 0.5..1: the right quarter of the screen, pixels 480..639.
    EXPECT_EQ(px[240 * 640 + 470], 0xFF000000u);
    // x = -1 maps to 0.5 (pixel 480) and x = 0 maps to 1 (pixel 640), so pixel 470 stays black and
    // pixel 490 is yellow.
    EXPECT_EQ(px[240 * 640 + 490], 0xFFFFFF00u);
    EXPECT_EQ(px[240 * 640 + 639], 0xFFFFFF00u);
}

TEST_F(DrawTest, EveryVertexFormatFeedsItsAttributes)
{
    // Each format drawn over the whole screen; the shader shows one attribute as the colour.
    struct Case {
        const char* name;
        DWORD fvf;
        UINT stride;
        float select;
        std::vector<float> vertex; // one vertex without its position
        DWORD expected;
    };
    // Copies a D3DCOLOR's bits unchanged into a float, so the colour can sit among the vertex
    // floats.
    auto colour = [](DWORD c) {
        float f;
        std::memcpy(&f, &c, 4);
        return f;
    };
    // Expected colours are the attribute in 0..1 times 255: 0.25 gives 0x40, 0.5 gives 0x80 and
    // 0.75 gives 0xBF, with one step of tolerance for rounding. In the TEX3 cases, sets 0 and 1
    // have three components and set 2 has the default two. That makes 3 + 3 + 3 + 2 floats after
    // the position, 56 bytes per vertex with it. Set 2 given as (1, 0.5) shows as 0xFFFF8000,
    // meaning the missing z and w arrived as 0 and 1.
    const Case cases[] = {
        {"XYZ|NORMAL", D3DFVF_XYZ | D3DFVF_NORMAL, 24, 0, {0.25f, 0.5f, 1.0f}, 0xFF4080FFu},
        {"XYZ|DIFFUSE|TEX1", D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24, 1, {colour(0x80FF4000u), 0.0f, 0.0f},
         0x80FF4000u},
        {"XYZ|DIFFUSE|TEX1 uv", D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24, 2, {colour(0u), 0.5f, 0.25f},
         0xFF804000u},
        {"XYZ|TEX1", D3DFVF_XYZ | D3DFVF_TEX1, 20, 2, {1.0f, 0.5f}, 0xFFFF8000u},
        {"XYZ|NORMAL|TEX3 set 1", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(0) |
                                      D3DFVF_TEXCOORDSIZE3(1),
         56, 3, {0, 0, 1, 0.1f, 0.2f, 0.3f, 0.25f, 0.5f, 0.75f, 1.0f, 0.0f}, 0xFF4080BFu},
        {"XYZ|NORMAL|TEX3 set 2", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(0) |
                                      D3DFVF_TEXCOORDSIZE3(1),
         56, 4, {0, 0, 1, 0.1f, 0.2f, 0.3f, 0.25f, 0.5f, 0.75f, 1.0f, 0.5f}, 0xFFFF8000u},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->SetFVF(c.fvf), D3D_OK) << c.name;
        std::vector<float> data;
        const float corners[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};
        for (const auto& p : corners) {
            data.insert(data.end(), p, p + 3);
            data.insert(data.end(), c.vertex.begin(), c.vertex.end());
        }
        // The case's floats must fill exactly four vertices of its stride. For XYZ|TEX1: 4
        // vertices × 5 floats × 4 bytes = 4 × 20 bytes.
        ASSERT_EQ(data.size() * 4, std::size_t(c.stride) * 4) << c.name;
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        WithPass("Attribute", [&] {
            effect->SetFloat("g_fSelect", c.select);
            effect->CommitChanges();
            device->SetFVF(c.fvf);
            // The diffuse case keeps alpha 0x80 because the Attribute pass leaves blending at its
            // default, off.
            device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, data.data(), c.stride);
        });
        const auto px = ReadBack();
        EXPECT_TRUE(Near(px[240 * 640 + 320], c.expected, 1)) << c.name << ": " << Hex(px[240 * 640 + 320]);
        // The attributes are equal at all four corners, so the colour must be the same across the
        // whole screen.
        EXPECT_EQ(px[0], px[479 * 640 + 639]) << c.name;
    }
    // The two pre-transformed formats.
    IDirect3DTexture9* tex = PatternTexture(4);
    WithPass("Textured", [&] {
        effect->SetTexture("g_tImage", tex);
        effect->CommitChanges();
        // A 4×4 texture on pixels 0..3: the texel at (2, 3) must appear unchanged at that pixel.
        PixelQuad(0, 0, 4, 4, D3DFVF_XYZRHW | D3DFVF_TEX1);
    });
    EXPECT_EQ(ReadBack()[3 * 640 + 2], Pattern(2, 3));
    effect->SetTexture("g_tImage", nullptr);
    tex->Release();
    // A vertex declaration: position (3 floats) and texture coordinate 0 (2 floats).
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // Clip y = 1 is the top row and has v = 0. Selection 5 shows (u, v, 0), since the declared
    // coordinate has only two floats.
    const float quad[4][5] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}};
    WithPass("Attribute", [&] {
        effect->SetFloat("g_fSelect", 5);
        effect->CommitChanges();
        device->SetVertexDeclaration(decl);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, 20);
    });
    const auto px = ReadBack();
    // u grows to the right, v = 0 at the top (clip y = 1).
    EXPECT_TRUE(Near(px[2 * 640 + 637], 0xFFFF0000u, 3)) << Hex(px[2 * 640 + 637]);
    // Near the corners, u and v fall a fraction of a step short of 0 or 1, hence the tolerance of
    // 3.
    EXPECT_TRUE(Near(px[477 * 640 + 2], 0xFF00FF00u, 3)) << Hex(px[477 * 640 + 2]);
    decl->Release();
}

TEST_F(DrawTest, BuffersDrawListsStripsFansAndBaseVertices)
{
    struct V {
        float x, y, z;
    };
    // Vertex buffer: 2 junk vertices, then a full-screen quad's corners.
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // Six vertices: two junk ones at (9, 9, 9), which would show if they were read, then the
    // quad's corners at positions 2..5.
    ASSERT_EQ(device->CreateVertexBuffer(6 * sizeof(V), 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    V* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    const V data[6] = {{9, 9, 9}, {9, 9, 9}, {-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};
    std::memcpy(v, data, sizeof data);
    vb->Unlock();
    WORD* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    // Indices are relative to the base vertex and draw the quad as triangles (0, 1, 2) and (0, 2,
    // 3).
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(idx, indices, sizeof indices);
    ib->Unlock();

    auto covered = [] {
        const auto px = ReadBack();
        int n = 0;
        for (DWORD c : px) n += c == 0xFFFFFFFFu;
        return n;
    };
    auto run = [&](auto draw) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        WithPass("Flat", [&] {
            Colour(1, 1, 1, 1);
            device->SetFVF(D3DFVF_XYZ);
            device->SetStreamSource(0, vb, 0, sizeof(V));
            device->SetIndices(ib);
            draw();
        });
        return covered();
    };
    // Base vertex 2 skips the junk vertices. The draw covers 4 vertices from min index 0 and 2
    // triangles from index 0.
    EXPECT_EQ(run([] { device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2); }), 640 * 480);
    // Start index 3 with one triangle draws (0, 2, 3), the lower-left half.
    EXPECT_EQ(run([] { device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 3, 1); }), 640 * 480 / 2 + 0)
        << "one triangle: half the screen";
    // A non-indexed fan starting at vertex 2.
    EXPECT_EQ(run([] { device->DrawPrimitive(D3DPT_TRIANGLEFAN, 2, 2); }), 640 * 480);
    // A stream offset moves the start of the vertices like a base vertex.
    EXPECT_EQ(run([&] {
                  device->SetStreamSource(0, vb, 2 * sizeof(V), sizeof(V));
                  // A stream offset of 24 bytes with base vertex 0 lands on the same four corners.
                  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
              }),
              640 * 480);
    // Strip from memory: corners in strip order.
    const V strip[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    EXPECT_EQ(run([&] { device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(V)); }), 640 * 480);
    // Indexed from memory with a minimum index: only vertices 2..5 are used.
    const WORD high[6] = {2, 3, 4, 2, 4, 5};
    EXPECT_EQ(run([&] {
                  // Min index 2 with 4 vertices: data[2..5] is read from memory, and the indices
                  // are used as they stand.
                  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 4, 2, high, D3DFMT_INDEX16, data, sizeof(V));
              }),
              640 * 480);
    // Unbound before the buffers are released, so nothing stays bound to them.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(DrawTest, DrawingWithoutAPassFailsCleanly)
{
    const float v[3][4] = {};
    device->SetFVF(D3DFVF_XYZRHW);
    // Outside any effect pass the draw is refused.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 16), D3DERR_INVALIDCALL);
    // Bits outside any known format are refused.
    EXPECT_EQ(device->SetFVF(0x1234567), D3DERR_INVALIDCALL);
}

TEST_F(DrawTest, StretchRectScalesAndCopiesSubRectangles)
{
    IDirect3DSurface9* src = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &src, nullptr), D3D_OK);
    // Four quadrants.
    const RECT q[4] = {{0, 0, 32, 32}, {32, 0, 64, 32}, {0, 32, 32, 64}, {32, 32, 64, 64}};
    const DWORD colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // A 64×64 surface in four 32×32 quadrants: red, green, blue and white.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(device->ColorFill(src, &q[i], colours[i]), D3D_OK);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    IDirect3DSurface9* dst = nullptr;
    t->GetSurfaceLevel(0, &dst);

    // Whole onto whole halves each side, 64 to 32, so each quadrant becomes 16×16 and the seam
    // lies between pixels 15 and 16.
    ASSERT_EQ(device->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_NONE), D3D_OK);
    auto px = ReadColor(dst);
    EXPECT_EQ(px[0], colours[0]);
    EXPECT_EQ(px[15 * 32 + 15], colours[0]);
    EXPECT_EQ(px[15 * 32 + 16], colours[1]);
    EXPECT_EQ(px[16 * 32 + 15], colours[2]);
    EXPECT_EQ(px[31 * 32 + 31], colours[3]);

    // A part onto a part: source quadrant 1 (green) into (4,4)-(12,20), scaled.
    ASSERT_EQ(device->ColorFill(dst, nullptr, 0xFF000000u), D3D_OK);
    const RECT from{32, 0, 64, 32}, to{4, 4, 12, 20};
    // The 32×32 green quadrant is squeezed to 8 wide and 16 tall: exactly 8 × 16 = 128 green
    // pixels, and none outside (4, 4)-(12, 20).
    ASSERT_EQ(device->StretchRect(src, &from, dst, &to, D3DTEXF_LINEAR), D3D_OK);
    px = ReadColor(dst);
    int green = 0;
    for (DWORD c : px) green += c == colours[1];
    EXPECT_EQ(green, 8 * 16);
    EXPECT_EQ(px[4 * 32 + 4], colours[1]);
    EXPECT_EQ(px[19 * 32 + 11], colours[1]);
    EXPECT_EQ(px[3 * 32 + 4], 0xFF000000u);

    // The back buffer into a quarter of itself (the motion blur's and the glow's copies go this way).
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0);
    // A right edge of 65 goes past the 64-pixel source, so the call is refused.
    const RECT bad{0, 0, 65, 10};
    EXPECT_EQ(device->StretchRect(src, &bad, dst, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    IDirect3DSurface9* bb = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    // The 640×480 back buffer, cleared to one colour, is shrunk into 32×32, so every pixel holds
    // that colour; pixel 500 is (20, 15).
    ASSERT_EQ(device->StretchRect(bb, nullptr, dst, nullptr, D3DTEXF_LINEAR), D3D_OK);
    EXPECT_EQ(ReadColor(dst)[500], 0xFF123456u);
    bb->Release();
    dst->Release();
    t->Release();
    src->Release();
}

TEST_F(DrawTest, ColorFillFillsOnlyItsRectangle)
{
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
    // The mask drops the unused X byte.
    EXPECT_EQ(ReadColor(s)[0] & 0x00FFFFFFu, 0u); // created black
    const RECT r{2, 3, 5, 4};
    // x 2..4 on row 3: three pixels.
    ASSERT_EQ(device->ColorFill(s, &r, 0xFF808080u), D3D_OK);
    const auto px = ReadColor(s);
    int grey = 0;
    for (DWORD c : px) grey += c == 0xFF808080u;
    EXPECT_EQ(grey, 3);
    EXPECT_EQ(px[3 * 16 + 2], 0xFF808080u);
    // A right edge of 17 goes past the 16-pixel width.
    const RECT outside{10, 0, 17, 2};
    EXPECT_EQ(device->ColorFill(s, &outside, 0), D3DERR_INVALIDCALL);
    // Managed levels are written through LockRect only (their main-memory copy would go stale).
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    managed->GetSurfaceLevel(0, &level);
    EXPECT_EQ(device->ColorFill(level, nullptr, 0xFF808080u), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(s, nullptr, level, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    level->Release();
    managed->Release();
    s->Release();
}

TEST_F(DrawTest, AutoGeneratedMipLevelsAverageTheImage)
{
    IDirect3DTexture9* t = nullptr;
    // A render target with automatic mip generation.
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    // A texture with generated mips reports a single level.
    EXPECT_EQ(t->GetLevelCount(), 1u);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    const RECT left{0, 0, 32, 64}, right{32, 0, 64, 64};
    // Left half red and right half blue, so the smallest level averages to half red and half blue.
    device->ColorFill(s, &left, 0xFFFF0000u);
    device->ColorFill(s, &right, 0xFF0000FFu);
    // One pixel showing the whole texture reads the 1x1 level: the average.
    WithPass("Smooth", [&] {
        effect->SetTexture("g_tSmooth", t);
        effect->CommitChanges();
        // A 64×64 image on one pixel selects the 1×1 level: red and blue both about 0x80.
        PixelQuad(0, 0, 1, 1);
        PixelQuad(10, 0, 12, 2); // 2x2 pixels: the 2x2 level, red then blue
    });
    effect->SetTexture("g_tSmooth", nullptr);
    const auto px = ReadBack();
    EXPECT_TRUE(Near(px[0], 0xFF800080u, 2)) << Hex(px[0]);
    // Pixel 10 shows the left texel of the 2×2 level.
    EXPECT_TRUE(Near(px[10], 0xFFFF0000u, 2)) << Hex(px[10]);
    EXPECT_TRUE(Near(px[11], 0xFF0000FFu, 2)) << Hex(px[11]);
    s->Release();
    t->Release();
}

TEST_F(DrawTest, MipLevelsTheProgramFillsAreNotRegenerated)
{
    // Level 1 is filled green by the program; level 0 is then written red by the
    // layer. Without D3DUSAGE_AUTOGENMIPMAP, level 1 stays green.
    struct Case {
        const char* writer;
        void (*write)(IDirect3DSurface9* level0);
    } cases[] = {
        {"draw",
         [](IDirect3DSurface9* level0) {
             IDirect3DSurface9* bb = nullptr;
             device->GetRenderTarget(0, &bb);
             device->SetRenderTarget(0, level0);
             WithPass("Blended", [] {
                 Colour(1, 0, 0, 1);
                 PixelQuad(0, 0, 8, 8);
             });
             device->SetRenderTarget(0, bb);
             bb->Release();
         }},
        {"ColorFill", [](IDirect3DSurface9* level0) { device->ColorFill(level0, nullptr, 0xFFFF0000u); }},
        {"StretchRect",
         [](IDirect3DSurface9* level0) {
             IDirect3DSurface9* red = nullptr;
             device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &red, nullptr);
             device->ColorFill(red, nullptr, 0xFFFF0000u);
             device->StretchRect(red, nullptr, level0, nullptr, D3DTEXF_NONE);
             red->Release();
         }},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* t = nullptr;
        // Two levels made by the test itself, without automatic generation.
        ASSERT_EQ(device->CreateTexture(8, 8, 2, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
        IDirect3DSurface9 *level0 = nullptr, *level1 = nullptr;
        t->GetSurfaceLevel(0, &level0);
        t->GetSurfaceLevel(1, &level1);
        // Level 1 is filled green first; each writer then puts red into level 0.
        ASSERT_EQ(device->ColorFill(level1, nullptr, 0xFF00FF00u), D3D_OK);
        c.write(level0);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        WithPass("Smooth", [&] {
            effect->SetTexture("g_tSmooth", t);
            effect->CommitChanges();
            PixelQuad(0, 0, 8, 8);   // level 0
            PixelQuad(20, 0, 24, 4); // half the size: level 1
        });
        effect->SetTexture("g_tSmooth", nullptr);
        const auto px = ReadBack();
        // Level 0 must hold the writer's red.
        EXPECT_EQ(px[3 * 640 + 3], 0xFFFF0000u) << c.writer << ": " << Hex(px[3 * 640 + 3]);
        // Level 1 must still be green: the write to level 0 did not rebuild it.
        EXPECT_EQ(px[2 * 640 + 22], 0xFF00FF00u) << c.writer << ": " << Hex(px[2 * 640 + 22]);
        level0->Release();
        level1->Release();
        t->Release();
    }
}

TEST_F(DrawTest, DrawsFromMemoryLargerThanTheStreamingBuffersWork)
{
    // Triangle lists whose first and last triangles cover the two halves of the
    // screen; everything between is degenerate. 8 MB of vertices and 2 MB of
    // indices were the streaming buffers' first sizes.
    struct V {
        float x, y, z;
    };
    const V topLeft[3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}};
    const V bottomRight[3] = {{1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};
    auto covered = [] {
        int n = 0;
        for (DWORD c : ReadBack()) n += c == 0xFFFFFFFFu;
        return n;
    };
    for (UINT triangles : {300000u, 600000u}) { // 10.8 MB, then 21.6 MB: grows twice
        // All triangles except the first and last sit on one point and cover no pixel. 300000 × 3
        // × 12 bytes = 10.8 MB.
        std::vector<V> v(std::size_t(triangles) * 3, V{0, 0, 0.5f});
        std::copy(topLeft, topLeft + 3, v.begin());
        std::copy(bottomRight, bottomRight + 3, v.end() - 3);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        WithPass("Flat", [&] {
            Colour(1, 1, 1, 1);
            device->SetFVF(D3DFVF_XYZ);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, v.data(), sizeof(V)), D3D_OK);
        });
        EXPECT_EQ(covered(), 640 * 480) << triangles << " triangles";
    }
    // 1.2 million 16-bit indices (2.4 MB) over the four corners.
    const V corners[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    // 1.2 million × 2 bytes = 2.4 MB of indices, past 2 MB. The zeros form triangles (0, 0, 0),
    // which cover nothing.
    std::vector<WORD> indices(1200000, 0);
    // Between them, (0, 1, 2) and (1, 3, 2) fill the screen.
    const WORD first[3] = {0, 1, 2}, last[3] = {1, 3, 2};
    std::copy(first, first + 3, indices.begin());
    std::copy(last, last + 3, indices.end() - 3);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    WithPass("Flat", [&] {
        Colour(1, 1, 1, 1);
        device->SetFVF(D3DFVF_XYZ);
        EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, UINT(indices.size() / 3), indices.data(),
                                                 D3DFMT_INDEX16, corners, sizeof(V)),
                  D3D_OK);
    });
    EXPECT_EQ(covered(), 640 * 480);
    // And a small draw after the big ones still goes through the ring.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    WithPass("Flat", [&] {
        Colour(1, 1, 1, 1);
        device->SetFVF(D3DFVF_XYZ);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, topLeft, sizeof(V));
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, bottomRight, sizeof(V));
    });
    EXPECT_EQ(covered(), 640 * 480);
}

TEST_F(DrawTest, BufferDrawsMayReadUpToTheLastByteAndNoFurther)
{
    struct V {
        float x, y, z;
    };
    // Three consecutive vertices make a triangle over half the screen.
    const V data[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    // Exactly 48 bytes, four 12-byte vertices, so a draw may read up to byte 48 and no further.
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof data, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(3 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, data, sizeof data);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    const WORD indices[3] = {0, 1, 2};
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
    // A draw fits when its last vertex ends within 48 bytes: offset + (first + 2) × stride + 12 ≤
    // 48. Vertices 1..3 end at 48 and fit; 2..4 end at 60. Offset 12 ends at 48, offset 16 at 52.
    // With stride 16, vertex 2 spans 32..44. Indexed draws read base + min through base + min +
    // count − 1. Base −1 with min 1 reads 0..2 and fits; with min 0 it starts at −1. Offset 12
    // with base 1 ends at 60.
    struct Case {
        const char* name;
        bool indexed;
        UINT offset, stride;
        INT baseVertex; // start vertex for DrawPrimitive
        UINT minIndex, numVertices;
        bool fits;
    } cases[] = {
        {"vertices 0..2", false, 0, 12, 0, 0, 0, true},
        {"vertices 1..3, to the end", false, 0, 12, 1, 0, 0, true},
        {"vertices 2..4", false, 0, 12, 2, 0, 0, false},
        {"offset 12, to the end", false, 12, 12, 0, 0, 0, true},
        {"offset 16", false, 16, 12, 0, 0, 0, false},
        {"stride 16, last vertex short of the end", false, 0, 16, 0, 0, 0, true},
        {"stride 16 from vertex 1", false, 0, 16, 1, 0, 0, false},
        {"indexed 0..2", true, 0, 12, 0, 0, 3, true},
        {"indexed base 1, to the end", true, 0, 12, 1, 0, 3, true},
        {"indexed base 2", true, 0, 12, 2, 0, 3, false},
        {"indexed min 1, 3 vertices", true, 0, 12, 0, 1, 3, true},
        {"indexed min 2, 3 vertices", true, 0, 12, 0, 2, 3, false},
        {"indexed min 0, 5 vertices", true, 0, 12, 0, 0, 5, false},
        {"indexed base -1, min 1", true, 0, 12, -1, 1, 3, true},
        {"indexed base -1, min 0", true, 0, 12, -1, 0, 3, false},
        {"indexed offset 12, base 1", true, 12, 12, 1, 0, 3, false},
    };
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        HRESULT hr = E_FAIL;
        WithPass("Flat", [&] {
            Colour(1, 1, 1, 1);
            device->SetFVF(D3DFVF_XYZ);
            device->SetStreamSource(0, vb, c.offset, c.stride);
            device->SetIndices(ib);
            // Non-indexed draws use baseVertex as the start vertex.
            hr = c.indexed ? device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.baseVertex, c.minIndex, c.numVertices,
                                                          0, 1)
                           : device->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(c.baseVertex), 1);
        });
        EXPECT_EQ(hr, c.fits ? D3D_OK : D3DERR_INVALIDCALL) << c.name;
        int white = 0;
        for (DWORD px : ReadBack()) white += px == 0xFFFFFFFFu;
        // A refused draw must leave the cleared black untouched.
        if (c.fits)
            EXPECT_GT(white, 0) << c.name;
        else
            EXPECT_EQ(white, 0) << c.name << ": a refused draw draws nothing";
    }
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(DrawTest, SetTechniqueIsRefusedBetweenBeginAndEnd)
{
    // Set before Begin, so the value after End shows whether Begin's saved copy was put back.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    ASSERT_EQ(effect->SetTechnique("Blended"), D3D_OK);
    const D3DXHANDLE blended = effect->GetCurrentTechnique();
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    // Pass 1 of Blended is open, so switching to Flat is refused and the current technique stays
    // Blended.
    ASSERT_EQ(effect->BeginPass(1), D3D_OK);
    EXPECT_EQ(effect->SetTechnique("Flat"), D3DERR_INVALIDCALL) << "Flat has no pass 1";
    EXPECT_EQ(effect->GetCurrentTechnique(), blended);
    Colour(0, 1, 0, 1);
    PixelQuad(0, 0, 4, 4); // still the Blended technique's pass 1
    effect->EndPass();
    EXPECT_EQ(effect->SetTechnique("Flat"), D3DERR_INVALIDCALL) << "between passes";
    effect->End();
    EXPECT_EQ(ReadBack()[0], 0xFF00FF00u) << Hex(ReadBack()[0]);
    DWORD v = 0;
    device->GetRenderState(D3DRS_ZFUNC, &v);
    EXPECT_EQ(v, DWORD(D3DCMP_GREATER)) << "End restores what Begin saved";
    EXPECT_EQ(effect->SetTechnique("Flat"), D3D_OK) << "after End";
    // Back to the default for later tests.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

TEST_F(DrawTest, ObjectsDeletedWhileBoundDoNotShadowTheirSuccessors)
{
    // Each round draws with a fresh vertex buffer, index buffer and texture after
    // the last round's were deleted while still bound; GL may reuse their names.
    const TL corners[4] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                           {639.5f, -0.5f, 0, 1, 1, 0},
                           {-0.5f, 479.5f, 0, 1, 0, 1},
                           {639.5f, 479.5f, 0, 1, 1, 1}};
    // Two triangles over the whole screen, built from the pre-transformed corners.
    const WORD indices[6] = {0, 1, 2, 1, 3, 2};
    // A new colour each round, so a stale binding to an earlier round's texture or buffers would
    // show the previous colour.
    const DWORD colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int round = 0; round < 3; ++round) {
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        IDirect3DTexture9* t = nullptr;
        const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof corners, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
                  D3D_OK);
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, corners, sizeof corners);
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, indices, sizeof indices);
        ib->Unlock();
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Every texel of the 4×4 level is set to this round's colour.
        for (int i = 0; i < 16; ++i) static_cast<DWORD*>(lr.pBits)[i] = colours[round];
        t->UnlockRect(0);

        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        WithPass("Textured", [&] {
            effect->SetTexture("g_tImage", t);
            effect->CommitChanges();
            device->SetFVF(fvf);
            device->SetStreamSource(0, vb, 0, sizeof(TL));
            device->SetIndices(ib);
            EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        });
        const auto px = ReadBack();
        int right = 0;
        for (DWORD c : px) right += c == colours[round];
        // Every pixel must carry this round's colour.
        EXPECT_EQ(right, 640 * 480) << "round " << round << ", first pixel " << Hex(px[0]);
        // Unhook and delete everything; the device's binding records still name them.
        effect->SetTexture("g_tImage", nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        vb->Release();
        ib->Release();
        t->Release();
    }
}

TEST_F(DrawTest, EffectEndRestoresTheStatesItsPassesSet)
{
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    effect->SetTechnique("Blended");
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    // Blended has two passes, P0 and P1.
    EXPECT_EQ(passes, 2u);
    effect->BeginPass(0);
    DWORD v = 0;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, TRUE);
    device->GetRenderState(D3DRS_CULLMODE, &v);
    // P0's CullMode None has replaced the CW set before Begin.
    EXPECT_EQ(v, DWORD(D3DCULL_NONE));
    effect->EndPass();
    effect->BeginPass(1);
    device->GetRenderState(D3DRS_ZFUNC, &v);
    // P1 sets ZFunc to Always.
    EXPECT_EQ(v, DWORD(D3DCMP_ALWAYS));
    effect->EndPass();
    effect->End();
    // After End each state is back to its value before Begin: the default for states the test left
    // alone, and CW and GREATER for the two it set.
    const std::pair<D3DRENDERSTATETYPE, DWORD> expected[] = {
        {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_SRCBLEND, D3DBLEND_ONE},   {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_ZENABLE, D3DZB_TRUE},     {D3DRS_ZWRITEENABLE, TRUE},       {D3DRS_CULLMODE, D3DCULL_CW},
        {D3DRS_ZFUNC, D3DCMP_GREATER},
    };
    for (const auto& [state, value] : expected) {
        device->GetRenderState(state, &v);
        EXPECT_EQ(v, value) << "state " << state;
    }
    // And the GL side agrees: with blending restored off, a half-transparent colour is written as it is.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    WithPass("Value", [&] {
        effect->SetFloat("g_fValue", 0.5f);
        effect->CommitChanges();
        PixelQuad(0, 0, 4, 4, D3DFVF_XYZRHW);
    });
    // PS_Value writes 0.5 into all four channels; with blending off that is stored as about 0x80
    // in each.
    EXPECT_TRUE(Near(ReadBack()[0], 0x80808080u, 1));
    // Without saving, the pass's states stay.
    effect->SetTechnique("Blended");
    // With D3DXFX_DONOTSAVESTATE, End restores nothing.
    effect->Begin(nullptr, D3DXFX_DONOTSAVESTATE);
    effect->BeginPass(0);
    effect->EndPass();
    effect->End();
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, TRUE);
    // Every state the two passes set is put back by hand, since nothing else restored them.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

TEST_F(DrawTest, BlendingMixesByAlpha)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    WithPass("Blended", [&] {
        // Red at alpha 0.25 over blue with SrcAlpha/InvSrcAlpha gives red 0.25, about 0x40, and
        // blue 0.75, about 0xBF.
        Colour(1, 0, 0, 0.25f);
        PixelQuad(0, 0, 640, 480);
    });
    // Alpha is blended by the same factors: 0.25 × 0.25 + 1 × 0.75 = 0.8125 of 255, about 207.
    EXPECT_TRUE(Near(ReadBack()[1000], D3DCOLOR_ARGB(0xFF * 0.25 * 0.25 + 0xFF * 0.75, 0x40, 0, 0xBF), 2))
        << Hex(ReadBack()[1000]);
}

} // namespace

namespace {

// Uses only the fixture's device; each case compiles its own faulty effect text.
class EffectErrorTest : public gfxtest::DeviceTest {};

TEST_F(EffectErrorTest, ErrorsNameTheFileAndLine)
{
    struct Case {
        const char* text;
        const char* expected; // in the error text
    } cases[] = {
        {"uniform mat4 a;\nuniform mat3 b;\n", "bad.fx(2): error: unknown parameter type 'mat3'"},
        {"uniform vec4 c = {1, 2};\n", "bad.fx(1): error: 'c' takes 4 initial values, not 2"},
        {"pixelshader P { out vec4 c; void main() { c = vec4(1); } }\n\ntechnique T { pass { PixelShader = Q; } }\n",
         "bad.fx(3): error: no shader named 'Q'"},
        {"pixelshader P { out vec4 c; void main() { c = vec4(1); } }\ntechnique T { pass {\n  ZEnable = Maybe; } }\n",
         "bad.fx(3): error: unknown value 'Maybe' for ZEnable"},
        {"pixelshader P {\n out vec4 c;\n void main() { c = vec4(1) }\n}\ntechnique T { pass { PixelShader = P; } }\n",
         "bad.fx(3,"},
        {"pixelshader P { out vec4 c; void main() { c = vec4(1); }\n", "bad.fx(1): error: block not closed"},
        {"// nothing\n", "error: the effect has no technique"},
    };
    for (const auto& c : cases) {
        ID3DXEffect* e = nullptr;
        ID3DXBuffer* errors = nullptr;
        // Failure must leave the effect null and still hand back an error buffer.
        EXPECT_TRUE(FAILED(D3DXCreateEffectFromText(device, c.text, "bad.fx", &e, &errors))) << c.text;
        EXPECT_EQ(e, nullptr);
        ASSERT_NE(errors, nullptr) << c.text;
        const std::string text = static_cast<const char*>(errors->GetBufferPointer());
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        errors->Release();
    }
    ID3DXEffect* e = nullptr;
    ID3DXBuffer* errors = nullptr;
    // A missing file gives D3DERR_NOTFOUND and also an error buffer.
    EXPECT_EQ(D3DXCreateEffectFromFileA(device, "no/such.fx", nullptr, nullptr, 0, nullptr, &e, &errors),
              D3DERR_NOTFOUND);
    ASSERT_NE(errors, nullptr);
    errors->Release();
}

} // namespace
