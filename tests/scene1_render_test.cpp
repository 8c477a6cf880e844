// Scene 1 drawn on the real device through "Data/shader.fx": the room, the
// panels blended over it, the burst, and the fade, read back and compared.
// The frames are also written as PNGs under the build directory.
#include <gtest/gtest.h>

#include <memory>

#include "Demo/Camera.h"
#include "Demo/Scene1.h"
#include "System/Random.h"
#include "tests/scene1_fixture.h"

namespace {

using gfxtest::Channel;

void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& at = {0, 0, 0}, const D3DXVECTOR3& up = {0, 0, 1})
{
    Camera& c = cameras[0];
    c.eye = eye;
    c.at = at;
    c.up = up;
    D3DXMatrixLookAtRH(&c.view, &c.eye, &c.at, &c.up);
}

int Red(DWORD c) { return Channel(c, 16); }
int Green(DWORD c) { return Channel(c, 8); }
int Blue(DWORD c) { return Channel(c, 0); }

class Scene1Render : public scene1test::EffectsTest {
public:
    static void SetUpTestSuite() { SetUpWith(VANTOR_SOURCE_DIR, {"shader.fx"}); }

protected:
    void SetUp() override
    {
        cameras[0] = Camera();
        scene = std::make_unique<Scene1>();
        Look({10, -85, 25});
    }
    void TearDown() override
    {
        scene.reset();
        cameras[0] = Camera();
    }
    std::vector<DWORD> Frame(const char* name = nullptr)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        scene->Render();
        device->EndScene();
        std::vector<DWORD> px = ReadBack();
        if (name) scene1test::WritePng(std::string(VANTOR_BINARY_DIR) + "/" + name + ".png", px);
        return px;
    }
    void Updates(int n)
    {
        for (int i = 0; i < n; ++i) scene->Update();
    }

    std::unique_ptr<Scene1> scene;
};

DWORD At(const std::vector<DWORD>& px, int x, int y) { return px[std::size_t(y) * 640 + x]; }

} // namespace

TEST_F(Scene1Render, TheRoomFillsTheFrameOpaque)
{
    const std::vector<DWORD> px = Frame("scene1_room");
    int black = 0;
    for (DWORD c : px) {
        if ((c & 0xFFFFFF) == 0) ++black;
        ASSERT_GE(Green(c), Red(c));
        ASSERT_GE(Green(c), Blue(c));
    }
    EXPECT_EQ(black, 0);
    // The floor (facing the light) is brighter than the ceiling.
    EXPECT_GT(Green(At(px, 320, 470)), Green(At(px, 320, 5)) + 20);
}

TEST_F(Scene1Render, PanelsBlendOverTheRoom)
{
    const std::vector<DWORD> room = Frame();
    scene->StartPlanes();
    Updates(106);
    const std::vector<DWORD> cube = Frame("scene1_panels");
    // Through the cube the blue panels tint the green room; beside it nothing changed.
    const DWORD centre = At(cube, 320, 240);
    EXPECT_GT(Blue(centre), Blue(At(room, 320, 240)) + 40) << gfxtest::Hex(centre);
    EXPECT_EQ(At(cube, 5, 5), At(room, 5, 5));
    EXPECT_EQ(At(cube, 634, 474), At(room, 634, 474));
}

TEST_F(Scene1Render, OnlyThePanelsUnderWayAreDrawn)
{
    const std::vector<DWORD> room = Frame();
    scene->StartPlanes();
    Updates(1); // six thin strips at y = -27.5 .. -25.3
    const std::vector<DWORD> strips = Frame();
    int changed = 0;
    for (std::size_t i = 0; i < room.size(); ++i)
        if (room[i] != strips[i]) ++changed;
    EXPECT_GT(changed, 20);
    EXPECT_LT(changed, 640 * 480 / 8);
}

