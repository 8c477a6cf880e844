// The D3DX-style vector, matrix and quaternion functions, checked against
// values worked out independently: by hand, in double precision from the
// textbook formulas, or with GLM (whose column-vector matrices, stored
// column-major, have the same element order in memory as our row-vector ones).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#define GLM_FORCE_DEPTH_ZERO_TO_ONE
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Platform/Math.h"

namespace {

// Quarter turns below are kPi / 2 in float, so they are not exact and every rotated result is
// checked against a tolerance rather than for equality.
constexpr float kPi = 3.14159265f;

// Compares each component separately against an absolute tolerance, 1e-5 unless a test passes a
// tighter or looser one.
void ExpectNear(const D3DXVECTOR3& v, double x, double y, double z, double tol = 1e-5)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// Reading g[r][c] picks glm's column r, row c. glm's column-major storage puts that element at the
// same memory position as our m[r][c], so the comparison runs in memory order.
void ExpectMatrixNear(const D3DXMATRIX& m, const glm::mat4& g, double tol = 1e-5)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], g[r][c], tol) << "element " << r << "," << c;
}

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, double tol = 1e-5)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "element " << r << "," << c;
}

// Fills the matrix row by row: value i goes to row i / 4, column i % 4. For example, the sixth
// value (i = 5) lands in m[1][1]. Any element not listed stays zero from the value-initialisation.
D3DXMATRIX FromRows(std::initializer_list<float> values)
{
    D3DXMATRIX m{};
    int i = 0;
    for (float v : values) {
        m.m[i / 4][i % 4] = v;
        ++i;
    }
    return m;
}

glm::vec3 G(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

} // namespace

// The 1e-15 case is tiny but not zero, so it must still come out as a unit vector. Only the exact
// zero vector is passed through as zero.
TEST(Vec3, NormalizeTable)
{
    struct Case {
        D3DXVECTOR3 in;
        D3DXVECTOR3 want;
    } cases[] = {
        {{0, 2, 0}, {0, 1, 0}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{-1, -1, -1}, {-0.57735027f, -0.57735027f, -0.57735027f}},
        {{1e-15f, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}}, // zero stays zero, never NaN
    };
    for (const Case& c : cases) {
        D3DXVECTOR3 out;
        D3DXVec3Normalize(&out, &c.in);
        ExpectNear(out, c.want.x, c.want.y, c.want.z, 1e-6);
    }
}

TEST(Vec3, CrossDotLength)
{
    // The right-hand rule gives x cross y = z.
    D3DXVECTOR3 x{1, 0, 0}, y{0, 1, 0}, out;
    D3DXVec3Cross(&out, &x, &y);
    ExpectNear(out, 0, 0, 1);
    D3DXVECTOR3 a{1, 2, 3}, b{-4, 5, 0.5f};
    D3DXVec3Cross(&out, &a, &b);
    // Here (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x) works out to (1 - 15, -12 -
    // 0.5, 5 + 8) = (-14, -12.5, 13).
    ExpectNear(out, 2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), -4 + 10 + 1.5f);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&a), std::sqrt(14.0f));
    // Output aliasing an input.
    D3DXVec3Cross(&a, &a, &b);
    // This is the same result as the non-aliased call, so the cross product must read all of a
    // before it writes any of it.
    ExpectNear(a, -14, -12.5, 13);
}

TEST(Vec3, CatmullRomMatchesTheUniformFormula)
{
    const D3DXVECTOR3 p[4] = {{0, 0, 0}, {1, 2, -1}, {4, 3, 0.5f}, {5, -2, 7}};
    // The values 1.5 and 2.0 extrapolate past p2. The Hermite form is a plain cubic, so it still
    // gives the expected value there.
    for (float s : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f}) {
        double want[3];
        for (int k = 0; k < 3; ++k) {
            // c(i) is component k of point i, widened to double.
            auto c = [&](int i) { return double(k == 0 ? p[i].x : k == 1 ? p[i].y : p[i].z); };
            const double t = s;
            // The tangent form: p1 + m1 t + ..., with m = (next - previous) / 2 (Hermite basis).
            const double m1 = (c(2) - c(0)) / 2, m2 = (c(3) - c(1)) / 2;
            // These are the cubic Hermite basis functions. At t = 0 only h00 is 1, and at t = 1
            // only h01 is 1.
            const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
            const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
            want[k] = h00 * c(1) + h10 * m1 + h01 * c(2) + h11 * m2;
        }
        D3DXVECTOR3 out;
        D3DXVec3CatmullRom(&out, &p[0], &p[1], &p[2], &p[3], s);
        ExpectNear(out, want[0], want[1], want[2], 1e-4);
    }
    // Passes through p1 and p2 exactly.
    D3DXVECTOR3 out;
    D3DXVec3CatmullRom(&out, &p[0], &p[1], &p[2], &p[3], 0.0f);
    // This is exact equality, not a tolerance: the endpoint weights must produce p1 and p2 bit for
    // bit.
    EXPECT_EQ(out, p[1]);
    D3DXVec3CatmullRom(&out, &p[0], &p[1], &p[2], &p[3], 1.0f);
    EXPECT_EQ(out, p[2]);
}

