// Engine strings for tests: made through the registry of the test engine,
// filled from bytes or code points, and destroyed with the fixture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/string/engine_string.h"
#include "codec_test_support.h"
#include "core/type/type_registry.h"

namespace qu::test {

class StringTest : public CodecTest {
protected:
    std::vector<EngineString*> strings;

    void TearDown() override {
        for (EngineString* s : strings) TypeRegistry_destroyObject(engine, s);
        strings.clear();
        CodecTest::TearDown();
    }

    // Destroyed with the fixture; NULL is kept too, so callers may adopt results.
    EngineString* adopt(EngineString* s) {
        if (s) strings.push_back(s);
        return s;
    }
    EngineString* fromBytes(uint32_t id, const Bytes& bytes) {
        EngineString* s = adopt(EngineString_new(engine, codec(id)));
        EXPECT_NE(s, nullptr);
        ByteBuffer source{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), uint32_t(bytes.size())};
        EXPECT_TRUE(EngineString_appendBytes(engine, s, &source, nullptr));
        return s;
    }
    EngineString* fromCodePoints(uint32_t id, const CodePoints& cps) {
        EngineString* s = adopt(EngineString_new(engine, codec(id)));
        EXPECT_NE(s, nullptr);
        for (uint32_t c : cps) EXPECT_TRUE(EngineString_appendCodePoint(engine, s, c));
        return s;
    }
    EngineString* utf8(const CodePoints& cps) { return fromCodePoints(kCharsetUtf8, cps); }

    static Bytes bytesOf(const EngineString* s) { return contents(&s->buffer); }
    CodePoints codePointsOf(const EngineString* s) {
        CodePoints out;
        StringIterator it = EngineString_begin(engine, s);
        while (StringIterator_hasNext(&it)) out.push_back(StringIterator_next(engine, &it));
        return out;
    }
};

inline std::string hexCodePoints(const CodePoints& cps) { return hexValues(cps, "%04X "); }

}  // namespace qu::test
