// Documents the JSON benchmarks share, from seeded generators.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>

namespace qu::bench {

// Records of names, words, flags, counts and measurements, as a document
// store or a configuration dump would hold them.
inline std::string Mixed_document(size_t bytes) {
    std::mt19937_64 random(20);
    std::string out = "[";
    // The strings hold JSON source, not decoded text: the doubled backslashes leave escapes in the
    // document for a parser to decode, while the accented word in the middle is raw UTF-8.
    static const char* kWords[] = {"alpha", "beta", "stroke", "ink", "recognizer", "caf\xC3\xA9", "line\\nbreak",
                                   "quote\\\"d", "\\u00e9t\\u00e9", "grapheme"};
    // The longest first half just fits: two 13-byte words in the name, two in the tags and a
    // 20-character weight make 159 characters plus the terminator. A longer word could be cut off
    // by snprintf and leave broken JSON.
    char buffer[160];
    // The size is tested before a whole record is added, so the result overshoots the request; 0
    // or 1 gives "[]".
    while (out.size() < bytes) {
        if (out.size() > 1) out += ',';
        std::snprintf(buffer, sizeof buffer,
                      "{\"id\":%" PRIu64 ",\"name\":\"%s %s\",\"active\":%s,\"score\":%.6f,\"weight\":%.15g,"
                      "\"tags\":[\"%s\",\"%s\",null],",
                      random() % 1000000, kWords[random() % 10], kWords[random() % 10], random() % 2 ? "true" : "false",
                      double(random() % 100000) / 1000.0, double(random()) / 3e18, kWords[random() % 10],
                      kWords[random() % 10]);
        out += buffer;
        std::snprintf(buffer, sizeof buffer, "\"box\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},\"note\":\"",
                      int(random() % 2000) - 1000, int(random() % 2000), int(random() % 500), int(random() % 500));
        out += buffer;
        size_t words = random() % 12;
        for (size_t i = 0; i < words; ++i) {
            out += kWords[random() % 10];
            out += ' ';
        }
        out += "\"}";
    }
    out += "]";
    return out;
}

}  // namespace qu::bench
