// The type records of the byte streams, storages and object serialization,
// for the engine's list of built-in types.
#pragma once

#include "core/stream/callback_stream.h"
#include "core/stream/counting_output_stream.h"
#include "core/stream/input_stream.h"
#include "core/stream/memory_storage.h"
#include "core/stream/memory_stream.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/output_stream.h"
#include "core/stream/record_stream.h"
#include "core/serial/serializable.h"
#include "core/stream/storage.h"
#include "core/stream/swapped_stream.h"
