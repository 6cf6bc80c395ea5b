// What the network benchmarks share: the two shapes the goals are set at
// and one engine with every module's types for the whole run.
#pragma once

#include <string>

#include "core/engine/engine_core.h"
#include "library/engine_create.h"

namespace qu::bench {

struct Shape {
    int I, H, K, T;
};
constexpr Shape kShapes[] = {{64, 256, 100, 500}, {32, 96, 100, 200}};

inline EngineCore* benchEngine() {
    static EngineCore* engine = [] {
        EngineCore* e = EngineCore_create(nullptr, nullptr, nullptr);
        Engine_registerModuleTypes(e);
        return e;
    }();
    return engine;
}

inline std::string labelOf(const Shape& s) {
    return "I=" + std::to_string(s.I) + " H=" + std::to_string(s.H) + " K=" + std::to_string(s.K) +
           " T=" + std::to_string(s.T);
}

}  // namespace qu::bench
