/*
 * Animates and draws the first scene in three modes held in mode and timed by counter. Planes
 * sweeps panels out across a cube of edge 55. Burst flies a 6x6x6 grid of small cubes apart among
 * tumbling square shards. Rotation turns the cube grid between two orientations while the shards
 * keep moving. Update advances the state once per tick, and Render culls against camera 0, feeds
 * what is visible to depthSorter, drains it far to near into panel draws or a quad list, and draws
 * the room and then the geometry in one effect pass.
 */
#include "Demo/Scene1.h"

#include <cstdint>

#include "Demo/Camera.h"
#include "System/Mainframe.h"
#include "System/Random.h"
#include "System/Resources.h"

namespace {

constexpr float kHalfEdge = 27.5f;             // the panel cube spans [-27.5, 27.5]^3
constexpr float kCubeRadius = 4.3301268f;      // 2.5 sqrt(3): a small cube's bounding sphere
constexpr float kShardRadius = 3.5355365f;     // 2.5 sqrt(2): a shard's
constexpr float kTwoPi = 6.2831855f;
constexpr float kTenthPi = 0.31415927f;

// u in [0, 1) from one 32-bit output of the shared generator (24 bits kept,
// so that the float can never round up to 1).
float Unit()
{
    // 2^-24 times a value below 2^24 is exact, so the result is at most 1 - 2^-24.
    return float(randomGenerator.Next() >> 8) * 0x1p-24f;
}

// s = (u - 0.5) * 2 in [-1, 1).
float Signed()
{
    return (Unit() - 0.5f) * 2.0f;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

float DistanceSq(const D3DXVECTOR3& p, const D3DXVECTOR3& eye)
{
    const D3DXVECTOR3 d = p - eye;
    return D3DXVec3LengthSq(&d);
}

} // namespace

// Faces z = -110, z = 110, x = -110, x = 110, y = -110, y = 110; normals inward.
const SceneVertex Scene1::kRoom[24] = {
    {{-110, -110, -110}, {0, 0, 1}},  {{-110, 110, -110}, {0, 0, 1}},
    {{110, 110, -110}, {0, 0, 1}},    {{110, -110, -110}, {0, 0, 1}},
    {{-110, -110, 110}, {0, 0, -1}},  {{-110, 110, 110}, {0, 0, -1}},
    {{110, 110, 110}, {0, 0, -1}},    {{110, -110, 110}, {0, 0, -1}},
    {{-110, -110, -110}, {1, 0, 0}},  {{-110, -110, 110}, {1, 0, 0}},
    {{-110, 110, 110}, {1, 0, 0}},    {{-110, 110, -110}, {1, 0, 0}},
    {{110, -110, -110}, {-1, 0, 0}},  {{110, -110, 110}, {-1, 0, 0}},
    {{110, 110, 110}, {-1, 0, 0}},    {{110, 110, -110}, {-1, 0, 0}},
    {{-110, -110, -110}, {0, 1, 0}},  {{110, -110, -110}, {0, 1, 0}},
    {{110, -110, 110}, {0, 1, 0}},    {{-110, -110, 110}, {0, 1, 0}},
    {{-110, 110, -110}, {0, -1, 0}},  {{110, 110, -110}, {0, -1, 0}},
    {{110, 110, 110}, {0, -1, 0}},    {{-110, 110, 110}, {0, -1, 0}},
};

// The default constructor owns a new SceneEffect, which the destructor deletes.
Scene1::Scene1() : Scene1(mainframe.device, new SceneEffect) {}

Scene1::Scene1(IDirect3DDevice9* dev, SceneEffect* sceneEffect) : device(dev), effect(sceneEffect)
{
    mode = Idle;
    counter = 0;
    fadeOn = false;
    fade = 0.0f;
    // Camera 0's projection is set here; Render and the culling both read it.
    cameras[0].SetPerspective(0.7853982f, 1.3333334f, 1.0f, 5000.0f);
    BuildPlanes();
}

Scene1::~Scene1()
{
    delete effect;
    effect = nullptr;
}

void Scene1::BuildPlanes()
{
    const float h = kHalfEdge;
    for (int i = 0; i < 12; ++i) {
        // w runs from -27.5 to 27.5 in steps of 5: i = 0 gives -27.5 and i = 11 gives 27.5.
        const float w = 5.0f * float(i) - 27.5f;
        SweepPlane& p1 = planes[i];
        // Each panel is an edge a-b that moves along direction. The first family alternates
        // between edges at y = h moving down and edges at y = -h moving up.
        if (i % 2 == 0) {
            p1.a = {h, h, w};
            p1.b = {-h, h, w};
            p1.direction = {0, -1, 0};
            p1.startTick = 32;
        } else {
            p1.a = {-h, -h, w};
            p1.b = {h, -h, w};
            p1.direction = {0, 1, 0};
            p1.startTick = 0;
        }
        p1.center = {0, 0, w};
        p1.normal = {0, 0, 1};

        // The second family lies at y = w, with its edges starting at z = -h and moving towards
        // +z.
        SweepPlane& p2 = planes[12 + i];
        p2.a = {-h, w, -h};
        p2.b = {h, w, -h};
        p2.center = {0, w, 0};
        p2.direction = {0, 0, 1};
        p2.normal = {0, 1, 0};
        p2.startTick = 81;

        // The third family lies at x = w, with its edges starting at z = h and moving towards -z.
        SweepPlane& p3 = planes[24 + i];
        p3.a = {w, -h, h};
        p3.b = {w, h, h};
        p3.center = {w, 0, 0};
        p3.direction = {0, 0, -1};
        p3.normal = {1, 0, 0};
        p3.startTick = 49;
    }
    // The moved edges start on the fixed ones, so each panel starts with no area.
    for (SweepPlane& p : planes) {
        p.aMoved = p.a;
        p.bMoved = p.b;
    }
}

void Scene1::StartPlanes()
{
    mode = Planes;
    counter = 0;
    fadeOn = false;
}

void Scene1::StartCubeRotation(const D3DXQUATERNION& start, const D3DXQUATERNION& end, std::int32_t ticks)
{
    // A burst that has already run is kept, so the turn starts from wherever the cubes drifted.
    // Otherwise the grid is laid out fresh.
    if (!burstReady) SetUpBurst();
    rotationStart = start;
    rotationEnd = end;
    duration = ticks;
    mode = Rotation;
    counter = 0;
}

void Scene1::StartFade()
{
    fadeOn = true;
    fade = 1.0f;
}

void Scene1::SetUpBurst()
{
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k) {
                Cubelet& c = cubes[36 * i + 6 * j + k];
                // Positions run from -25 to 25 in steps of 10 and velocities from -1 to 1. Each
                // cube therefore moves straight out from the centre at 0.04 times its position per
                // tick.
                c.position = {float(10 * k - 25), float(10 * j - 25), float(10 * i - 25)};
                c.velocity = {float(2 * k - 5) * 0.2f, float(2 * j - 5) * 0.2f, float(2 * i - 5) * 0.2f};
            }
    orientation = {0.0f, 0.0f, 0.0f, 1.0f};

