/*
 * Reads, writes and extends ZIP archives through a seekable CallbackStream. Opening picks the mode
 * from the storage, loads an existing central directory into ZipArchiveState and builds a name
 * index. Later transfers go through readAt and writeAt, which share one remembered storage
 * position, so several readers can take turns. Readers and writers are driven through
 * StreamFunctions tables: a reader inflates and checks sizes and CRC, a writer stages, deflates
 * and fills in its local header when closed. One writer at a time appends at state->end, and
 * ZipArchive_finalize must then write the directory behind the last entry.
 */
#include "io/zip/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "core/engine/core_services.h"
#include "core/memory/engine_allocator.h"
#include "core/type/class_kit.h"
#include "core/stream/storage.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// ZIP stores numbers low byte first, so this value stands in the file as the bytes 50 4B 03 04,
// beginning with the letters PK. get32 restores the order before the comparison.
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kEndSize = 22;
// The comment length is a 16-bit field. This bounds how far from the end of the archive the end
// record can start: 22 + 65535 = 65557 bytes.
constexpr uint32_t kMaxCommentSize = 0xFFFF;
constexpr uint32_t kInputBlock = 64 * 1024;
constexpr uint32_t kStagingSize = 4096;
constexpr uint32_t kDeflateOutput = 16 * 1024;
constexpr uint64_t kFourGiB = uint64_t(1) << 32;
constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr int kDeflateLevel = 4;

// Put together byte by byte, so neither the alignment of p nor the byte order of the machine
// matters. No length is checked here; callers make sure that the bytes exist.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }
// Stores the low 16 bits and drops the rest, which put32 relies on: 0x12345678 is written as 78 56
// and then, after the shift, 34 12.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// zlib's memory goes through the engine, so its statistics stay true.
voidpf zlibAllocate(voidpf opaque, uInt items, uInt size) {
    // The stream's opaque field must hold the engine before inflateInit2 or deflateInit2 is
    // called, since zlib may allocate during those calls.
    return CoreServices_allocate(static_cast<EngineCore*>(opaque), size, items);
}
void zlibFree(voidpf opaque, voidpf address) { CoreServices_free(static_cast<EngineCore*>(opaque), address); }

// One entry as the central directory describes it. Sizes and offset have 64 bits because zip64
// values can replace them when an archive is read. The name is kept as an offset into the names
// vector and not as a pointer, since that vector moves its contents when it grows.
struct EntryRecord {
    uint16_t versionMadeBy, versionNeeded, bitFlags, method, dosTime, dosDate;
    uint32_t crc32;
    uint64_t compressedSize, uncompressedSize;
    uint32_t nameOffset, nameLength;
    uint32_t internalAttributes, externalAttributes;
    uint64_t localHeaderOffset;
};

}  // namespace

struct ZipArchiveState {
    EngineVector<EntryRecord> entries;
    EngineVector<char> names;
    // Built while opening. Entries appended afterwards are not added, so ZipArchive_findEntry does
    // not see them.
    EngineVector<uint32_t> byName;  // entry indices sorted by name, then index
    EngineVector<uint8_t> live;     // 1 for the last entry of each name
    // All ones means unknown and forces a seek. Nothing else may move the storage while the
    // archive is in use, or moveTo would leave out a seek that is needed.
    uint64_t cursor = ~uint64_t(0); // the storage's position when known
    uint64_t size = 0;              // of the archive as found
    // Moves forward only when an entry has been completed. The bytes of an entry that failed or
    // was given up are therefore overwritten by the next one.
    uint64_t end = 0;               // where the next entry or the directory goes
    uint64_t directoryOffset = 0;   // of the directory as found
    bool writerActive = false;
    explicit ZipArchiveState(EngineCore* engine)
        : entries(EngineAllocator<EntryRecord>(engine)),
          names(EngineAllocator<char>(engine)),
          byName(EngineAllocator<uint32_t>(engine)),
          live(EngineAllocator<uint8_t>(engine)) {}
};

// State of one open entry. dataStart to dataEnd are its stored bytes, readOffset is the next one
// to load, and inPosition to inFill is the part of input not yet inflated. position counts
// uncompressed bytes, and pending is the distance to a seek target that has not been carried out.
// position + pending stays between 0 and uncompressedSize.
struct ZipEntryReader {
    ZipArchive* archive;
    uint64_t dataStart, dataEnd, readOffset;
    int64_t pending;
    uint64_t uncompressedSize, position;
    uint32_t method, crc, expectedCrc;
    bool crcValid, failed, verified, ended, inflating;
    uint32_t inPosition, inFill;
    z_stream inflater;
    uint8_t input[kInputBlock];
};

// State of one entry being written. Small writes gather in staging, of which fill bytes are in
// use, then pass through the deflater into output and on to writeOffset. crc and uncompressedSize
// follow the bytes handed in, compressedSize those that reached the archive.
struct ZipEntryWriter {
    ZipArchive* archive;
    char* name;
    uint32_t nameLength;
    uint32_t method;
    bool open, failed, deflating;
    uint32_t fill;
    uint32_t crc;
    uint64_t compressedSize, uncompressedSize, localHeaderOffset, writeOffset;
    z_stream deflater;
    uint8_t staging[kStagingSize];
    uint8_t output[kDeflateOutput];
};