TEST(Vec3, TransformsUseRowVectors)
{
    D3DXMATRIX t, r, m;
    D3DXMatrixTranslation(&t, 10, 20, 30);
    D3DXMatrixRotationZ(&r, kPi / 2);
    // With row vectors the left factor is applied first. (1, 0, 0) turns to (0, 1, 0), then the
    // translation adds (10, 20, 30) to give (10, 21, 30).
    m = r * t; // rotate first, then translate
    D3DXVECTOR3 p{1, 0, 0}, out;
    D3DXVec3TransformCoord(&out, &p, &m);
    ExpectNear(out, 10, 21, 30);
    // The normal form drops the translation row, so only the quarter turn remains.
    D3DXVec3TransformNormal(&out, &p, &m);
    ExpectNear(out, 0, 1, 0);
    D3DXVECTOR4 h;
    D3DXVec3Transform(&h, &p, &m);
    // The last column of an affine matrix is (0, 0, 0, 1), so w stays 1.
    EXPECT_NEAR(h.w, 1.0f, 1e-6);

    // Division by w: a perspective projection.
    D3DXMATRIX proj;
    // With fov pi/2 and aspect 1 the x and y scales are 1. The view looks down -z with w = -z. So
    // z = -1 maps to depth 0 and z = -100 maps to depth 1. The corner (-5, 5, -5) has w = 5,
    // giving (-1, 1).
    D3DXMatrixPerspectiveFovRH(&proj, kPi / 2, 1.0f, 1.0f, 100.0f);
    D3DXVECTOR3 nearPoint{0, 0, -1}, farPoint{0, 0, -100}, corner{-5, 5, -5};
    D3DXVec3TransformCoord(&out, &nearPoint, &proj);
    EXPECT_NEAR(out.z, 0.0f, 1e-6);
    D3DXVec3TransformCoord(&out, &farPoint, &proj);
    EXPECT_NEAR(out.z, 1.0f, 1e-6);
    D3DXVec3TransformCoord(&out, &corner, &proj);
    EXPECT_NEAR(out.x, -1.0f, 1e-6);
    EXPECT_NEAR(out.y, 1.0f, 1e-6);

    // The array form with a stride larger than a vector.
    struct Vertex {
        // Each element is 16 bytes. The stride arguments make the function skip pad, which is why
        // outv[1].pad keeps its zero.
        D3DXVECTOR3 pos;
        float pad;
    } in[3] = {{{1, 0, 0}, 7}, {{0, 1, 0}, 7}, {{0, 0, 1}, 7}};
    Vertex outv[3] = {};
    D3DXVec3TransformCoordArray(&outv[0].pos, sizeof(Vertex), &in[0].pos, sizeof(Vertex), &m, 3);
    ExpectNear(outv[0].pos, 10, 21, 30);
    // (0, 1, 0) rotates to (-1, 0, 0) and then moves to (9, 20, 30). The z axis is unchanged by a
    // z rotation, so it lands at (10, 20, 31).
    ExpectNear(outv[1].pos, 9, 20, 30);
    ExpectNear(outv[2].pos, 10, 20, 31);
    EXPECT_EQ(outv[1].pad, 0.0f);
}

TEST(Matrix, RotationsTable)
{
    // Each rotation by a quarter turn takes one axis to the next (right-hand rule).
    struct Case {
        // The builder for each case, chosen per row. All three share the D3DX signature.
        D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
        D3DXVECTOR3 in, want;
    } cases[] = {
        {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        D3DXMATRIX m;
        c.rotate(&m, kPi / 2);
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &c.in, &m);
        ExpectNear(out, c.want.x, c.want.y, c.want.z);
    }
    // The last two axes are not unit length. glm is given the normalised axis, so the match
    // requires D3DXMatrixRotationAxis to normalise internally.
    const D3DXVECTOR3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, {-2, 0.5f, 1}};
    for (const D3DXVECTOR3& axis : axes)
        for (float angle : {0.3f, -1.7f, 2.9f}) {
            D3DXMATRIX m;
            D3DXMatrixRotationAxis(&m, &axis, angle);
            ExpectMatrixNear(m, glm::rotate(glm::mat4(1.0f), angle, glm::normalize(G(axis))));
        }
}

