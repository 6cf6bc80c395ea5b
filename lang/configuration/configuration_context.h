// A configuration context (ConfigurationContext, type 257): one manager,
// one target and one open run whose messages are collected as text, so an
// application applies configurations and scripts to a recognizer and then
// reads what they reported.
#pragma once

#include "core/text/string_printer.h"
#include "lang/configuration/configuration_manager.h"

namespace qu {

constexpr uint32_t kConfigurationContextTypeId = QU_TYPE_CONFIGURATION_CONTEXT;

struct ConfigurationContext {
    RefCountedObject base;
    ConfigurationManager* manager;  // internally referenced
    StringPrinter* messages;        // owned
    RunContext run;                 // its target externally referenced
};

// What a manager answers for IConfigurationManager.
const void* ConfigurationManager_query(EngineCore* engine, uint32_t id);

extern const IConfigurationManagerFunctions IConfigurationManager_functions;
extern const IConfigurationContextFunctions IConfigurationContext_functions;
extern const TypeRecord ConfigurationContext_typeRecord;
extern const TypeRecord IConfigurationManager_typeRecord;
extern const TypeRecord IConfigurationContext_typeRecord;

}  // namespace qu
