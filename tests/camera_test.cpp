// Cameras: the key tracks and their Catmull-Rom evaluation, the projection's
// frustum coefficients and the sphere test, reset and broken tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Demo/Camera.h"

namespace {

struct P {
    double x, y, z;
};

// Catmull-Rom in double from the textbook Hermite form (tangents (next - previous) / 2).
P Spline(const P& p0, const P& p1, const P& p2, const P& p3, double t)
{
    auto one = [t](double a, double b, double c, double d) {
        const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
        const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
        return h00 * b + h10 * (c - a) / 2 + h01 * c + h11 * (d - b) / 2;
    };
    return {one(p0.x, p1.x, p2.x, p3.x), one(p0.y, p1.y, p2.y, p3.y), one(p0.z, p1.z, p2.z, p3.z)};
}

void ExpectAt(const D3DXVECTOR3& v, const P& p, double tol = 1e-3)
{
    EXPECT_NEAR(v.x, p.x, tol);
    EXPECT_NEAR(v.y, p.y, tol);
    EXPECT_NEAR(v.z, p.z, tol);
}

struct Track {
    std::vector<int> times;
    std::vector<P> points;
};

void Give(Camera& camera, CameraTrack which, const Track& track)
{
    for (std::size_t i = 0; i < track.times.size(); ++i)
        camera.AddKey(which, {track.times[i], float(track.points[i].x), float(track.points[i].y),
                              float(track.points[i].z)});
}

const Track kEye{{0, 0, 65, 130}, {{-10, 0, 0}, {0, -100, 20}, {100, 0, 40}, {0, 100, 60}}};
const Track kAt{{0, 0, 65, 130}, {{0, 0, 0}, {1, 1, 0}, {2, -1, 5}, {0, 0, 0}}};
const Track kUp{{0, 0, 65, 130}, {{0, 0, 1}, {0, 0, 1}, {0, 0.6, 0.8}, {0, 0, 1}}};

} // namespace

TEST(CameraPath, ShowsKey1FirstPassesKey2AtItsTimeAndContinuesAlongTheLastCubic)
{
    Camera camera;
    Give(camera, CameraTrack::Eye, kEye);
    Give(camera, CameraTrack::At, kAt);
    Give(camera, CameraTrack::Up, kUp);

    camera.Update(); // tick 0
    EXPECT_EQ(camera.eyeCursor, 1);
    ExpectAt(camera.eye, kEye.points[1], 0);
    ExpectAt(camera.at, kAt.points[1], 0);
    EXPECT_EQ(camera.tick, 1);

    for (int t = 1; t <= 160; ++t) {
        camera.Update();
        EXPECT_EQ(camera.eyeCursor, 1) << t; // N - 3 is its largest value
        const double s = t / 65.0;
        ExpectAt(camera.eye, Spline(kEye.points[0], kEye.points[1], kEye.points[2], kEye.points[3], s), 2e-3);
        ExpectAt(camera.at, Spline(kAt.points[0], kAt.points[1], kAt.points[2], kAt.points[3], s), 1e-4);
        EXPECT_NEAR(D3DXVec3Length(&camera.up), 1.0f, 1e-6) << t;
        if (t == 65) ExpectAt(camera.eye, kEye.points[2], 1e-4);
    }
    // The view is LookAtRH of the evaluated vectors.
    D3DXMATRIX want;
    D3DXMatrixLookAtRH(&want, &camera.eye, &camera.at, &camera.up);
    EXPECT_EQ(camera.view, want);
}

TEST(CameraPath, PassesEveryInnerKeyAtItsTimeAndCursorsOnlyMoveForward)
{
    const Track eye{{-5, 0, 50, 120, 200, 260}, {{0, 0, 0}, {1, 2, 3}, {40, 0, 3}, {40, 40, -9}, {0, 40, 3}, {0, 0, 0}}};
    // Look-at and up with their own, different key times.
    const Track at{{0, 0, 30, 300, 400}, {{0, 0, 0}, {0, 0, 0}, {5, 5, 5}, {-5, 0, 5}, {0, 0, 0}}};
    const Track up{{0, 0, 100, 200}, {{0, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 0, 1}}};
    Camera camera;
    Give(camera, CameraTrack::Eye, eye);
    Give(camera, CameraTrack::At, at);
    Give(camera, CameraTrack::Up, up);
    int last[3] = {0, 0, 0};
    for (int t = 0; t <= 300; ++t) {
        camera.Update();
        for (std::size_t k = 1; k + 1 < eye.times.size(); ++k)
            if (eye.times[k] == t) ExpectAt(camera.eye, eye.points[k], 1e-4);
        for (std::size_t k = 1; k + 1 < at.times.size(); ++k)
            if (at.times[k] == t) ExpectAt(camera.at, at.points[k], 1e-4);
        EXPECT_GE(camera.eyeCursor, last[0]);
        EXPECT_GE(camera.atCursor, last[1]);
        EXPECT_GE(camera.upCursor, last[2]);
        EXPECT_LE(camera.eyeCursor, 3);
        last[0] = camera.eyeCursor;
        last[1] = camera.atCursor;
        last[2] = camera.upCursor;
    }
    EXPECT_EQ(last[0], 3);
    EXPECT_EQ(last[1], 2);
    EXPECT_EQ(last[2], 1);
}