// Because row vectors apply the leftmost factor first, z * x * y means roll about Z, then pitch
// about X, then yaw about Y.
TEST(Matrix, YawPitchRollIsRollThenPitchThenYaw)
{
    D3DXMATRIX m, x, y, z;
    D3DXMatrixRotationYawPitchRoll(&m, 0.4f, -0.7f, 1.1f);
    D3DXMatrixRotationZ(&z, 1.1f);
    D3DXMatrixRotationX(&x, -0.7f);
    D3DXMatrixRotationY(&y, 0.4f);
    ExpectMatrixNear(m, z * x * y);
}

TEST(Matrix, MultiplyAppliesTheLeftOneFirst)
{
    const D3DXMATRIX a = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const D3DXMATRIX b = FromRows({2, 0, 1, 0, -1, 3, 0, 2, 0, 1, 1, 0, 4, 0, -2, 1});
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
    // Worked by hand: row 0 of a times b.
    EXPECT_FLOAT_EQ(out.m[0][0], 1 * 2 + 2 * -1 + 3 * 0 + 4 * 4);
    EXPECT_FLOAT_EQ(out.m[0][1], 1 * 0 + 2 * 3 + 3 * 1 + 4 * 0);
    EXPECT_FLOAT_EQ(out.m[0][2], 1 * 1 + 2 * 0 + 3 * 1 + 4 * -2);
    EXPECT_FLOAT_EQ(out.m[3][3], 13 * 0 + 14 * 2 + 15 * 0 + 16 * 1);
    // Same as GLM's product with the operands swapped (column vectors).
    glm::mat4 ga, gb;
    // Copying m[r][c] into glm's [r][c] makes ga the transpose of a. So gb * ga = (a b)
    // transposed, which has our product's element order.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            ga[r][c] = a.m[r][c];
            gb[r][c] = b.m[r][c];
        }
    ExpectMatrixNear(out, gb * ga);
    // In place.
    D3DXMATRIX c = a;
    // The output is also the first input here, so the product must not overwrite a before
    // finishing with it.
    D3DXMatrixMultiply(&c, &c, &b);
    EXPECT_EQ(c, out);
}

TEST(Matrix, TranslationScalingTranspose)
{
    D3DXMATRIX t, s, tt;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    // Translation sits in the fourth row (row-vector convention). Transposing it moves it into the
    // fourth column.
    EXPECT_EQ(t, FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    D3DXMatrixScaling(&s, 2, 3, 4);
    EXPECT_EQ(s, FromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
    D3DXMatrixTranspose(&tt, &t);
    EXPECT_EQ(tt, FromRows({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}));
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&id));
    EXPECT_FALSE(D3DXMatrixIsIdentity(&t));
}

TEST(Matrix, InverseAndDeterminant)
{
    // The first matrix is a scale plus a translation, with determinant 2 * 4 * 0.5 = 4. The other
    // two are dense and invertible.
    const std::vector<D3DXMATRIX> cases = {
        FromRows({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 1, 2, 3, 1}),
        FromRows({1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 1, 1, 1, 2}),
        FromRows({0.3f, -1.2f, 4, 0.7f, 2, 2, -1, 0, 0.5f, 3, 1, -2, 1, 0, 0, 1}),
    };
    for (const D3DXMATRIX& m : cases) {
        glm::mat4 g;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) g[r][c] = m.m[r][c];
        D3DXMATRIX inv;
        float det = 0;
        ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
        // The tolerance is relative, scaled by the size of the determinant.
        EXPECT_NEAR(det, glm::determinant(g), 1e-4 * std::fabs(glm::determinant(g)));
        // The standalone determinant must agree with the one D3DXMatrixInverse reports.
        EXPECT_NEAR(D3DXMatrixDeterminant(&m), det, 1e-6 * std::fabs(det));
        ExpectMatrixNear(inv, glm::inverse(g), 1e-4);
        D3DXMATRIX id;
        D3DXMatrixIdentity(&id);
        ExpectMatrixNear(m * inv, id, 1e-5);
    }
    // A singular matrix has no inverse; the output is left alone.
    const D3DXMATRIX singular = FromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0});
    // Every element is preset to 9 so the test can see the output was not written. det starts at 1
    // so its 0 shows it was set. Row 1 of the singular matrix is twice row 0.
    D3DXMATRIX out = FromRows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    float det = 1;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(out.m[0][0], 9.0f);
}

