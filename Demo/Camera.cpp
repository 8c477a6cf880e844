/*
 * Holds the four global cameras and their per-tick paths. Keys appended to three tracks are walked
 * by a forward-only cursor per track, each track is evaluated on one Catmull-Rom segment, and the
 * results feed a right-handed look-at view. SetPerspective fills the projection together with the
 * unit-normal plane coefficients that IsSphereVisible tests in view space. Reset is the only way
 * to move a cursor back.
 */
#include "Demo/Camera.h"

#include <cmath>

Camera cameras[kCameraCount];

void Camera::SetPerspective(float fov, float aspect, float nearPlane, float farPlane)
{
    D3DXMatrixPerspectiveFovRH(&projection, fov, aspect, nearPlane, farPlane);
    zNear = nearPlane;
    zFar = farPlane;
    // e is the cotangent of half the field of view. For fov = pi/2, e = 1, and with aspect 1 g =
    // 1/sqrt(2), so cullX = sideX = 0.7071.
    const float e = 1.0f / std::tan(fov * 0.5f);
    const float e2 = e * e;
    const float h = 1.0f / std::sqrt(e2 + 1.0f);
    const float g = 1.0f / std::sqrt(aspect * aspect + e2);
    // Each pair is a unit normal of a side plane in view space, where the camera looks down -z.
    // x*cullX - z*sideX is the signed distance to the left plane, and its mirror is the distance
    // to the right one.
    cullX = e * g;
    sideX = aspect * g;
    cullY = e * h;
    sideY = h;
}

bool Camera::IsSphereVisible(const D3DXVECTOR3& center, float radius) const
{
    D3DXVECTOR3 v;
    D3DXVec3TransformCoord(&v, &center, &view);
    const float r = -radius;
    // Each test is a signed distance, positive inside. The sphere is dropped once its centre lies
    // more than its radius outside any plane.
    if (-v.z - zNear < r) return false;
    if (v.z + zFar < r) return false;
    if (v.x * cullX - v.z * sideX < r) return false;
    if (-v.x * cullX - v.z * sideX < r) return false;
    if (v.y * cullY - v.z * sideY < r) return false;
    if (-v.y * cullY - v.z * sideY < r) return false;
    return true;
}

// Keys are kept in call order. Segment's forward walk finds the right segment only when key times
// ascend.
void Camera::AddKey(CameraTrack track, const CameraKey& key)
{
    switch (track) {
    case CameraTrack::Eye: eyeKeys.push_back(key); break;
    case CameraTrack::At: atKeys.push_back(key); break;
    case CameraTrack::Up: upKeys.push_back(key); break;
    }
}

void Camera::Reset()
{
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<CameraKey>().swap(eyeKeys);
    std::vector<CameraKey>().swap(atKeys);
    std::vector<CameraKey>().swap(upKeys);
    tick = 0;
    eyeCursor = 0;
    atCursor = 0;
    upCursor = 0;
}

namespace {

D3DXVECTOR3 Point(const CameraKey& key) { return {key.x, key.y, key.z}; }

// Moves the cursor forward to the segment that holds `tick` (never past N - 3,
// never before 1, so the four keys k-1 .. k+2 exist) and gives the segment
// parameter. False when the track cannot be evaluated.
bool Segment(const std::vector<CameraKey>& keys, std::int32_t tick, std::int32_t& cursor, float& s)
{
    const std::int32_t n = static_cast<std::int32_t>(keys.size());
    if (n < 4) return false;
    while (cursor < n - 3 && keys[cursor + 1].time <= tick) ++cursor;
    if (cursor < 1) cursor = 1;
    // 64-bit differences keep wide key times from overflowing. Example: times 0,10,20,30,40 at
    // tick 15 leave the cursor at 1 and give s = 5/10 = 0.5. Before keys[1].time s is negative,
    // and past the last segment it exceeds 1, so the spline extrapolates.
    const std::int64_t along = std::int64_t(tick) - keys[cursor].time;
    const std::int64_t length = std::int64_t(keys[cursor + 1].time) - keys[cursor].time;
    if (length == 0) return false;
    s = static_cast<float>(along) / static_cast<float>(length);
    return true;
}

D3DXVECTOR3 Evaluate(const std::vector<CameraKey>& keys, std::int32_t k, float s)
{
    const D3DXVECTOR3 p0 = Point(keys[k - 1]), p1 = Point(keys[k]), p2 = Point(keys[k + 1]), p3 = Point(keys[k + 2]);
    D3DXVECTOR3 out;
    D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, s);
    return out;
}

} // namespace

void Camera::Update()
{
    // Without eye keys the tick does not advance either, so this camera's clock stands still until
    // keys arrive.
    if (eyeKeys.empty()) return;
    float eyeS = 0.0f, atS = 0.0f, upS = 0.0f;
    const bool eyeOk = Segment(eyeKeys, tick, eyeCursor, eyeS);
    const bool atOk = Segment(atKeys, tick, atCursor, atS);
    const bool upOk = Segment(upKeys, tick, upCursor, upS);
    // A failing track still lets the tick advance below, so the clock runs on while the view stays
    // frozen.
    if (eyeOk && atOk && upOk) {
        eye = Evaluate(eyeKeys, eyeCursor, eyeS);
        at = Evaluate(atKeys, atCursor, atS);
        const D3DXVECTOR3 rawUp = Evaluate(upKeys, upCursor, upS);
        // Interpolating between unit keys shortens the vector, so the result is normalised again.
        D3DXVec3Normalize(&up, &rawUp);
        D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    }
    if (tick < INT32_MAX) ++tick;
}