TEST(CameraPath, KeysAppendedWhileRunningExtendThePath)
{
    Camera camera;
    Give(camera, CameraTrack::Eye, kEye);
    Give(camera, CameraTrack::At, kAt);
    Give(camera, CameraTrack::Up, kUp);
    for (int t = 0; t < 100; ++t) camera.Update();
    EXPECT_EQ(camera.eyeCursor, 1);
    camera.AddKey(CameraTrack::Eye, {200, 7, 7, 7});
    camera.Update(); // tick 100 lies past key 2 (65): the cursor moves on
    EXPECT_EQ(camera.eyeCursor, 2);
    ExpectAt(camera.eye, Spline(kEye.points[1], kEye.points[2], kEye.points[3], {7, 7, 7}, 35.0 / 65.0), 2e-3);
}

TEST(CameraReset, KeepsProjectionAndLastView)
{
    Camera camera;
    camera.SetPerspective(0.785398185f, 1.33333337f, 1.0f, 5000.0f);
    const D3DXMATRIX projection = camera.projection;
    Give(camera, CameraTrack::Eye, kEye);
    Give(camera, CameraTrack::At, kAt);
    Give(camera, CameraTrack::Up, kUp);
    for (int t = 0; t < 10; ++t) camera.Update();
    const D3DXMATRIX view = camera.view;
    const D3DXVECTOR3 eye = camera.eye;
    camera.Reset();
    EXPECT_TRUE(camera.eyeKeys.empty() && camera.atKeys.empty() && camera.upKeys.empty());
    EXPECT_EQ(camera.eyeKeys.capacity(), 0u);
    EXPECT_EQ(camera.tick, 0);
    EXPECT_EQ(camera.eyeCursor + camera.atCursor + camera.upCursor, 0);
    EXPECT_EQ(camera.projection, projection);
    EXPECT_EQ(camera.view, view);
    EXPECT_EQ(camera.eye, eye);
    // Without eye keys an update changes nothing, not even the tick.
    camera.Update();
    EXPECT_EQ(camera.tick, 0);
    EXPECT_EQ(camera.view, view);
    // A new path starts from its key 1 at once.
    Give(camera, CameraTrack::Eye, kEye);
    Give(camera, CameraTrack::At, kAt);
    Give(camera, CameraTrack::Up, kUp);
    camera.Update();
    ExpectAt(camera.eye, kEye.points[1], 0);
}

TEST(CameraBroken, TracksOutsideTheRulesNeitherCrashNorMove)
{
    struct Case {
        const char* what;
        Track eye, at, up;
    } cases[] = {
        {"three eye keys", {{0, 0, 65}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}, kAt, kUp},
        {"one eye key", {{0}, {{5, 5, 5}}}, kAt, kUp},
        {"no look-at keys", kEye, {}, kUp},
        {"no up keys", kEye, kAt, {}},
        {"equal times in a segment", {{0, 0, 0, 130}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}}, kAt, kUp},
    };
    for (const Case& c : cases) {
        Camera camera;
        camera.view.m[0][0] = 42.0f;
        Give(camera, CameraTrack::Eye, c.eye);
        Give(camera, CameraTrack::At, c.at);
        Give(camera, CameraTrack::Up, c.up);
        for (int t = 0; t < 200; ++t) {
            if (std::string(c.what) == "equal times in a segment" && t > 0) break;
            camera.Update();
        }
        EXPECT_EQ(camera.view.m[0][0], 42.0f) << c.what;
        EXPECT_FALSE(std::isnan(camera.eye.x)) << c.what;
        EXPECT_GT(camera.tick, 0) << c.what; // the camera's clock still runs
    }
    // A second key later than the first evaluation: the cursor is held at 1 and
    // the path is evaluated before its key 1 (s < 0) rather than from key 0.
    Camera late;
    Give(late, CameraTrack::Eye, {{0, 10, 75, 140}, kEye.points});
    Give(late, CameraTrack::At, kAt);
    Give(late, CameraTrack::Up, kUp);
    late.Update();
    EXPECT_EQ(late.eyeCursor, 1);
    ExpectAt(late.eye, Spline(kEye.points[0], kEye.points[1], kEye.points[2], kEye.points[3], -10.0 / 65.0), 2e-3);
}

