// Differential tests on random strict-JSON documents: what the store holds
// must equal what Python's json module and RapidJSON (full precision) read.
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef QU_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#endif

#include "tests/document/json/json_test_support.h"
#include "tests/peer_support.h"

namespace qu::test {
namespace {

// Strict JSON of every value kind, with escapes, surrogate pairs, long
// decimals and integers at the edges of the 64-bit ranges.
class DocumentGenerator {
public:
    // The seed fixes the engine's whole sequence, so a document that failed comes back when the
    // same build runs again with the same seed.
    explicit DocumentGenerator(uint64_t seed) : random_(seed) {}

    std::string document() {
        std::string out;
        value(out, 0);
        return out;
    }

private:
    std::mt19937_64 random_;
    // Gives 0 to n - 1. n must not be 0, because the remainder would be undefined; the one
    // computed argument, digits.size() - 1 in number(), is at least 1 since two numbers of at
    // least one digit each were joined.
    uint64_t pick(uint64_t n) { return random_() % n; }

    void number(std::string& out) {
        char buffer[64];
        switch (pick(6)) {
            case 0: std::snprintf(buffer, sizeof buffer, "%" PRId64, int64_t(random_())); break;
            // Setting the top bit puts the value at 2^63 or above, so it fits an unsigned 64-bit
            // integer but never a signed one.
            case 1: std::snprintf(buffer, sizeof buffer, "%" PRIu64, random_() | (uint64_t(1) << 63)); break;
            case 2: std::snprintf(buffer, sizeof buffer, "%d", int(pick(2000)) - 1000); break;
            case 3: {
                // Two 64-bit numbers in a row give up to 40 digits, far more than a double can
                // hold, so the reader has to round. This case appends straight to `out` and
                // returns, which skips the append of `buffer` at the end.
                std::string digits = std::to_string(random_()) + std::to_string(random_());
                out += pick(2) ? "-" : "";
                // Keeps between 1 and size - 1 digits, so there is always a digit before the
                // point, as strict JSON demands.
                out += digits.substr(0, 1 + pick(digits.size() - 1));
                out += ".";
                out += std::to_string(random_()).substr(0, 1 + pick(15));
                return;
            }
            case 4:
                // The exponent runs from -320 to 279. With at most eight digits in front, the
                // largest value stays below 1e287 and is finite, while the small end reaches into
                // the subnormal doubles.
                std::snprintf(buffer, sizeof buffer, "%" PRIu64 "e%d", random_() % 100000000, int(pick(600)) - 320);
                break;
            default: {
                double d;
                // Random bits reach every exponent, which a uniform draw from a range would not.
                // Infinities and NaN have no spelling in JSON and are replaced by 1.5; 17
                // significant digits are enough to read back the same double.
                uint64_t bits = random_();
                std::memcpy(&d, &bits, sizeof d);
                if (!std::isfinite(d)) d = 1.5;
                std::snprintf(buffer, sizeof buffer, "%.17g", d);
                break;
            }
        }
        out += buffer;
    }

    void string(std::string& out) {
        out += '"';
        uint64_t n = pick(24);
        for (uint64_t i = 0; i < n; ++i) {
            switch (pick(8)) {
                case 0: out += "\\n"; break;
                case 1: out += "\\\""; break;
                case 2: {
                    char buffer[8];
                    // The range is U+0001 to U+D7FF: zero is left out because the store's strings
                    // end at a NUL, and the surrogates because a lone one is not a character. The
                    // text is six characters and a terminator, so eight bytes suffice.
                    std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(1 + pick(0xD7FF)));
                    out += buffer;
                    break;
                }
                // A surrogate pair, which must be joined into the single character U+1F600. The
                // next case writes two- and three-byte UTF-8 sequences directly, without an
                // escape.
                case 3: out += "\\uD83D\\uDE00"; break;
                case 4: out += "\xC3\xA9\xE2\x82\xAC"; break;
                case 5: out += "\\\\\\/"; break;
                default: out += char('a' + pick(26)); break;
            }
        }
        out += '"';
    }

