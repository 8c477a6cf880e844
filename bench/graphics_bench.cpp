// Many small draws per frame: 2048 cubes (12 triangles each), three matrices
// committed before each draw, one 640x480 frame with depth, finished on the GPU.
// Through the layer (effect + mesh, as scene 2 draws its cube field) and with
// raw OpenGL doing the same work, for comparison.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Platform/Effects.h"
#include "Platform/Graphics.h"
#include "Platform/Meshes.h"

namespace {

// 2048 fills the grid built in Open exactly once: c % 64 picks one of 64 columns and (c / 64) % 32
// one of 32 rows, so no two cubes share a cell.
constexpr int kCubes = 2048;

// The shaders multiply vector by matrix, so they expect the row-major, translation-in-row-3 Matrix
// below. Brightness is 0.2 to 1.0 from the light angle, then scaled by -depth / 50 clamped to
// 0.2..1; cubes at z -20 to -26 get 0.40 to 0.52.
const char* kEffect = R"(
uniform mat4 g_mTIWorld;
uniform mat4 g_mWV;
uniform mat4 g_mWVP;
uniform vec3 g_vLight = {0.3, 0.5, 0.8};
vertexshader VS {
    in vec3 inPosition;
    in vec3 inNormal;
    out vec3 vNormal;
    out float vDepth;
    void main()
    {
        gl_Position = vec4(inPosition, 1.0) * g_mWVP;
        vNormal = (vec4(inNormal, 0.0) * g_mTIWorld).xyz;
        vDepth = (vec4(inPosition, 1.0) * g_mWV).z;
    }
}
pixelshader PS {
    in vec3 vNormal;
    in float vDepth;
    out vec4 colour;
    void main() { colour = vec4(vec3(0.2 + 0.8 * abs(dot(normalize(vNormal), g_vLight))), 1.0) * clamp(-vDepth / 50.0, 0.2, 1.0); }
}
technique RenderCube { pass { VertexShader = VS; PixelShader = PS; } }
)";

// Stored row by row for row vectors (v * M). The effect receives it through a cast to D3DXMATRIX,
// and raw GL receives it with transpose set.
struct Matrix {
    float m[4][4];
};

// Plain product r = a * b. With row vectors, v * (a * b) applies a first and then b, so
// Multiply(t, proj) moves the cube and then projects it.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Identity with the offset in the bottom row, which a row vector (x, y, z, 1) picks up as its w
// term.
Matrix Translation(float x, float y, float z)
{
    Matrix t{};
    for (int i = 0; i < 4; ++i) t.m[i][i] = 1;
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    return t;
}

// Row-vector view (camera at the origin looking down -z) and a 0..1-depth projection.
Matrix Projection()
{
    // tan(0.3927) is about 0.414, so f is about 2.414 and x is scaled by f / (4/3), about 1.81.
    // Depth check: z = -1 gives (1.0101 - 1.0101) / 1 = 0, and z = -100 gives (101.01 - 1.01) /
    // 100 = 1.
    const float f = 1.0f / std::tan(0.3927f), n = 1.0f, far = 100.0f;
    Matrix p{};
    p.m[0][0] = f / (4.0f / 3.0f);
    p.m[1][1] = f;
    p.m[2][2] = far / (n - far);
    p.m[2][3] = -1.0f;
    p.m[3][2] = n * far / (n - far);
    return p;
}

// One instance is opened by main before any benchmark runs and is shared by both. It keeps the
// vertex and index arrays so the raw GL run uploads the very same cube.
struct Scene {
    HWND hwnd = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    ID3DXEffect* effect = nullptr;
    ID3DXMesh* cube = nullptr;
    std::vector<Matrix> world, wv, wvp;
    // Six floats per vertex (position, then normal) give the 24-byte stride that the GL attribute
    // pointers use.
    float vertices[24][6];
    WORD indices[36];

