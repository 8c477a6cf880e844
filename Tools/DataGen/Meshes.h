// Meshes of the show: the unit cube and the 3D lettering logos, and the writer
// of DirectX text mesh files ("xof 0303txt 0032").
//
// Triangles are wound so that (b - a) x (c - a) points out of the solid, the
// direction of the stored normals; recomputing normals from the winding gives
// the same directions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DataGen {

struct MeshVertex {
    float px, py, pz;
    float nx, ny, nz;
    float u, v;
};

struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices; // triangle list
};

// A cube 2 units wide centred on the origin; 4 vertices per face, uv 0..1 per face.
Mesh BuildCube();

// One word of extruded, bevelled pixel-font lettering in the xy plane (reading
// along +x, glyphs upright along +y, depth along z), centred on the origin and
// scaled to lie inside a sphere of radius 9.5.
Mesh BuildLogo(const std::string& word);

// The text of a .x file holding one mesh with normals, one texture-coordinate
// set and a one-material list (every face in subset 0).
std::string FormatXFile(const Mesh& mesh, const std::string& name);

// The seven logo words, in the order of their file names "<word>.x".
const std::vector<std::string>& LogoWords();

} // namespace DataGen
