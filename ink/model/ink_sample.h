// What differs between the three sample types of ink: the building tables
// of their targets, how a transformed double becomes a sample, and how sums
// of samples are formed. Every ink template takes its sample type from here.
#pragma once

#include <quillora/quillora.h>

#include <cmath>
#include <cstdint>

namespace qu {

// Truncation toward zero, defined for every input: NaN and values outside
// the range give INT32_MIN, what the processor's truncating conversion gives.
inline int32_t InkSample_truncate(double v) {
    // Selects rather than branches, so that loops over samples vectorize.
    const bool inRange = v > -2147483649.0 && v < 2147483648.0;
    const int32_t truncated = static_cast<int32_t>(inRange ? v : 0.0);
    return inRange ? truncated : INT32_MIN;
}

template <class S>
struct InkSample;

template <>
struct InkSample<float> {
    using FlatTable = IFlatInkFloat;
    using StructuredTable = IStructuredInkFloat;
    static constexpr uint32_t kFlatId = QU_TYPE_IFLAT_INK_FLOAT;
    static constexpr uint32_t kStructuredId = QU_TYPE_ISTRUCTURED_INK_FLOAT;
    static float fromDouble(double v) { return static_cast<float>(v); }
    static float fromReferenceLength(double v) { return static_cast<float>(v); }
    static double sum(float a, float b) { return static_cast<double>(a + b); }
    // base_i = (f32)i x gap + origin, in single precision.
    static float guideBase(float origin, float gap, uint32_t i) { return static_cast<float>(i) * gap + origin; }
    static bool isFinite(float v) { return std::isfinite(v); }
};

template <>
struct InkSample<int32_t> {
    using FlatTable = IFlatInkInt32;
    using StructuredTable = IStructuredInkInt32;
    static constexpr uint32_t kFlatId = QU_TYPE_IFLAT_INK_INT32;
    static constexpr uint32_t kStructuredId = QU_TYPE_ISTRUCTURED_INK_INT32;
    static int32_t fromDouble(double v) { return InkSample_truncate(v); }
    static int32_t fromReferenceLength(double v) { return InkSample_truncate(v + 0.5); }
    // Sums wrap in 32 bits.
    static double sum(int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    }
    static int32_t guideBase(int32_t origin, int32_t gap, uint32_t i) {
        return static_cast<int32_t>(static_cast<uint32_t>(origin) + i * static_cast<uint32_t>(gap));
    }
    static bool isFinite(int32_t) { return true; }
};

template <>
struct InkSample<int16_t> {
    using FlatTable = IFlatInkInt16;
    using StructuredTable = IStructuredInkInt16;
    static constexpr uint32_t kFlatId = QU_TYPE_IFLAT_INK_INT16;
    static constexpr uint32_t kStructuredId = QU_TYPE_ISTRUCTURED_INK_INT16;
    // Truncated to 32 bits, then the low 16 bits: never clamped.
    static int16_t fromDouble(double v) {
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(InkSample_truncate(v))));
    }
    static int16_t fromReferenceLength(double v) { return fromDouble(static_cast<double>(static_cast<float>(v)) + 0.5); }
    // Sums of sign-extended values in 32 bits.
    static double sum(int16_t a, int16_t b) { return int32_t(a) + int32_t(b); }
    // base_i wraps to 16 bits.
    static int16_t guideBase(int16_t origin, int16_t gap, uint32_t i) {
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(origin) + i * static_cast<uint32_t>(gap)));
    }
    static bool isFinite(int16_t) { return true; }
};

}  // namespace qu
