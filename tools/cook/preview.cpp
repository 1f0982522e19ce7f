/*
 * Rasterises placed meshes on the CPU into one picture of three panels side by side, and encodes
 * such a picture as a PNG. render_preview flattens the meshes into world-space triangles and
 * measures one extent over them, so the panels share a scale. It then calls draw_view once per
 * camera rotation; each call has its own depth buffer and writes only to its own panel.
 */
#include "tools/cook/preview.h"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tervanix::cook {

namespace {

struct Triangle {
    std::array<glm::vec3, 3> p;
    glm::vec3 normal;
};

std::vector<Triangle> world_triangles(std::vector<PlacedMesh> const& meshes)
{
    std::vector<Triangle> triangles;
    for (PlacedMesh const& placed : meshes) {
        // The mesh pointer must be set and the indices must lie within the vertices; a trailing
        // incomplete triple is ignored.
        MeshData const& mesh = *placed.mesh;
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            Triangle t;
            for (size_t k = 0; k < 3; ++k) {
                auto const& pos = mesh.vertices[mesh.indices[i + k]].pos;
                t.p[k] = glm::vec3(placed.placement * glm::vec4(pos[0], pos[1], pos[2], 1));
            }
            glm::vec3 const cross = glm::cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
            float const length = glm::length(cross);
            // A triangle without area has no direction, and dividing by its zero length would
            // spread NaN into the shading.
            t.normal = length > 0 ? cross / length : glm::vec3(0, 0, 1);
            triangles.push_back(t);
        }
    }
    return triangles;
}

// Draws one view into the panel at `left`: `view` turns world points into
// view space (x right, y up, z towards the viewer).
void draw_view(RgbImage& image, uint32_t left, uint32_t size, std::vector<Triangle> const& triangles, glm::mat3 const& view,
    float extent)
{
    std::vector<float> depth(size_t(size) * size, -std::numeric_limits<float>::infinity());
    std::vector<uint8_t> covered(size_t(size) * size, 0);
    // The extent lands 45% of the panel from its centre: size 200 and extent 10 give 9 pixels a
    // unit, so points span 10 to 190.
    float const scale = float(size) * 0.45f / extent;
    glm::vec3 const light = glm::normalize(glm::vec3(0.4f, 0.6f, 0.7f));
    auto const to_pixel = [&](glm::vec3 v) {
        // Picture rows run downwards, so y is flipped; z is only compared and stays unscaled.
        return glm::vec3(float(size) / 2 + v.x * scale, float(size) / 2 - v.y * scale, v.z);
    };
    for (Triangle const& t : triangles) {
        std::array<glm::vec3, 3> s;
        for (size_t k = 0; k < 3; ++k)
            s[k] = to_pixel(view * t.p[k]);
        glm::vec3 const n = view * t.normal;
        // The absolute value lights both sides alike, so winding does not matter and the shade
        // stays between 0.25 and 1.
        float const shade = 0.25f + 0.75f * std::fabs(glm::dot(n, light));
        // Twice the signed area. Its sign cancels in the weights below, so both windings pass the
        // inside test; edge-on triangles are dropped before the division.
        float const area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
        if (std::fabs(area) < 1e-6f)
            continue;
        // Clamping to the panel keeps the writes in bounds: turned views can push corners past the
        // 45% margin.
        int const x0 = std::max(0, int(std::floor(std::min({ s[0].x, s[1].x, s[2].x }))));
        int const x1 = std::min(int(size) - 1, int(std::ceil(std::max({ s[0].x, s[1].x, s[2].x }))));
        int const y0 = std::max(0, int(std::floor(std::min({ s[0].y, s[1].y, s[2].y }))));
        int const y1 = std::min(int(size) - 1, int(std::ceil(std::max({ s[0].y, s[1].y, s[2].y }))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                float const px = float(x) + 0.5f, py = float(y) + 0.5f;
                float const w0 = ((s[1].x - px) * (s[2].y - py) - (s[2].x - px) * (s[1].y - py)) / area;
                float const w1 = ((s[2].x - px) * (s[0].y - py) - (s[0].x - px) * (s[2].y - py)) / area;
                float const w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                // The views are orthographic, so depth varies linearly across the triangle and
                // needs no perspective correction.
                float const z = w0 * s[0].z + w1 * s[1].z + w2 * s[2].z;
                size_t const at = size_t(y) * size + size_t(x);
                // Larger z is nearer; on a tie the triangle drawn first stays.
                if (z <= depth[at])
                    continue;
                depth[at] = z;
                covered[at] = 1;
                // Distance to each edge in pixels: weight times the altitude onto it.
                float const d0 = w0 * std::fabs(area) / std::max(glm::length(glm::vec2(s[2] - s[1])), 1e-6f);
                float const d1 = w1 * std::fabs(area) / std::max(glm::length(glm::vec2(s[0] - s[2])), 1e-6f);
                float const d2 = w2 * std::fabs(area) / std::max(glm::length(glm::vec2(s[1] - s[0])), 1e-6f);
                // Pixels less than 0.7 from a side are darkened to 45%, which outlines each
                // triangle rather than just the silhouette.
                bool const edge = std::min({ d0, d1, d2 }) < 0.7f;
                float const value = edge ? shade * 0.45f : shade;
                uint8_t* pixel = &image.rgb[(size_t(y) * image.width + left + size_t(x)) * 3];
                pixel[0] = uint8_t(std::clamp(value * 200.0f, 0.0f, 255.0f));
                pixel[1] = uint8_t(std::clamp(value * 215.0f, 0.0f, 255.0f));
                pixel[2] = uint8_t(std::clamp(value * 235.0f, 0.0f, 255.0f));
            }
        }
    }
}

} // namespace

RgbImage render_preview(std::vector<PlacedMesh> const& meshes, uint32_t view_size)
{
    std::vector<Triangle> const triangles = world_triangles(meshes);
    // The floor keeps the scale finite when there are no triangles or all points sit at the
    // origin.
    float extent = 0.001f;
    for (Triangle const& t : triangles) {
        for (glm::vec3 const& p : t.p)
            extent = std::max({ extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z) });
    }
    RgbImage image { view_size * 3, view_size, {} };
    image.rgb.assign(size_t(image.width) * image.height * 3, 24);
    // Rows of glm::mat3 are given column by column.
    glm::mat3 const top(glm::vec3(0, 1, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1)); // nose up the picture
    glm::mat3 const side(glm::vec3(1, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0)); // nose to the right
    // Products apply right to left: the side view is turned 0.7 radians about the vertical, then
    // its top is tipped 0.6 radians towards the viewer.
    glm::mat3 const quarter = glm::mat3(glm::rotate(glm::mat4(1.0f), 0.6f, glm::vec3(1, 0, 0)))
        * glm::mat3(glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0))) * side;
    draw_view(image, 0, view_size, triangles, top, extent);
    draw_view(image, view_size, view_size, triangles, side, extent);
    draw_view(image, view_size * 2, view_size, triangles, quarter, extent);
    return image;
}

Result<void> write_png(std::filesystem::path const& path, RgbImage const& image)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return make_error("writing " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to here, so a failure in the calls below ends in this
    // cleanup too. The null tests come first because setjmp needs a valid png.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return make_error("encoding " + path.string());
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.rgb[size_t(y) * image.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered bytes, so a full disk may show up only here.
    return std::fclose(file) == 0 ? Result<void> {} : make_error("writing " + path.string());
}

} // namespace tervanix::cook