    for (Shard& s : shards) {
        const float s1 = Signed();
        const float s2 = Signed();
        const float s3 = Signed();
        // Each shard starts with every coordinate in [-27.5, 27.5) and moves outward with the same
        // signs at up to 1.2 per tick.
        s.position = {s1 * 55.0f * 0.5f, s2 * 55.0f * 0.5f, s3 * 55.0f * 0.5f};
        s.velocity = {s1 * 1.2f, s2 * 1.2f, s3 * 1.2f};
        // The low five bits pick one of shapes 0..31.
        s.shape = std::int32_t(randomGenerator.Next() & 31u);
    }

    // The order of the generator calls fixes every random value, so changing that order changes
    // the whole burst.
    for (ShardShape& shape : shapes) {
        const float a1 = Signed();
        const float a2 = Signed();
        const float a3 = Signed();
        const D3DXVECTOR3 axis = Normalized({a1, a2, a3});
        const float baseAngle = (Unit() - 0.5f) * kTwoPi;
        D3DXMatrixRotationAxis(&shape.base, &axis, baseAngle);
        const float b1 = Signed();
        const float b2 = Signed();
        const float b3 = Signed();
        shape.spinAxis = Normalized({b1, b2, b3});
        shape.angle = (Unit() - 0.5f) * kTwoPi;
        // Spin speed lies in [-pi/20, pi/20) radians per tick, and the angles lie in [-pi, pi).
        shape.speed = (Unit() - 0.5f) * kTenthPi;
    }
    burstReady = true;
}

void Scene1::ShardStep()
{
    for (ShardShape& shape : shapes) shape.angle += shape.speed;
    for (Shard& s : shards) {
        // A constant pull of 0.001 per tick along -z bends every shard's path.
        s.velocity.z -= 0.001f;
        s.position += s.velocity;
    }
}

void Scene1::CountTick()
{
    if (counter < INT32_MAX) ++counter; // a scene left running for years stays at the last count
}