namespace {

Storage* storageOf(ZipArchive* a) { return &a->storage->base; }

// Sequential transfers skip the seek: a seek makes a buffered storage give
// up its buffer.
bool moveTo(EngineCore* engine, ZipArchive* a, uint64_t offset) {
    if (a->state->cursor == offset) return true;
    // Marked unknown before the seek, so a seek that fails cannot leave the old position standing
    // as if it were still true.
    a->state->cursor = ~uint64_t(0);
    // Storage offsets are signed. A larger value would turn negative in the cast, so it is refused
    // first.
    if (offset > uint64_t(INT64_MAX) || !CallbackStream_seek(engine, storageOf(a), int64_t(offset), 0)) return false;
    a->state->cursor = offset;
    return true;
}

bool readAt(EngineCore* engine, ZipArchive* a, uint64_t offset, void* buffer, uint64_t count) {
    if (!moveTo(engine, a, offset)) return false;
    // A short read counts as a failure. The storage may have moved part of the way by then, so the
    // position becomes unknown and the next transfer seeks.
    bool ok = count == 0 || CallbackStream_read(engine, storageOf(a), buffer, count) == count;
    a->state->cursor = ok ? offset + count : ~uint64_t(0);
    return ok;
}

bool writeAt(EngineCore* engine, ZipArchive* a, uint64_t offset, const void* bytes, uint64_t count) {
    if (!moveTo(engine, a, offset)) return false;
    bool ok = count == 0 || CallbackStream_write(engine, storageOf(a), bytes, count) == count;
    a->state->cursor = ok ? offset + count : ~uint64_t(0);
    return ok;
}

const char* nameOf(const ZipArchiveState* s, const EntryRecord& r) { return s->names.data() + r.nameOffset; }

// Names are compared by length and not as C strings, because names from a directory can contain a
// NUL. Where one is the start of the other, the shorter sorts first: "a/b" comes before "a/b/c".
int compareNames(const char* a, uint32_t an, const char* b, uint32_t bn) {
    int c = memcmp(a, b, std::min(an, bn));
    if (c) return c;
    return an < bn ? -1 : an > bn ? 1 : 0;
}

void buildIndex(ZipArchiveState* s) {
    s->byName.resize(s->entries.size());
    for (uint32_t i = 0; i < s->byName.size(); ++i) s->byName[i] = i;
    // The indices start in ascending order and the sort is stable, so equal names stay in
    // directory order. The names b, a, b give the order 1, 0, 2, and the loop below marks entries
    // 1 and 2 as live but not entry 0, which entry 2 replaces.
    std::stable_sort(s->byName.begin(), s->byName.end(), [s](uint32_t x, uint32_t y) {
        const EntryRecord& a = s->entries[x];
        const EntryRecord& b = s->entries[y];
        return compareNames(nameOf(s, a), a.nameLength, nameOf(s, b), b.nameLength) < 0;
    });
    s->live.assign(s->entries.size(), 0);
    for (size_t k = 0; k < s->byName.size(); ++k) {
        const EntryRecord& a = s->entries[s->byName[k]];
        bool last = k + 1 == s->byName.size();
        if (!last) {
            const EntryRecord& b = s->entries[s->byName[k + 1]];
            last = compareNames(nameOf(s, a), a.nameLength, nameOf(s, b), b.nameLength) != 0;
        }
        s->live[s->byName[k]] = last;
    }
}

// Sizes and offset of a record at 0xFFFFFFFF come from its zip64 field.
bool applyZip64Extra(EntryRecord& r, const uint8_t* extra, uint32_t length) {
    bool wantU = r.uncompressedSize == 0xFFFFFFFFu, wantC = r.compressedSize == 0xFFFFFFFFu,
         wantO = r.localHeaderOffset == 0xFFFFFFFFu;
    if (!wantU && !wantC && !wantO) return true;
    for (uint32_t at = 0; at + 4 <= length;) {
        uint32_t id = get16(extra + at), size = get16(extra + at + 2);
        // The loop condition guarantees at + 4 <= length, so the subtraction cannot wrap. A field
        // that claims more bytes than are left makes the record invalid.
        if (size > length - at - 4) return false;
        if (id == 1) {
            const uint8_t* p = extra + at + 4;
            uint32_t left = size;
            // The zip64 field holds 8-byte values just for the members that carry the marker, in
            // this fixed order. If the uncompressed size and the offset are marked, its first 8
            // bytes are the size and the next 8 the offset. A marked member without a value fails
            // the record.
            auto take = [&](bool want, uint64_t& field) {
                if (!want) return true;
                if (left < 8) return false;
                field = get64(p);
                p += 8;
                left -= 8;
                return true;
            };
            return take(wantU, r.uncompressedSize) && take(wantC, r.compressedSize) && take(wantO, r.localHeaderOffset);
        }
        at += 4 + size;
    }
    return false;
}

// Finds the end record and reads the central directory into the records.
bool readDirectory(EngineCore* engine, ZipArchive* a, bool* zip64) {
    ZipArchiveState* s = a->state;
    uint64_t size = s->size;
    *zip64 = false;
    if (size < kEndSize) return false;
    uint64_t tailSize = std::min<uint64_t>(size, kEndSize + kMaxCommentSize);
    EngineVector<uint8_t> tail{EngineAllocator<uint8_t>(engine)};
    tail.resize(tailSize);
    if (!readAt(engine, a, size - tailSize, tail.data(), tailSize)) return false;
    int64_t found = -1;
    // Goes backwards from the last place where 22 bytes fit. A signature counts if the record and
    // the comment length it states fit into the remaining tail, and the match nearest to the end
    // wins.
    for (int64_t i = int64_t(tailSize - kEndSize); i >= 0; --i) {
        const uint8_t* p = tail.data() + i;
        if (get32(p) == kEndSignature && uint64_t(i) + kEndSize + get16(p + 20) <= tailSize) {
            found = i;
            break;
        }
    }
    if (found < 0) return false;
    const uint8_t* e = tail.data() + found;
    uint64_t endOffset = size - tailSize + uint64_t(found);
    uint64_t count = get16(e + 10), directorySize = get32(e + 12), directoryOffset = get32(e + 16);
    // The directory must end at or before the record that describes it: the end record, or the
    // zip64 record once one has been found.
    uint64_t directoryLimit = endOffset;
    if (endOffset >= 20) {
        uint8_t locator[20];
        if (!readAt(engine, a, endOffset - 20, locator, 20)) return false;
        if (get32(locator) == kZip64LocatorSignature) {
            uint64_t at = get64(locator + 8);
            uint8_t record[56];
            // Ordered so that no subtraction wraps. With the end record at 5000 the locator starts
            // at 4980, so the 56-byte zip64 record may start at 4924 at the latest.
            if (at > endOffset - 20 || endOffset - 20 - at < 56 || !readAt(engine, a, at, record, 56) ||
                get32(record) != kZip64EndSignature)
                return false;
            count = get64(record + 32);
            directorySize = get64(record + 40);
            directoryOffset = get64(record + 48);
            directoryLimit = at;
            *zip64 = true;
        }
    }
    if (!*zip64 && (get16(e + 4) != 0 || get16(e + 6) != 0)) return false;  // spanned archives
    if (directoryOffset > directoryLimit || directorySize > directoryLimit - directoryOffset) return false;
    // A record takes at least 46 bytes, so a directory of 460 bytes holds 10 at most. Without this
    // test a wrong count would make the reserve below ask for memory out of all proportion to the
    // archive.
    if (count > directorySize / kCentralHeaderSize) return false;
    s->directoryOffset = directoryOffset;
    EngineVector<uint8_t> directory{EngineAllocator<uint8_t>(engine)};
    directory.resize(directorySize);
    if (!readAt(engine, a, directoryOffset, directory.data(), directorySize)) return false;
    s->entries.reserve(count);
    uint64_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (directorySize - at < kCentralHeaderSize) return false;
        const uint8_t* p = directory.data() + at;
        if (get32(p) != kCentralSignature) return false;
        uint32_t nameLength = get16(p + 28), extraLength = get16(p + 30), commentLength = get16(p + 32);
        uint64_t recordSize = uint64_t(kCentralHeaderSize) + nameLength + extraLength + commentLength;
        if (recordSize > directorySize - at) return false;
        EntryRecord r{};
        r.versionMadeBy = get16(p + 4);
        r.versionNeeded = get16(p + 6);
        r.bitFlags = get16(p + 8);
        r.method = get16(p + 10);
        r.dosTime = get16(p + 12);
        r.dosDate = get16(p + 14);
        r.crc32 = get32(p + 16);
        r.compressedSize = get32(p + 20);
        r.uncompressedSize = get32(p + 24);
        r.internalAttributes = get16(p + 36);
        r.externalAttributes = get32(p + 38);
        r.localHeaderOffset = get32(p + 42);
        if (!applyZip64Extra(r, p + kCentralHeaderSize + nameLength, extraLength)) return false;
        // every offset and size lies inside the archive
        if (r.localHeaderOffset > size || size - r.localHeaderOffset < kLocalHeaderSize ||
            r.compressedSize > size)
            return false;
        // Name offsets have 32 bits, and the extra 1 is for the NUL appended below. That NUL lets
        // a name be used as a C string; nameLength does not include it.
        if (s->names.size() > 0xFFFFFFFFu - nameLength - 1) return false;
        r.nameOffset = uint32_t(s->names.size());
        r.nameLength = nameLength;
        s->names.insert(s->names.end(), p + kCentralHeaderSize, p + kCentralHeaderSize + nameLength);
        s->names.push_back(0);
        s->entries.push_back(r);
        at += recordSize;
    }
    return true;
}

