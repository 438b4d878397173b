/*
 * Generates the engine's primitive shapes as plain triangle lists, all in one vertex array.
 * BuildPrimitiveMeshes runs the shape functions one after another; each appends through a shared
 * Builder, and the array's size before and after gives the shape's range. Vertices are not
 * indexed, so corners are repeated, which lets flat faces carry their own normals. Shapes are
 * centred on the origin at about unit size, and the renderer is left to scale them.
 */
#include "app/window/Meshes.h"

#include <cmath>

namespace window {

namespace {

constexpr float kPi = 3.14159265358979f;

struct V3 {
    float x, y, z;
};

V3 Sub(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 CrossV(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector too short to have a direction, as from a triangle without area, gives straight up
// instead of dividing by almost zero.
V3 Norm(V3 a) {
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 1e-8f ? V3{a.x / l, a.y / l, a.z / l} : V3{0, 1, 0};
}

// Appends to a vector it does not own, which must outlive it. It refers to the vector rather than
// to its elements, so growth is harmless.
class Builder {
public:
    explicit Builder(std::vector<MeshVertex>& out) : m_out(out) {}

    void Vertex(V3 p, V3 n, float u = 0, float v = 0) {
        m_out.push_back({p.x, p.y, p.z, n.x, n.y, n.z, u, v});
    }
    /// A flat triangle, counter-clockwise seen from outside.
    void Tri(V3 a, V3 b, V3 c) {
        // The normal follows the winding, so swapping two corners flips both the visible side and
        // the lighting.
        const V3 n = Norm(CrossV(Sub(b, a), Sub(c, a)));
        Vertex(a, n), Vertex(b, n), Vertex(c, n);
    }
    // Split along a-c into two triangles, with texture corners running from (0, 0) at `a` to (1,
    // 1) at `c`. The normal is taken as given, so it must agree with the order of the corners.
    void Quad(V3 a, V3 b, V3 c, V3 d, V3 n) {
        Vertex(a, n, 0, 0), Vertex(b, n, 1, 0), Vertex(c, n, 1, 1);
        Vertex(a, n, 0, 0), Vertex(c, n, 1, 1), Vertex(d, n, 0, 1);
    }

private:
    std::vector<MeshVertex>& m_out;
};

void Box(Builder& b) {
    const float h = 0.5f;
    // +x, -x, +y, -y, +z, -z faces, each counter-clockwise from outside.
    b.Quad({h, -h, h}, {h, -h, -h}, {h, h, -h}, {h, h, h}, {1, 0, 0});
    b.Quad({-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-1, 0, 0});
    b.Quad({-h, h, h}, {h, h, h}, {h, h, -h}, {-h, h, -h}, {0, 1, 0});
    b.Quad({-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}, {0, -1, 0});
    b.Quad({-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}, {0, 0, 1});
    b.Quad({h, -h, -h}, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {0, 0, -1});
}

// Radius 0.5 and height 1 about the y axis. Each of the 20 slices adds two side triangles and one
// for each cap, 240 vertices in all.
void Cylinder(Builder& b) {
    const int n = 20;
    for (int i = 0; i < n; ++i) {
        const float a0 = 2 * kPi * i / n, a1 = 2 * kPi * (i + 1) / n;
        const V3 p0{0.5f * std::cos(a0), 0, 0.5f * std::sin(a0)},
            p1{0.5f * std::cos(a1), 0, 0.5f * std::sin(a1)};
        // Side normals point straight out from the axis at each edge and are shared by
        // neighbouring slices, so the side shades as round.
        const V3 n0{std::cos(a0), 0, std::sin(a0)}, n1{std::cos(a1), 0, std::sin(a1)};
        b.Vertex({p0.x, -0.5f, p0.z}, n0), b.Vertex({p1.x, 0.5f, p1.z}, n1),
            b.Vertex({p1.x, -0.5f, p1.z}, n1);
        b.Vertex({p0.x, -0.5f, p0.z}, n0), b.Vertex({p0.x, 0.5f, p0.z}, n0), b.Vertex({p1.x, 0.5f, p1.z}, n1);
        // The caps repeat the rim points with vertical normals, which keeps the edge sharp.
        b.Vertex({0, 0.5f, 0}, {0, 1, 0}), b.Vertex({p1.x, 0.5f, p1.z}, {0, 1, 0}),
            b.Vertex({p0.x, 0.5f, p0.z}, {0, 1, 0});
        b.Vertex({0, -0.5f, 0}, {0, -1, 0}), b.Vertex({p0.x, -0.5f, p0.z}, {0, -1, 0}),
            b.Vertex({p1.x, -0.5f, p1.z}, {0, -1, 0});
    }
}

/// A sphere of radius `r` whose upper half is lifted by `lift` and lower half lowered by it (a capsule).
void Sphere(Builder& b, float r, float lift) {
    const int rings = 12, segments = 20;
    auto point = [&](int ring, int seg, V3& p, V3& nrm) {
        const float phi = kPi * ring / rings; // 0 at the top
        const float th = 2 * kPi * seg / segments;
        // The direction from the centre doubles as the normal. Ring 0 gives (0, 1, 0) for each
        // segment, so the first triangle of each top cell has no area.
        nrm = {std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
        const float shift = ring <= rings / 2 ? lift : -lift;
        p = {r * nrm.x, r * nrm.y + shift, r * nrm.z};
    };
    for (int ring = 0; ring < rings; ++ring) {
        for (int seg = 0; seg < segments; ++seg) {
            V3 p[4], nn[4];
            point(ring, seg, p[0], nn[0]);
            point(ring, seg + 1, p[1], nn[1]);
            point(ring + 1, seg + 1, p[2], nn[2]);
            point(ring + 1, seg, p[3], nn[3]);
            b.Vertex(p[0], nn[0]), b.Vertex(p[1], nn[1]), b.Vertex(p[2], nn[2]);
            b.Vertex(p[0], nn[0]), b.Vertex(p[2], nn[2]), b.Vertex(p[3], nn[3]);
        }
    }
    // With no lift the two rims coincide and a wall between them would have no height.
    if (lift > 0) {
        // The straight part between the two half spheres.
        for (int seg = 0; seg < segments; ++seg) {
            const float a0 = 2 * kPi * seg / segments, a1 = 2 * kPi * (seg + 1) / segments;
            const V3 n0{std::cos(a0), 0, std::sin(a0)}, n1{std::cos(a1), 0, std::sin(a1)};
            const V3 t0{r * n0.x, lift, r * n0.z}, t1{r * n1.x, lift, r * n1.z};
            const V3 d0{r * n0.x, -lift, r * n0.z}, d1{r * n1.x, -lift, r * n1.z};
            b.Vertex(t0, n0), b.Vertex(t1, n1), b.Vertex(d1, n1);
            b.Vertex(t0, n0), b.Vertex(d1, n1), b.Vertex(d0, n0);
        }
    }
}

void Plane(Builder& b) {
    b.Quad({-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f}, {0, 1, 0});
}

// A torus lying in the ground plane. The tube's centre runs at 0.45 and its radius is 0.05, so it
// reaches from 0.40 to 0.50 and fits a unit square.
void Ring(Builder& b) {
    const int n = 32, m = 8;
    const float major = 0.45f, minor = 0.05f;
    auto point = [&](int i, int j, V3& p, V3& nrm) {
        const float u = 2 * kPi * i / n, v = 2 * kPi * j / m;
        // `u` goes round the ring and `v` round the tube; the normal points away from the tube's
        // centre line, not from the origin.
        nrm = {std::cos(v) * std::cos(u), std::sin(v), std::cos(v) * std::sin(u)};
        p = {(major + minor * std::cos(v)) * std::cos(u), minor * std::sin(v),
             (major + minor * std::cos(v)) * std::sin(u)};
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            V3 p[4], nn[4];
            point(i, j, p[0], nn[0]);
            point(i + 1, j, p[1], nn[1]);
            point(i + 1, j + 1, p[2], nn[2]);
            point(i, j + 1, p[3], nn[3]);
            // The corner order is the reverse of the sphere's, because here the second index
            // climbs while the sphere's rings go down.
            b.Vertex(p[0], nn[0]), b.Vertex(p[2], nn[2]), b.Vertex(p[1], nn[1]);
            b.Vertex(p[0], nn[0]), b.Vertex(p[3], nn[3]), b.Vertex(p[2], nn[2]);
        }
    }
}

void Arrow(Builder& b) {
    // Outline in the ground plane, pointing +z; extruded 0.1 up.
    const V3 pts[7] = {{-0.15f, 0, -0.5f}, {0.15f, 0, -0.5f}, {0.15f, 0, 0.05f}, {0.4f, 0, 0.05f},
                       {0, 0, 0.5f},       {-0.4f, 0, 0.05f}, {-0.15f, 0, 0.05f}};
    const float h = 0.1f;
    auto up = [&](V3 p) { return V3{p.x, h, p.z}; };
    // Top: shaft quad and head triangle.
    b.Tri(up(pts[0]), up(pts[6]), up(pts[2]));
    b.Tri(up(pts[0]), up(pts[2]), up(pts[1]));
    b.Tri(up(pts[3]), up(pts[5]), up(pts[4]));
    for (int i = 0; i < 7; ++i) {
        // The modulo joins the last point back to the first, closing the outline.
        const V3 a = pts[i], c = pts[(i + 1) % 7];
        b.Tri(a, c, up(c));
        b.Tri(a, up(c), up(a));
    }
}

} // namespace

PrimitiveMeshes BuildPrimitiveMeshes() {
    PrimitiveMeshes meshes;
    Builder b(meshes.vertices);
    // Ranges are stored by the primitive's enum value, so the order of the calls below affects
    // just where the vertices lie. Box takes 0 to 35, and the cylinder then starts at 36 with a
    // count of 240.
    auto add = [&](engine::Primitive kind, auto&& build) {
        MeshRange& range = meshes.ranges[static_cast<std::size_t>(kind)];
        range.first = static_cast<int>(meshes.vertices.size());
        build();
        range.count = static_cast<int>(meshes.vertices.size()) - range.first;
    };
    add(engine::Primitive::Box, [&] { Box(b); });
    add(engine::Primitive::Cylinder, [&] { Cylinder(b); });
    // Both round shapes share one function: no lift gives a sphere of diameter 1, and a lift of
    // 0.5 a capsule reaching from -1 to 1 in y.
    add(engine::Primitive::Sphere, [&] { Sphere(b, 0.5f, 0); });
    add(engine::Primitive::Capsule, [&] { Sphere(b, 0.5f, 0.5f); });
    add(engine::Primitive::Plane, [&] { Plane(b); });
    add(engine::Primitive::Ring, [&] { Ring(b); });
    add(engine::Primitive::Arrow, [&] { Arrow(b); });
    return meshes;
}

} // namespace window