void Scene1::Update()
{
    switch (mode) {
    case Planes: {
        // counter is read before the increment, so the burst starts on the 115th Planes update,
        // and counter keeps counting from there.
        const std::int32_t before = counter++;
        if (before == 114) {
            SetUpBurst();
            mode = Burst;
        }
        break;
    }
    case Burst:
        for (Cubelet& c : cubes) {
            // Damping by 0.95 before each move adds up to 19 times the initial velocity. A corner
            // cube at 25 therefore comes to rest near 44.
            c.velocity *= 0.95f;
            c.position += c.velocity;
        }
        ShardStep();
        CountTick();
        break;
    case Rotation:
        if (duration != 0) {
            // A negative length (a negative script argument) gives t <= 0: the
            // turn runs backwards from the first orientation, as the quotient says.
            float t = float(counter) / float(duration);
            // Example: duration 50 at counter 25 gives t = 0.5. counter starts at 0, so the first
            // update shows rotationStart.
            if (t > 1.0f) t = 1.0f;
            D3DXQuaternionSlerp(&orientation, &rotationStart, &rotationEnd, t);
        } else {
            orientation = rotationEnd; // a turn of no length ends at once
        }
        ShardStep();
        CountTick();
        break;
    default:
        break;
    }
    // The fade falls by 0.05 every tick in every mode, so StartFade's 1.0 reaches 0 after about 20
    // ticks.
    fade -= 0.05f;
    if (fade < 0.0f) fade = 0.0f;
}

void Scene1::AppendQuad(const D3DXVECTOR3& origin, const D3DXVECTOR3 (&corners)[4], const D3DXVECTOR3& normal)
{
    // Quads past kMaxQuads are left out.
    if (quadCount >= kMaxQuads) return;
    SceneVertex* v = &vertices[4 * quadCount];
    for (int c = 0; c < 4; ++c) v[c] = {origin + corners[c], normal};
    ++quadCount;
}

void Scene1::AddCubeFaces(const D3DXVECTOR3& eye)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &orientation);
    const D3DXVECTOR3 unitX{1, 0, 0}, unitY{0, 1, 0}, unitZ{0, 0, 1};
    D3DXVECTOR3 x, y, z;
    // All cubes share one orientation, so these rotated axes and the face corners below serve
    // every cube.
    D3DXVec3TransformCoord(&x, &unitX, &rotation);
    D3DXVec3TransformCoord(&y, &unitY, &rotation);
    D3DXVec3TransformCoord(&z, &unitZ, &rotation);
    const D3DXVECTOR3 n[6] = {x, -x, y, -y, z, -z};

    const Camera& camera = cameras[0];
    for (std::int32_t i = 0; i < kCubeCount; ++i) {
        const D3DXVECTOR3& p = cubes[i].position;
        if (!camera.IsSphereVisible(p, kCubeRadius)) continue;
        // Each visible cube adds all six faces, with kind set to the face number 0..5. Each face
        // is keyed by the squared distance from the eye to its centre, 2.5 out along its normal.
        for (std::int32_t k = 0; k < 6; ++k) depthSorter.Add(DistanceSq(p + n[k] * 2.5f, eye), k, i);
    }

    // Each face as (normal, tangent u, tangent v).
    const D3DXVECTOR3 frames[6][3] = {{x, y, z}, {-x, y, z}, {y, z, x}, {-y, z, x}, {z, x, y}, {-z, x, y}};
    for (int k = 0; k < 6; ++k) {
        const D3DXVECTOR3 nn = frames[k][0] * 2.5f;
        const D3DXVECTOR3 u = frames[k][1] * 2.5f;
        const D3DXVECTOR3 v = frames[k][2] * 2.5f;
        // The corners go +u+v, +u-v, -u-v, -u+v, once round the face, relative to the cube centre.
        faceCorners[k][0] = nn + u + v;
        faceCorners[k][1] = nn + u - v;
        faceCorners[k][2] = nn - u - v;
        faceCorners[k][3] = nn - u + v;
        faceNormals[k] = frames[k][0];
    }
}

void Scene1::AddShards(const D3DXVECTOR3& eye)
{
    // A 5x5 square in the z = 0 plane, with its corners in order round it.
    static const D3DXVECTOR3 kSquare[4] = {{-2.5f, -2.5f, 0}, {-2.5f, 2.5f, 0}, {2.5f, 2.5f, 0}, {2.5f, -2.5f, 0}};
    for (ShardShape& shape : shapes) {
        D3DXMATRIX spin, m;
        D3DXMatrixRotationAxis(&spin, &shape.spinAxis, shape.angle);
        D3DXMatrixMultiply(&m, &shape.base, &spin);
        // Row-vector matrices apply base first, then the spin about spinAxis.
        D3DXVec3TransformCoordArray(shape.corners, sizeof(D3DXVECTOR3), kSquare, sizeof(D3DXVECTOR3), &m, 4);
    }
    const Camera& camera = cameras[0];
    for (std::int32_t i = 0; i < kShardCount; ++i) {
        const D3DXVECTOR3& p = shards[i].position;
        // Shards are keyed by their centre, and all shards that use one shape share its corners.
        if (camera.IsSphereVisible(p, kShardRadius)) depthSorter.Add(DistanceSq(p, eye), kShardKind, i);
    }
}