TEST_F(Scene1Render, TheBurstDrawsCubesAndShards)
{
    randomGenerator.Seed(1000);
    const std::vector<DWORD> room = Frame();
    scene->StartPlanes();
    Updates(115 + 12);
    const std::vector<DWORD> burst = Frame("scene1_burst");
    EXPECT_EQ(scene->mode, 1);
    int tinted = 0;
    for (std::size_t i = 0; i < room.size(); ++i)
        if (Blue(burst[i]) > Blue(room[i]) + 30) ++tinted;
    EXPECT_GT(tinted, 640 * 480 / 10);

    D3DXQUATERNION q0{0, 0, 0, 1}, q1;
    const D3DXVECTOR3 axis{1, 1, 0};
    D3DXQuaternionRotationAxis(&q1, &axis, 3.14159274f);
    scene->StartCubeRotation(q0, q1, 40);
    Updates(20);
    const std::vector<DWORD> turning = Frame("scene1_rotation");
    EXPECT_NE(turning, burst);
}

TEST_F(Scene1Render, TheFadeTakesEverythingToBlackInTwentyUpdates)
{
    const std::vector<DWORD> full = Frame();
    scene->StartFade();
    Updates(10);
    const std::vector<DWORD> half = Frame();
    for (int y = 0; y < 480; y += 37)
        for (int x = 0; x < 640; x += 41) {
            const DWORD a = At(full, x, y), b = At(half, x, y);
            ASSERT_NEAR(Green(b), Green(a) / 2.0, 1.5) << x << "," << y;
            ASSERT_NEAR(Red(b), Red(a) / 2.0, 1.5) << x << "," << y;
        }
    Updates(10);
    for (DWORD c : Frame()) ASSERT_EQ(c & 0xFFFFFF, 0u);
}

TEST_F(Scene1Render, WhatFliesThroughTheWallsIsCutAwayAtThem)
{
    // Looking along +x at the wall x = 110 from inside; every cube and shard
    // parked behind the eye (out of view) except the one shard under test,
    // turned to face the eye (a square of edge 5 in the y-z plane).
    randomGenerator.Seed(1000);
    scene->SetUpBurst();
    scene->mode = Scene1::Burst;
    Look({60, 0, 0}, {200, 0, 0});
    for (Cubelet& c : scene->cubes) c.position = {0, 0, 0};
    for (Shard& s : scene->shards) s.position = {0, 0, 0}, s.shape = 0;
    const D3DXVECTOR3 yAxis{0, 1, 0}, zAxis{0, 0, 1};
    D3DXMatrixRotationAxis(&scene->shapes[0].base, &yAxis, 1.5707964f);
    scene->shapes[0].spinAxis = zAxis;
    scene->shapes[0].angle = 0.0f;
    const std::vector<DWORD> wall = Frame();

    struct Case {
        float x;   // the shard's centre on the line of sight
        bool seen; // in front of the wall, or wholly beyond it
    } cases[] = {{100.0f, true}, {120.0f, false}};
    for (const Case& c : cases) {
        scene->shards[7].position = {c.x, 0, 0};
        const std::vector<DWORD> px = Frame(c.seen ? nullptr : "scene1_beyond_the_wall");
        int changed = 0;
        for (int y = 200; y < 280; ++y)
            for (int x = 280; x < 360; ++x)
                if (!gfxtest::Near(At(px, x, y), At(wall, x, y), 2)) ++changed;
        if (c.seen)
            EXPECT_GT(changed, 100) << "shard at x = " << c.x;
        else
            EXPECT_EQ(changed, 0) << "shard at x = " << c.x;
    }

    // A shard standing across the wall (also turned 45 degrees about z, so that
    // it spans x = 108.2 ... 111.8) shows only the part in front of it: about
    // half of what the same shard covers a little nearer, wholly inside.
    D3DXMatrixRotationAxis(&scene->shapes[0].base, &zAxis, 0.7853982f);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &yAxis, 1.5707964f);
    D3DXMatrixMultiply(&scene->shapes[0].base, &m, &scene->shapes[0].base);
    scene->shards[7].position = {110.0f, 0, 0};
    const std::vector<DWORD> across = Frame();
    scene->shards[7].position = {107.0f, 0, 0};
    const std::vector<DWORD> inside = Frame();
    auto covered = [&](const std::vector<DWORD>& px) {
        int n = 0;
        for (int y = 150; y < 330; ++y)
            for (int x = 230; x < 410; ++x)
                if (!gfxtest::Near(At(px, x, y), At(wall, x, y), 2)) ++n;
        return n;
    };
    EXPECT_GT(covered(across), 0);
    EXPECT_LT(covered(across), covered(inside) * 3 / 4);
}
