#include "Tools/DataGen/Meshes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "Tools/DataGen/PixelFont.h"

namespace DataGen {

namespace {

struct Vec3 {
    float x, y, z;
};
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalize(Vec3 a)
{
    const float l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// Collects flat-shaded triangles, sharing vertices with equal position and normal.
class MeshBuilder {
public:
    // Adds triangle (a, b, c) facing along n, swapping the winding if needed.
    void Triangle(Vec3 a, Vec3 b, Vec3 c, Vec3 n)
    {
        const Vec3 cr = Cross(Sub(b, a), Sub(c, a));
        if (Dot(cr, cr) < 1e-12f) return; // degenerate
        if (Dot(cr, n) < 0) std::swap(b, c);
        mesh_.indices.push_back(Index(a, n));
        mesh_.indices.push_back(Index(b, n));
        mesh_.indices.push_back(Index(c, n));
    }
    void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n)
    {
        Triangle(a, b, c, n);
        Triangle(a, c, d, n);
    }
    Mesh Take() { return std::move(mesh_); }

private:
    std::uint32_t Index(Vec3 p, Vec3 n)
    {
        auto q = [](float v) { return static_cast<long>(std::lround(v * 65536.0f)); };
        const auto key = std::make_tuple(q(p.x), q(p.y), q(p.z), q(n.x), q(n.y), q(n.z));
        auto it = lookup_.find(key);
        if (it != lookup_.end()) return it->second;
        const auto idx = static_cast<std::uint32_t>(mesh_.vertices.size());
        mesh_.vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z, 0, 0});
        lookup_.emplace(key, idx);
        return idx;
    }
    Mesh mesh_;
    std::map<std::tuple<long, long, long, long, long, long>, std::uint32_t> lookup_;
};

// Lettering in grid units: cell (i, j) spans [i, i+1] x [j, j+1], j = 0 at the
// bottom. Every cell is split 3 x 3 at the bevel width so that the front face,
// the bevels and the walls share all their vertices (no T-junctions).
class Extruder {
public:
    Extruder(const TextBitmap& bm, float halfDepth, float bevel)
        : bm_(bm), zf_(halfDepth), b_(bevel)
    {
    }

    Mesh Build()
    {
        for (int j = 0; j < bm_.height; ++j)
            for (int i = 0; i < bm_.width; ++i)
                if (Filled(i, j)) Cell(i, j);
        return mb_.Take();
    }

private:
    bool Filled(int i, int j) const { return bm_.At(i, bm_.height - 1 - j); }

    // Offsets of the fine grid lines inside a cell.
    float Off(int s) const { return s == 0 ? 0.0f : (s == 1 ? b_ : (s == 2 ? 1 - b_ : 1.0f)); }

    void Cell(int i, int j)
    {
        // Front and back faces: the 3 x 3 sub-rectangles that lie at least the
        // bevel width inside the lettering.
        for (int sj = 0; sj < 3; ++sj) {
            for (int si = 0; si < 3; ++si) {
                const int dx = si == 0 ? -1 : (si == 2 ? 1 : 0);
                const int dy = sj == 0 ? -1 : (sj == 2 ? 1 : 0);
                if (dx && !Filled(i + dx, j)) continue;
                if (dy && !Filled(i, j + dy)) continue;
                if (dx && dy && !Filled(i + dx, j + dy)) continue;
                const float x0 = i + Off(si), x1 = i + Off(si + 1);
                const float y0 = j + Off(sj), y1 = j + Off(sj + 1);
                for (float side : {1.0f, -1.0f}) {
                    const float z = side * zf_;
                    mb_.Quad({x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {0, 0, side});
                }
            }
        }
        // Walls and bevels along every edge towards an empty cell.
        static const int kDirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& d : kDirs)
            if (!Filled(i + d[0], j + d[1])) Edge(i, j, d[0], d[1]);
    }