bool endsWithin(uint64_t a, uint64_t b, uint64_t limit, uint64_t* sum) {
    // Compares by subtraction, because a + b could wrap around and then look small. With a limit
    // of 100 and a at 80, b may be at most 20.
    if (a > limit || b > limit - a) return false;
    *sum = a + b;
    return true;
}

// Start and end of an entry's stored data, checked against the archive.
bool locateData(EngineCore* engine, ZipArchive* a, const EntryRecord& r, uint64_t* start, uint64_t* end) {
    uint8_t header[kLocalHeaderSize];
    if (!readAt(engine, a, r.localHeaderOffset, header, kLocalHeaderSize) || get32(header) != kLocalSignature)
        return false;
    // In a new archive size is 0 and end grows, while in an updated one end can lie before or
    // behind the old size. The larger of the two bounds entries from either source.
    uint64_t size = std::max(a->state->size, a->state->end);
    uint64_t headerEnd = 0;
    // The local header has name and extra lengths of its own, and these can differ from the
    // directory's, so the start of the data has to be worked out from here. A header at 100 with a
    // name of 5 and an extra field of 4 gives 100 + 30 + 5 + 4 = 139; 50 compressed bytes then end
    // at 189.
    if (!endsWithin(r.localHeaderOffset, uint64_t(kLocalHeaderSize) + get16(header + 26) + get16(header + 28), size,
                    &headerEnd) ||
        !endsWithin(headerEnd, r.compressedSize, size, end))
        return false;
    // the name and extra field are read past, not sought over, so that a
    // pass over the entries reads the archive front to back
    uint8_t skipped[4096];
    for (uint64_t at = r.localHeaderOffset + kLocalHeaderSize; at < headerEnd;) {
        uint64_t n = std::min<uint64_t>(sizeof skipped, headerEnd - at);
        if (!readAt(engine, a, at, skipped, n)) return false;
        at += n;
    }
    *start = headerEnd;
    return true;
}

// DOS fields hold local time without a zone, so mktime applies the zone of the running process,
// and -1 leaves daylight saving to it. Years count from 1980 and tm_year from 1900, hence the 80;
// seconds are stored in steps of two.
uint32_t dosToUnix(uint16_t date, uint16_t time) {
    struct tm t {};
    t.tm_year = ((date >> 9) & 0x7F) + 80;
    t.tm_mon = ((date >> 5) & 0x0F) - 1;
    t.tm_mday = date & 0x1F;
    t.tm_hour = (time >> 11) & 0x1F;
    t.tm_min = (time >> 5) & 0x3F;
    t.tm_sec = (time & 0x1F) * 2;
    t.tm_isdst = -1;
    return uint32_t(mktime(&t));
}

// ---- Entry reading ---------------------------------------------------------------

bool finishEntry(ZipEntryReader* r) {
    // Reads at the end of an entry arrive here again and again. Once the checks have passed they
    // are not repeated.
    if (r->verified) return true;
    if (r->method == kZipDeflated && !r->ended) {
        // the stream must end exactly at the declared size
        uint8_t extra;
        for (;;) {
            EngineCore* engine = r->archive->engine;
            if (r->inPosition == r->inFill && r->readOffset < r->dataEnd) {
                uint64_t n = std::min<uint64_t>(kInputBlock, r->dataEnd - r->readOffset);
                if (!readAt(engine, r->archive, r->readOffset, r->input, n)) return false;
                r->readOffset += n;
                r->inPosition = 0;
                r->inFill = uint32_t(n);
            }
            r->inflater.next_in = r->input + r->inPosition;
            r->inflater.avail_in = r->inFill - r->inPosition;
            // Room for one byte serves as a probe. For a declared size of 100, inflate has to
            // report the end of the stream with this byte still unused; if it fills the byte, the
            // data is longer than declared. The probe is also what lets inflate consume the
            // closing part of the stream.
            r->inflater.next_out = &extra;
            r->inflater.avail_out = 1;
            int ret = inflate(&r->inflater, Z_NO_FLUSH);
            r->inPosition = r->inFill - r->inflater.avail_in;
            if (r->inflater.avail_out == 0) return false;  // more than declared
            if (ret == Z_STREAM_END) break;
            if (ret != Z_OK || (r->inPosition == r->inFill && r->readOffset >= r->dataEnd)) return false;
        }
        r->ended = true;
    }
    if (r->crcValid && r->crc != r->expectedCrc) return false;
    r->verified = true;
    return true;
}

// Inflates up to n bytes (never beyond the declared size) into out.
bool inflateInto(ZipEntryReader* r, uint8_t* out, uint64_t n) {
    EngineCore* engine = r->archive->engine;
    uint64_t produced = 0;
    while (produced < n) {
        if (r->ended) return false;  // the stream ended before its declared size
        if (r->inPosition == r->inFill && r->readOffset < r->dataEnd) {
            uint64_t step = std::min<uint64_t>(kInputBlock, r->dataEnd - r->readOffset);
            if (!readAt(engine, r->archive, r->readOffset, r->input, step)) return false;
            r->readOffset += step;
            r->inPosition = 0;
            r->inFill = uint32_t(step);
        }
        // zlib counts output space in a 32-bit field, so a large request is served in pieces of up
        // to 1 GiB.
        uint64_t want = std::min<uint64_t>(n - produced, 0x40000000u);
        r->inflater.next_in = r->input + r->inPosition;
        r->inflater.avail_in = r->inFill - r->inPosition;
        r->inflater.next_out = out + produced;
        r->inflater.avail_out = uInt(want);
        int ret = inflate(&r->inflater, Z_NO_FLUSH);
        uint64_t made = want - r->inflater.avail_out;
        r->inPosition = r->inFill - r->inflater.avail_in;
        // Bytes inflated just to be thrown away by a seek are summed as well, which is why a
        // deflated entry can still be checked after seeking.
        if (made) r->crc = uint32_t(crc32_z(r->crc, out + produced, made));
        produced += made;
        r->position += made;
        if (ret == Z_STREAM_END) {
            r->ended = true;
            // Back to the loop condition: if n bytes have been produced this is a success,
            // otherwise the next round fails because the stream has ended early.
            continue;
        }
        if (ret != Z_OK && !(ret == Z_BUF_ERROR && made)) return false;
        if (!made && r->inPosition == r->inFill && r->readOffset >= r->dataEnd) return false;  // premature end
    }
    return true;
}

// Deflated data cannot be entered in the middle, so going back means starting over at the first
// byte. The CRC starts over with it and stays comparable with the expected one.
bool restartInflate(ZipEntryReader* r) {
    if (inflateReset(&r->inflater) != Z_OK) return false;
    r->readOffset = r->dataStart;
    r->inPosition = r->inFill = 0;
    r->position = 0;
    r->crc = 0;
    r->ended = false;
    r->verified = false;
    return true;
}

// Moves to the position the last seek asked for.
bool applyPending(ZipEntryReader* r) {
    // Seeks are carried out here, at the next read, so a series of them costs no more than the
    // last. A stored entry just changes position. A deflated one at 10000 inflates and discards
    // 2000 bytes to reach 12000, but for 4000 it restarts and discards 4000.
    if (r->pending == 0) return true;
    uint64_t target = uint64_t(int64_t(r->position) + r->pending);
    r->pending = 0;
    if (r->method == kZipStored) {
        r->position = target;
        r->crcValid = false;  // skipped bytes are not summed
        r->verified = false;
        return true;
    }
    if (target < r->position && !restartInflate(r)) return false;
    uint8_t discard[4096];
    while (r->position < target) {
        uint64_t n = std::min<uint64_t>(sizeof discard, target - r->position);
        if (!inflateInto(r, discard, n)) return false;
    }
    return true;
}