TEST(CameraFrustum, CoefficientsForTheScenesProjection)
{
    Camera camera;
    camera.SetPerspective(0.785398185f, 1.33333337f, 1.0f, 5000.0f);
    const double e = 1 / std::tan(0.785398185 / 2), a = 1.33333337;
    EXPECT_NEAR(e, 2.414213, 1e-6);
    EXPECT_NEAR(camera.cullX, e / std::sqrt(a * a + e * e), 1e-6);
    EXPECT_NEAR(camera.sideX, a / std::sqrt(a * a + e * e), 1e-6);
    EXPECT_NEAR(camera.cullY, e / std::sqrt(e * e + 1), 1e-6);
    EXPECT_NEAR(camera.sideY, 1 / std::sqrt(e * e + 1), 1e-6);
    EXPECT_NEAR(camera.cullX, 0.875370, 1e-6);
    EXPECT_NEAR(camera.sideX, 0.483454, 1e-6);
    EXPECT_NEAR(camera.cullY, 0.923880, 1e-6);
    EXPECT_NEAR(camera.sideY, 0.382683, 1e-6);
    EXPECT_EQ(camera.zNear, 1.0f);
    EXPECT_EQ(camera.zFar, 5000.0f);
    D3DXMATRIX want;
    D3DXMatrixPerspectiveFovRH(&want, 0.785398185f, 1.33333337f, 1.0f, 5000.0f);
    EXPECT_EQ(camera.projection, want);
}

TEST(CameraFrustum, SphereTests)
{
    Camera camera;
    camera.SetPerspective(0.785398185f, 1.33333337f, 1.0f, 100.0f);
    D3DXMatrixIdentity(&camera.view); // view space = world space, looking along -z
    struct Case {
        D3DXVECTOR3 center;
        float radius;
        bool visible;
    } cases[] = {
        {{0, 0, -0.5f}, 1, true},    // reaches past the near plane
        {{0, 0, 0.5f}, 1, false},    // wholly in front of it
        {{0, 0, -101}, 2, true},     // reaches back inside the far plane
        {{0, 0, -103}, 2, false},    // wholly beyond it
        {{0, 0, -50}, 0, true},
        // The half-width at distance 50 is 27.6: a unit sphere leaves through the
        // side plane once its centre is past x = 28.76.
        {{29, 0, -50}, 1, false},
        {{28.5f, 0, -50}, 1, true},
        {{-29, 0, -50}, 1, false},
        {{-28.5f, 0, -50}, 1, true},
        {{0, 22, -50}, 1, false},    // above: the half-height at 50 is 20.7, the limit 21.79
        {{0, 21, -50}, 1, true},
        {{0, -22, -50}, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(camera.IsSphereVisible(c.center, c.radius), c.visible)
            << c.center.x << "," << c.center.y << "," << c.center.z << " r " << c.radius;
    // Exactly touching the far plane from outside counts as visible.
    EXPECT_TRUE(camera.IsSphereVisible({0, 0, -102}, 2));
    // A not-a-number centre is never rejected.
    EXPECT_TRUE(camera.IsSphereVisible({NAN, 0, 0}, 1));

    // Through a real view: 101 units straight ahead of an eye looking along +x.
    D3DXVECTOR3 eye{10, 20, 5}, at{11, 20, 5}, up{0, 0, 1};
    D3DXMatrixLookAtRH(&camera.view, &eye, &at, &up);
    EXPECT_TRUE(camera.IsSphereVisible({111, 20, 5}, 2));
    EXPECT_FALSE(camera.IsSphereVisible({113, 20, 5}, 2));
    EXPECT_FALSE(camera.IsSphereVisible({-50, 20, 5}, 2)); // behind
}

TEST(CameraGlobals, FourCamerasStartEmptyAndZero)
{
    for (const Camera& c : cameras) {
        EXPECT_TRUE(c.eyeKeys.empty());
        EXPECT_EQ(c.tick, 0);
        EXPECT_EQ(c.zFar, 0.0f);
        EXPECT_EQ(c.view.m[3][3], 0.0f);
    }
}
