// Scene 1's animation and geometry without a device: the panel sweep, the
// burst's cubes and the random draws of its shards and shapes, the cube
// rotation, the fade, and the quads a frame hands to the draw call.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Demo/Camera.h"
#include "Demo/Scene1.h"
#include "Demo/SceneEffect.h"
#include "System/Random.h"

namespace {

D3DXVECTOR3 V(float x, float y, float z) { return {x, y, z}; }

// With the default tolerance of 0, EXPECT_NEAR passes only when the components are exactly equal.
void ExpectVec(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tolerance = 0.0f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Camera 0 looking from `eye` at the origin (no key tracks: the scene reads it as it stands).
void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& at = {0, 0, 0}, const D3DXVECTOR3& up = {0, 0, 1})
{
    Camera& c = cameras[0];
    c.eye = eye;
    c.at = at;
    c.up = up;
    // Only the view is rebuilt, right-handed; the projection set by the scene's construction is
    // left as it is. The default up vector +z makes the scene z-up.
    D3DXMatrixLookAtRH(&c.view, &c.eye, &c.at, &c.up);
}

class Scene1Geometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // cameras is global, so camera 0 is reset before the scene is built; building the scene
        // writes its projection and clip planes.
        cameras[0] = Camera();
        scene = std::make_unique<Scene1>(nullptr, nullptr);
        // The eye starts 400 units out along -y and 30 up, looking at the origin.
        Look({0, -400, 30});
    }
    // Tests move camera 0 through Look, so it is reset again for whatever runs next.
    void TearDown() override { cameras[0] = Camera(); }

    void Updates(int n)
    {
        for (int i = 0; i < n; ++i) scene->Update();
    }
    // The indices of the panels the last frame added, in sorted order.
    std::vector<int> DrawnPanels()
    {
        // Kind 0 items are panels, with the panel number in index. The room item (kind -1) and
        // burst quads are skipped, and the order is the depth sorter's.
        std::vector<int> drawn;
        for (const DrawItem& item : depthSorter.items)
            if (item.kind == 0) drawn.push_back(item.index);
        return drawn;
    }

    std::unique_ptr<Scene1> scene;
};

} // namespace

TEST_F(Scene1Geometry, ConstructionSetsCameraZeroAndStartsIdle)
{
    // A mode of -1 is the idle state before any sweep, burst or rotation has started.
    EXPECT_EQ(scene->mode, -1);
    EXPECT_FALSE(scene->fadeOn);
    EXPECT_EQ(cameras[0].zNear, 1.0f);
    EXPECT_EQ(cameras[0].zFar, 5000.0f);
    D3DXMATRIX p;
    // The expected projection has a quarter-pi field of view, a 4:3 aspect and clip planes at 1
    // and 5000.
    D3DXMatrixPerspectiveFovRH(&p, 0.7853982f, 1.3333334f, 1.0f, 5000.0f);
    EXPECT_TRUE(cameras[0].projection == p);
    // The vertex is 24 bytes: a position and a normal, each three floats.
    static_assert(sizeof(SceneVertex) == 24);
    EXPECT_EQ(Scene1::kFVF, 18u);
}

TEST_F(Scene1Geometry, IdleFrameDrawsOnlyTheRoom)
{
    scene->Render();
    // An idle frame adds only the room item and writes no quads.
    ASSERT_EQ(depthSorter.items.size(), 1u);
    EXPECT_EQ(depthSorter.items[0].kind, -1);
    EXPECT_EQ(scene->quadCount, 0);
}

