#pragma once

#include "engine/view/Render.h"

#include <array>
#include <vector>

namespace window {

struct MeshVertex {
    float px, py, pz;
    float nx, ny, nz;
    float u, v;
};

/// Where a primitive's triangles sit in the shared vertex list.
struct MeshRange {
    int first = 0;
    int count = 0;
};

/// Every primitive as triangles, unit-sized and centred (capsule: 1 across, 2 high; plane: 1×1 facing up;
/// ring: 1 across, lying flat; arrow: flat, pointing along +z).
struct PrimitiveMeshes {
    std::vector<MeshVertex> vertices;
    std::array<MeshRange, engine::kPrimitiveCount> ranges{};
};

PrimitiveMeshes BuildPrimitiveMeshes();

} // namespace window