    // Boundary edge of cell (i, j) towards (i + dx, j + dy).
    void Edge(int i, int j, int dx, int dy)
    {
        // Along-edge axis: for a vertical edge (dx != 0) it is y, else x.
        const bool vertical = dx != 0;
        const int tx = vertical ? 0 : 1, ty = vertical ? 1 : 0;        // along direction
        const float across = vertical ? (dx > 0 ? i + 1.0f : float(i)) // outer line
                                      : (dy > 0 ? j + 1.0f : float(j));
        const float inner = across - (vertical ? dx : dy) * b_;
        const int base = vertical ? j : i;

        // Where the inner (face-side) line of the bevel starts and ends:
        // convex corner -> pulled in by the bevel, straight -> cell end,
        // reflex corner -> pushed on by the bevel.
        auto endOffset = [&](int sign) {
            const int ai = i + sign * tx, aj = j + sign * ty; // neighbour along the edge
            if (!Filled(ai, aj)) return -sign * b_;           // convex
            if (!Filled(ai + dx, aj + dy)) return 0.0f;       // straight
            return sign * b_;                                 // reflex
        };
        const float t0 = base + endOffset(-1);
        const float t1 = base + 1 + endOffset(1);

        // Fine grid positions along the edge between t0 and t1.
        std::vector<float> innerTs;
        for (int c = base - 1; c <= base + 1; ++c)
            for (int s = 0; s < 3; ++s) {
                const float t = c + Off(s);
                if (t >= t0 - 1e-4f && t <= t1 + 1e-4f) innerTs.push_back(t);
            }
        innerTs.push_back(float(base + 2)); // the 4th line of the last cell
        std::sort(innerTs.begin(), innerTs.end());
        innerTs.erase(std::remove_if(innerTs.begin(), innerTs.end(),
                                     [&](float t) { return t < t0 - 1e-4f || t > t1 + 1e-4f; }),
                      innerTs.end());
        innerTs.erase(std::unique(innerTs.begin(), innerTs.end(), [](float a, float c) { return std::fabs(a - c) < 1e-4f; }),
                      innerTs.end());
        const std::vector<float> outerTs = {float(base), float(base + 1)};

        auto point = [&](float acrossV, float t, float z) -> Vec3 {
            return vertical ? Vec3{acrossV, t, z} : Vec3{t, acrossV, z};
        };
        const Vec3 out = {float(dx), float(dy), 0};
        const float zw = zf_ - b_;

        // Side wall.
        mb_.Quad(point(across, outerTs[0], zw), point(across, outerTs[1], zw), point(across, outerTs[1], -zw),
                 point(across, outerTs[0], -zw), out);

        // Front and back bevels: zip the outer and inner lines together.
        for (float side : {1.0f, -1.0f}) {
            const Vec3 n = Normalize({out.x, out.y, side});
            std::size_t a = 0, c = 0;
            while (a + 1 < outerTs.size() || c + 1 < innerTs.size()) {
                const bool advanceOuter =
                    c + 1 >= innerTs.size() || (a + 1 < outerTs.size() && outerTs[a + 1] <= innerTs[c + 1]);
                const Vec3 pa = point(across, outerTs[a], side * zw);
                const Vec3 pc = point(inner, innerTs[c], side * zf_);
                if (advanceOuter) {
                    mb_.Triangle(pa, point(across, outerTs[a + 1], side * zw), pc, n);
                    ++a;
                } else {
                    mb_.Triangle(pa, point(inner, innerTs[c + 1], side * zf_), pc, n);
                    ++c;
                }
            }
        }
    }

    const TextBitmap& bm_;
    float zf_, b_;
    MeshBuilder mb_;
};

} // namespace