TEST_F(Scene1Geometry, RoomBoxFacesPointInward)
{
    for (int f = 0; f < 6; ++f) {
        const SceneVertex* q = &Scene1::kRoom[4 * f];
        D3DXVECTOR3 centre{0, 0, 0};
        for (int c = 0; c < 4; ++c) {
            centre += q[c].position * 0.25f;
            // Every corner has all coordinates at ±110, so the room is a 220-unit cube centred on
            // the origin.
            EXPECT_EQ(std::fabs(q[c].position.x), 110.0f);
            EXPECT_EQ(std::fabs(q[c].position.y), 110.0f);
            EXPECT_EQ(std::fabs(q[c].position.z), 110.0f);
        }
        // The normal points from the face to the middle of the room.
        EXPECT_EQ(D3DXVec3Dot(&centre, &q[0].normal), -110.0f) << "face " << f;
        // The four corners go round the face (the diagonal 0-2 crosses it).
        const D3DXVECTOR3 d02 = q[2].position - q[0].position, d13 = q[3].position - q[1].position;
        // Both diagonals measure sqrt(2)*220 only when the corners run round the square in order;
        // a crossed order would make one of them an edge of length 220.
        EXPECT_EQ(D3DXVec3LengthSq(&d02), 2 * 220.0f * 220.0f);
        EXPECT_EQ(D3DXVec3LengthSq(&d13), 2 * 220.0f * 220.0f);
    }
}

// There are 36 panels: 12 with normal z (0-11), 12 with normal y (12-23) and 12 with normal x
// (24-35), stepping 5 units from -27.5. Each spans 55 units from a to b and sweeps 55 along
// direction. Within the z group, panel 0 starts at tick 32 and sweeps -y, while the odd panels
// start at 0 and sweep +y.
TEST_F(Scene1Geometry, PanelTable)
{
    struct Row {
        int panel;
        D3DXVECTOR3 a, b, center, direction, normal;
        int startTick;
    };
    const Row rows[] = {
        {0, V(27.5f, 27.5f, -27.5f), V(-27.5f, 27.5f, -27.5f), V(0, 0, -27.5f), V(0, -1, 0), V(0, 0, 1), 32},
        {1, V(-27.5f, -27.5f, -22.5f), V(27.5f, -27.5f, -22.5f), V(0, 0, -22.5f), V(0, 1, 0), V(0, 0, 1), 0},
        {11, V(-27.5f, -27.5f, 27.5f), V(27.5f, -27.5f, 27.5f), V(0, 0, 27.5f), V(0, 1, 0), V(0, 0, 1), 0},
        {12, V(-27.5f, -27.5f, -27.5f), V(27.5f, -27.5f, -27.5f), V(0, -27.5f, 0), V(0, 0, 1), V(0, 1, 0), 81},
        {17, V(-27.5f, -2.5f, -27.5f), V(27.5f, -2.5f, -27.5f), V(0, -2.5f, 0), V(0, 0, 1), V(0, 1, 0), 81},
        {30, V(2.5f, -27.5f, 27.5f), V(2.5f, 27.5f, 27.5f), V(2.5f, 0, 0), V(0, 0, -1), V(1, 0, 0), 49},
        {35, V(27.5f, -27.5f, 27.5f), V(27.5f, 27.5f, 27.5f), V(27.5f, 0, 0), V(0, 0, -1), V(1, 0, 0), 49},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.panel);
        const SweepPlane& p = scene->planes[r.panel];
        ExpectVec(p.a, r.a);
        ExpectVec(p.b, r.b);
        ExpectVec(p.center, r.center);
        ExpectVec(p.direction, r.direction);
        ExpectVec(p.normal, r.normal);
        EXPECT_EQ(p.startTick, r.startTick);
    }
}

TEST_F(Scene1Geometry, OneUpdateAfterTheStartShowsOnlyTheOddPanelsOfTheFirstGroup)
{
    scene->StartPlanes();
    // After one update only the odd panels of the z group are drawn, because every other panel
    // starts later.
    Updates(1);
    scene->Render();
    std::vector<int> drawn = DrawnPanels();
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<int>{1, 3, 5, 7, 9, 11}));
    const SweepPlane& p = scene->planes[5]; // w = -2.5, growing up from y = -27.5
    // The reach is 55 * (ticks * 0.04): one tick gives 2.2 units, so a panel is complete after 25
    // updates.
    const float reach = 55.0f * (1.0f * 0.04f);
    ExpectVec(p.aMoved, V(-27.5f, -27.5f + reach, -2.5f));
    ExpectVec(p.bMoved, V(27.5f, -27.5f + reach, -2.5f));
    EXPECT_NEAR(reach, 2.2f, 1e-6f);
}

