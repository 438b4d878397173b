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
///
/// Motion, for effects and moving parts, advanced by whatever draws it: with `flag` named, the look turns
/// by `openRotation` about `pivot` (object frame) while that bool of the object's, or its nearest
/// ancestor's, animator is on, easing over `openSeconds`; `pulse` swells it by that share `pulseRate` times
/// a second; `burst` grows it (and its offset) from a third to full size while fading it out over that many
/// seconds after its object comes on, then it is gone; `rise` lifts it by that many units a second.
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
        v.Field("flag", &Render::m_flag);
        v.Field("pivot", &Render::m_pivot);
        v.Field("openRotation", &Render::m_openRotation);
        v.Field("openSeconds", &Render::m_openSeconds);
        v.Field("pulse", &Render::m_pulse);
        v.Field("pulseRate", &Render::m_pulseRate);
        v.Field("burst", &Render::m_burst);
        v.Field("rise", &Render::m_rise);
    }

    void OnEnable() override;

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
    const std::string& Flag() const { return m_flag; }
    bool Moves() const { return !m_flag.empty() || m_pulse != 0 || m_burst > 0 || m_rise != 0; }

    /// Where the look is drawn at game time `now`, with its flag `open` or not: the offset and turn in the
    /// object's frame, the size and the colour. False once a burst is over (nothing to draw). Timed from
    /// when its object came on, so a look drawn only now and then (a screenshot) is where it would be; the
    /// motion's state lives in the look and never feeds back into the game.
    bool Advance(double now, bool open, Vec3& offset, Quat& turn, Vec3& size, Color& color);

private:
    std::string m_primitiveName = "box";
    Primitive m_primitive = Primitive::Box;
    Vec3 m_size{1, 1, 1};
    Vec3 m_offset{};
    Vec3 m_rotation{};
    Color m_color{0.8f, 0.8f, 0.8f, 1};
    std::string m_texture;
    bool m_glow = false;
    std::string m_flag;
    Vec3 m_pivot{};
    Vec3 m_openRotation{};
    float m_openSeconds = 0.6f;
    float m_pulse = 0;
    float m_pulseRate = 2;
    float m_burst = 0;
    float m_rise = 0;
    double m_onSince = 0;  // game time the object came on
    double m_advanced = 0; // game time of the last Advance
    float m_open = 0;      // 0 closed .. 1 fully turned
};

} // namespace engine