TEST(Matrix, LookAtRHTable)
{
    // The second case has z up. The third has an up vector that is not perpendicular to the view
    // direction, so the function must orthogonalise it.
    struct Case {
        D3DXVECTOR3 eye, at, up;
    } cases[] = {
        {{0, 0, 10}, {0, 0, 0}, {0, 1, 0}},
        {{100, -50, 30}, {0, 0, 0}, {0, 0, 1}},
        {{-3, 7, 2}, {4, 4, -1}, {0.2f, 0.1f, 1}},
    };
    for (const Case& c : cases) {
        D3DXMATRIX m;
        D3DXMatrixLookAtRH(&m, &c.eye, &c.at, &c.up);
        // The looser tolerance covers the large coordinates of the second case.
        ExpectMatrixNear(m, glm::lookAtRH(G(c.eye), G(c.at), G(c.up)), 1e-4);
        // The eye goes to the origin and the target straight ahead on -z.
        D3DXVECTOR3 v;
        D3DXVec3TransformCoord(&v, &c.eye, &m);
        ExpectNear(v, 0, 0, 0, 1e-4);
        D3DXVec3TransformCoord(&v, &c.at, &m);
        const D3DXVECTOR3 d = c.at - c.eye;
        // The target ends up |at - eye| away along -z.
        ExpectNear(v, 0, 0, -D3DXVec3Length(&d), 1e-4);
    }
    // Hand-worked: looking down -z from (0, 0, 10) is a translation by -10.
    D3DXMATRIX m;
    D3DXVECTOR3 eye{0, 0, 10}, at{0, 0, 0}, up{0, 1, 0};
    D3DXMatrixLookAtRH(&m, &eye, &at, &up);
    // Looking from (0, 0, 10) at the origin with y up leaves the axes as they are. Only the eye's
    // z of 10 is moved to 0.
    ExpectMatrixNear(m, FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1}));
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    ExpectMatrixNear(m, glm::lookAtLH(G(eye), G(at), G(up)), 1e-5);
}

TEST(Matrix, ProjectionsTable)
{
    struct Case {
        float fov, aspect, zn, zf;
    } cases[] = {{0.785398185f, 1.33333337f, 1.0f, 5000.0f}, {0.785398185f, 1.33333337f, 1.0f, 100.0f},
                 {1.5707964f, 1.0f, 1.0f, 50000.0f}};
    for (const Case& c : cases) {
        D3DXMATRIX m;
        D3DXMatrixPerspectiveFovRH(&m, c.fov, c.aspect, c.zn, c.zf);
        ExpectMatrixNear(m, glm::perspectiveRH_ZO(c.fov, c.aspect, c.zn, c.zf), 1e-4);
        D3DXMatrixPerspectiveFovLH(&m, c.fov, c.aspect, c.zn, c.zf);
        ExpectMatrixNear(m, glm::perspectiveLH_ZO(c.fov, c.aspect, c.zn, c.zf), 1e-4);
    }
    // Hand-worked: fov pi/2, aspect 2, near 1, far 3.
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovRH(&m, kPi / 2, 2.0f, 1.0f, 3.0f);
    // yScale = 1 / tan(pi/4) = 1 and xScale = yScale / aspect = 0.5. Both zf / (zn - zf) and zn zf
    // / (zn - zf) work out to 3 / -2 = -1.5. The -1 copies -z into w.
    ExpectMatrixNear(m, FromRows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.5f, -1, 0, 0, -1.5f, 0}), 1e-6);

    // A centred 640 by 480 volume is the off-centre one from -320..320 and -240..240.
    D3DXMatrixOrthoRH(&m, 640, 480, 0, 1);
    ExpectMatrixNear(m, glm::orthoRH_ZO(-320.0f, 320.0f, -240.0f, 240.0f, 0.0f, 1.0f), 1e-6);
    // Here bottom is 480 and top is 0, so y is flipped as in screen space.
    D3DXMatrixOrthoOffCenterLH(&m, 0, 640, 480, 0, 0, 1);
    ExpectMatrixNear(m, glm::orthoLH_ZO(0.0f, 640.0f, 480.0f, 0.0f, 0.0f, 1.0f), 1e-6);
    D3DXMatrixOrthoOffCenterRH(&m, -1, 3, -2, 6, 1, 5);
    ExpectMatrixNear(m, glm::orthoRH_ZO(-1.0f, 3.0f, -2.0f, 6.0f, 1.0f, 5.0f), 1e-6);
}