    void value(std::string& out, int depth) {
        // Kinds 0 to 3 are scalars. From depth 6 on only those are drawn, which ends the recursion
        // and holds containers to six levels. Arrays own two of the seven kinds, so they come up
        // twice as often as objects.
        uint64_t kind = depth > 5 ? pick(4) : pick(7);
        switch (kind) {
            case 0: number(out); break;
            case 1: string(out); break;
            case 2: out += pick(2) ? "true" : "false"; break;
            case 3: out += "null"; break;
            case 4:
            case 5: {
                out += '[';
                uint64_t n = pick(6);
                for (uint64_t i = 0; i < n; ++i) {
                    if (i) out += ", ";
                    value(out, depth + 1);
                }
                out += ']';
                break;
            }
            default: {
                out += '{';
                uint64_t n = pick(6);
                for (uint64_t i = 0; i < n; ++i) {
                    if (i) out += ",";
                    // The index makes the keys of one object distinct even when the random parts
                    // agree, as in key0_17 and key1_17. A repeated key would break the comparison,
                    // since RapidJSON keeps both members and the store keeps one.
                    out += "\"key" + std::to_string(i) + "_" + std::to_string(pick(1000)) + "\" : ";
                    value(out, depth + 1);
                }
                out += '}';
                break;
            }
        }
    }
};

class JsonOracleTest : public JsonTest {
protected:
    std::vector<std::string> documents(uint64_t seed, int n) {
        DocumentGenerator generator(seed);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(generator.document());
        return out;
    }
    // Reduces a text to the store's canonical form. It uses EXPECT because the ASSERT macros
    // return without a value and so cannot stand in a function that returns a string.
    std::string ours(const std::string& text) {
        EXPECT_TRUE(parse(text)) << text << "\n" << messages();
        return canonical(root());
    }
};

// Prints one canonical line for each input line. Integers from -2^63 to 2^64 - 1 keep their digits
// and larger ones go through a float, the same split the store makes between its integer and
// double subtypes. Control characters are escaped, so no output line is broken in two.
constexpr const char* kPythonCanonical = R"(
import json, sys
def s(t):
    out = ['"']
    for ch in t:
        c = ord(ch)
        if ch in '"\\': out.append('\\' + ch)
        elif c < 0x20: out.append('\\u%04x' % c)
        else: out.append(ch)
    out.append('"')
    return ''.join(out)
def p(v):
    if v is None: return 'null'
    if v is True: return 'true'
    if v is False: return 'false'
    if isinstance(v, int):
        return str(v) if -2**63 <= v < 2**64 else '%.17g' % float(v)
    if isinstance(v, float): return '%.17g' % v
    if isinstance(v, str): return s(v)
    if isinstance(v, list): return '[' + ','.join(p(x) for x in v) + ']'
    return '{' + ','.join(s(k) + ':' + p(x) for k, x in v.items()) + '}'
for line in open(sys.argv[1], encoding='utf-8'):
    sys.stdout.write(p(json.loads(line)) + '\n')
)";

TEST_F(JsonOracleTest, PythonsJsonModuleReadsTheSame) {
    QU_SKIP_WITHOUT(QU_PYTHON_PROGRAM, "python3");
    std::vector<std::string> docs = documents(2026, 400);
    // mkstemp writes the unique name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char inputPath[] = "/tmp/qu_json_oracle_XXXXXX";
    int fd = mkstemp(inputPath);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string scriptPath = std::string(inputPath) + ".py";
    {
        // The block closes and flushes both streams before Python is started; otherwise it could
        // read a file that is cut short. The documents hold line breaks only as escapes, so each
        // takes exactly one line.
        std::ofstream input(inputPath, std::ios::binary);
        for (const std::string& d : docs) input << d << '\n';
        std::ofstream script(scriptPath);
        script << kPythonCanonical;
    }
    std::string command = std::string(QU_PYTHON_PROGRAM) + " " + scriptPath + " " + inputPath;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // The pipe has been read to its end by now, so the child cannot be stuck on a full pipe. An
    // exception in the script shows up here as a nonzero status.
    EXPECT_EQ(pclose(pipe), 0);
    std::remove(inputPath);
    std::remove(scriptPath.c_str());
    std::istringstream lines(output);
    std::string expected;
    for (const std::string& d : docs) {
        // Stops at the first missing line, so a script that ended early does not have its last
        // output compared with every remaining document.
        ASSERT_TRUE(std::getline(lines, expected));
        EXPECT_EQ(ours(d), expected) << d;
    }
}

#ifdef QU_HAVE_RAPIDJSON
// Writes through the fixture's own double and string printers, so a difference in the output comes
// from the value read and not from its formatting. Integers outside both 64-bit ranges are doubles
// in RapidJSON too and take that branch.
void Rapid_print(const rapidjson::Value& v, std::string& out) {
    char buffer[40];
    if (v.IsNull()) out += "null";
    else if (v.IsBool()) out += v.GetBool() ? "true" : "false";
    else if (v.IsInt64()) {
        std::snprintf(buffer, sizeof buffer, "%" PRId64, v.GetInt64());
        out += buffer;
    } else if (v.IsUint64()) {
        std::snprintf(buffer, sizeof buffer, "%" PRIu64, v.GetUint64());
        out += buffer;
    } else if (v.IsDouble()) JsonTest::printDouble(v.GetDouble(), out);
    else if (v.IsString())
        JsonTest::printString(reinterpret_cast<const uint8_t*>(v.GetString()), v.GetStringLength(), out);
    else if (v.IsArray()) {
        out += '[';
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            if (i) out += ',';
            Rapid_print(v[i], out);
        }
        out += ']';
    } else {
        out += '{';
        bool first = true;
        // RapidJSON keeps members in the order of the text, and so does the store, so neither side
        // needs sorting.
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
            if (!first) out += ',';
            first = false;
            JsonTest::printString(reinterpret_cast<const uint8_t*>(m->name.GetString()), m->name.GetStringLength(), out);
            out += ':';
            Rapid_print(m->value, out);
        }
        out += '}';
    }
}

#endif

TEST_F(JsonOracleTest, RapidJsonAtFullPrecisionReadsTheSame) {
#ifndef QU_HAVE_RAPIDJSON
    GTEST_SKIP() << "RapidJSON (rapidjson-dev) was not found";
#else
    for (const std::string& d : documents(77, 1000)) {
        rapidjson::Document document;
        // Without this flag RapidJSON converts decimals by a faster method that can miss the
        // nearest double in the last place, and the 17-digit texts would differ.
        document.Parse<rapidjson::kParseFullPrecisionFlag>(d.c_str());
        ASSERT_FALSE(document.HasParseError()) << d;
        std::string expected;
        Rapid_print(document, expected);
        EXPECT_EQ(ours(d), expected) << d;
    }
#endif
}

}  // namespace
}  // namespace qu::test
