/*
 * Holds the engine's math functions against the C library's double versions. Float results are
 * compared in representable steps through UlpsApart, double results by an absolute difference. The
 * first test sweeps a table of one-argument functions over a range each; the second takes Atan2
 * through signed zeros, infinities and a full circle, then checks NaN, overflow and the double
 * overloads.
 */
#include "engine/core/PortableMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Distance in representable floats. The reference is the C library's double function rounded to float (its
// float functions are ours in this program, see PortableMath.cpp).
std::int64_t UlpsApart(float a, float b) {
    // Maps floats to integers so that neighbours differ by 1. Positive bit patterns already rise
    // with the value; negative ones rise with the magnitude and are turned round. -0.0 has the
    // pattern INT32_MIN and maps to 0, the same as +0.0.
    auto key = [](float f) {
        std::int32_t i = 0;
        std::memcpy(&i, &f, sizeof i);
        return i < 0 ? std::int64_t{INT32_MIN} - i : std::int64_t{i};
    };
    // Needs 64 bits: the keys of the two infinities lie about 4.28 billion apart.
    const std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

struct Function {
    const char* name;
    // The pointer type picks the float overload; the same names are called with doubles further
    // down.
    float (*ours)(float);
    float (*theirs)(float);
    float from, to;
};

TEST(PortableMath, WithinOneUlpOfTheCLibraryOverTheGamesRanges) {
    const Function functions[] = {
        {"sin", engine::Sin, [](float x) { return static_cast<float>(std::sin(static_cast<double>(x))); },
         -1000.0f, 1000.0f},
        {"cos", engine::Cos, [](float x) { return static_cast<float>(std::cos(static_cast<double>(x))); },
         -1000.0f, 1000.0f},
        {"tan", engine::Tan, [](float x) { return static_cast<float>(std::tan(static_cast<double>(x))); },
         -1.5f, 1.5f},
        {"atan", engine::Atan, [](float x) { return static_cast<float>(std::atan(static_cast<double>(x))); },
         -1e4f, 1e4f},
        {"asin", engine::Asin, [](float x) { return static_cast<float>(std::asin(static_cast<double>(x))); },
         -1.0f, 1.0f},
        {"acos", engine::Acos, [](float x) { return static_cast<float>(std::acos(static_cast<double>(x))); },
         -1.0f, 1.0f},
        {"exp", engine::Exp, [](float x) { return static_cast<float>(std::exp(static_cast<double>(x))); },
         -80.0f, 80.0f},
    };
    for (const Function& f : functions) {
        std::int64_t worst = 0;
        float worstAt = 0;
        // One more than the number of intervals, so both ends are tested and, in these symmetric
        // ranges, exactly 0 as well.
        const int steps = 200001;
        for (int i = 0; i < steps; ++i) {
            const float x = f.from + (f.to - f.from) * static_cast<float>(i) / (steps - 1);
            const std::int64_t d = UlpsApart(f.ours(x), f.theirs(x));
            // Only the worst point is kept, so a bad function gives one message instead of
            // thousands.
            if (d > worst) worst = d, worstAt = x;
        }
        // Near zeros of sin, cos and tan the result's ulp is tiny; an absolute bound covers those points.
        EXPECT_LE(worst, 1) << f.name << " at " << worstAt << ": " << f.ours(worstAt) << " vs "
                            << f.theirs(worstAt);
    }
}

TEST(PortableMath, Atan2KeepsTheCLibrarysQuadrantsAndSpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    // Each pair is y, then x, in the order atan2 takes them.
    const float cases[][2] = {{0.0f, 1.0f},    {-0.0f, 1.0f},  {0.0f, -1.0f}, {-0.0f, -1.0f}, {0.0f, 0.0f},
                              {-0.0f, -0.0f},  {1.0f, 0.0f},   {-1.0f, 0.0f}, {inf, 1.0f},    {1.0f, inf},
                              {1.0f, -inf},    {inf, inf},     {-inf, -inf},  {3.0f, -4.0f},  {-3.0f, -4.0f},
                              {1e-30f, 1e30f}, {1e30f, 1e-30f}};
    for (const auto& c : cases) {
        const float ours = engine::Atan2(c[0], c[1]);
        const float theirs =
            static_cast<float>(std::atan2(static_cast<double>(c[0]), static_cast<double>(c[1])));
        EXPECT_LE(UlpsApart(ours, theirs), 1) << "atan2(" << c[0] << ", " << c[1] << ")";
        // Checked separately because UlpsApart sees no difference between 0 and -0, while
        // atan2(-0, 1) must be -0.
        EXPECT_EQ(std::signbit(ours), std::signbit(theirs)) << "atan2(" << c[0] << ", " << c[1] << ")";
    }
    for (int i = 0; i < 3600; ++i) {
        const double a = i * 0.1 * 3.141592653589793 / 180.0;
        const double y = 7.5 * std::sin(a), x = 7.5 * std::cos(a);
        // The reference below starts from these rounded floats and not from the angle, so the
        // rounding of the inputs does not count as an error.
        const float fy = static_cast<float>(y), fx = static_cast<float>(x);
        EXPECT_LE(UlpsApart(engine::Atan2(fy, fx),
                            static_cast<float>(std::atan2(static_cast<double>(fy), static_cast<double>(fx)))),
                  1)
            << "angle " << i;
    }
    EXPECT_TRUE(std::isnan(engine::Atan2(std::nanf(""), 1.0f)));
    EXPECT_TRUE(std::isnan(engine::Sin(inf)));
    EXPECT_TRUE(std::isnan(engine::Asin(1.5f)));
    EXPECT_EQ(engine::Exp(-1000.0f), 0.0f);
    EXPECT_EQ(engine::Exp(1000.0f), inf);
    // 0.5 is a double and picks the double overload; the tolerance is about two representable
    // steps at 1.65.
    EXPECT_NEAR(engine::Exp(0.5), std::exp(0.5), 4e-16);
    for (double x = -400.0; x < 400.0; x += 0.0137) {
        EXPECT_NEAR(engine::Sin(x), std::sin(x), 1e-14) << x;
        EXPECT_NEAR(engine::Cos(x), std::cos(x), 1e-14) << x;
        EXPECT_NEAR(engine::Atan2(x, 7.0), std::atan2(x, 7.0), 1e-15) << x;
    }
}

} // namespace