TEST_F(Scene1Geometry, PanelsAppearAndCompleteOnTheirCounters)
{
    // Group by group: (panel, counter at which it starts, counter at which it is complete).
    struct Case {
        int panel;
        int start, complete;
    };
    // Each panel completes 25 counters after it starts (1 / 0.04). The last group starts at 81 and
    // so completes at 106.
    const Case cases[] = {{1, 0, 25}, {0, 32, 57}, {24, 49, 74}, {12, 81, 106}};
    scene->StartPlanes();
    int counter = 0;
    std::vector<std::vector<int>> drawnAt(107);
    std::vector<std::vector<D3DXVECTOR3>> movedA(107);
    for (; counter <= 106; ++counter) {
        // Render runs before Update, so entry n records the frame after exactly n updates.
        scene->Render();
        drawnAt[counter] = DrawnPanels();
        for (const SweepPlane& p : scene->planes) movedA[counter].push_back(p.aMoved);
        scene->Update();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        auto drawn = [&](int n) {
            return std::count(drawnAt[n].begin(), drawnAt[n].end(), c.panel) == 1;
        };
        if (c.start > 0) {
            EXPECT_FALSE(drawn(c.start - 1));
        }
        // A panel is drawn from its start counter even though aMoved still equals a and the panel
        // has no area yet.
        EXPECT_TRUE(drawn(c.start)); // with no area yet
        const SweepPlane& p = scene->planes[c.panel];
        ExpectVec(movedA[c.start][c.panel], p.a);
        const D3DXVECTOR3 opposite = p.a + p.direction * 55.0f;
        ExpectVec(movedA[c.complete][c.panel], opposite);
        const D3DXVECTOR3 before = movedA[c.complete - 1][c.panel] - opposite;
        // One step earlier the edge is still 2.2 units short, so completion is not reached early.
        EXPECT_GT(D3DXVec3Length(&before), 2.0f);
    }
    // By 106 every panel is drawn and complete: the panels fill the cube's faces.
    ASSERT_EQ(drawnAt[106].size(), 36u);
    for (int i = 0; i < 36; ++i) {
        const SweepPlane& p = scene->planes[i];
        ExpectVec(p.aMoved, p.a + p.direction * 55.0f);
        ExpectVec(p.bMoved, p.b + p.direction * 55.0f);
    }
}

TEST_F(Scene1Geometry, PanelsAreSortedFarToNear)
{
    // With the eye 400 below and up set to +y, the z panels line up along the view axis.
    Look({0, 0, -400}, {0, 0, 0}, {0, 1, 0}); // below the cube
    scene->StartPlanes();
    // After 60 updates the z group (starting at 0 and 32) and the x group (starting at 49) are
    // drawn, which is 24 panels; the y group does not start until 81.
    Updates(60); // groups 1 and 3 under way, group 2 not started
    scene->Render();
    const std::vector<int> drawn = DrawnPanels();
    ASSERT_EQ(drawn.size(), 24u);
    EXPECT_EQ(drawn.front(), 11); // z = 27.5, the far side
    EXPECT_EQ(drawn.back(), 0);   // z = -27.5, the near side
    float last = INFINITY;
    for (int p : drawn) {
        const D3DXVECTOR3 d = scene->planes[p].center - cameras[0].eye;
        const float key = D3DXVec3LengthSq(&d);
        // The keys are squared distances from the eye to the panel centres and must not rise: the
        // farthest panel is drawn first.
        EXPECT_LE(key, last);
        last = key;
    }
    // The room item comes after all the panels.
    EXPECT_EQ(depthSorter.items.back().kind, -1);
}

TEST_F(Scene1Geometry, BurstStartsOnTheHundredAndFifteenthUpdate)
{
    scene->StartPlanes();
    Updates(114);
    EXPECT_EQ(scene->mode, 0);
    // The counter keeps running through the sweep rather than restarting.
    EXPECT_EQ(scene->counter, 114);
    Updates(1);
    // The burst starts on the 115th update, and the counter is not reset at the switch.
    EXPECT_EQ(scene->mode, 1);
    EXPECT_EQ(scene->counter, 115);
    scene->Render();
    // Once the burst runs, its cubes and shards are written as quads, so the frame has either no
    // panels or some quads.
    EXPECT_TRUE(DrawnPanels().empty() || scene->quadCount > 0);
    for (int i = 0; i < scene->quadCount * 4; ++i) ASSERT_TRUE(std::isfinite(scene->vertices[i].position.x));
}

