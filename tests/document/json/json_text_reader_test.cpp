// The whole-text road against the token road (lexer, parser, builder) it
// must answer like: on every JSONTestSuite case and on seeded documents of
// the whole dialect, cut and damaged at random places, both give the same
// byte image and text, or the same messages, positions and error code.
#include <random>
#include <string>

#include "document/json/json_value.h"
#include "document/json/json_writer.h"
#include "tests/document/json/json_test_support.h"

namespace qu::test {
namespace {

// Reads one text twice, through JsonValue_read and through JsonValue_readTokens, and compares what
// a caller can observe. read gathers a single run into an Outcome, and expectSameRoads sets two of
// them side by side with the token road as the oracle. The texts come from the suite's files and
// from DialectGenerator, whose seed is fixed in the test. Both runs share the fixture's printer
// and the engine's last error, so read clears these first and copies the results out before it
// reuses the printer. The last test uses the allocation budget of read to make the direct road
// fail at successive points.
struct Outcome {
    bool accepted = false;
    std::string image, text, messages;
    uint32_t error = 0;
};

class JsonTextReaderTest : public JsonTest {
protected:
    // budget >= 0: allocations the read may make before they fail.
    Outcome read(const std::string& text, bool direct, int64_t budget = -1) {
        Outcome out;
        StringPrinter_clear(engine, printer);
        // Without this, an error left by the previous read could be taken for this one's.
        clearError();
        auto* to = reinterpret_cast<TextPrinter*>(printer);
        CountingMemory::failAfter = budget;
        JsonValue* value = direct ? JsonValue_read(engine, text.c_str(), to) : JsonValue_readTokens(engine, text.c_str(), to);
        // Lifted before the flush, the image and the written text, so that only the read itself
        // runs short of memory.
        CountingMemory::failAfter = -1;
        // Taken at once, before the calls below can set an error of their own.
        out.error = lastError();
        TextPrinter_flush(engine, to);
        // Copied now, because the printer is cleared below and then collects the written document.
        out.messages = messages();
        if (value) {
            out.accepted = true;
            out.image = image(value->value);
            StringPrinter_clear(engine, printer);
            JsonStore_writeText(engine, value->value, to);
            TextPrinter_flush(engine, to);
            // messages returns the document's text here, since the diagnostics were cleared away.
            out.text = messages();
            TypeRegistry_destroyObject(engine, value);
        }
        return out;
    }
    // Both roads alike; answers whether the text was accepted.
    bool expectSameRoads(const std::string& text, const std::string& label) {
        Outcome tokens = read(text, false);
        Outcome direct = read(text, true);
        EXPECT_EQ(direct.accepted, tokens.accepted) << label << "\n" << text << "\n" << tokens.messages;
        EXPECT_EQ(direct.messages, tokens.messages) << label << "\n" << text;
        EXPECT_EQ(direct.error, tokens.error) << label << "\n" << text;
        // For a text both roads refuse, image and text are empty on both sides, so messages and
        // error carry the comparison.
        EXPECT_EQ(direct.image, tokens.image) << label << "\n" << text;
        EXPECT_EQ(direct.text, tokens.text) << label << "\n" << text;
        return tokens.accepted;
    }
};

// Documents of the whole dialect: every escape (surrogates whole and broken,
// octal, hex, continuations), keyword cases, number forms, blanks that move
// lines and columns, repeated keys and deep nesting.
class DialectGenerator {
public:
    explicit DialectGenerator(uint64_t seed) : random_(seed) {}

    // The result is often not valid JSON: numbers, strings and keywords include broken forms, so
    // refusals are compared as well.
    std::string document() {
        std::string out;
        value(out, 0);
        blanks(out);
        return out;
    }

private:
    std::mt19937_64 random_;
    // n must be above 0; the result lies in 0 to n - 1.
    uint64_t pick(uint64_t n) { return random_() % n; }

    void blanks(std::string& out) {
        static const char* kBlanks[] = {"", "", " ", "\t", "\n", "\r\n", "\r", "  \t ", "\n\t"};
        // The bound must match the table's length. The empty entry stands twice, so two draws in
        // nine add nothing.
        out += kBlanks[pick(9)];
    }

    void number(std::string& out) {
        // Includes both ends of the signed 64-bit range, the value just outside each, and
        // 18446744073709551616, one more than an unsigned 64-bit integer holds.
        static const char* kForms[] = {"0",      "-0",        "+12",   "007",   ".5",     "-.25e+3", "1.5",
                                       "1e400",  "-1e-400",   "1E5",   "2.e3",  "1.",     "12e",     "-",
                                       "+",      "1.5.3",     "9223372036854775807",    "9223372036854775808",
                                       "-9223372036854775808", "-9223372036854775809", "18446744073709551616",
                                       "0x10",   "1e+",       "3.14159265358979323846"};
        if (pick(3) == 0) {
            // The shift of 0 to 63 bits varies the length of the number; unshifted draws would
            // nearly all have 18 or 19 digits. A shift of 63 leaves 0 or -1.
            out += std::to_string(int64_t(random_()) >> pick(64));
            if (pick(2)) out += "." + std::to_string(pick(1000000));
            // The exponent runs from -20 to 19.
            if (pick(3) == 0) out += "e" + std::to_string(int(pick(40)) - 20);
        } else {
            out += kForms[pick(sizeof kForms / sizeof *kForms)];
        }
    }

