/*
 * Implements the D3DX-style vector, matrix, quaternion and colour functions declared in the header
 * in plain single-precision C++, with points as row vectors and translations in row 3. Small
 * helpers in the unnamed namespaces (Zero, Identity, Cross, Dot, Normalized, Dot4, Normalized4,
 * ViewFromAxes, Cofactors, TransformArray) do the shared arithmetic, and the exported functions
 * are thin wrappers around them that write through the out pointer and return it. The functions
 * keep no state between calls, and their inputs are read into locals or temporaries before the
 * result is stored, so an output may be the same object as an input. Normalising a zero-length
 * vector or quaternion gives all zeros instead of dividing by zero.
 */
#include "Platform/Math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

D3DXMATRIX Zero()
{
    D3DXMATRIX m;
    // An all-bits-zero float is 0.0f, so clearing the bytes gives the zero matrix; the other
    // builders start from here or from Identity so every entry they do not set is defined.
    std::memset(&m, 0, sizeof m);
    return m;
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m = Zero();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    // Right-handed component formula; for example (1, 0, 0) x (0, 1, 0) gives (0, 0, 1).
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    const float length = std::sqrt(Dot(v, v));
    // A zero vector would make every component 0 / 0, which is NaN, so it is returned unchanged as
    // zeros.
    if (length == 0.0f) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

// The three axes of a view matrix as its columns, the eye's coordinates in the last row.
D3DXMATRIX ViewFromAxes(const D3DXVECTOR3& x, const D3DXVECTOR3& y, const D3DXVECTOR3& z, const D3DXVECTOR3& eye)
{
    // Column k holds axis k, so a row vector times this matrix takes its dot product with each
    // axis in turn, giving view-space coordinates.
    D3DXMATRIX m = Zero();
    m.m[0][0] = x.x; m.m[0][1] = y.x; m.m[0][2] = z.x;
    m.m[1][0] = x.y; m.m[1][1] = y.y; m.m[1][2] = z.y;
    m.m[2][0] = x.z; m.m[2][1] = y.z; m.m[2][2] = z.z;
    // The negated dot products move the eye to the origin: the eye maps to x = Dot(eye, x) -
    // Dot(x, eye) = 0, and likewise for y and z.
    m.m[3][0] = -Dot(x, eye);
    m.m[3][1] = -Dot(y, eye);
    m.m[3][2] = -Dot(z, eye);
    m.m[3][3] = 1.0f;
    return m;
}

} // namespace

D3DXMATRIX operator*(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX out;
    // The product goes through D3DXMatrixMultiply, so both paths share the same row-vector order:
    // a is applied first.
    D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

namespace {

// Four-component vectors and quaternions share their dot product and normalisation.
template <class Four>
float Dot4(const Four& a, const Four& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

template <class Four>
Four Normalized4(const Four& v)
{
    const float length = std::sqrt(Dot4(v, v));
    // Zero length returns all zeros rather than NaN, as Normalized does for three components.
    if (length == 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length, v.w / length};
}

} // namespace

// ---------------------------------------------------------------------------
// 2D and 4D vectors

float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v)
{
    const float length = D3DXVec2Length(v);
    // Same zero-length rule as the three- and four-component versions.
    if (length == 0.0f) *out = {0.0f, 0.0f};
    else *out = {v->x / length, v->y / length};
    return out;
}

float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) { return Dot4(*a, *b); }

float D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(Dot4(*v, *v)); }

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v)
{
    *out = Normalized4(*v);
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m)
{
    // Copying the input first lets out and v be the same vector, since each output component reads
    // all four inputs.
    const D3DXVECTOR4 in = *v;
    const auto& a = m->m;
    *out = {in.x * a[0][0] + in.y * a[1][0] + in.z * a[2][0] + in.w * a[3][0],
            in.x * a[0][1] + in.y * a[1][1] + in.z * a[2][1] + in.w * a[3][1],
            in.x * a[0][2] + in.y * a[1][2] + in.z * a[2][2] + in.w * a[3][2],
            in.x * a[0][3] + in.y * a[1][3] + in.z * a[2][3] + in.w * a[3][3]};
    return out;
}

// ---------------------------------------------------------------------------
// 3D vectors

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(Dot(*v, *v)); }
// Skips the square root; useful for comparing distances, since the order of squared lengths
// matches the order of lengths.
float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return Dot(*v, *v); }
float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return Dot(*a, *b); }

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = Cross(*a, *b);
    return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = *a + *b;
    return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = *a - *b;
    return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s)
{
    *out = *v * s;
    return out;
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s)
{
    *out = {a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z)};
    return out;
}

D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = {a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z};
    return out;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = {a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z};
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    *out = Normalized(*v);
    return out;
}