TEST(Quaternion, RotationAxisAndMatrixAgree)
{
    // The axis (0, 0, 2) checks normalisation. An angle near pi drives w close to zero.
    const D3DXVECTOR3 axes[] = {{1, 0, 0}, {0, 0, 2}, {1, 1, 1}, {-0.3f, 2, 0.7f}};
    for (const D3DXVECTOR3& axis : axes)
        for (float angle : {0.0f, 0.5f, -2.0f, 3.14159274f}) {
            D3DXQUATERNION q;
            D3DXQuaternionRotationAxis(&q, &axis, angle);
            const glm::quat g = glm::angleAxis(angle, glm::normalize(G(axis)));
            EXPECT_NEAR(q.x, g.x, 1e-6);
            EXPECT_NEAR(q.y, g.y, 1e-6);
            EXPECT_NEAR(q.z, g.z, 1e-6);
            EXPECT_NEAR(q.w, g.w, 1e-6);
            D3DXMATRIX fromQ, fromAxis;
            D3DXMatrixRotationQuaternion(&fromQ, &q);
            D3DXMatrixRotationAxis(&fromAxis, &axis, angle);
            ExpectMatrixNear(fromQ, fromAxis);
            ExpectMatrixNear(fromQ, glm::mat4_cast(g));
            // Back from the matrix (up to sign).
            D3DXQUATERNION back;
            D3DXQuaternionRotationMatrix(&back, &fromQ);
            // q and -q give the same rotation, so the recovered quaternion is flipped whenever it
            // points the other way.
            const float sign = D3DXQuaternionDot(&back, &q) < 0 ? -1.0f : 1.0f;
            EXPECT_NEAR(back.x * sign, q.x, 1e-5);
            EXPECT_NEAR(back.y * sign, q.y, 1e-5);
            EXPECT_NEAR(back.z * sign, q.z, 1e-5);
            EXPECT_NEAR(back.w * sign, q.w, 1e-5);
        }
}

TEST(Quaternion, MultiplyIsFirstThenSecond)
{
    D3DXQUATERNION a, b, ab;
    const D3DXVECTOR3 x{1, 0, 0}, z{0, 0, 1};
    D3DXQuaternionRotationAxis(&a, &x, 0.7f);
    D3DXQuaternionRotationAxis(&b, &z, -1.3f);
    D3DXQuaternionMultiply(&ab, &a, &b);
    D3DXMATRIX ma, mb, mab;
    D3DXMatrixRotationQuaternion(&ma, &a);
    D3DXMatrixRotationQuaternion(&mb, &b);
    D3DXMatrixRotationQuaternion(&mab, &ab);
    // The product's matrix equals ma * mb, so a is applied first and then b.
    ExpectMatrixNear(mab, ma * mb);
}

TEST(Quaternion, SlerpTable)
{
    const D3DXVECTOR3 z{0, 0, 1};
    D3DXQUATERNION a, b;
    D3DXQuaternionRotationAxis(&a, &z, 0.0f);
    // a is the identity and b is 2 radians about z. Slerping along one axis must give a rotation
    // of exactly 2t.
    D3DXQuaternionRotationAxis(&b, &z, 2.0f);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        D3DXQUATERNION out, want;
        D3DXQuaternionSlerp(&out, &a, &b, t);
        D3DXQuaternionRotationAxis(&want, &z, 2.0f * t);
        EXPECT_NEAR(out.x, want.x, 1e-6);
        EXPECT_NEAR(out.z, want.z, 1e-6);
        EXPECT_NEAR(out.w, want.w, 1e-6);
        // The interpolated quaternion must stay unit length.
        EXPECT_NEAR(D3DXQuaternionLength(&out), 1.0f, 1e-6);
    }
    // The shorter arc: from 0 to 3pi/2 about z goes the quarter turn backwards.
    D3DXQuaternionRotationAxis(&b, &z, 1.5f * kPi);
    D3DXQUATERNION half;
    D3DXQuaternionSlerp(&half, &a, &b, 0.5f);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &half);
    D3DXVECTOR3 p{1, 0, 0}, out;
    D3DXVec3TransformCoord(&out, &p, &m);
    ExpectNear(out, std::cos(-kPi / 4), std::sin(-kPi / 4), 0, 1e-5);
    // Nearly equal quaternions do not divide by zero.
    D3DXQUATERNION same;
    // Equal ends give an angle of zero, where a sine-weighted formula would divide by sin 0.
    D3DXQuaternionSlerp(&same, &a, &a, 0.3f);
    EXPECT_NEAR(same.w, 1.0f, 1e-6);
    EXPECT_FALSE(std::isnan(same.x));
}