uint64_t readerRead(void* buffer, uint64_t elementSize, uint64_t count, void* handle) {
    auto* r = static_cast<ZipEntryReader*>(handle);
    uint64_t bytes;
    if (!r || r->failed || __builtin_mul_overflow(elementSize, count, &bytes)) return kAllOnes;
    if (!applyPending(r)) {
        r->failed = true;
        return kAllOnes;
    }
    // A request beyond the end is cut to what is left, so a read at the end yields 0. The return
    // value is a number of bytes, which equals the number of elements for the element size of 1
    // that CallbackStream_read passes.
    uint64_t n = std::min(bytes, r->uncompressedSize - r->position);
    bool ok;
    if (r->method == kZipStored) {
        ok = readAt(r->archive->engine, r->archive, r->dataStart + r->position, buffer, n);
        if (ok && n) r->crc = uint32_t(crc32_z(r->crc, static_cast<const uint8_t*>(buffer), n));
        if (ok) r->position += n;
    } else {
        ok = inflateInto(r, static_cast<uint8_t*>(buffer), n);
    }
    // The checks belong to the read that reaches the end. If they fail, that read reports failure
    // although its bytes are already in the buffer. An empty entry is checked by its first read.
    if (ok && r->position == r->uncompressedSize) ok = finishEntry(r);
    if (!ok) {
        // The failure is remembered: a broken inflate state cannot be continued, so later reads
        // fail until ZipArchive_openEntry sets the reader up again.
        r->failed = true;
        return kAllOnes;
    }
    return n;
}

int readerSeek(void* handle, int64_t offset, int origin) {
    auto* r = static_cast<ZipEntryReader*>(handle);
    // Relative seeks start from the position the caller believes in, including a move not yet
    // made. With 30 bytes read of 100, offset -10 from the end gives target 90 and pending 60. A
    // target outside the entry is refused and leaves the earlier one in place.
    int64_t current = int64_t(r->position) + r->pending;
    int64_t base = origin == 0 ? 0 : origin == 1 ? current : origin == 2 ? int64_t(r->uncompressedSize) : -1;
    int64_t target;
    if (base < 0 || __builtin_add_overflow(base, offset, &target)) return 1;
    if (target < 0 || uint64_t(target) > r->uncompressedSize) return 1;
    r->pending = target - int64_t(r->position);
    return 0;
}

int64_t readerTell(void* handle) {
    auto* r = static_cast<ZipEntryReader*>(handle);
    return int64_t(r->position) + r->pending;
}

// The flag makes this harmless to repeat, so a reader can be closed, opened again or destroyed in
// turn without ending the same zlib state twice.
void endInflate(ZipEntryReader* r) {
    if (r->inflating) inflateEnd(&r->inflater);
    r->inflating = false;
}

int readerClose(void* handle) {
    auto* r = static_cast<ZipEntryReader*>(handle);
    endInflate(r);
    return 0;
}

// Closing through this table does not free the reader; ZipArchive_destroyEntryReader does that.
// Both tables share their functions, and readerRead tells the two kinds of entry apart by
// r->method.
const StreamFunctions kStoredReaderFunctions = {1, readerClose, readerRead, nullptr, nullptr, readerTell, readerSeek};
const StreamFunctions kDeflatedReaderFunctions = {1, readerClose, readerRead, nullptr, nullptr, readerTell, readerSeek};

// ---- Entry writing ------------------------------------------------------------------

bool writeRaw(ZipEntryWriter* w, const uint8_t* bytes, uint64_t n) {
    if (!writeAt(w->archive->engine, w->archive, w->writeOffset, bytes, n)) return false;
    w->writeOffset += n;
    w->compressedSize += n;
    return true;
}

// Hands bytes to the compressor (or writes them raw when stored).
bool pushOut(ZipEntryWriter* w, const uint8_t* bytes, uint64_t n, bool finish) {
    if (w->method == kZipStored) return writeRaw(w, bytes, n);
    w->deflater.next_in = const_cast<uint8_t*>(bytes);
    // The length must fit zlib's 32-bit count. stage keeps to that by passing at most 1 GiB at a
    // time.
    w->deflater.avail_in = uInt(n);
    for (;;) {
        w->deflater.next_out = w->output;
        w->deflater.avail_out = kDeflateOutput;
        int ret = deflate(&w->deflater, finish ? Z_FINISH : Z_NO_FLUSH);
        if (ret == Z_STREAM_ERROR) return false;
        uint64_t made = kDeflateOutput - w->deflater.avail_out;
        if (made && !writeRaw(w, w->output, made)) return false;
        // Without finish, the work is done when the input is used up and output space is left
        // over, since a full output block can mean that more is waiting. With finish, it is done
        // when zlib reports the end of the stream.
        if (finish ? ret == Z_STREAM_END : (w->deflater.avail_in == 0 && w->deflater.avail_out != 0)) return true;
    }
}

bool stage(ZipEntryWriter* w, const uint8_t* bytes, uint64_t n) {
    w->crc = uint32_t(crc32_z(w->crc, bytes, n));
    w->uncompressedSize += n;
    while (n) {
        // With 4000 bytes staged, a write of 200 would reach 4200, so the 4000 go out first and
        // the 200 are staged. Pushing the old bytes first also keeps the order right when the new
        // ones bypass the block. A write of 10000 then sends 9999 directly and stages 1.
        if (w->fill && w->fill + n > kStagingSize) {
            if (!pushOut(w, w->staging, w->fill, false)) return false;
            w->fill = 0;
        }
        if (n >= kStagingSize) {
            // large writes go straight through but their last byte, so the
            // finish step always has data
            uint64_t direct = std::min<uint64_t>(n - 1, 0x40000000u);
            if (!pushOut(w, bytes, direct, false)) return false;
            bytes += direct;
            n -= direct;
            continue;
        }
        memcpy(w->staging + w->fill, bytes, n);
        w->fill += uint32_t(n);
        n = 0;
    }
    return true;
}

uint64_t writerWrite(const void* bytes, uint64_t elementSize, uint64_t count, void* handle) {
    auto* w = static_cast<ZipEntryWriter*>(handle);
    uint64_t n;
    if (!w || !w->open || w->failed || __builtin_mul_overflow(elementSize, count, &n)) return kAllOnes;
    if (!stage(w, static_cast<const uint8_t*>(bytes), n)) {
        w->failed = true;
        return kAllOnes;
    }
    // Answers in elements, as fwrite does, after the whole request has been taken. There is no
    // partial success: a failure marks the writer, and closeWriter then adds no entry.
    return count;
}

int writerFlush(void* handle) {
    auto* w = static_cast<ZipEntryWriter*>(handle);
    if (!w->open || w->failed) return 1;
    // Empties the staging block into the compressor and no more. zlib may hold the bytes back for
    // better compression, and the archive's storage is not flushed.
    if (w->fill && !pushOut(w, w->staging, w->fill, false)) {
        w->failed = true;
        return 1;
    }
    w->fill = 0;
    return 0;
}

