// Tables that stand in for pow in the develop kernel's vector path: x^y for
// one exponent y over positive x, at 128 points per octave from 2^-24 to
// 2^24, and from the point at or below x a second-order Taylor step
// (relative error below 1e-6 for 0.4 <= y <= 2.5, far inside one half-float
// step). Built once per exponent and shared; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace cameraraw {

struct PowTable {
    static constexpr int kStepBits = 7;          // points per octave: 2^kStepBits
    static constexpr int kLowestExponent = -24;  // 2^-24 is the first point
    static constexpr int kOctaves = 48;
    static constexpr int kPoints = kOctaves << kStepBits;
    // The float bits of x shifted right by this, less kFirstIndex, give the
    // point at or below x.
    static constexpr int kFractionBits = 23 - kStepBits;
    static constexpr std::int32_t kFirstIndex = (127 + kLowestExponent) << kStepBits;

    float y = 1;
    std::vector<float> values;  // kPoints: x^y at every point

    explicit PowTable(float exponent);
    // The table's x^y as the vector path works it out; x outside
    // [2^-24, 2^24) exactly.
    float operator()(float x) const;
};

// The shared table of an exponent (the last few exponents asked are kept).
std::shared_ptr<const PowTable> powTable(float y);

// x^y of every value of `in` into `out` as the kernel's vector path reads
// the table (its own instruction set).
void powTableValues(const PowTable& table, std::span<const float> in, std::span<float> out);

}  // namespace cameraraw
