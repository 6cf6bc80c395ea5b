// The type records of the byte streams, storages and object serialization,
// for the engine's list of built-in types.
#pragma once

#include "core/callback_stream.h"
#include "core/counting_output_stream.h"
#include "core/input_stream.h"
#include "core/memory_storage.h"
#include "core/memory_stream.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/output_stream.h"
#include "core/record_stream.h"
#include "core/serializable.h"
#include "core/storage.h"
#include "core/swapped_stream.h"