    bool Open()
    {
        WNDCLASSA wc{};
        // The lambda captures nothing, so it converts to the plain function pointer the window
        // class needs.
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); };
        wc.lpszClassName = "GraphicsBench";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "GraphicsBench", "bench", WS_POPUP | WS_CAPTION, 0, 0, 640, 480, nullptr, nullptr,
                               nullptr, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (hwnd == nullptr || d3d == nullptr) return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.hDeviceWindow = hwnd;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        // The D16 depth buffer is what the Clear and the depth test of both benchmarks work on.
        if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device)))
            return false;
        ID3DXBuffer* errors = nullptr;
        if (FAILED(D3DXCreateEffectFromText(device, kEffect, "bench.fx", &effect, &errors))) {
            std::fprintf(stderr, "%s", static_cast<const char*>(errors->GetBufferPointer()));
            return false;
        }
        // A cube of 24 vertices (4 per face) and 12 triangles.
        int v = 0, i = 0;
        // Three axes times two signs make the six faces, with u and w the other two axes taken
        // cyclically. Multiplying the w coordinate by sign makes each triangle's edge cross
        // product point along the face normal on the negative faces as well. For example, the -x
        // face gives (-1, 0, 0).
        for (int axis = 0; axis < 3; ++axis)
            for (int sign = -1; sign <= 1; sign += 2) {
                const int u = (axis + 1) % 3, w = (axis + 2) % 3;
                const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                for (const auto& c : corners) {
                    float p[3];
                    p[axis] = float(sign) * 0.5f;
                    p[u] = c[0] * 0.5f;
                    p[w] = c[1] * 0.5f * float(sign);
                    float n[3] = {0, 0, 0};
                    n[axis] = float(sign);
                    std::memcpy(vertices[v], p, 12);
                    std::memcpy(vertices[v] + 3, n, 12);
                    ++v;
                }
                // b is the first of this face's four vertices; the two triangles share the
                // diagonal b to b+2.
                const WORD b = WORD(v - 4);
                const WORD quad[6] = {b, WORD(b + 1), WORD(b + 2), b, WORD(b + 2), WORD(b + 3)};
                std::memcpy(indices + i, quad, sizeof quad);
                i += 6;
            }
        // 12 triangles and 24 vertices in XYZ|NORMAL layout match the arrays byte for byte, so
        // each buffer is filled with a single memcpy.
        if (FAILED(D3DXCreateMeshFVF(12, 24, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_NORMAL, device, &cube))) return false;
        void* p = nullptr;
        cube->LockVertexBuffer(0, &p);
        std::memcpy(p, vertices, sizeof vertices);
        cube->UnlockVertexBuffer();
        cube->LockIndexBuffer(0, &p);
        std::memcpy(p, indices, sizeof indices);
        cube->UnlockIndexBuffer();
        // Cubes on a grid in front of the camera.
        const Matrix proj = Projection();
        for (int c = 0; c < kCubes; ++c) {
            // Example: cube 100 sits at x = (36 - 32) * 0.9 = 3.6, y = (1 - 16) * 0.9 = -13.5, z =
            // -20 - 2 = -22. The spacing of 0.9 is less than the cube width of 1, so neighbours
            // overlap and their depths differ through c % 7.
            const Matrix t = Translation(float(c % 64 - 32) * 0.9f, float((c / 64) % 32 - 16) * 0.9f,
                                         -20.0f - float(c % 7));
            // The world matrix also serves as g_mTIWorld. Normals go in with w = 0, so a pure
            // translation leaves them unchanged.
            world.push_back(t);
            wv.push_back(t); // the view is the identity
            wvp.push_back(Multiply(t, proj));
        }
        return true;
    }

    void Close()
    {
        // Each pointer is checked, so this also copes with a scene that Open left only partly
        // built.
        if (cube != nullptr) cube->Release();
        if (effect != nullptr) effect->Release();
        if (device != nullptr) device->Release();
        if (d3d != nullptr) d3d->Release();
        if (hwnd != nullptr) DestroyWindow(hwnd);
    }
};

Scene scene;

// Pixels of the back buffer that are not black (a frame that draws nothing is fast but useless).
int CoveredPixels()
{
    // A row is 640 * 4 bytes. The mask drops the top byte so only colour counts. The clear colour
    // is 0, and even the darkest shade (0.2 * 0.2) is non-zero.
    std::vector<DWORD> px(640 * 480);
    scene.device->ReadBackBuffer(px.data(), 640 * 4);
    int n = 0;
    for (DWORD c : px) n += (c & 0xFFFFFFu) != 0;
    return n;
}

