// Vector, matrix and quaternion types with D3DX's layout and conventions:
// row vectors, so a point is a row vector times a matrix and A * B applies A first.
// (The functions on them follow below the types.)
#pragma once

struct D3DXVECTOR2 {
    float x, y;
};

struct D3DXVECTOR3 {
    float x, y, z;
};

struct D3DXVECTOR4 {
    float x, y, z, w;
};

struct D3DXQUATERNION {
    float x, y, z, w;
};

struct D3DXPLANE {
    float a, b, c, d;
};

struct D3DXCOLOR {
    float r, g, b, a;
};

// m[row][column]; the translation of a transform is in row 3 (m[3][0..2]).
struct D3DXMATRIX {
    float m[4][4];
};
