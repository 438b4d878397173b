#pragma once

#include "engine/core/Math.h"
#include "engine/ui/Rect.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {

class World;

/// What debug painters ask a front end with a screen to draw over one frame: boxes in the world and a
/// readout of text lines. Nothing paints without a screen, so a headless run pays nothing for it.
struct DebugDrawList {
    struct Box {
        Vec3 position;
        Quat rotation;
        Vec3 size{1, 1, 1};
        Color color;
        /// Drawn see-through, after the solid geometry.
        bool transparent = false;
    };
    struct Line {
        std::string text;
        Color color;
    };
    std::vector<Box> boxes;
    std::vector<Line> readout;

    void Clear() {
        boxes.clear();
        readout.clear();
    }
};

/// The painters a game installs (world-local state, `World::Local<DebugDraw>()`); a front end runs them
/// once per drawn frame.
class DebugDraw {
public:
    using Painter = std::function<void(World&, DebugDrawList&)>;

    void Add(Painter painter) { m_painters.push_back(std::move(painter)); }
    /// Clears `list` and lets every painter fill it.
    void Paint(World& world, DebugDrawList& list) const {
        list.Clear();
        for (const Painter& painter : m_painters)
            painter(world, list);
    }

private:
    std::vector<Painter> m_painters;
};

} // namespace engine