TEST_F(Scene1Geometry, CubeletsStartInTheCubeAndFlyOutRadially)
{
    scene->SetUpBurst();
    struct Case {
        int i, j, k;
        D3DXVECTOR3 position, velocity;
    };
    // Cubelet 36i+6j+k sits at x = -25+10k, y = -25+10j, z = -25+10i: a 6x6x6 grid with spacing
    // 10. For example, (2,3,1) gives (-15, 5, -5).
    const Case cases[] = {
        {0, 0, 0, V(-25, -25, -25), V(-1, -1, -1)},
        {5, 5, 5, V(25, 25, 25), V(1, 1, 1)},
        {2, 3, 1, V(-15, 5, -5), V(-0.6f, 0.2f, -0.2f)},
        {0, 1, 4, V(15, -15, -25), V(0.6f, -0.6f, -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(36 * c.i + 6 * c.j + c.k);
        const Cubelet& cube = scene->cubes[36 * c.i + 6 * c.j + c.k];
        ExpectVec(cube.position, c.position);
        ExpectVec(cube.velocity, c.velocity, 1e-6f);
        // Velocity is position / 25.
        ExpectVec(cube.velocity, cube.position / 25.0f, 1e-6f);
    }
    // The orientation starts as the identity quaternion.
    const D3DXQUATERNION& q = scene->orientation;
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.w, 1.0f);

    // One burst update: damped by 0.95, then moved.
    scene->mode = Scene1::Burst;
    Updates(1);
    ExpectVec(scene->cubes[0].velocity, V(-0.95f, -0.95f, -0.95f), 1e-6f);
    // The velocity is damped first and the position then moves by the damped value: -25 + (-0.95)
    // = -25.95.
    ExpectVec(scene->cubes[0].position, V(-25.95f, -25.95f, -25.95f), 1e-5f);
    // They slow down for good: after many ticks they come to rest 19 velocities out.
    Updates(2000);
    // The total distance is v*(0.95 + 0.95^2 + ...) = v*0.95/0.05 = 19v, so the corner cube comes
    // to rest at 25+19 on each axis.
    ExpectVec(scene->cubes[215].position, V(25 + 19, 25 + 19, 25 + 19), 1e-3f);
}

TEST_F(Scene1Geometry, ShardsAndShapesDrawFromTheSharedGeneratorInOrder)
{
    randomGenerator.Seed(1000);
    RandomGenerator reference;
    reference.Seed(1000);
    std::vector<double> u;
    std::vector<std::uint32_t> r;
    // Each of the 1024 shards takes 4 draws and each of the 32 shapes takes 9. The reference makes
    // one extra draw so the scene's next draw can be compared with it.
    for (int n = 0; n < 1024 * 4 + 32 * 9 + 1; ++n) {
        r.push_back(reference.Next());
        // Dividing by 2^32 maps a draw into [0, 1), and s() stretches that to [-1, 1).
        u.push_back(r.back() / 4294967296.0);
    }
    auto s = [&](int n) { return (u[n] - 0.5) * 2.0; };

    scene->SetUpBurst();

    for (int i = 0; i < 1024; ++i) {
        SCOPED_TRACE(i);
        const Shard& shard = scene->shards[i];
        const int d = 4 * i;
        ExpectVec(shard.position, V(float(27.5 * s(d)), float(27.5 * s(d + 1)), float(27.5 * s(d + 2))), 1e-5f);
        // Position and velocity come from the same three draws, scaled by 27.5 and 1.2.
        ExpectVec(shard.velocity, V(float(1.2 * s(d)), float(1.2 * s(d + 1)), float(1.2 * s(d + 2))), 1e-6f);
        // The fourth draw's low 5 bits pick one of the 32 shapes.
        ASSERT_EQ(shard.shape, int(r[d + 3] & 31));
    }
    const double pi = 3.14159265358979;
    for (int k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        const ShardShape& shape = scene->shapes[k];
        const int d = 4096 + 9 * k;
        const double ax = s(d), ay = s(d + 1), az = s(d + 2);
        const double al = std::sqrt(ax * ax + ay * ay + az * az);
        const D3DXVECTOR3 axis = V(float(ax / al), float(ay / al), float(az / al));
        const double angle = (u[d + 3] - 0.5) * 2 * pi;
        // The base turns about the axis (which it keeps) by the angle.
        D3DXVECTOR3 turned;
        // A rotation leaves its own axis fixed, and its trace is 1 + 2cos(angle); both checks hold
        // whatever the angle is.
        D3DXVec3TransformNormal(&turned, &axis, &shape.base);
        ExpectVec(turned, axis, 1e-5f);
        const double trace = shape.base.m[0][0] + shape.base.m[1][1] + shape.base.m[2][2];
        EXPECT_NEAR(trace, 1 + 2 * std::cos(angle), 1e-5);
        D3DXMATRIX expected;
        D3DXMatrixRotationAxis(&expected, &axis, float(angle));
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) EXPECT_NEAR(shape.base.m[row][col], expected.m[row][col], 1e-5f);
        const double bx = s(d + 4), by = s(d + 5), bz = s(d + 6);
        const double bl = std::sqrt(bx * bx + by * by + bz * bz);
        ExpectVec(shape.spinAxis, V(float(bx / bl), float(by / bl), float(bz / bl)), 1e-5f);
        EXPECT_NEAR(shape.angle, (u[d + 7] - 0.5) * 2 * pi, 1e-5);
        // The speed lies within ±pi/20 radians per update.
        EXPECT_NEAR(shape.speed, (u[d + 8] - 0.5) * pi / 10, 1e-6);
    }
    // Exactly 4096 + 288 draws were taken.
    EXPECT_EQ(randomGenerator.Next(), r.back());
}

