/*
 * Renders one PNG that shows the generated assets side by side: tiling textures, the flare, the
 * water heights, the title card, the sky, the cube and each logo mesh. Each asset comes from its
 * generator and is scaled by Blit into a slot on a float canvas; Frame then borders and labels the
 * slot. Meshes are first turned into images by a small software rasterizer. WriteContactSheet
 * finally converts the canvas to 8-bit RGB and writes it with stb_image_write.
 */
#include "Tools/DataGen/ContactSheet.h"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_UNUSED
#include <stb/stb_image_write.h>

#include "Tools/DataGen/Meshes.h"
#include "Tools/DataGen/Textures.h"

namespace DataGen {

namespace {

const Rgba kBackground = Hex(0x15161C);
const Rgba kLabel = Hex(0xC8CCD8);

// Copies src scaled (bilinear) into dst at (x, y) with size w x h, blending by alpha.
void Blit(Image& dst, const Image& src, int x0, int y0, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Maps destination pixel centres onto source pixel centres; shrinking 256 to 200,
            // destination x = 0 samples 0.5 * 256 / 200 - 0.5 = 0.14.
            const float sx = (x + 0.5f) * src.width / w - 0.5f, sy = (y + 0.5f) * src.height / h - 0.5f;
            // Negative coordinates are held at 0 so the first row and column do not blend with the
            // opposite edge through SampleWrap.
            const Rgba s = src.SampleWrap(std::max(0.0f, sx), std::max(0.0f, sy));
            Rgba& d = dst.At(x0 + x, y0 + y);
            // Source alpha blends the source colour over the canvas, which is how the flare's
            // transparency shows over the checkerboard.
            d = Mix(d, {s.r, s.g, s.b, 1}, s.a);
        }
}

Image Checker(int w, int h)
{
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.At(x, y) = ((x / 12 + y / 12) % 2) ? Hex(0x2A2D38) : Hex(0x3A3E4C);
    return img;
}

// A small z-buffered rasterizer: the mesh turned by yaw/pitch, seen in
// perspective from +z, lit by one light plus ambient and a specular glint.
Image RenderMesh(const Mesh& mesh, int w, int h, float yaw, float pitch, Rgba material, bool uvChecker)
{
    // Drawn at twice the size in each direction; each 2x2 block is averaged at the end to smooth
    // edges.
    const int ss = 2; // supersampling
    const int W = w * ss, H = h * ss;
    Image img(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.At(x, y) = Mix(Hex(0x262A36), Hex(0x101118), float(y) / H);
    // Holds distance from the camera per subpixel, smaller being nearer, starting far away.
    std::vector<float> depth(std::size_t(W) * H, 1e30f);

    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    auto rotate = [&](float x, float y, float z, float out[3]) {
        // Yaw turns about y, then pitch about x; normals take the same turn so lighting follows
        // the view.
        const float x1 = cy * x + sy * z, z1 = -sy * x + cy * z; // about y
        out[0] = x1;
        out[1] = cp * y - sp * z1; // about x
        out[2] = sp * y + cp * z1;
    };
    float radius = 0;
    for (const MeshVertex& v : mesh.vertices) radius = std::max(radius, std::sqrt(v.px * v.px + v.py * v.py + v.pz * v.pz));
    // The camera stands at 3.5 bounding radii on +z, so dist - p[2] is at least 2.5 radii and
    // every vertex lies in front of it.
    const float dist = 3.5f * radius;
    std::vector<float> sx(mesh.vertices.size()), syv(mesh.vertices.size()), sz(mesh.vertices.size());
    std::vector<float> nx(mesh.vertices.size()), ny(mesh.vertices.size()), nz(mesh.vertices.size());
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const MeshVertex& v = mesh.vertices[i];
        float p[3], n[3];
        rotate(v.px, v.py, v.pz, p);
        rotate(v.nx, v.ny, v.nz, n);
        // A vertex at p[2] = radius is enlarged by 3.5 / 2.5 = 1.4, one at -radius shrunk by 3.5 /
        // 4.5.
        const float persp = dist / (dist - p[2]);
        sx[i] = p[0] * persp;
        syv[i] = p[1] * persp;
        sz[i] = dist - p[2];
        nx[i] = n[0];
        ny[i] = n[1];
        nz[i] = n[2];
        lo[0] = std::min(lo[0], sx[i]);
        hi[0] = std::max(hi[0], sx[i]);
        lo[1] = std::min(lo[1], syv[i]);
        hi[1] = std::max(hi[1], syv[i]);
    }
    // Fits the projected box into 88% of whichever axis is tighter and centres it; y is negated
    // because image rows grow downward.
    const float scale = 0.88f * std::min(W / (hi[0] - lo[0]), H / (hi[1] - lo[1]));
    const float ox = W * 0.5f - scale * (lo[0] + hi[0]) * 0.5f, oy = H * 0.5f + scale * (lo[1] + hi[1]) * 0.5f;
    for (std::size_t i = 0; i < sx.size(); ++i) {
        sx[i] = ox + sx[i] * scale;
        syv[i] = oy - syv[i] * scale;
    }

    float L[3] = {-0.45f, 0.6f, 0.66f};
    const float ll = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
    for (float& c : L) c /= ll;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        // Twice the signed screen area; near-zero triangles are skipped because the barycentric
        // weights divide by it.
        const float area = (sx[b] - sx[a]) * (syv[c] - syv[a]) - (sx[c] - sx[a]) * (syv[b] - syv[a]);
        if (std::fabs(area) < 1e-9f) continue;
        // Flat shading from the first vertex's normal; triangles whose normal points clearly away
        // are culled.
        const float n[3] = {nx[a], ny[a], nz[a]};
        if (n[2] < -0.05f) continue; // faces away from the viewer
        const float diff = std::max(0.0f, n[0] * L[0] + n[1] * L[1] + n[2] * L[2]);
        // Half vector between the light and the view direction (0, 0, 1); the power of 40 keeps
        // the glint narrow.
        const float hv[3] = {L[0], L[1], L[2] + 1};
        const float hl = std::sqrt(hv[0] * hv[0] + hv[1] * hv[1] + hv[2] * hv[2]);
        const float spec = std::pow(std::max(0.0f, (n[0] * hv[0] + n[1] * hv[1] + n[2] * hv[2]) / hl), 40.0f);
        // Grows as the surface turns sideways: 0 facing the viewer, 0.25 edge-on.
        const float rim = std::pow(1 - std::max(0.0f, n[2]), 3.0f) * 0.25f;
        const int x0 = std::max(0, int(std::floor(std::min({sx[a], sx[b], sx[c]}))));
        const int x1 = std::min(W - 1, int(std::ceil(std::max({sx[a], sx[b], sx[c]}))));
        const int y0 = std::max(0, int(std::floor(std::min({syv[a], syv[b], syv[c]}))));
        const int y1 = std::min(H - 1, int(std::ceil(std::max({syv[a], syv[b], syv[c]}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const float px = x + 0.5f, py = y + 0.5f;
                float w0 = ((sx[b] - px) * (syv[c] - py) - (sx[c] - px) * (syv[b] - py)) / area;
                float w1 = ((sx[c] - px) * (syv[a] - py) - (sx[a] - px) * (syv[c] - py)) / area;
                float w2 = 1 - w0 - w1;
                // Dividing by the signed area makes the weights non-negative inside for either
                // winding.
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const float z = w0 * sz[a] + w1 * sz[b] + w2 * sz[c];
                float& zb = depth[std::size_t(y) * W + x];
                if (z >= zb) continue;
                zb = z;
                Rgba base = material;
                if (uvChecker) {
                    const float u = w0 * mesh.vertices[a].u + w1 * mesh.vertices[b].u + w2 * mesh.vertices[c].u;
                    const float v = w0 * mesh.vertices[a].v + w1 * mesh.vertices[b].v + w2 * mesh.vertices[c].v;
                    // A 4x4 checker in uv space, with the cell at u, v < 0.25 in a third colour to
                    // mark where uv starts.
                    const bool odd = (int(std::floor(u * 4)) + int(std::floor(v * 4))) % 2 != 0;
                    base = Mix(odd ? Hex(0xE0E4F0) : Hex(0x5C7CFA), Hex(0xFF6B9A), u < 0.25f && v < 0.25f ? 1.0f : 0.0f);
                }
                const float amb = 0.22f;
                img.At(x, y) = {base.r * (amb + 0.8f * diff) + spec * 0.6f + rim * 0.6f,
                                base.g * (amb + 0.8f * diff) + spec * 0.6f + rim * 0.5f,
                                base.b * (amb + 0.8f * diff) + spec * 0.6f + rim * 0.9f, 1};
            }
        }
    }
    // Resolve the supersampling.
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba s{0, 0, 0, 0};
            for (int k = 0; k < ss; ++k)
                for (int l = 0; l < ss; ++l) {
                    const Rgba& p = img.At(x * ss + l, y * ss + k);
                    // Each output pixel averages its ss * ss subpixels.
                    s = {s.r + p.r, s.g + p.g, s.b + p.b, 1};
                }
            out.At(x, y) = {s.r / (ss * ss), s.g / (ss * ss), s.b / (ss * ss), 1};
        }
    return out;
}

Image WaterPreview(const std::vector<float>& h, int n)
{
    float lo = 1e9f, hi = -1e9f;
    for (float v : h) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const float m = std::max(std::fabs(lo), std::fabs(hi));
    Image img(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Heights are divided by the largest magnitude, so extremes map to -1 or 1; negatives
            // darken toward one colour, positives brighten toward another.
            const float v = h[std::size_t(y) * n + x] / m; // -1 .. 1
            img.At(x, y) = v < 0 ? Mix(Hex(0x0E2A47), Hex(0x021018), -v) : Mix(Hex(0x0E2A47), Hex(0xBFF3FF), v);
        }
    return img;
}

void Frame(Image& img, int x, int y, int w, int h, const std::string& label)
{
    // A one-pixel border just outside the slot; the label sits 8 pixels below it.
    for (int k = -1; k <= w; ++k) {
        img.At(x + k, y - 1) = Hex(0x3A3F50);
        img.At(x + k, y + h) = Hex(0x3A3F50);
    }
    for (int k = -1; k <= h; ++k) {
        img.At(x - 1, y + k) = Hex(0x3A3F50);
        img.At(x + w, y + k) = Hex(0x3A3F50);
    }
    DrawLabel(img, label, x, y + h + 8, 2, kLabel);
}

} // namespace