void dosNow(uint16_t* time, uint16_t* date) {
    time_t now = ::time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    // The DOS year field starts at 1980, so an earlier clock is raised to that year to avoid a
    // negative value. The time packs into 16 bits: 13:45:30 becomes 13 * 2048 + 45 * 32 + 15 =
    // 28079.
    int year = t.tm_year + 1900 < 1980 ? 1980 : t.tm_year + 1900;
    *time = uint16_t(t.tm_hour * 2048 + t.tm_min * 32 + t.tm_sec / 2);
    *date = uint16_t((year - 1980) * 512 + (t.tm_mon + 1) * 32 + t.tm_mday);
}

void fillLocalHeader(uint8_t* h, const EntryRecord& r) {
    // Clearing also sets the extra field length to 0, so the data follows directly after the name.
    // Both sizes are cut to 32 bits below, so callers check them against 4 GiB.
    memset(h, 0, kLocalHeaderSize);
    put32(h, kLocalSignature);
    put16(h + 4, r.versionNeeded);
    put16(h + 6, r.bitFlags);
    put16(h + 8, r.method);
    put16(h + 10, r.dosTime);
    put16(h + 12, r.dosDate);
    put32(h + 14, r.crc32);
    put32(h + 18, uint32_t(r.compressedSize));
    put32(h + 22, uint32_t(r.uncompressedSize));
    put16(h + 26, r.nameLength);
}

