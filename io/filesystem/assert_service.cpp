/*
 * Supplies a report function that ignores its arguments, and publishes it through a function table
 * and a service type record.
 */
#include "io/filesystem/assert_service.h"

#include "core/type/class_kit.h"

namespace qu {

void AssertService_report(EngineCore*, uint32_t, const char*, uint32_t, const char*) {}

const AssertServiceFunctions AssertService_functions = {AssertService_report};

const TypeRecord AssertService_typeRecord = ClassKit_service(kAssertServiceTypeId, &AssertService_functions);

}  // namespace qu