TEST_F(Scene1Geometry, ASecondSweepSetsTheBurstUpAgainWithFreshValues)
{
    randomGenerator.Seed(1000);
    scene->StartPlanes();
    // The burst starts on update 115 and draws the shards from the shared generator.
    Updates(115);
    const Shard first = scene->shards[7];
    Updates(30);
    scene->StartPlanes();
    // StartPlanes resets the counter and mode, so it again takes 114 updates to reach the burst.
    Updates(114);
    EXPECT_EQ(scene->mode, 0);
    Updates(1);
    EXPECT_EQ(scene->mode, 1);
    // The second setup draws from the advanced generator, so the shard gets fresh values while the
    // cubes return to the grid.
    EXPECT_NE(scene->shards[7].position.x, first.position.x);
    ExpectVec(scene->cubes[0].position, V(-25, -25, -25));
}

TEST_F(Scene1Geometry, ShardsTumbleAndFall)
{
    scene->SetUpBurst();
    scene->mode = Scene1::Burst;
    const Shard before = scene->shards[3];
    const ShardShape shapeBefore = scene->shapes[5];
    Updates(1);
    const Shard& after = scene->shards[3];
    // Gravity takes 0.001 off the z velocity before the move, so the position uses the new
    // velocity.
    EXPECT_FLOAT_EQ(after.velocity.z, before.velocity.z - 0.001f);
    EXPECT_EQ(after.velocity.x, before.velocity.x); // no damping for shards
    EXPECT_EQ(after.position.z, before.position.z + (before.velocity.z - 0.001f));
    // Each update turns the shape by its speed.
    EXPECT_EQ(scene->shapes[5].angle, shapeBefore.angle + shapeBefore.speed);
}

