/*
 * Builds the transforms that carry a point from model space to clip space: a model pose, a camera
 * view, and a perspective or orthographic projection. They multiply column vectors, so the product
 * reads right to left, as projection * view * pose. Each builder starts from the identity and sets
 * just the entries that differ.
 */
#pragma once

#include "engine/core/Math.h"

#include <cmath>

namespace window {

/// Column-major 4×4 matrix, as OpenGL takes it.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // Columns are contiguous: the translation, At(0, 3) to At(2, 3), sits in m[12] to m[14].
    float& At(int row, int col) { return m[col * 4 + row]; }
    float At(int row, int col) const { return m[col * 4 + row]; }

    friend Mat4 operator*(const Mat4& a, const Mat4& b) {
        Mat4 r;
        for (int c = 0; c < 4; ++c) {
            for (int row = 0; row < 4; ++row) {
                float s = 0;
                for (int k = 0; k < 4; ++k)
                    s += a.At(row, k) * b.At(k, c);
                r.At(row, c) = s;
            }
        }
        return r;
    }

    /// Translation × rotation × scale.
    static Mat4 Pose(engine::Vec3 p, engine::Quat q, engine::Vec3 s) {
        Mat4 r;
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        // Listed column by column, and correct for a unit quaternion. A quarter turn about y (y =
        // w = 0.7071) sends +x to -z.
        const float rot[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                              2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                              2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
        const float sc[3] = {s.x, s.y, s.z};
        for (int c = 0; c < 3; ++c) {
            for (int row = 0; row < 3; ++row)
                r.At(row, c) = rot[c * 3 + row] * sc[c];
        }
        r.At(0, 3) = p.x;
        r.At(1, 3) = p.y;
        r.At(2, 3) = p.z;
        return r;
    }

    /// Right-handed view space looking down -z; the engine's forward is +z, so the eye looks along `forward`.
    static Mat4 View(engine::Vec3 eye, engine::Vec3 forward, engine::Vec3 up) {
        const engine::Vec3 f = forward.Normalized();
        // The engine's axes are left-handed (x right, y up, z forward): right is up × forward.
        engine::Vec3 s = engine::Cross(up, f).Normalized();
        // A zero right vector, as from parallel `up` and `forward`, falls back to +x; looking
        // straight down then puts +z at the top of the view.
        if (s == engine::Vec3{}) s = {1, 0, 0};
        const engine::Vec3 u = engine::Cross(f, s);
        Mat4 r;
        r.At(0, 0) = s.x, r.At(0, 1) = s.y, r.At(0, 2) = s.z;
        r.At(1, 0) = u.x, r.At(1, 1) = u.y, r.At(1, 2) = u.z;
        r.At(2, 0) = -f.x, r.At(2, 1) = -f.y, r.At(2, 2) = -f.z;
        r.At(0, 3) = -engine::Dot(s, eye);
        r.At(1, 3) = -engine::Dot(u, eye);
        r.At(2, 3) = engine::Dot(f, eye);
        return r;
    }

    static Mat4 Perspective(float fovYDegrees, float aspect, float nearClip, float farClip) {
        // Half the angle in radians: 90 degrees gives t = 1. With near 1 and far 3, depths 1 and 3
        // land on -1 and +1 after the divide by w.
        const float t = 1.0f / std::tan(fovYDegrees * 3.14159265f / 360.0f);
        Mat4 r;
        r.At(0, 0) = t / aspect;
        r.At(1, 1) = t;
        r.At(2, 2) = (farClip + nearClip) / (nearClip - farClip);
        r.At(2, 3) = 2 * farClip * nearClip / (nearClip - farClip);
        r.At(3, 2) = -1;
        r.At(3, 3) = 0;
        return r;
    }

    static Mat4 Ortho(float left, float right, float bottom, float top) {
        // Passing bottom 600 and top 0 makes y grow downwards. Opposite edges must differ.
        Mat4 r;
        r.At(0, 0) = 2 / (right - left);
        r.At(1, 1) = 2 / (top - bottom);
        r.At(2, 2) = -1;
        r.At(0, 3) = -(right + left) / (right - left);
        r.At(1, 3) = -(top + bottom) / (top - bottom);
        return r;
    }
};

} // namespace window