D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                                const D3DXVECTOR3* p2, const D3DXVECTOR3* p3, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    auto axis = [&](float a, float b, float c, float d) {
        // At s = 0 this is 0.5 * 2 p1 = p1; at s = 1 the p0 and p3 terms cancel and the p1 terms
        // sum to zero, leaving 0.5 * 2 p2 = p2.
        return 0.5f * (2.0f * b + (c - a) * s + (2.0f * a - 5.0f * b + 4.0f * c - d) * s2 +
                       (3.0f * b - a - 3.0f * c + d) * s3);
    };
    *out = {axis(p0->x, p1->x, p2->x, p3->x), axis(p0->y, p1->y, p2->y, p3->y), axis(p0->z, p1->z, p2->z, p3->z)};
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    // w = 1 makes row 3 of the matrix act as a translation on the point.
    const D3DXVECTOR4 in{v->x, v->y, v->z, 1.0f};
    return D3DXVec4Transform(out, &in, m);
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    *out = {r.x / r.w, r.y / r.w, r.z / r.w};
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    const D3DXVECTOR3 in = *v;
    const auto& a = m->m;
    *out = {in.x * a[0][0] + in.y * a[1][0] + in.z * a[2][0],
            in.x * a[0][1] + in.y * a[1][1] + in.z * a[2][1],
            in.x * a[0][2] + in.y * a[1][2] + in.z * a[2][2]};
    return out;
}

namespace {

// Applies `transform` to n vectors read and written with byte strides.
template <typename Transform>
D3DXVECTOR3* TransformArray(D3DXVECTOR3* out, unsigned outStride, const D3DXVECTOR3* v, unsigned vStride,
                            const D3DXMATRIX* m, unsigned n, Transform transform)
{
    // Byte pointers let each element sit at i * stride, so interleaved vertex data works; for
    // example with a 32-byte stride element 2 starts at byte 64.
    auto* dst = reinterpret_cast<unsigned char*>(out);
    auto* src = reinterpret_cast<const unsigned char*>(v);
    for (unsigned i = 0; i < n; ++i) {
        D3DXVECTOR3 in, result;
        // memcpy copies out of and into buffers whose strides need not keep floats aligned, and
        // the size_t cast keeps i * stride from wrapping in 32-bit unsigned arithmetic.
        std::memcpy(&in, src + std::size_t(i) * vStride, sizeof in);
        // The result goes to a local before it is stored, so the array may be transformed in place
        // when both strides are equal.
        transform(&result, &in, m);
        std::memcpy(dst + std::size_t(i) * outStride, &result, sizeof result);
    }
    return out;
}

} // namespace

D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, unsigned outStride, const D3DXVECTOR3* v,
                                         unsigned vStride, const D3DXMATRIX* m, unsigned n)
{
    // The transform is passed as a plain function; TransformArray calls it once per element.
    return TransformArray(out, outStride, v, vStride, m, n, D3DXVec3TransformCoord);
}

D3DXVECTOR3* D3DXVec3TransformNormalArray(D3DXVECTOR3* out, unsigned outStride, const D3DXVECTOR3* v,
                                          unsigned vStride, const D3DXMATRIX* m, unsigned n)
{
    return TransformArray(out, outStride, v, vStride, m, n, D3DXVec3TransformNormal);
}

// ---------------------------------------------------------------------------
// Matrices

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = Identity();
    return out;
}

// Exact comparison: any rounding left over from earlier arithmetic makes the answer false.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) { return *m == Identity(); }

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    D3DXMATRIX r;
    // Entry (i, j) is row i of a dotted with column j of b; building r first lets out be the same
    // matrix as a or b.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    // A separate r is needed because transposing in place would overwrite entries still to be
    // read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