bool addRecord(EngineCore* engine, ZipArchiveState* s, EntryRecord r, const char* name) {
    try {
        // The record may come from another archive, so its name offset is replaced by one into
        // this archive's names. The parameter is a copy, and the caller's record keeps its old
        // offset.
        r.nameOffset = uint32_t(s->names.size());
        s->names.insert(s->names.end(), name, name + r.nameLength);
        s->names.push_back(0);
        s->entries.push_back(r);
        return true;
    } catch (const std::bad_alloc&) {
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
}

bool closeWriter(ZipEntryWriter* w) {
    EngineCore* engine = w->archive->engine;
    ZipArchiveState* s = w->archive->state;
    // Runs before the sizes are looked at, because finishing still writes the staged bytes and
    // whatever zlib held back. After an earlier failure it is skipped, but the clean-up below
    // happens either way.
    bool ok = !w->failed && pushOut(w, w->staging, w->fill, true);
    w->fill = 0;
    if (w->deflating) deflateEnd(&w->deflater);
    w->deflating = false;
    w->open = false;
    // Released even when the entry fails, so that another one can be started. s->end has not
    // moved, and the next entry takes the same place.
    s->writerActive = false;
    if (!ok || w->compressedSize >= kFourGiB || w->uncompressedSize >= kFourGiB || w->writeOffset >= kFourGiB)
        return false;
    EntryRecord r{};
    r.versionMadeBy = 20;
    r.versionNeeded = 20;
    r.method = uint16_t(w->method);
    dosNow(&r.dosTime, &r.dosDate);
    r.crc32 = w->crc;
    r.compressedSize = w->compressedSize;
    r.uncompressedSize = w->uncompressedSize;
    r.nameLength = w->nameLength;
    r.localHeaderOffset = w->localHeaderOffset;
    uint8_t header[kLocalHeaderSize];
    fillLocalHeader(header, r);
    // The CRC and sizes are known only now, so the header replaces the zeros that
    // ZipArchive_beginEntry left in front of the name. This step is why the storage has to be
    // seekable.
    if (!writeAt(engine, w->archive, w->localHeaderOffset, header, kLocalHeaderSize)) return false;
    if (!addRecord(engine, s, r, w->name)) return false;
    s->end = w->writeOffset;
    return true;
}

int writerClose(void* handle) {
    auto* w = static_cast<ZipEntryWriter*>(handle);
    if (!w->open) return 1;
    return closeWriter(w) ? 0 : 1;
}

const StreamFunctions kWriterFunctions = {1, writerClose, nullptr, writerWrite, writerFlush, nullptr, nullptr};

bool writable(ZipArchive* a) { return a->mode == kZipWrite || a->mode == kZipUpdate; }

// ---- Construction --------------------------------------------------------------------

bool openArchive(EngineCore* engine, ZipArchive* a) {
    CallbackStream* storage = a->storage;
    bool canRead = (storage->mode & QU_OPEN_READ) != 0, canWrite = (storage->mode & QU_OPEN_WRITE) != 0;
    a->mode = canRead && canWrite ? kZipUpdate : canWrite ? kZipWrite : kZipRead;
    ZipArchiveState* s = a->state;
    if (a->mode != kZipWrite) {
        // These calls go past moveTo, which is fine here because the remembered position is still
        // unknown and the first transfer will seek.
        if (!CallbackStream_seek(engine, &storage->base, 0, 2)) return false;
        int64_t size = CallbackStream_tell(engine, &storage->base);
        if (size < 0) return false;
        s->size = uint64_t(size);
        // An empty file has no directory to read, so it is treated as a new archive.
        if (a->mode == kZipUpdate && size == 0) a->mode = kZipWrite;
    }
    if (a->mode == kZipWrite) {
        // Write mode ignores what the storage holds and starts at offset 0.
        s->size = 0;
        s->end = 0;
        return true;
    }
    bool zip64 = false;
    if (!readDirectory(engine, a, &zip64)) return false;
    if (a->mode == kZipRead) {
        buildIndex(s);
        return true;
    }
    // Updating appends over the old directory; finalize writes a new one
    // that lists old and new entries. No entry's data may lie behind it.
    for (const EntryRecord& r : s->entries) {
        uint64_t start = 0, end = 0;
        // Appending begins at the old directory's offset, so an entry whose data reaches beyond it
        // would be overwritten. Such an archive is refused before anything has been written.
        if (!locateData(engine, a, r, &start, &end) || end > s->directoryOffset) return false;
    }
    // ZipArchive_finalize writes the plain end record and 32-bit offsets, so a zip64 archive, or
    // one with no room left below 4 GiB, cannot be updated.
    if (zip64 || s->entries.size() >= kZipMaxEntries || s->directoryOffset + 76 >= kFourGiB) return false;
    s->end = s->directoryOffset;
    buildIndex(s);
    return true;
}

bool ZipArchive_create(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(ZipArchiveParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    CallbackStream* storage = static_cast<const ZipArchiveParams*>(params)->storage;
    if (!storage) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    // Reading the directory and going back to fill in local headers both need seeking, so a
    // storage without it is turned down before anything is built.
    if (!storage->functions || !storage->functions->seek) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* a = static_cast<ZipArchive*>(object);
    a->engine = engine;
    a->storage = storage;
    a->state = nullptr;
    // The archive holds its storage until ZipArchive_destroy, or until the failure path below
    // gives it back.
    RefCountedObject_retain(engine, storage);
    void* memory = CoreServices_allocate(engine, sizeof(ZipArchiveState), 1);
    bool ok = memory != nullptr;
    if (ok) {
        // Built in engine memory by placement new, so the destructor has to be called by hand
        // before the memory is freed. The vectors inside throw when they cannot grow, hence the
        // catch around openArchive.
        a->state = new (memory) ZipArchiveState(engine);
        try {
            ok = openArchive(engine, a);
        } catch (const std::bad_alloc&) {
            ok = Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
        }
        if (!ok) Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    }
    if (!ok) {
        if (a->state) {
            a->state->~ZipArchiveState();
            CoreServices_free(engine, a->state);
        }
        RefCountedObject_release(engine, storage);
        RefCountedObject_destroy(engine, object);
    }
    return ok;
}

void ZipArchive_destroy(EngineCore* engine, void* object) {
    auto* a = static_cast<ZipArchive*>(object);
    // The directory is not written here. An archive that was written to has to go through
    // ZipArchive_finalize before its last reference is released.
    if (a->state) {
        a->state->~ZipArchiveState();
        CoreServices_free(engine, a->state);
        a->state = nullptr;
    }
    RefCountedObject_release(engine, a->storage);
    a->storage = nullptr;
    RefCountedObject_destroy(engine, object);
}

}  // namespace

// ---- Queries --------------------------------------------------------------------------

uint32_t ZipArchive_getMode(EngineCore*, ZipArchive* a) { return a->mode; }

uint32_t ZipArchive_getEntryCount(EngineCore*, ZipArchive* a) {
    // Write and update modes answer 0 even when entries are known.
    return a->mode == kZipRead ? uint32_t(a->state->entries.size()) : 0;
}

bool ZipArchive_getEntryInfo(EngineCore* engine, ZipArchive* a, uint32_t index, ZipEntryInfo* info) {
    if (!info) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (index >= a->state->entries.size()) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    const EntryRecord& r = a->state->entries[index];
    *info = ZipEntryInfo{r.versionMadeBy,     r.versionNeeded,      r.bitFlags,          r.method,
                         r.crc32,             dosToUnix(r.dosDate, r.dosTime),
                         r.compressedSize,    r.uncompressedSize,   r.internalAttributes, r.externalAttributes,
                         r.localHeaderOffset};
    return true;
}

uint32_t ZipArchive_getEntryName(EngineCore*, ZipArchive* a, uint32_t index, char* buffer, uint32_t size) {
    if (a->mode != kZipRead || index >= a->state->entries.size()) {
        if (buffer && size) buffer[0] = 0;
        return 0;
    }
    const EntryRecord& r = a->state->entries[index];
    if (buffer && size) {
        // Cuts the name to fit but returns its full length, so a caller can detect that and ask
        // again. "data/a.txt" with a buffer of 5 gives "data" and the result 10.
        uint32_t n = std::min(r.nameLength, size - 1);
        memcpy(buffer, nameOf(a->state, r), n);
        buffer[n] = 0;
    }
    return r.nameLength;
}

uint32_t ZipArchive_findEntry(EngineCore* engine, ZipArchive* a, const char* name, uint32_t length) {
    if (!name) return kZipNoEntry;
    char* normal = ZipArchive_normalizeName(engine, name, &length);
    if (!normal) return kZipNoEntry;
    ZipArchiveState* s = a->state;
    // the index sorts equal names by index: the last of them wins
    auto upper = std::upper_bound(s->byName.begin(), s->byName.end(), 0u, [&](uint32_t, uint32_t i) {
        const EntryRecord& r = s->entries[i];
        return compareNames(normal, length, nameOf(s, r), r.nameLength) < 0;
    });
    uint32_t found = kZipNoEntry;
    // upper points behind the last name that is not greater than the one sought, so a match can
    // only be the element before it. If entries 2 and 7 share the name, they stand in that order
    // and 7 is found.
    if (upper != s->byName.begin()) {
        const EntryRecord& r = s->entries[*(upper - 1)];
        if (compareNames(normal, length, nameOf(s, r), r.nameLength) == 0) found = *(upper - 1);
    }
    CoreServices_free(engine, normal);
    return found;
}

// ---- Readers ---------------------------------------------------------------------------

namespace {
// Readers and writers start zeroed and hold the archive.
template <class T>
T* newHolder(EngineCore* engine, ZipArchive* a) {
    // Zeroed memory is what makes the open, inflating and deflating flags start as false. The
    // reference taken on the archive keeps it alive until the matching destroy function.
    auto* t = static_cast<T*>(CoreServices_allocateZeroed(engine, sizeof(T), 1));
    if (!t) return nullptr;
    t->archive = a;
    RefCountedObject_retain(engine, a);
    return t;
}
}  // namespace

ZipEntryReader* ZipArchive_createEntryReader(EngineCore* engine, ZipArchive* a) {
    return newHolder<ZipEntryReader>(engine, a);
}

void ZipArchive_destroyEntryReader(EngineCore* engine, ZipArchive*, ZipEntryReader* r) {
    if (!r) return;
    endInflate(r);
    RefCountedObject_release(engine, r->archive);
    CoreServices_free(engine, r);
}

bool ZipArchive_openEntry(EngineCore* engine, ZipArchive* a, uint32_t index, ZipEntryInfo* info, ZipEntryReader* r,
                          const StreamFunctions** functions) {
    if (!r || !functions) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (index >= a->state->entries.size()) return Error_fail(engine, QU_ERR_IO_FAILURE);
    const EntryRecord& e = a->state->entries[index];
    uint64_t start = 0, end = 0;
    // Bit 0 of the flags marks encrypted data and bit 5 patch data; neither can be read here. A
    // stored entry must have two equal sizes, because its bytes are delivered as they are.
    if ((e.bitFlags & (1 | 32)) || (e.method != kZipStored && e.method != kZipDeflated) ||
        !ZipArchive_isSafeName(nameOf(a->state, e), e.nameLength) || !locateData(engine, a, e, &start, &end) ||
        (e.method == kZipStored && e.compressedSize != e.uncompressedSize))
        return Error_fail(engine, QU_ERR_IO_FAILURE);
    if (info) ZipArchive_getEntryInfo(engine, a, index, info);
    // A reader can be used for one entry after another. Its old zlib state is ended here, after
    // the checks, so a refused entry leaves the reader as it was.
    endInflate(r);
    r->dataStart = r->readOffset = start;
    r->dataEnd = end;
    r->pending = 0;
    r->uncompressedSize = e.uncompressedSize;
    r->position = 0;
    r->method = e.method;
    r->crc = 0;
    r->expectedCrc = e.crc32;
    r->crcValid = true;
    r->failed = r->verified = r->ended = false;
    r->inPosition = r->inFill = 0;
    if (e.method == kZipDeflated) {
        r->inflater = z_stream{};
        r->inflater.zalloc = zlibAllocate;
        r->inflater.zfree = zlibFree;
        r->inflater.opaque = engine;
        // The negative window size selects raw deflate data without a zlib header or checksum,
        // which is how ZIP stores it.
        if (inflateInit2(&r->inflater, -MAX_WBITS) != Z_OK) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
        r->inflating = true;
    }
    *functions = e.method == kZipStored ? &kStoredReaderFunctions : &kDeflatedReaderFunctions;
    return true;
}

// ---- Writers ------------------------------------------------------------------------

ZipEntryWriter* ZipArchive_createEntryWriter(EngineCore* engine, ZipArchive* a) {
    return newHolder<ZipEntryWriter>(engine, a);
}

void ZipArchive_destroyEntryWriter(EngineCore* engine, ZipArchive*, ZipEntryWriter* w) {
    if (!w) return;
    if (w->deflating) deflateEnd(&w->deflater);
    // A writer destroyed while still open gives up its entry: nothing is recorded, s->end stays,
    // and the archive is free for the next writer.
    if (w->open) w->archive->state->writerActive = false;
    CoreServices_free(engine, w->name);
    RefCountedObject_release(engine, w->archive);
    CoreServices_free(engine, w);
}

bool ZipArchive_beginEntry(EngineCore* engine, ZipArchive* a, const char* name, ZipEntryWriter* w, uint32_t method,
                           const StreamFunctions** functions) {
    if (!name || !w || !functions) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (method != kZipStored && method != kZipDeflated) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (!writable(a)) return Error_fail(engine, QU_ERR_NOT_MODIFIABLE);
    ZipArchiveState* s = a->state;
    // An entry's length is unknown until it is closed, so a second one could not know where to
    // start.
    if (s->writerActive || w->open) return Error_fail(engine, QU_ERR_INVALID_STATE);
    uint32_t length = 0xFFFFFFFFu;  // NUL-terminated
    char* normal = ZipArchive_normalizeName(engine, name, &length);
    if (!normal) return false;
    if (length >= 65536 || !ZipArchive_isSafeName(normal, length)) {
        CoreServices_free(engine, normal);
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
    if (s->entries.size() >= kZipMaxEntries - 1 || s->end + 76 + length >= kFourGiB) {
        CoreServices_free(engine, normal);
        return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    }
    CoreServices_free(engine, w->name);
    // The writer now owns the normalized name, which closeWriter needs for the directory record.
    w->name = normal;
    w->nameLength = length;
    w->method = method;
    w->fill = 0;
    w->crc = 0;
    w->compressedSize = w->uncompressedSize = 0;
    w->failed = false;
    w->localHeaderOffset = s->end;
    // Zeros hold the header's place until closeWriter knows the sizes and CRC. In update mode the
    // first such write lands on the old directory, so from here on the archive depends on
    // ZipArchive_finalize for a new one.
    uint8_t header[kLocalHeaderSize] = {};
    if (!writeAt(engine, a, s->end, header, kLocalHeaderSize) ||
        !writeAt(engine, a, s->end + kLocalHeaderSize, normal, length))
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    w->writeOffset = s->end + kLocalHeaderSize + length;
    if (method == kZipDeflated) {
        w->deflater = z_stream{};
        w->deflater.zalloc = zlibAllocate;
        w->deflater.zfree = zlibFree;
        w->deflater.opaque = engine;
        if (deflateInit2(&w->deflater, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
        w->deflating = true;
    }
    // Set last, so a start that failed leaves neither an open writer nor a blocked archive behind.
    w->open = true;
    s->writerActive = true;
    *functions = &kWriterFunctions;
    return true;
}

bool ZipArchive_addEntryFromStream(EngineCore* engine, ZipArchive* a, Storage* source, const char* name,
                                   uint32_t method) {
    if (!source) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    ZipEntryWriter* w = ZipArchive_createEntryWriter(engine, a);
    if (!w) return false;
    const StreamFunctions* functions = nullptr;
    bool ok = ZipArchive_beginEntry(engine, a, name, w, method, &functions);
    uint8_t block[kStagingSize];
    while (ok) {
        uint64_t got = Storage_read(engine, source, block, sizeof block);
        if (got == 0) break;
        // A failed read answers all ones, which is larger than the block and ends the loop through
        // the first test. With an element size of 1 the writer's answer can be compared directly
        // with got.
        if (got > sizeof block || functions->write(block, 1, got, w) != got) ok = false;
    }
    // close stands before ok in the expression so that it runs after a failed copy too, and either
    // failure makes the result false.
    if (w->open) ok = functions->close(w) == 0 && ok;
    ZipArchive_destroyEntryWriter(engine, a, w);
    return ok || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

bool ZipArchive_copyEntryFrom(EngineCore* engine, ZipArchive* a, ZipArchive* source, uint32_t index) {
    if (!writable(a)) return Error_fail(engine, QU_ERR_NOT_MODIFIABLE);
    if (!source || index >= source->state->entries.size()) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    ZipArchiveState* s = a->state;
    if (s->writerActive) return Error_fail(engine, QU_ERR_INVALID_STATE);
    // The compressed bytes are copied as they are, so method, CRC and sizes stay valid, and the
    // attributes reach the new directory through this record. Extra fields and entry comments are
    // not carried over.
    EntryRecord r = source->state->entries[index];
    const char* name = nameOf(source->state, r);
    uint64_t start = 0, end = 0;
    if (!locateData(engine, source, r, &start, &end)) return Error_fail(engine, QU_ERR_IO_FAILURE);
    // The limits are tested before the first write. With end at 1000 and a name of 5, the data
    // below starts at 1035.
    if (s->entries.size() >= kZipMaxEntries - 1 || r.compressedSize >= kFourGiB || r.uncompressedSize >= kFourGiB)
        return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    uint64_t dataAt = s->end + kLocalHeaderSize + r.nameLength;
    if (dataAt + r.compressedSize + 76 >= kFourGiB) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    // the sizes go into the new local header: no data descriptor follows
    r.bitFlags &= uint16_t(~8u);
    r.localHeaderOffset = s->end;
    uint8_t header[kLocalHeaderSize];
    fillLocalHeader(header, r);
    if (!writeAt(engine, a, s->end, header, kLocalHeaderSize) ||
        !writeAt(engine, a, s->end + kLocalHeaderSize, name, r.nameLength))
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    uint8_t* block = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, kInputBlock));
    if (!block) return false;
    bool ok = true;
    for (uint64_t done = 0; ok && done < r.compressedSize;) {
        uint64_t n = std::min<uint64_t>(kInputBlock, r.compressedSize - done);
        ok = readAt(engine, source, start + done, block, n) && writeAt(engine, a, dataAt + done, block, n);
        done += n;
    }
    CoreServices_free(engine, block);
    if (!ok) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    // The record and the new end come after the data, so a copy that breaks off leaves no entry
    // and its space is used again.
    if (!addRecord(engine, s, r, name)) return false;
    s->end = dataAt + r.compressedSize;
    return true;
}

bool ZipArchive_finalize(EngineCore* engine, ZipArchive* a) {
    if (a->mode == kZipRead) return true;
    ZipArchiveState* s = a->state;
    if (s->writerActive) return Error_fail(engine, QU_ERR_INVALID_STATE);
    try {
        EngineVector<uint8_t> out{EngineAllocator<uint8_t>(engine)};
        for (const EntryRecord& r : s->entries) {
            size_t at = out.size();
            out.resize(at + kCentralHeaderSize);
            uint8_t* p = out.data() + at;
            // Clearing leaves the extra length, comment length and disk number at 0, so a record
            // is exactly 46 bytes plus the name. An entry with a 5-byte name adds 51 bytes.
            memset(p, 0, kCentralHeaderSize);
            put32(p, kCentralSignature);
            put16(p + 4, r.versionMadeBy);
            put16(p + 6, r.versionNeeded);
            put16(p + 8, r.bitFlags);
            put16(p + 10, r.method);
            put16(p + 12, r.dosTime);
            put16(p + 14, r.dosDate);
            put32(p + 16, r.crc32);
            put32(p + 20, uint32_t(r.compressedSize));
            put32(p + 24, uint32_t(r.uncompressedSize));
            put16(p + 28, r.nameLength);
            put16(p + 36, r.internalAttributes);
            put32(p + 38, r.externalAttributes);
            put32(p + 42, uint32_t(r.localHeaderOffset));
            const char* name = nameOf(s, r);
            out.insert(out.end(), name, name + r.nameLength);
        }
        uint64_t directorySize = out.size();
        if (s->end + directorySize + kEndSize >= kFourGiB) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        uint8_t endRecord[kEndSize] = {};
        put32(endRecord, kEndSignature);
        put16(endRecord + 8, uint32_t(s->entries.size()));
        put16(endRecord + 10, uint32_t(s->entries.size()));
        put32(endRecord + 12, uint32_t(directorySize));
        put32(endRecord + 16, uint32_t(s->end));
        out.insert(out.end(), endRecord, endRecord + kEndSize);
        // Directory and end record go out in one write. s->end stays at the directory's start, so
        // an entry added later overwrites this directory and another finalize writes a new one.
        if (!writeAt(engine, a, s->end, out.data(), out.size())) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    } catch (const std::bad_alloc&) {
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
    const StreamFunctions* f = a->storage->functions;
    // CallbackStream_flush answers false for a storage that has no flush function, so that case is
    // left out here and does not count as a failure.
    if (f && f->flush && !CallbackStream_flush(engine, storageOf(a))) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    return true;
}

// ---- Names and CRC ----------------------------------------------------------------------

void ZipArchive_crc32Init(EngineCore*, uint32_t* crc) { *crc = 0; }

void ZipArchive_crc32Update(EngineCore*, uint32_t* crc, const void* bytes, uint32_t length) {
    // A null pointer resets the sum. Otherwise calls can be chained: summing a block in two parts
    // gives the same value as summing it at once.
    if (!bytes) {
        *crc = 0;
        return;
    }
    *crc = uint32_t(crc32_z(*crc, static_cast<const uint8_t*>(bytes), length));
}

char* ZipArchive_normalizeName(EngineCore* engine, const char* text, uint32_t* length) {
    uint32_t n = *length == 0xFFFFFFFFu ? uint32_t(strnlen(text, 0xFFFFFFFEu)) : *length;
    // The result is no longer than the input, so n + 1 bytes hold it with its NUL. The caller
    // frees it with CoreServices_free and finds the new length in *length.
    char* out = static_cast<char*>(CoreServices_allocate(engine, 1, uint64_t(n) + 1));
    if (!out) return nullptr;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (text[i] == '\\') {
            // A run of backslashes becomes one slash, while slashes already in the text are kept.
            // Two backslashes between a and b give a/b, but a slash followed by a backslash gives
            // a//b.
            if (k == 0 || out[k - 1] != '/' || i == 0 || text[i - 1] != '\\') out[k++] = '/';
            continue;
        }
        out[k++] = text[i];
    }
    out[k] = 0;
    *length = k;
    return out;
}

bool ZipArchive_isLiveEntry(EngineCore*, ZipArchive* a, uint32_t index) {
    return a->mode == kZipRead && index < a->state->live.size() && a->state->live[index];
}

bool ZipArchive_isDirectoryEntry(EngineCore*, ZipArchive* a, uint32_t index) {
    if (index >= a->state->entries.size()) return false;
    const EntryRecord& r = a->state->entries[index];
    // Bit 0x10 is the DOS directory attribute. Archives made without it are recognised by the
    // slash at the end of the name.
    return (r.internalAttributes == 0 && (r.externalAttributes & 0x10)) ||
           (r.nameLength && nameOf(a->state, r)[r.nameLength - 1] == '/');
}

const char* ZipArchive_entryName(EngineCore*, ZipArchive* a, uint32_t index, uint32_t* length) {
    if (index >= a->state->entries.size()) return nullptr;
    const EntryRecord& r = a->state->entries[index];
    *length = r.nameLength;
    // Points into the names vector and is not a copy, so adding an entry to this archive can make
    // it invalid.
    return nameOf(a->state, r);
}

bool ZipArchive_isSafeName(const char* name, uint32_t length) {
    if (length == 0 || name[0] == '/' || name[0] == '\\') return false;
    // Turns away names that begin with a drive letter, such as c:x, which would not be relative to
    // the target directory.
    if (length >= 2 && name[1] == ':') return false;
    uint32_t start = 0;
    for (uint32_t i = 0; i <= length; ++i) {
        // Runs one step past the last character so that the final component is tested as well; i <
        // length keeps that step from reading the name. In "a/../b" the component from 2 to 4 is
        // ".." and is refused, while "a/..b" passes because its last component has three
        // characters.
        if (i < length && name[i] != '/' && name[i] != '\\' && name[i] != 0) continue;
        if (i < length && name[i] == 0) return false;
        if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
        start = i + 1;
    }
    return true;
}

ZipArchive* ZipArchive_new(EngineCore* engine, CallbackStream* storage) {
    TypeHandle type = TypeRegistry_find(engine, kZipArchiveTypeId);
    if (!type) return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE, static_cast<ZipArchive*>(nullptr));
    ZipArchiveParams params{storage};
    auto* a = static_cast<ZipArchive*>(TypeRegistry_createWithParams(engine, type, &params, sizeof params));
    // The reference is the caller's, who gives it back with RefCountedObject_release.
    if (a) RefCountedObject_retain(engine, a);
    return a;
}

namespace {
// ZipArchive_methods fills these fields by position, so both lists must keep the same order.
// getMode and getEntryCount have the same signature, and swapping them in one list would still
// compile.
struct ZipArchiveMethods {
    MethodTable header;
    decltype(&ZipArchive_getMode) getMode;
    decltype(&ZipArchive_getEntryCount) getEntryCount;
    decltype(&ZipArchive_getEntryInfo) getEntryInfo;
    decltype(&ZipArchive_getEntryName) getEntryName;
    decltype(&ZipArchive_findEntry) findEntry;
    decltype(&ZipArchive_createEntryReader) createEntryReader;
    decltype(&ZipArchive_destroyEntryReader) destroyEntryReader;
    decltype(&ZipArchive_openEntry) openEntry;
    decltype(&ZipArchive_copyEntryFrom) copyEntryFrom;
    decltype(&ZipArchive_addEntryFromStream) addEntryFromStream;
    decltype(&ZipArchive_createEntryWriter) createEntryWriter;
    decltype(&ZipArchive_beginEntry) beginEntry;
    decltype(&ZipArchive_destroyEntryWriter) destroyEntryWriter;
    decltype(&ZipArchive_finalize) finalize;
};

const ZipArchiveMethods ZipArchive_methods = {
    {ZipArchive_destroy, &ZipArchive_typeRecord},
    ZipArchive_getMode,
    ZipArchive_getEntryCount,
    ZipArchive_getEntryInfo,
    ZipArchive_getEntryName,
    ZipArchive_findEntry,
    ZipArchive_createEntryReader,
    ZipArchive_destroyEntryReader,
    ZipArchive_openEntry,
    ZipArchive_copyEntryFrom,
    ZipArchive_addEntryFromStream,
    ZipArchive_createEntryWriter,
    ZipArchive_beginEntry,
    ZipArchive_destroyEntryWriter,
    ZipArchive_finalize,
};
const ConstructorTable ZipArchive_constructors = {nullptr, nullptr, ZipArchive_create};
const ClassTable ZipArchive_classTable =
    ClassKit_table(ClassKit_instanceSize<ZipArchive>, &ZipArchive_methods.header, &ZipArchive_constructors);
}  // namespace

const ZipArchiveFunctions ZipArchive_functions = {ZipArchive_crc32Init, ZipArchive_crc32Update,
                                                  ZipArchive_normalizeName};
const TypeRecord ZipArchive_typeRecord = ClassKit_class(kZipArchiveTypeId, kRefCountedObjectTypeId,
                                                        &ZipArchive_classTable, {.publicTable = &ZipArchive_functions});

}  // namespace qu