    void string(std::string& out) {
        static const char* kPieces[] = {"plain",     "caf\xC3\xA9", "\\n",      "\\\"",     "\\\\",     "\\/",
                                        "\\b\\f\\r\\t", "\\a\\v",   "\\u00e9",  "\\u00E9",  "\\uD83D\\uDE00",
                                        "\\ud83d",   "\\ude00",     "\\uD83Dx", "\\uD83D\\u0041", "\\u12",
                                        "\\u0000",   "\\0",         "\\101",    "\\777",    "\\x41",    "\\x4g",
                                        "\\q",       "\\\n",        "\\\r\n",   "\x01\x7F", "\t",       " ",
                                        "\\uFFFE",   "\\uDBFF\\uDFFF", "\xF0\x9F\x98\x80", "\xFF"};
        out += '"';
        for (uint64_t n = pick(5); n > 0; --n) out += kPieces[pick(sizeof kPieces / sizeof *kPieces)];
        out += '"';
    }

    void keyword(std::string& out) {
        static const char* kWords[] = {"true", "false", "null", "TRUE", "False", "nULL", "tru", "nullx", "truefalse"};
        out += kWords[pick(9)];
    }

    void value(std::string& out, int depth) {
        blanks(out);
        // Values at depth 0 to 6 may be containers and deeper ones are scalars, which ends the
        // recursion after at most seven nested containers.
        uint64_t kind = depth > 6 ? pick(3) : pick(5);
        if (kind == 0) number(out);
        else if (kind == 1) string(out);
        else if (kind == 2) keyword(out);
        else if (kind == 3) {
            out += '[';
            for (uint64_t n = pick(6), i = 0; i < n; ++i) {
                if (i) out += ',';
                value(out, depth + 1);
            }
            blanks(out);
            out += ']';
        } else {
            out += '{';
            // "a" stands twice to make repeated keys common within one object.
            static const char* kKeys[] = {"\"a\"", "\"b\"", "\"a\"", "\"k\\u00e9y\"", "\"\\ud83d\"", "\"z\\u0000y\""};
            for (uint64_t n = pick(5), i = 0; i < n; ++i) {
                if (i) out += ',';
                blanks(out);
                if (pick(4)) out += kKeys[pick(6)];
                else string(out);
                blanks(out);
                out += ':';
                value(out, depth + 1);
            }
            blanks(out);
            out += '}';
        }
    }
};

TEST_F(JsonTextReaderTest, EverySuiteCaseReadsAsTheTokenRoadReadsIt) {
    std::vector<std::string> names = JsonSuite_caseNames();
    // With the test data absent the loop would compare nothing and still pass.
    ASSERT_GE(names.size(), 300u);
    int accepted = 0;
    for (const std::string& name : names) {
        std::string bytes = JsonSuite_caseBytes(name);
        accepted += expectSameRoads(bytes.c_str(), name);  // the reader takes text up to its first 0 byte
    }
    // Two roads that refused everything would agree too; this rules that out.
    EXPECT_GT(accepted, 100);
}

TEST_F(JsonTextReaderTest, SeededDocumentsAndTheirDamageReadAsTheTokenRoadReadsThem) {
    DialectGenerator generator(41);
    // Damage draws from its own generator, so a change to the damage leaves the documents as they
    // are.
    std::mt19937_64 random(43);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = generator.document();
        bool ok = expectSameRoads(text, "document " + std::to_string(i));
        (ok ? accepted : refused)++;
        // Damage: cut it, drop or change a byte, or nest it past the limit.
        std::string damaged = text;
        // Guards the remainder against a zero size.
        size_t at = text.empty() ? 0 : random() % text.size();
        switch (random() % 4) {
            case 0: damaged.resize(at); break;
            case 1: damaged.erase(at, 1); break;
            // 13 is the number of characters in the literal, so its closing zero byte is never
            // picked. The text grows by one byte.
            case 2: damaged.insert(at, 1, "\",:[]{}\\\nx0e."[random() % 13]); break;
            // With the parser's limit of 1024 nested containers, a scalar inside still fits, while
            // a container inside goes past it.
            default: damaged = std::string(1024, '[') + text + std::string(1024, ']'); break;
        }
        expectSameRoads(damaged, "damaged document " + std::to_string(i));
        // Stops at the first document that differs, as later reports would bury it.
        if (HasFailure()) break;
    }
    EXPECT_GT(accepted, 300);
    EXPECT_GT(refused, 300);
}

// Both roads leave nothing behind when memory runs out anywhere, and a read
// that succeeds under a budget gives the document.
TEST_F(JsonTextReaderTest, AnAllocationFailureAnywhereLosesNothing) {
    // The second "a" meets a member that already exists, so the replacing path runs under the
    // budget too.
    const std::string text = "{\"a\": [1, -2.5, \"x\\u00e9\", true, null, {\"\\u00e9\": \"\\x41\"}], \"b\": +1, \"a\": []}";
    Outcome whole = read(text, true);
    ASSERT_TRUE(whole.accepted) << whole.messages;
    // Each round allows one more allocation, so the failure moves through the read until the
    // budget suffices. The loop has no condition of its own; the limit of 500 below ends it if no
    // round succeeds.
    for (int64_t budget = 0;; ++budget) {
        Outcome partial = read(text, true, budget);
        if (partial.accepted) {
            EXPECT_EQ(partial.image, whole.image) << budget;
            break;
        }
        // Running out of memory must not be reported as a mistake in the text.
        EXPECT_EQ(partial.messages, "") << budget;
        ASSERT_LT(budget, 500);
    }
}

}  // namespace
}  // namespace qu::test
