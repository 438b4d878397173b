#pragma once

#include <cstdint>

namespace engine {

// The C library's transcendental functions differ in their last bit between platforms (the native and the
// browser build link different ones), and one differing bit in a steering angle drifts a whole replay. These
// are computed in double with only the basic operations IEEE 754 rounds exactly, so every platform gets
// the same result: within an ulp of the true value for floats, within a few ulps for doubles.

/// Sine of `x` radians.
float Sin(float x);
/// Cosine of `x` radians.
float Cos(float x);
/// Tangent of `x` radians.
float Tan(float x);
/// Arc tangent in radians, in [-pi/2, pi/2].
float Atan(float x);
/// Angle of the point (x, y) in radians, in [-pi, pi], with the C library's signs at zeros and infinities.
float Atan2(float y, float x);
/// Arc sine in radians; NaN outside [-1, 1].
float Asin(float x);
/// Arc cosine in radians; NaN outside [-1, 1].
float Acos(float x);
/// e to the power `x`.
float Exp(float x);
double Exp(double x);
/// The same in double, within a few ulps.
double Sin(double x);
double Cos(double x);
double Atan2(double y, double x);

/// Whether two floats hold the same bits (NaNs and signed zeros told apart), for caches keyed on an input.
/// The builtin, since the browser build's standard library has no std::bit_cast.
inline bool SameBits(float a, float b) {
    return __builtin_bit_cast(std::uint32_t, a) == __builtin_bit_cast(std::uint32_t, b);
}

} // namespace engine