TEST_F(Scene1Geometry, RotationRunsFromFirstToLastOrientationAndFreezesTheCubes)
{
    scene->SetUpBurst();
    scene->mode = Scene1::Burst;
    Updates(10);
    const D3DXVECTOR3 cubeAt = scene->cubes[100].position;
    const D3DXVECTOR3 shardAt = scene->shards[100].position;

    D3DXQUATERNION q0, q1;
    const D3DXVECTOR3 axis0{0, 0, 1}, axis1{1, 1, 0};
    D3DXQuaternionRotationAxis(&q0, &axis0, 0.3f);
    D3DXQuaternionRotationAxis(&q1, &axis1, 2.0f);
    // StartCubeRotation switches to mode 2 and restarts the counter at 0.
    scene->StartCubeRotation(q0, q1, 8);
    EXPECT_EQ(scene->mode, 2);
    EXPECT_EQ(scene->counter, 0);

    std::vector<D3DXQUATERNION> seen;
    for (int n = 0; n < 12; ++n) {
        scene->Update();
        seen.push_back(scene->orientation);
    }
    auto same = [](const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    };
    // On the first update t is counter / duration = 0/8, which gives q0 exactly.
    EXPECT_TRUE(same(seen[0], q0)); // t = 0 exactly
    D3DXQUATERNION mid;
    D3DXQuaternionSlerp(&mid, &q0, &q1, 0.5f);
    // The fifth update has t = 4/8, the exact slerp midpoint.
    EXPECT_TRUE(same(seen[4], mid));
    EXPECT_FALSE(same(seen[7], q1));
    // From t = 8/8 onward the orientation stays at q1, within rounding.
    for (int n = 8; n < 12; ++n) {
        EXPECT_NEAR(seen[n].x, q1.x, 1e-6f);
        EXPECT_NEAR(seen[n].y, q1.y, 1e-6f);
        EXPECT_NEAR(seen[n].z, q1.z, 1e-6f);
        EXPECT_NEAR(seen[n].w, q1.w, 1e-6f);
    }
    // Cubes do not move in rotation mode, while shards keep flying.
    ExpectVec(scene->cubes[100].position, cubeAt); // frozen
    EXPECT_NE(scene->shards[100].position.z, shardAt.z); // still flying

    // The cube faces follow the orientation: face 0's normal is the turned x axis.
    scene->Render();
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &scene->orientation);
    const D3DXVECTOR3 x{1, 0, 0};
    D3DXVECTOR3 turned;
    D3DXVec3TransformCoord(&turned, &x, &m);
    ExpectVec(scene->faceNormals[0], turned, 1e-6f);
    // Face 1 is the opposite face, so its normal is the negated turned axis.
    ExpectVec(scene->faceNormals[1], -turned, 1e-6f);
}

TEST_F(Scene1Geometry, RotationOfNoLengthEndsAtOnce)
{
    D3DXQUATERNION q0{0, 0, 0, 1}, q1;
    const D3DXVECTOR3 axis{0, 1, 0};
    D3DXQuaternionRotationAxis(&q1, &axis, 1.0f);
    scene->SetUpBurst();
    // With a duration of zero, the first update must already give q1 with finite components.
    scene->StartCubeRotation(q0, q1, 0);
    Updates(1);
    EXPECT_EQ(scene->orientation.y, q1.y);
    EXPECT_EQ(scene->orientation.w, q1.w);
    EXPECT_TRUE(std::isfinite(scene->orientation.x));
}

TEST_F(Scene1Geometry, RotationOfNegativeLengthRunsBackwardsFromTheFirstOrientation)
{
    D3DXQUATERNION q0{0, 0, 0, 1}, q1;
    const D3DXVECTOR3 axis{0, 0, 1};
    D3DXQuaternionRotationAxis(&q1, &axis, 1.0f);
    scene->SetUpBurst();
    scene->StartCubeRotation(q0, q1, -4);
    for (int n = 0; n < 6; ++n) {
        scene->Update();
        D3DXQUATERNION want;
        // A negative duration makes t = 0, -0.25, -0.5 and so on, which is never above 1 and so
        // never held. The slerp runs back past q0, the other way round the axis.
        D3DXQuaternionSlerp(&want, &q0, &q1, float(n) / -4.0f); // t = counter / duration, never above 1
        EXPECT_EQ(scene->orientation.z, want.z) << "update " << n;
        EXPECT_EQ(scene->orientation.w, want.w) << "update " << n;
    }
    EXPECT_LT(scene->orientation.z, 0.0f); // turned the other way round the z axis
}

