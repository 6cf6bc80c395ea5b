// AssertService (type 54): where failed internal checks are reported. It
// returns at once and does nothing else.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kAssertServiceTypeId = QU_TYPE_ASSERT_SERVICE;

struct AssertServiceFunctions {
    void (*report)(EngineCore* engine, uint32_t reserved, const char* source, uint32_t line, const char* message);
};

void AssertService_report(EngineCore* engine, uint32_t reserved, const char* source, uint32_t line,
                          const char* message);

extern const AssertServiceFunctions AssertService_functions;
extern const TypeRecord AssertService_typeRecord;

}  // namespace qu
