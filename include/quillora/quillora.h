/* Quillora engine: the public C interface. */
#ifndef QUILLORA_H
#define QUILLORA_H

#include "quillora_types.h"
#include "quillora_records.h"
#include "quillora_api.h"

#endif /* QUILLORA_H */