TEST_F(Scene1Geometry, TheTickCounterStopsAtItsLargestValue)
{
    D3DXQUATERNION q0{0, 0, 0, 1}, q1;
    const D3DXVECTOR3 axis{1, 0, 0};
    D3DXQuaternionRotationAxis(&q1, &axis, 1.0f);
    scene->SetUpBurst();
    for (const std::int32_t mode : {std::int32_t(Scene1::Burst), std::int32_t(Scene1::Rotation)}) {
        if (mode == Scene1::Rotation) scene->StartCubeRotation(q0, q1, 100);
        scene->mode = mode;
        // Starting from INT32_MAX - 1, three updates must stop at INT32_MAX in both modes rather
        // than wrap.
        scene->counter = INT32_MAX - 1;
        Updates(3);
        EXPECT_EQ(scene->counter, INT32_MAX) << "mode " << mode;
    }
    // With the counter at its largest, t stays at the end of the turn, so the orientation remains
    // q1.
    EXPECT_NEAR(scene->orientation.x, q1.x, 1e-6f); // still at the end of the turn
    EXPECT_NEAR(scene->orientation.w, q1.w, 1e-6f);
}

TEST_F(Scene1Geometry, RotationBeforeAnyBurstStartsFromTheBurstState)
{
    randomGenerator.Seed(1000);
    D3DXQUATERNION q{0, 0, 0, 1};
    // Starting a rotation with no burst behind it still sets up the burst state: cubes on the
    // grid, shards inside the 27.5 half-cube and shapes in the range 0-31.
    scene->StartCubeRotation(q, q, 10);
    ExpectVec(scene->cubes[0].position, V(-25, -25, -25));
    ExpectVec(scene->cubes[215].position, V(25, 25, 25));
    for (const Shard& s : scene->shards) {
        ASSERT_LE(std::fabs(s.position.x), 27.5f);
        ASSERT_GE(s.shape, 0);
        ASSERT_LT(s.shape, 32);
    }
    Updates(3);
    scene->Render();
    // From 400 units every quad is in view: 216 cubes times 6 faces plus 1024 shards gives 2320.
    EXPECT_EQ(scene->quadCount, 2320); // all in view from 400 units away
    for (int i = 0; i < scene->quadCount * 4; ++i) ASSERT_TRUE(std::isfinite(scene->vertices[i].position.x));
    ExpectVec(scene->cubes[0].position, V(-25, -25, -25)); // no burst flight while turning
}

TEST_F(Scene1Geometry, FadeStepsFromOneToZeroInTwentyUpdates)
{
    // StartFade begins at full room alpha, with the geometry at half of that.
    scene->StartFade();
    EXPECT_EQ(scene->RoomAlpha(), 1.0f);
    EXPECT_EQ(scene->GeometryAlpha(), 0.5f);
    std::vector<float> levels;
    for (int n = 0; n < 22; ++n) {
        scene->Update();
        levels.push_back(scene->fade);
    }
    // Each update takes 0.05 off the fade: it is 0.95 after one update and 0.5 after ten.
    EXPECT_NEAR(levels[0], 0.95f, 1e-6f);
    EXPECT_NEAR(levels[9], 0.5f, 1e-6f);
    EXPECT_GT(levels[18], 0.0f);
    // The fade reaches 0 on the 20th update and stays there, falling strictly until then.
    EXPECT_EQ(levels[19], 0.0f);
    EXPECT_EQ(levels[21], 0.0f);
    EXPECT_EQ(scene->RoomAlpha(), 0.0f);
    EXPECT_EQ(scene->GeometryAlpha(), 0.0f);
    for (int n = 1; n < 20; ++n) EXPECT_LT(levels[n], levels[n - 1]);

    // StartPlanes switches the fade off, so both alphas return to their full values at once.
    scene->StartPlanes(); // fade switched off again: full alphas at once
    EXPECT_EQ(scene->RoomAlpha(), 1.0f);
    EXPECT_EQ(scene->GeometryAlpha(), 0.5f);
}

