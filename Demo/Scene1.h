// Scene 1: inside a large room box, thirty-six translucent panels sweep into a
// cube of edge 55; the cube bursts into 216 small cubes that fly apart and slow
// down while 1024 small squares (shards) tumble outward and fall. The script
// can later turn all small cubes in place and fade the scene out. Everything
// is drawn far-to-near through the shared DepthSorter with "RenderPlane" of
// the scene effect, from the scene's own memory. Views through camera 0.
#pragma once

#include <cstdint>

#include "Demo/SceneEffect.h"
#include "Platform/Graphics.h"
#include "Platform/Math.h"

// Position and normal: D3DFVF_XYZ | D3DFVF_NORMAL, 24 bytes.
struct SceneVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
};

// One growing panel: the edge a-b moves along `direction` to aMoved-bMoved.
struct SweepPlane {
    D3DXVECTOR3 a, b;
    D3DXVECTOR3 bMoved, aMoved; // recomputed every frame of the sweep
    D3DXVECTOR3 center;         // reference point for depth sorting
    D3DXVECTOR3 direction;      // unit
    D3DXVECTOR3 normal;
    std::int32_t startTick;     // counter value at which the panel starts to grow
};

struct Cubelet {
    D3DXVECTOR3 position; // centre
    D3DXVECTOR3 velocity; // units per tick
};

struct Shard {
    D3DXVECTOR3 position;
    D3DXVECTOR3 velocity;
    std::int32_t shape; // 0..31
};

// One of the 32 orientations the shards share.
struct ShardShape {
    D3DXMATRIX base;        // fixed random orientation
    D3DXVECTOR3 spinAxis;   // unit
    float angle;            // radians
    float speed;            // radians per tick
    D3DXVECTOR3 corners[4]; // the turned square, recomputed every frame of the cube modes
};

class Scene1 {
public:
    static constexpr int kPlaneCount = 36;
    static constexpr int kShardCount = 1024;
    static constexpr int kShapeCount = 32;
    static constexpr int kCubeCount = 216;
    static constexpr int kMaxQuads = 4096;
    static constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_NORMAL;

    // Kinds of draw items: 0..5 a face of a small cube, 10 a shard (0 a panel
    // while the panels sweep).
    static constexpr std::int32_t kShardKind = 10;

    enum Mode : std::int32_t { Idle = -1, Planes = 0, Burst = 1, Rotation = 2 };

    // The show's scene: the global device and "shader.fx" from the resource cache.
    Scene1();
    // A scene that draws with `sceneEffect` (owned; null draws nothing but
    // still builds every frame's geometry) on `dev` (borrowed).
    Scene1(IDirect3DDevice9* dev, SceneEffect* sceneEffect);
    ~Scene1();
    Scene1(const Scene1&) = delete;
    Scene1& operator=(const Scene1&) = delete;

    // One tick (while the scene is switched on).
    void Update();
    // One frame, inside the driver's scene.
    void Render();

    // "SC1_START_PLANE": the panels start to sweep (from any mode).
    void StartPlanes();
    // "SC1_START_CUBE_ROT": the cubes turn from `start` to `end` over `duration`
    // ticks (0: at once; negative: backwards from `start`, t = counter / duration). Before any burst the cubes and shards are first
    // given their burst start state.
    void StartCubeRotation(const D3DXQUATERNION& start, const D3DXQUATERNION& end, std::int32_t duration);
    // "SC1_START_FADE": the scene fades out over 20 ticks.
    void StartFade();

    // The cubes at their start, the shards and shapes from the shared
    // random generator (4 draws per shard, then 9 per shape).
    void SetUpBurst();

    // Material alphas: the room box's and the rest's.
    float RoomAlpha() const { return fadeOn ? fade : 1.0f; }
    float GeometryAlpha() const { return fadeOn ? fade * 0.5f : 0.5f; }

    // The room box: six inward-facing faces of four corners, half-size 110.
    static const SceneVertex kRoom[24];

    IDirect3DDevice9* device = nullptr;
    SceneEffect* effect = nullptr;
    SweepPlane planes[kPlaneCount];
    Shard shards[kShardCount];
    ShardShape shapes[kShapeCount];
    Cubelet cubes[kCubeCount];
    D3DXVECTOR3 faceCorners[6][4];
    D3DXVECTOR3 faceNormals[6];
    D3DXQUATERNION rotationStart{};
    D3DXQUATERNION rotationEnd{};
    D3DXQUATERNION orientation{0.0f, 0.0f, 0.0f, 1.0f};
    SceneVertex vertices[kMaxQuads * 4];
    std::int32_t quadCount = 0;
    std::int32_t mode = Idle;
    std::int32_t counter = 0;  // ticks since the current mode's event
    std::int32_t duration = 0; // ticks of the cube rotation
    float fade = 0.0f;
    bool fadeOn = false;
    bool burstReady = false; // cubes and shards have been set up at least once

private:
    void BuildPlanes();
    void ShardStep();
    void CountTick();
    void AddCubeFaces(const D3DXVECTOR3& eye);
    void AddShards(const D3DXVECTOR3& eye);
    void AppendQuad(const D3DXVECTOR3& origin, const D3DXVECTOR3 (&corners)[4], const D3DXVECTOR3& normal);
    void DrawPanels();
};
