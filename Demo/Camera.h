// The four spline-driven cameras. The script appends keys to each camera's eye,
// look-at and up tracks; every tick a camera evaluates a uniform Catmull-Rom
// spline through its keys and rebuilds its right-handed view matrix. Scenes read
// the view and projection and ask whether a bounding sphere can be seen.
//
// Camera 0 serves scene 1, camera 1 scene 2, camera 2 the water scene; camera 3
// is updated like the others but nothing reads it.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Math.h"

struct CameraKey {
    std::int32_t time; // tick of the camera's own counter at which the path passes the key
    float x, y, z;     // a point, or for the up track a unit direction
};

enum class CameraTrack { Eye, At, Up };

class Camera {
public:
    Camera() = default;

    // Projection (vertical field of view in radians) and the frustum plane
    // coefficients of IsSphereVisible, all in single precision.
    void SetPerspective(float fov, float aspect, float zNear, float zFar);
    // True unless the sphere lies wholly outside one of the six frustum planes of
    // the current view. A sphere touching a plane from outside counts as visible.
    bool IsSphereVisible(const D3DXVECTOR3& center, float radius) const;

    void AddKey(CameraTrack track, const CameraKey& key);
    // Empties the three tracks (freeing them) and sets the tick and cursors to 0;
    // the projection, the last vectors and the last view stay.
    void Reset();
    // One tick. Without eye keys nothing happens. Otherwise each track's cursor
    // moves forward to the segment of the camera's tick, the three splines are
    // evaluated (the up vector renormalised), the view rebuilt and the tick
    // advanced. A track with fewer than four keys, or a segment whose two keys
    // have the same time, leaves the vectors and the view as they were.
    void Update();

    std::vector<CameraKey> eyeKeys;
    std::vector<CameraKey> atKeys;
    std::vector<CameraKey> upKeys;
    D3DXVECTOR3 eye{};
    D3DXVECTOR3 at{};
    D3DXVECTOR3 up{};
    std::int32_t tick = 0;
    std::int32_t eyeCursor = 0;
    std::int32_t atCursor = 0;
    std::int32_t upCursor = 0;
    float zNear = 0.0f;
    float zFar = 0.0f;
    float cullX = 0.0f;
    float sideX = 0.0f;
    float cullY = 0.0f;
    float sideY = 0.0f;
    D3DXMATRIX view{};
    D3DXMATRIX projection{};
};

constexpr int kCameraCount = 4;
extern Camera cameras[kCameraCount];
