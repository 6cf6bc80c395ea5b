// Ink tests: an engine with the module types, objects made by id, their
// building tables, stored bytes in either byte order, and a model writer
// that spells stored forms byte by byte from their description.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/serialization_test_support.h"
#include "ink/flat/flat_ink.h"
#include "ink/structured/structured_ink.h"
#include "library/engine_create.h"

namespace qu::test {

// Little- or big-endian bytes of a stored form, one value at a time.
class ByteModel {
public:
    explicit ByteModel(bool bigEndian) : big_(bigEndian) {}
    template <class T>
    ByteModel& put(T value) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        if (big_) std::reverse(raw, raw + sizeof(T));
        bytes_.insert(bytes_.end(), raw, raw + sizeof(T));
        return *this;
    }
    ByteModel& u8(uint8_t v) { return put(v); }
    ByteModel& u16(uint16_t v) { return put(v); }
    ByteModel& u32(uint32_t v) { return put(v); }
    ByteModel& i16(int16_t v) { return put(v); }
    ByteModel& i32(int32_t v) { return put(v); }
    ByteModel& f32(float v) { return put(v); }
    ByteModel& f64(double v) { return put(v); }
    ByteModel& text(const char* s) {
        bytes_.insert(bytes_.end(), s, s + std::strlen(s));
        return *this;
    }
    // The geometry of an ink with no points.
    ByteModel& emptyGeometry() {
        return f64(DBL_MAX).f64(DBL_MAX).f64(DBL_MAX).f64(-DBL_MAX).f64(DBL_MAX).f64(-DBL_MAX).f64(0).f64(0);
    }
    const Bytes& bytes() const { return bytes_; }
    // The object record around a payload: mark, record version, length,
    // type id, reserved, storage version.
    Bytes record(uint32_t typeId, uint16_t storageVersion) const {
        ByteModel head(big_);
        head.u16(0xFE90).u16(0x0101).u32(uint32_t(8 + bytes_.size())).u32(typeId).u16(0).u16(storageVersion);
        Bytes out = head.bytes_;
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        return out;
    }

private:
    bool big_;
    Bytes bytes_;
};

class InkTest : public SerializationTest {
protected:
    void SetUp() override {
        SerializationTest::SetUp();
        ASSERT_TRUE(Engine_registerModuleTypes(engine));
    }
    template <class T = void>
    T* make(uint32_t id) {
        return static_cast<T*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, id)));
    }
    template <class Table>
    const Table* tableOf(void* object, uint32_t id) {
        return static_cast<const Table*>(Object_queryInterface(engine, object, id));
    }
    const IStructuredInkFloat* structuredFloat(void* ink) {
        return tableOf<IStructuredInkFloat>(ink, QU_TYPE_ISTRUCTURED_INK_FLOAT);
    }
    void* load(const Bytes& bytes) {
        SourceStream in(engine, Source::Memory, bytes);
        return ObjectReader_loadObject(engine, in.stream(), 0);
    }
    Bytes storeIn(void* object, bool bigEndian) { return store(object, bigEndian ? kObjectWriterBigEndian : 0); }
};

inline const WeightedEntry entry(const char* text, float weight = 1.0f) {
    return {reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)), weight};
}

inline std::string textOf(const WeightedEntry& e) { return std::string(reinterpret_cast<const char*>(e.text), e.length); }

}  // namespace qu::test