void Scene1::Render()
{
    const Camera& camera = cameras[0];
    const D3DXVECTOR3 eye = camera.eye;
    const D3DXVECTOR3 at = camera.at;
    const D3DXVECTOR3 up = camera.up;
    // The sorter runs Reset, Add and Sort, then hands items back through Next far to near until an
    // end item.
    depthSorter.Reset(eye);

    const bool cubeMode = mode == Burst || mode == Rotation;
    if (mode == Planes) {
        for (std::int32_t p = 0; p < kPlaneCount; ++p) {
            SweepPlane& plane = planes[p];
            // A panel starts moving once counter passes startTick and is fully out 25 ticks later.
            // At 10 ticks past, g = 0.4 and the edge has moved 22 units. Panels not yet started
            // are neither sorted nor drawn.
            float g = float(counter - plane.startTick) * 0.04f;
            if (g < 0.0f) continue;
            if (g > 1.0f) g = 1.0f;
            // The panel positions change here in Render, not in Update.
            const D3DXVECTOR3 step = plane.direction * (55.0f * g);
            plane.bMoved = plane.b + step;
            plane.aMoved = plane.a + step;
            depthSorter.Add(DistanceSq(plane.center, eye), 0, p);
        }
    } else if (cubeMode) {
        AddCubeFaces(eye);
        AddShards(eye);
    }
    depthSorter.Sort();

    // The frame's quads of the cube modes, far to near.
    quadCount = 0;
    if (cubeMode) {
        for (;;) {
            const DrawItem item = depthSorter.Next();
            // Any item other than a face or a shard, the end item included, stops the drain.
            if (item.kind >= 0 && item.kind <= 5) {
                AppendQuad(cubes[item.index].position, faceCorners[item.kind], faceNormals[item.kind]);
            } else if (item.kind == kShardKind) {
                const Shard& s = shards[item.index];
                AppendQuad(s.position, shapes[s.shape].corners, D3DXVECTOR3{0, 0, 1});
            } else {
                break;
            }
        }
    }

    // The sort and the quad list are built even without an effect or a device; only the drawing
    // needs them.
    if (effect == nullptr || device == nullptr) return;

    D3DXMATRIX view, viewProjection;
    // This is the same look-at that Camera::Update builds, made from the copied vectors.
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    D3DXMatrixMultiply(&viewProjection, &view, &camera.projection);

    const D3DXVECTOR3 rawLight{1.0f, 1.0f, 2.0f};
    // The light direction is (1, 1, 2) scaled to unit length, about (0.41, 0.41, 0.82).
    const D3DXVECTOR3 light = Normalized(rawLight);
    const float lightColor[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float roomMaterial[4] = {0.2f, 0.8f, 0.5f, RoomAlpha()};
    const float material[4] = {0.5f, 0.5f, 1.0f, GeometryAlpha()};

    ID3DXEffect* fx = effect->effect;
    fx->SetTechnique(effect->renderPlane);
    fx->Begin(nullptr, 0);
    fx->BeginPass(0);
    fx->SetMatrix(effect->mWVP, &viewProjection);
    fx->SetFloatArray(effect->vEye, &eye.x, 3);
    fx->SetFloatArray(effect->vLight, &light.x, 3);
    fx->SetFloatArray(effect->cLight, lightColor, 4);
    fx->SetFloatArray(effect->cAmbient, ambient, 4);
    fx->SetFloatArray(effect->cMaterial, roomMaterial, 4);
    fx->CommitChanges();

    device->SetFVF(kFVF);
    // The room is six quads: 24 vertices and 12 triangles, drawn through the shared quad index
    // list.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 24, 12, resources.quadIndices, D3DFMT_INDEX16, kRoom,
                                   sizeof(SceneVertex));

    // Only the material changes between the room and the geometry, inside the same pass.
    fx->SetFloatArray(effect->cMaterial, material, 4);
    fx->CommitChanges();
    device->SetFVF(kFVF);

    if (mode == Planes) {
        DrawPanels();
    } else if (cubeMode && quadCount > 0) {
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(4 * quadCount), UINT(2 * quadCount),
                                       resources.quadIndices, D3DFMT_INDEX16, vertices, sizeof(SceneVertex));
    }

    fx->EndPass();
    fx->End();
}

void Scene1::DrawPanels()
{
    for (;;) {
        const DrawItem item = depthSorter.Next();
        if (item.kind == -1) break;
        const SweepPlane& p = planes[item.index];
        // a, b, bMoved and aMoved go round the swept rectangle, so two fan triangles cover it.
        // Each panel takes one call, in far-to-near order.
        const SceneVertex fan[4] = {{p.a, p.normal}, {p.b, p.normal}, {p.bMoved, p.normal}, {p.aMoved, p.normal}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(SceneVertex));
    }
}