namespace {

// Cofactor matrix (not yet transposed) and the determinant, by 2x2 sub-determinants
// of the upper and lower row pairs.
float Cofactors(const D3DXMATRIX& m, D3DXMATRIX& c)
{
    const auto& a = m.m;
    // s0..s5 are the six 2x2 determinants of rows 0 and 1, and c0..c5 those of rows 2 and 3 with
    // the complementary columns; each adjugate entry below combines three of them with one matrix
    // entry.
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

    // Adjugate (transposed cofactors) directly.
    auto& r = c.m;
    r[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
    r[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
    r[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
    r[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
    r[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
    r[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
    r[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
    r[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
    r[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
    r[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
    r[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
    r[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
    r[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
    r[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
    r[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
    r[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;

    // Laplace expansion over the two row pairs; for the identity only s0 and c5 are 1, so the
    // result is 1 * 1 = 1.
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

} // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m)
{
    D3DXMATRIX adjugate;
    // Only the determinant is needed; the adjugate is computed and discarded.
    return Cofactors(*m, adjugate);
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    D3DXMATRIX adjugate;
    const float det = Cofactors(*m, adjugate);
    // The determinant is reported even when the matrix proves singular, so callers can see why
    // null came back.
    if (determinant) *determinant = det;
    // A zero, infinite or NaN determinant returns before out is touched, so out keeps its old
    // contents.
    if (det == 0.0f || !std::isfinite(det)) return nullptr;
    // One division, then sixteen multiplications; for a uniform scale by 2 the determinant is 16
    // and each adjugate entry is scaled by 1/16.
    const float inv = 1.0f / det;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = adjugate.m[i][j] * inv;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    *out = Identity();
    // Row 3 holds the translation, which row vectors with w = 1 pick up.
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz)
{
    *out = Identity();
    out->m[0][0] = sx;
    out->m[1][1] = sy;
    out->m[2][2] = sz;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = Identity();
    // With row vectors, y' = y c - z s and z' = y s + z c; at angle pi/2, (0, 1, 0) goes to (0, 0,
    // 1).
    out->m[1][1] = c;
    out->m[1][2] = s;
    out->m[2][1] = -s;
    out->m[2][2] = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = Identity();
    // x' = x c + z s and z' = z c - x s; at angle pi/2, (1, 0, 0) goes to (0, 0, -1), matching the
    // right-hand rule about y.
    out->m[0][0] = c;
    out->m[0][2] = -s;
    out->m[2][0] = s;
    out->m[2][2] = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = Identity();
    // x' = x c - y s and y' = x s + y c, which gives the (1, 0, 0) to (0, 1, 0) example in the
    // header.
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle)
{
    const D3DXVECTOR3 v = Normalized(*axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    *out = Identity();
    // Rotation about a unit axis in row-vector layout, so the s terms have the opposite signs from
    // the column-vector form; with axis (0, 0, 1) this reduces to RotationZ (m[0][0] = c, m[0][1]
    // = s).
    out->m[0][0] = t * v.x * v.x + c;
    out->m[0][1] = t * v.x * v.y + s * v.z;
    out->m[0][2] = t * v.x * v.z - s * v.y;
    out->m[1][0] = t * v.x * v.y - s * v.z;
    out->m[1][1] = t * v.y * v.y + c;
    out->m[1][2] = t * v.y * v.z + s * v.x;
    out->m[2][0] = t * v.x * v.z + s * v.y;
    out->m[2][1] = t * v.y * v.z - s * v.x;
    out->m[2][2] = t * v.z * v.z + c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = Identity();
    // Valid for unit quaternions only; a quaternion of length k gives a matrix that no longer
    // preserves lengths. The identity quaternion (0, 0, 0, 1) gives the identity matrix.
    out->m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    out->m[0][1] = 2.0f * (x * y + z * w);
    out->m[0][2] = 2.0f * (x * z - y * w);
    out->m[1][0] = 2.0f * (x * y - z * w);
    out->m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    out->m[1][2] = 2.0f * (y * z + x * w);
    out->m[2][0] = 2.0f * (x * z + y * w);
    out->m[2][1] = 2.0f * (y * z - x * w);
    out->m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll)
{
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *out = z * x * y;
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    // z points from the target back to the eye, so the camera looks along -z. If up is parallel to
    // that direction the cross product is zero, x becomes the zero vector and the view matrix is
    // degenerate.
    const D3DXVECTOR3 z = Normalized(*eye - *at);
    const D3DXVECTOR3 x = Normalized(Cross(*up, z));
    // z and x are unit and perpendicular, so their cross product is already unit length and needs
    // no normalising.
    const D3DXVECTOR3 y = Cross(z, x);
    *out = ViewFromAxes(x, y, z, *eye);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    // The only difference from LookAtRH: z points from the eye towards the target.
    const D3DXVECTOR3 z = Normalized(*at - *eye);
    const D3DXVECTOR3 x = Normalized(Cross(*up, z));
    const D3DXVECTOR3 y = Cross(z, x);
    *out = ViewFromAxes(x, y, z, *eye);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    // The cotangent of half the field of view; fovY = pi/2 gives 1, and aspect 16/9 then gives an
    // x scale of 0.5625.
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    *out = Zero();
    out->m[0][0] = yScale / aspect;
    out->m[1][1] = yScale;
    // View z = -zNear maps to depth 0 and z = -zFar to zFar / zFar = 1 after the divide by w = -z;
    // for example zNear 1, zFar 100 gives m[2][2] = -100/99.
    out->m[2][2] = zFar / (zNear - zFar);
    out->m[2][3] = -1.0f;
    out->m[3][2] = zNear * zFar / (zNear - zFar);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    *out = Zero();
    out->m[0][0] = yScale / aspect;
    out->m[1][1] = yScale;
    // View z = zNear gives (zNear zFar - zNear zFar) / ... = 0 and z = zFar gives zFar / zFar = 1
    // once divided by w = z.
    out->m[2][2] = zFar / (zFar - zNear);
    out->m[2][3] = 1.0f;
    out->m[3][2] = -zNear * zFar / (zFar - zNear);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float width, float height, float zNear, float zFar)
{
    *out = Identity();
    // Width and height map onto -1..1 around the origin; for example width 800 puts x = 400 at 1.
    out->m[0][0] = 2.0f / width;
    out->m[1][1] = 2.0f / height;
    // Depth is linear: z = -zNear gives 0 and z = -zFar gives (zNear - zFar) / (zNear - zFar) = 1.
    out->m[2][2] = 1.0f / (zNear - zFar);
    out->m[3][2] = zNear / (zNear - zFar);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar)
{
    *out = Identity();
    out->m[0][0] = 2.0f / width;
    out->m[1][1] = 2.0f / height;
    // Only the sign of m[2][2] differs from OrthoRH: z = zNear gives 0 and z = zFar gives 1.
    out->m[2][2] = 1.0f / (zFar - zNear);
    out->m[3][2] = zNear / (zNear - zFar);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float left, float right, float bottom, float top,
                                       float zNear, float zFar)
{
    *out = Identity();
    out->m[0][0] = 2.0f / (right - left);
    out->m[1][1] = 2.0f / (top - bottom);
    out->m[2][2] = 1.0f / (zNear - zFar);
    // Maps left to -1 and right to 1: with left 0 and right 800, x = 0 gives 0 - 1 = -1 and x =
    // 800 gives 2 - 1 = 1.
    out->m[3][0] = (left + right) / (left - right);
    out->m[3][1] = (top + bottom) / (bottom - top);
    out->m[3][2] = zNear / (zNear - zFar);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top,
                                       float zNear, float zFar)
{
    D3DXMatrixOrthoOffCenterRH(out, left, right, bottom, top, zNear, zFar);
    // The offsets, including m[3][2], are shared with the right-handed version; only the direction
    // of depth changes.
    out->m[2][2] = 1.0f / (zFar - zNear);
    return out;
}

// ---------------------------------------------------------------------------
// Quaternions

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out)
{
    *out = {0.0f, 0.0f, 0.0f, 1.0f};
    return out;
}

float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) { return Dot4(*a, *b); }

float D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(Dot4(*q, *q)); }

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    *out = Normalized4(*q);
    return out;
}

D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    *out = {-q->x, -q->y, -q->z, q->w};
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle)
{
    const D3DXVECTOR3 v = Normalized(*axis);
    const float s = std::sin(angle * 0.5f);
    *out = {v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f)};
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* matrix)
{
    const auto& m = matrix->m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    D3DXQUATERNION q;
    // The branch picks the largest of w, x, y, z so s stays well away from zero; for the identity
    // the trace is 3, s = 2 * 2 = 4 and the result is (0, 0, 0, 1).
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f; // 4w
        // The differences of opposite off-diagonal entries match the layout of
        // D3DXMatrixRotationQuaternion: m[1][2] - m[2][1] = 4 x w there, divided by s = 4 w gives
        // x.
        q = {(m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s, 0.25f * s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f; // 4x
        q = {0.25f * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] - m[2][1]) / s};
    } else if (m[1][1] > m[2][2]) {
        const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f; // 4y
        q = {(m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s, (m[2][0] - m[0][2]) / s};
    } else {
        const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f; // 4z
        q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s, (m[0][1] - m[1][0]) / s};
    }
    *out = q;
    return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b)
{
    // Hamilton product b * a: rotating by the result rotates by a, then by b.
    const D3DXQUATERNION p = *b, q = *a;
    *out = {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
            p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
            p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
            p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
    return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t)
{
    float cosine = D3DXQuaternionDot(a, b);
    float sign = 1.0f;
    // q and -q give the same rotation; flipping the sign of b's weight when the dot product is
    // negative keeps the path on the shorter arc.
    if (cosine < 0.0f) {
        cosine = -cosine;
        sign = -1.0f;
    }
    float wa = 1.0f - t, wb = t;
    // When the two are nearly parallel, sin(theta) is close to zero and the division would be
    // unstable, so the linear weights 1 - t and t are kept.
    if (1.0f - cosine > 1e-5f) {
        const float theta = std::acos(cosine);
        const float sine = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / sine;
        // For example theta = pi/2 and t = 0.5 give both weights sin(pi/4) / 1, about 0.7071.
        wb = std::sin(t * theta) / sine;
    }
    wb *= sign;
    *out = {wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z, wa * a->w + wb * b->w};
    return out;
}

// ---------------------------------------------------------------------------
// Colours

D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s)
{
    *out = {a->r + s * (b->r - a->r), a->g + s * (b->g - a->g), a->b + s * (b->b - a->b), a->a + s * (b->a - a->a)};
    return out;
}
