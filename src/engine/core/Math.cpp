/*
 * Builds quaternions from an axis, Euler angles or a view direction, and turns them back into
 * angles. Euler and EulerAngles share one rotation order and must change together.
 */
#include "engine/core/Math.h"

#include "engine/core/PortableMath.h"

#include <algorithm>

namespace engine {

Quat Quat::AxisAngle(Vec3 axis, float degrees) {
    Vec3 n = axis.Normalized();
    float half = degrees * kDegToRad * 0.5f;
    float s = Sin(half);
    return {n.x * s, n.y * s, n.z * s, Cos(half)};
}

Quat Quat::Euler(Vec3 d) {
    // The rightmost factor acts first: z, then x, then y.
    return AxisAngle({0, 1, 0}, d.y) * AxisAngle({1, 0, 0}, d.x) * AxisAngle({0, 0, 1}, d.z);
}

Vec3 Quat::EulerAngles() const {
    // Inverse of Euler(): R = Ry * Rx * Rz.
    float sinX = 2.0f * (w * x - y * z);
    // Rounding can push the sine slightly past 1, outside the domain of Asin.
    sinX = std::clamp(sinX, -1.0f, 1.0f);
    float ex = Asin(sinX);
    float ey, ez;
    if (std::abs(sinX) < 0.9999f) {
        ey = Atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y));
        ez = Atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z));
    } else {
        // Near ±90 degrees of pitch, yaw and roll turn about the same axis, so roll is set to 0
        // and yaw carries both.
        ey = Atan2(-2.0f * (x * z - w * y), 1.0f - 2.0f * (y * y + z * z));
        ez = 0;
    }
    // Maps to [0, 360): -30 becomes 330.
    auto wrap = [](float rad) {
        float deg = rad * kRadToDeg;
        if (deg < 0) deg += 360.0f;
        return deg >= 360.0f ? deg - 360.0f : deg;
    };
    return {wrap(ex), wrap(ey), wrap(ez)};
}

Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = forward.Normalized();
    // Normalized() returns length 0 or about 1, so 0.5 separates the two.
    if (f.Length() < 0.5f) return {};
    Vec3 r = Cross(up, f).Normalized();
    // When up is parallel to forward their cross product vanishes, so z stands in for up.
    if (r.Length() < 0.5f) r = Cross({0, 0, 1}, f).Normalized();
    Vec3 u = Cross(f, r);
    // Rotation matrix columns r, u, f to quaternion.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float trace = m00 + m11 + m22;
    Quat q;
    // Each branch divides by four times a component that is large enough to keep the division
    // stable. No rotation has trace 3, so s is 4 and w is 1.
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
}

float Angle(Quat a, Quat b) {
    // q and -q are the same rotation, so the sign is dropped.
    float d = std::abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    d = std::min(d, 1.0f);
    return 2.0f * Acos(d) * kRadToDeg;
}

} // namespace engine