Mesh BuildCube()
{
    Mesh m;
    // One face: centre n, u running along uDir and v along vDir (v grows down the image).
    auto face = [&](Vec3 n, Vec3 uDir, Vec3 vDir) {
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        Vec3 p[4];
        for (int k = 0; k < 4; ++k) {
            const float su = uvs[k][0] * 2 - 1, sv = uvs[k][1] * 2 - 1;
            p[k] = {n.x + su * uDir.x + sv * vDir.x, n.y + su * uDir.y + sv * vDir.y, n.z + su * uDir.z + sv * vDir.z};
            m.vertices.push_back({p[k].x, p[k].y, p[k].z, n.x, n.y, n.z, uvs[k][0], uvs[k][1]});
        }
        const bool flip = Dot(Cross(Sub(p[1], p[0]), Sub(p[2], p[0])), n) < 0;
        const std::uint32_t tri[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; k += 3) {
            m.indices.push_back(base + tri[k]);
            m.indices.push_back(base + (flip ? tri[k + 2] : tri[k + 1]));
            m.indices.push_back(base + (flip ? tri[k + 1] : tri[k + 2]));
        }
    };
    // Side faces stand upright (+z up): v runs down, against +z.
    face({1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    face({-1, 0, 0}, {0, -1, 0}, {0, 0, -1});
    face({0, 1, 0}, {-1, 0, 0}, {0, 0, -1});
    face({0, -1, 0}, {1, 0, 0}, {0, 0, -1});
    face({0, 0, 1}, {1, 0, 0}, {0, -1, 0});
    face({0, 0, -1}, {1, 0, 0}, {0, 1, 0});
    return m;
}

Mesh BuildLogo(const std::string& word)
{
    const TextBitmap bm = LayoutText(word);
    Mesh m = Extruder(bm, 0.8f, 0.2f).Build();

    // Centre on the bounding box and fit into the sphere.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const MeshVertex& v : m.vertices) {
        const float p[3] = {v.px, v.py, v.pz};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    const float c[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    float r = 0;
    for (const MeshVertex& v : m.vertices)
        r = std::max(r, std::sqrt((v.px - c[0]) * (v.px - c[0]) + (v.py - c[1]) * (v.py - c[1]) +
                                  (v.pz - c[2]) * (v.pz - c[2])));
    const float scale = std::min(0.75f, 9.5f / r);
    const float w = hi[0] - lo[0], h = hi[1] - lo[1];
    for (MeshVertex& v : m.vertices) {
        // Planar texture coordinates over the front view of the word.
        v.u = (v.px - lo[0]) / w;
        v.v = (hi[1] - v.py) / h;
        v.px = (v.px - c[0]) * scale;
        v.py = (v.py - c[1]) * scale;
        v.pz = (v.pz - c[2]) * scale;
    }
    return m;
}

std::string FormatXFile(const Mesh& mesh, const std::string& name)
{
    std::string s;
    char buf[160];
    auto add = [&](const char* fmt, auto... args) {
        std::snprintf(buf, sizeof buf, fmt, args...);
        s += buf;
    };
    const std::size_t nv = mesh.vertices.size(), nf = mesh.indices.size() / 3;
    auto faces = [&]() {
        add("  %zu;\n", nf);
        for (std::size_t f = 0; f < nf; ++f)
            add("  3;%u,%u,%u;%s\n", mesh.indices[3 * f], mesh.indices[3 * f + 1], mesh.indices[3 * f + 2],
                f + 1 == nf ? ";" : ",");
    };
    s += "xof 0303txt 0032\n\n";
    add("Mesh %s {\n", name.c_str());
    add("  %zu;\n", nv);
    for (std::size_t i = 0; i < nv; ++i) {
        const MeshVertex& v = mesh.vertices[i];
        add("  %.6f;%.6f;%.6f;%s\n", v.px, v.py, v.pz, i + 1 == nv ? ";" : ",");
    }
    faces();
    s += "\n  MeshNormals {\n";
    add("  %zu;\n", nv);
    for (std::size_t i = 0; i < nv; ++i) {
        const MeshVertex& v = mesh.vertices[i];
        add("  %.6f;%.6f;%.6f;%s\n", v.nx, v.ny, v.nz, i + 1 == nv ? ";" : ",");
    }
    faces();
    s += "  }\n\n  MeshTextureCoords {\n";
    add("  %zu;\n", nv);
    for (std::size_t i = 0; i < nv; ++i) {
        const MeshVertex& v = mesh.vertices[i];
        add("  %.6f;%.6f;%s\n", v.u, v.v, i + 1 == nv ? ";" : ",");
    }
    s += "  }\n\n  MeshMaterialList {\n  1;\n";
    add("  %zu;\n", nf);
    for (std::size_t f = 0; f < nf; ++f) s += f + 1 == nf ? "  0;\n" : "  0,\n";
    s += "    Material {\n      1.000000;1.000000;1.000000;1.000000;;\n      20.000000;\n"
         "      0.500000;0.500000;0.500000;;\n      0.000000;0.000000;0.000000;;\n    }\n  }\n}\n";
    return s;
}

const std::vector<std::string>& LogoWords()
{
    static const std::vector<std::string> words = {"Kelvarta", "primsy", "calvardo", "tindeng",
                                                   "MarbleZ",  "QUL",    "ferrow"};
    return words;
}

} // namespace DataGen