bool WriteContactSheet(const std::string& pngPath)
{
    const int W = 1280, H = 1240;
    Image sheet(W, H, kBackground);
    DrawLabel(sheet, "Vantor data - generated by Tools/DataGen", 20, 14, 2, Hex(0xFFFFFF));

    // Row 1: tiling textures, the flare over a checkerboard, the water heights.
    const int tile = 200, gap = 48, y1 = 56;
    int x = 20;
    // Places each image in the next slot of row 1 and advances by tile + gap, giving slots at x =
    // 20, 268, 516, 764 and 1012; the fifth ends at 1212.
    auto tileAt = [&](const Image& img, const std::string& label) {
        Blit(sheet, img, x, y1, tile, tile);
        Frame(sheet, x, y1, tile, tile, label);
        x += tile + gap;
    };
    tileAt(MakePoleColour(256), "pole.dds");
    {
        Image bump = MakePoleNormals(256); // alpha holds heights: show the normals only
        for (Rgba& p : bump.pixels) p.a = 1;
        tileAt(bump, "polebump.dds");
    }
    tileAt(MakeFloor(512), "floor.dds");
    {
        // The flare is first composited onto a checkerboard so its alpha shows; the result is
        // opaque when blitted.
        Image flare = Checker(tile, tile);
        Blit(flare, MakeFlare(128), 0, 0, tile, tile);
        tileAt(flare, "flare.dds (alpha)");
    }
    tileAt(WaterPreview(MakeWaterHeights(256), 256), "water.dds (R32F)");

    // Row 2: the title card at full size, the sky and the cube.
    const int y2 = y1 + tile + 48;
    Blit(sheet, MakeTitleCard(), 20, y2, 640, 480);
    Frame(sheet, 20, y2, 640, 480, "Kelvarta.dds (640 x 480)");
    Blit(sheet, MakeSky(512, 256), 700, y2, 560, 280);
    Frame(sheet, 700, y2, 560, 280, "skydome.dds (zenith at top, horizon at bottom)");
    // The cube sits 330 pixels below the sky's top, leaving room under the 280-pixel sky for its
    // label.
    Blit(sheet, RenderMesh(BuildCube(), 240, 150, 0.6f, 0.45f, {1, 1, 1, 1}, true), 700, y2 + 330, 240, 150);
    Frame(sheet, 700, y2 + 330, 240, 150, "cube.x (uv)");

    // Rows 3 and 4: the logos as scene 2 tints them.
    const int y3 = y2 + 480 + 48, lw = 296, lh = 140;
    const std::vector<std::string>& words = LogoWords();
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Four logos per row: at 316 pixels per column, the fourth column ends at 1264 within the
        // 1280-pixel sheet.
        const int col = int(i % 4), row = int(i / 4);
        const int lx = 20 + col * (lw + 20), ly = y3 + row * (lh + 40);
        const Image r = RenderMesh(BuildLogo(words[i]), lw, lh, 0.45f, 0.3f, {0.5f, 0.5f, 1.0f, 1}, false);
        Blit(sheet, r, lx, ly, lw, lh);
        Frame(sheet, lx, ly, lw, lh, words[i] + ".x");
    }

    // Alpha is dropped; rows are packed at W * 3 bytes, the stride passed to the writer.
    std::vector<std::uint8_t> rgb(std::size_t(W) * H * 3);
    for (std::size_t i = 0; i < sheet.pixels.size(); ++i) {
        rgb[3 * i] = ToByte(sheet.pixels[i].r);
        rgb[3 * i + 1] = ToByte(sheet.pixels[i].g);
        rgb[3 * i + 2] = ToByte(sheet.pixels[i].b);
    }
    // stbi_write_png returns 0 on failure, so the result is true only when the file was written.
    return stbi_write_png(pngPath.c_str(), W, H, 3, rgb.data(), W * 3) != 0;
}

} // namespace DataGen
