// The framed, versioned record in which every stored object travels: a
// RecordHeader with the object mark, then the type id and the version of the
// stored form, then the payload the type writes itself. Files written by one
// engine are read by another, in either byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef QU_OBJECT_RECORD_MARK
#define QU_OBJECT_RECORD_MARK 0xFE90u
#endif
#ifndef QU_OBJECT_RECORD_VERSION
#define QU_OBJECT_RECORD_VERSION 0x0101u
#endif

namespace qu {

// Records of this older version hold no nested record.
constexpr uint16_t kObjectRecordVersionLeaf = 0x0100;
// Header bytes in front of the payload; the record's length counts all but
// the first eight.
constexpr uint32_t kObjectRecordHeaderSize = 16;

// Offsets in bytes from the start of the record; every multi-byte field in
// the record's byte order.
struct ObjectRecordHeader {
    uint16_t mark;            // QU_OBJECT_RECORD_MARK
    uint16_t version;         // QU_OBJECT_RECORD_VERSION when written
    uint32_t length;          // 8 + payload length
    uint32_t typeId;          // the id in the record of the object's class
    uint16_t reserved;        // 0 when written, not looked at when read
    uint16_t storageVersion;  // the class's storage version when written
};
static_assert(sizeof(ObjectRecordHeader) == kObjectRecordHeaderSize, "object record header");
static_assert(offsetof(ObjectRecordHeader, typeId) == 8, "object record header");
static_assert(offsetof(ObjectRecordHeader, storageVersion) == 14, "object record header");

}  // namespace qu
