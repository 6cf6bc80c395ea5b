// The stored form of networks: the payload of an object record of type 95,
// written at storage version 259; versions 258, 257 and older are read and
// converted.
#pragma once

#include <cstdint>

#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "nn/net/neural_net.h"

namespace qu {

bool NeuralNet_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t storedVersion);
bool NeuralNet_store(EngineCore* engine, void* object, ObjectWriter* writer);
uint16_t NeuralNet_storageVersion(EngineCore* engine, void* object);

}  // namespace qu