TEST_F(Scene1Geometry, AFrameOfTheBurstWritesAtMost2320QuadsFarToNear)
{
    randomGenerator.Seed(1000);
    scene->StartPlanes();
    // 116 updates put the burst one update past its start.
    Updates(116);
    scene->Render();
    ASSERT_EQ(scene->quadCount, 216 * 6 + 1024);
    ASSERT_LE(scene->quadCount, Scene1::kMaxQuads);
    // Every quad is the one of its sorted item, and the keys fall.
    float last = INFINITY;
    for (int q = 0; q < scene->quadCount; ++q) {
        // Quad q is written from sorted item q, so the quads are in far-to-near order.
        const DrawItem& item = depthSorter.items[q];
        ASSERT_LE(item.key, last);
        last = item.key;
        const SceneVertex* v = &scene->vertices[4 * q];
        if (item.kind == Scene1::kShardKind) {
            const Shard& s = scene->shards[item.index];
            for (int c = 0; c < 4; ++c) {
                // A shard quad is its position plus its shape's four corners, with the normal +z.
                ExpectVec(v[c].position, s.position + scene->shapes[s.shape].corners[c]);
                ExpectVec(v[c].normal, V(0, 0, 1));
            }
        } else {
            ASSERT_GE(item.kind, 0);
            ASSERT_LE(item.kind, 5);
            const Cubelet& c = scene->cubes[item.index];
            for (int k = 0; k < 4; ++k) {
                // For a cube, the item's kind 0-5 is the face number; the quad is the cube's
                // position plus that face's corners.
                ExpectVec(v[k].position, c.position + scene->faceCorners[item.kind][k]);
                ExpectVec(v[k].normal, scene->faceNormals[item.kind]);
            }
        }
    }
    // The room item comes directly after the last quad.
    EXPECT_EQ(depthSorter.items[scene->quadCount].kind, -1);
}

TEST_F(Scene1Geometry, FacesAndShardsAreSquaresOfEdgeFive)
{
    scene->SetUpBurst();
    scene->mode = Scene1::Burst;
    scene->Render();
    // Unturned cubes: face 0 is the +x face, corners n+u+v, n+u-v, n-u-v, n-u+v.
    ExpectVec(scene->faceCorners[0][0], V(2.5f, 2.5f, 2.5f));
    ExpectVec(scene->faceCorners[0][1], V(2.5f, 2.5f, -2.5f));
    ExpectVec(scene->faceCorners[0][2], V(2.5f, -2.5f, -2.5f));
    ExpectVec(scene->faceCorners[0][3], V(2.5f, -2.5f, 2.5f));
    ExpectVec(scene->faceCorners[5][0], V(2.5f, 2.5f, -2.5f));
    ExpectVec(scene->faceNormals[3], V(0, -1, 0));
    for (const ShardShape& shape : scene->shapes) {
        for (int c = 0; c < 4; ++c) {
            const D3DXVECTOR3 edge = shape.corners[(c + 1) % 4] - shape.corners[c];
            EXPECT_NEAR(D3DXVec3Length(&edge), 5.0f, 1e-4f);
            // Every shard shape is a square of edge 5 centred on the shard, so each corner lies
            // 2.5*sqrt(2) from its centre.
            EXPECT_NEAR(D3DXVec3Length(&shape.corners[c]), 3.5355339f, 1e-4f);
        }
    }
}

TEST_F(Scene1Geometry, CubesAndShardsOutOfViewAreLeftOut)
{
    scene->SetUpBurst();
    scene->mode = Scene1::Burst;
    Look({0, -400, 0}, {0, -800, 0}); // facing away
    scene->Render();
    // Facing away from the cloud, nothing passes the view test, and only the room item remains.
    EXPECT_EQ(scene->quadCount, 0);
    ASSERT_EQ(depthSorter.items.size(), 1u);

    // At 60 units some of the cloud is in view and some is not, so the count lies strictly between
    // 0 and 2320.
    Look({0, -60, 0}, {0, 0, 0}); // close: only part of the cloud in view
    scene->Render();
    EXPECT_GT(scene->quadCount, 0);
    EXPECT_LT(scene->quadCount, 2320);
}