void BM_LayerFrame(benchmark::State& state)
{
    ID3DXEffect* e = scene.effect;
    // The handles are looked up once, outside the timed loop.
    D3DXHANDLE tiWorld = e->GetParameterByName(nullptr, "g_mTIWorld");
    D3DXHANDLE wv = e->GetParameterByName(nullptr, "g_mWV");
    D3DXHANDLE wvp = e->GetParameterByName(nullptr, "g_mWVP");
    for (auto _ : state) {
        scene.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        scene.device->BeginScene();
        // Choosing the technique and beginning the pass are part of every timed frame, as they are
        // in a scene.
        e->SetTechnique(e->GetTechniqueByName("RenderCube"));
        e->Begin(nullptr, 0);
        e->BeginPass(0);
        for (int c = 0; c < kCubes; ++c) {
            e->SetMatrix(tiWorld, reinterpret_cast<const D3DXMATRIX*>(&scene.world[std::size_t(c)]));
            e->SetMatrix(wv, reinterpret_cast<const D3DXMATRIX*>(&scene.wv[std::size_t(c)]));
            e->SetMatrix(wvp, reinterpret_cast<const D3DXMATRIX*>(&scene.wvp[std::size_t(c)]));
            // Inside a pass, the new matrices reach the shader only through CommitChanges, so
            // without it every cube would be drawn with stale values.
            e->CommitChanges();
            scene.cube->DrawSubset(0);
        }
        e->EndPass();
        e->End();
        scene.device->EndScene();
        // glFinish makes each iteration wait until the GPU has drawn the frame. Nothing presents
        // the frame, so the back buffer still holds the last frame for CoveredPixels.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kCubes);
    // This is measured once, on the last frame drawn.
    state.counters["covered_px"] = CoveredPixels();
}

// The same frame with OpenGL directly: one program, one vertex array, three
// uniform matrices and one draw per cube. Runs last: it leaves GL state that
// the layer does not know about.
void BM_RawGlFrame(benchmark::State& state)
{
    // These are the same shaders as kEffect, with g_vLight's default written in as a constant.
    const char* vs = "#version 330 core\n"
                     "layout(location = 0) in vec3 inPosition;\nlayout(location = 1) in vec3 inNormal;\n"
                     "uniform mat4 g_mTIWorld; uniform mat4 g_mWV; uniform mat4 g_mWVP;\n"
                     "out vec3 vNormal; out float vDepth;\n"
                     "void main() { gl_Position = vec4(inPosition, 1.0) * g_mWVP;\n"
                     "  vNormal = (vec4(inNormal, 0.0) * g_mTIWorld).xyz; vDepth = (vec4(inPosition, 1.0) * g_mWV).z; }\n";
    const char* fs = "#version 330 core\nin vec3 vNormal; in float vDepth; out vec4 colour;\n"
                     "void main() { colour = vec4(vec3(0.2 + 0.8 * abs(dot(normalize(vNormal), vec3(0.3, 0.5, 0.8)))), 1.0)"
                     " * clamp(-vDepth / 50.0, 0.2, 1.0); }\n";
    auto compile = [](GLenum type, const char* src) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(program);
    const GLint lt = glGetUniformLocation(program, "g_mTIWorld"), lv = glGetUniformLocation(program, "g_mWV"),
                lp = glGetUniformLocation(program, "g_mWVP");
    GLuint vao = 0, buffers[2];
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof scene.vertices, scene.vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof scene.indices, scene.indices, GL_STATIC_DRAW);
    // Positions start at offset 0 and normals at offset 12 within each 24-byte vertex.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // State is set once, before timing, because nothing else touches GL while this benchmark runs.
    glUseProgram(program);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int c = 0; c < kCubes; ++c) {
            // With transpose set, GL reads the row-major array so that the shader's vector *
            // matrix gives the same row-vector product as Multiply.
            glUniformMatrix4fv(lt, 1, GL_TRUE, &scene.world[std::size_t(c)].m[0][0]);
            glUniformMatrix4fv(lv, 1, GL_TRUE, &scene.wv[std::size_t(c)].m[0][0]);
            glUniformMatrix4fv(lp, 1, GL_TRUE, &scene.wvp[std::size_t(c)].m[0][0]);
            // 36 indices of GL_UNSIGNED_SHORT match the WORD index array, 6 for each of the 6
            // faces.
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kCubes);
    state.counters["covered_px"] = CoveredPixels();
}

// Benchmarks run in registration order, each for at least 2 seconds and reported in milliseconds.
BENCHMARK(BM_LayerFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawGlFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // Initialize runs first and takes the benchmark flags out of argv.
    benchmark::Initialize(&argc, argv);
    if (!scene.Open()) {
        std::fprintf(stderr, "graphics_bench: no device\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    // Close runs after both benchmarks have finished with the shared scene.
    scene.Close();
    benchmark::Shutdown();
    return 0;
}
