#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/ui/Rect.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

/// Shapes a window draws without art assets; each is a unit shape (1 across) centred on its origin.
enum class Primitive : std::uint8_t { Box, Cylinder, Sphere, Capsule, Plane, Ring, Arrow };
inline constexpr int kPrimitiveCount = 7;

/// The primitive named `name` ("box", "cylinder", ...), or false when there is none by that name.
bool PrimitiveByName(std::string_view name, Primitive& out);
const char* PrimitiveName(Primitive primitive);

/// How an object looks in a window: a primitive scaled by `size` in the object's frame, moved by `offset`
/// and turned by `rotation` (degrees), in a colour, optionally textured. `glow` ignores the light (markers).
/// Headless runs keep it as data.
class Render : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("primitive", &Render::m_primitiveName);
        v.Field("size", &Render::m_size);
        v.Field("offset", &Render::m_offset);
        v.Field("rotation", &Render::m_rotation);
        v.Field("color", &Render::m_color);
        v.Field("texture", &Render::m_texture);
        v.Field("glow", &Render::m_glow);
    }

    bool Validate(std::string& error) override;

    Primitive Kind() const { return m_primitive; }
    Vec3 Size() const { return m_size; }
    Vec3 Offset() const { return m_offset; }
    Vec3 RotationDegrees() const { return m_rotation; }
    /// Moves the part within its object (a look posing itself, as a walk does).
    void SetPose(Vec3 offset, Vec3 rotationDegrees) {
        m_offset = offset;
        m_rotation = rotationDegrees;
    }
    Color GetColor() const { return m_color; }
    void SetColor(Color color) { m_color = color; }
    const std::string& Texture() const { return m_texture; }
    bool Glow() const { return m_glow; }

private:
    std::string m_primitiveName = "box";
    Primitive m_primitive = Primitive::Box;
    Vec3 m_size{1, 1, 1};
    Vec3 m_offset{};
    Vec3 m_rotation{};
    Color m_color{0.8f, 0.8f, 0.8f, 1};
    std::string m_texture;
    bool m_glow = false;
};

} // namespace engine
