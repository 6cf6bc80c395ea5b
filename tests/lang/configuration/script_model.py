#!/usr/bin/env python3
"""A reference model of the configuration-script language.

For a script, a run (a target type, or a kind without a target) and an
optional settings record it predicts the messages, the calls a logging
component sees (properties with id, size and value; attach and detach;
words, compiles, enabled clusters, model sensitivities) and the bytes of
the settings record. With a seed and a count it writes random cases from a
grammar over the commands, each with its prediction, for the test driver:

    script_model.py SEED COUNT

Composition comes from Python's unicodedata; the scripts only hold
clusters whose bounds are plain (letters with combining marks, a no-break
space, one emoji family joined by U+200D).
"""
import random
import struct
import sys
import unicodedata

COMMANDS = [
    "AddResDir", "AddResource", "AddMutableResource", "RemoveResource", "RemoveMutableResource",
    "DiscardCaseVariations", "DiscardAccentuationVariations", "SetCharListSize", "SetWordListSize",
    "SetTextListSize", "SetSpeedQualityCompromise", "SetOverrideAccentuationScheme", "SetOverrideCasingScheme",
    "SetSpellingDistortion", "SetGlyphDistortion", "EnableOutOfLexicon", "SetCharacters", "EnableTypesetOfSpaces",
    "EnablePredictor", "SetWordCompletionListSize", "SetWordPredictionListSize", "EnableRotatedText",
    "SetGuideAttractionThreshold", "DisableResultFiltering", "EnableDetailedCost", "EnablePartialResult",
    "SetHalfWidthFullWidthScheme", "SetInputType", "EnableAlienCharacters", "SetTextLineTypesetWeightMax",
    "DisableHyphenatedBreak", "UseTextAnalyzer", "DisableLineExtractionPostProcessing", "SetSuperimposedScheme",
    "EnableWriterAdaptation", "EnableTransliteration", "AddWord", "ForceAlignment", "DisableDashApostropheMerge",
    "SetRejectDetectionSensitivity", "SetScratchOutDetectionSensitivity", "SetModelDetectionSensitivity",
    "SetAlignmentStrength", "SetCongruenceStrength", "SetConnectionStrength", "SetBeautifierAlignmentStrength",
    "SetBeautifierCongruenceStrength", "SetBeautifierConnectionStrength", "SetProcessingLevel",
    "SetAnalyzerProcessingLevel", "SetTextRecognizerConf", "SetShapeRecognizerConf", "SetShapeBeautifierConf",
]

# Settings pairs in order: (name, width of the value).
SETTINGS = [
    ("discardCaseVariations", 1), ("discardAccentuationVariations", 1), ("charListSize", 4), ("wordListSize", 4),
    ("textListSize", 4), ("speedQualityCompromise", 1), ("accentuationScheme", 4), ("casingScheme", 4),
    ("spellingDistortion", 1), ("glyphDistortion", 1), ("enableOutOfLexicon", 1), ("enablePredictor", 1),
    ("wordCompletionListSize", 4), ("wordPredictionListSize", 4), ("enableRotatedText", 1),
    ("guideAttractionThreshold", 4), ("disableResultFiltering", 1), ("enableDetailedCost", 1),
    ("enablePartialResult", 1), ("halfWidthFullWidthScheme", 4), ("inputType", 4), ("enableAlienCharacters", 1),
    ("textLineTypesetWeightMax", 4), ("disableHyphenatedBreak", 1), ("useTextAnalyzer", 1),
    ("disableLineExtractionPostProcessing", 1), ("superimposedScheme", 4), ("enableWriterAdaptation", 1),
    ("enableTransliteration", 1), ("forceAlignment", 1), ("disableDashApostropheMerge", 1),
    ("rejectDetectionSensitivity", 4), ("scratchOutDetectionSensitivity", 4), ("alignmentStrength", 4),
    ("congruenceStrength", 4), ("connectionStrength", 4), ("processingLevel", 4),
]


def settings_offsets():
    """Each pair {u8 isSet; value} aligned as its value, in order."""
    offsets, at = {}, 0
    for name, width in SETTINGS:
        at = (at + width - 1) // width * width
        offsets[name] = (at, width)
        at += 2 if width == 1 else 8
    return offsets, at


OFFSETS, SETTINGS_SIZE = settings_offsets()
assert SETTINGS_SIZE == 192 and OFFSETS["charListSize"][0] + 4 == 8 and OFFSETS["processingLevel"][0] == 184

TEXT = (303, 304)
KIND_OF = {303: 1, 304: 1, 327: 1, 4002: 2, 4003: 2, 5003: 3, 9003: 4, 2000: 5, 3301: 6}
FITS = {1: (303, 304, 327), 2: (4002, 4003), 3: (5003,), 4: (9003,), 5: (2000,)}
PROCESSORS = {1: "a text recognizer or a text segmenter", 2: "a ShapeRecognizer or a ShapeBeautifier",
              3: "a MathRecognizer", 4: "a MusicRecognizer", 5: "an Analyzer"}

BOOL_MSG = "error: %s expects one (optional) bool argument\n"
INT_MSG = {(1, 20): "error: %s expects an integer argument between 1 and 20\n",
           (0, 255): "error: %s expects an integer argument between 0 and 255\n",
           (0, 20): "error: %s expects an integer argument between 0 and 20\n"}
FLOAT01_MSG = "error: %s expects a float argument between 0 and 1\n"

ENUMS = {
    "accentuation": ({"STRICT": 0, "LAX": 1}, "_ACCENTUATION",
                     "error: %s expects either STRICT[_ACCENTUATION] or LAX[_ACCENTUATION] as argument\n"),
    "casing": ({"STRICT": 0, "LEGACY": 1, "LAX": 2}, "_CASE",
               "error: %s expects either LEGACY[_CASE] STRICT[_CASE] or LAX[_CASE] as argument\n"),
    "halfwidth": ({"DEFAULT": 0, "AUTO": 1, "FORCE_HALF_WIDTH": 2, "FORCE_FULL_WIDTH": 3}, None,
                  "error: %s expects either DEFAULT or AUTO or FORCE_HALF_WIDTH or FORCE_FULL_WIDTH as argument\n"),
    "input": ({"SINGLE_LINE_TEXT": 3, "MULTI_LINE_TEXT": 4}, None,
              "error: %s expects either SINGLE_LINE_TEXT or MULTI_LINE_TEXT as argument\n"),
    "superimposed": ({"CURSIVE": 0, "HANDPRINT": 1, "DISABLE": 2}, "_SUPERIMPOSED",
                     "error: %s expects either CURSIVE[_SUPERIMPOSED] HANDPRINT[_SUPERIMPOSED] or "
                     "DISABLE[_SUPERIMPOSED] as argument\n"),
    "level": ({"STROKE_TYPE": 1, "TEXTLINE": 2, "TEXT_LINE": 2, "TEXTLINES": 2, "TEXT_LINES": 2, "RECOGNITION": 3,
               "BEAUTIFICATION": 4, "ALL": 4}, None,
              "error: %s expects either STROKE_TYPE or TEXTLINE or RECOGNITION or BEAUTIFICATION or ALL as argument\n"),
}

# command -> (argument kind, property id, the types that take it, settings member)
# argument kinds: ("bool", default), ("int", lo, hi), ("float", high or None, message), ("enum", name)
T, T304, SR, SB, AN = TEXT, (304,), (4002,), (4003,), (2000,)
TABLE = {
    "DiscardCaseVariations": (("bool", 1), 0x012D0004, T, "discardCaseVariations"),
    "DiscardAccentuationVariations": (("bool", 1), 0x012D0008, T, "discardAccentuationVariations"),
    "SetCharListSize": (("int", 1, 20), 0x012D0001, T, "charListSize"),
    "SetWordListSize": (("int", 1, 20), 0x012D0002, T, "wordListSize"),
    "SetTextListSize": (("int", 1, 20), 0x012D0003, T, "textListSize"),
    "SetSpeedQualityCompromise": (("int", 0, 255), 0x012C0000, T, "speedQualityCompromise"),
    "SetOverrideAccentuationScheme": (("enum", "accentuation"), 0x012D0007, T, "accentuationScheme"),
    "SetOverrideCasingScheme": (("enum", "casing"), 0x012D0006, T, "casingScheme"),
    "SetSpellingDistortion": (("int", 0, 255), 0x012D000A, T, "spellingDistortion"),
    "SetGlyphDistortion": (("int", 0, 255), 0x012D0009, T, "glyphDistortion"),
    "EnableOutOfLexicon": (("bool", 1), 0x012D000B, T, "enableOutOfLexicon"),
    "EnableRotatedText": (("bool", 1), 0x012D000C, T, "enableRotatedText"),
    "SetGuideAttractionThreshold": (("float", None, "error: %s expects a positive number\n"), 0x012D0070, T,
                                    "guideAttractionThreshold"),
    "DisableResultFiltering": (("bool", 1), 0x012D0065, T, "disableResultFiltering"),
    "EnableDetailedCost": (("bool", 1), 0x012D0081, T, "enableDetailedCost"),
    "EnablePartialResult": (("bool", 1), 0x012D0066, T, "enablePartialResult"),
    "SetHalfWidthFullWidthScheme": (("enum", "halfwidth"), 0x012D000E, T, "halfWidthFullWidthScheme"),
    "EnableAlienCharacters": (("bool", 1), 0x012D000F, T, "enableAlienCharacters"),
    "SetTextLineTypesetWeightMax": (("float", None, "error: %s expects a positive integer argument\n"), 0x012D0076, T,
                                    "textLineTypesetWeightMax"),
    "DisableHyphenatedBreak": (("bool", 0), 0x012D006A, T, "disableHyphenatedBreak"),
    "UseTextAnalyzer": (("bool", 1), 0x012D0078, T304, "useTextAnalyzer"),
    "DisableLineExtractionPostProcessing": (("bool", 1), 0x012D007B, T304, "disableLineExtractionPostProcessing"),
    "SetSuperimposedScheme": (("enum", "superimposed"), 0x012D0011, T, "superimposedScheme"),
    "EnableWriterAdaptation": (("bool", 1), None, (), "enableWriterAdaptation"),
    "EnableTransliteration": (("bool", 0), 0x012D000D, T, "enableTransliteration"),
    "ForceAlignment": (("bool", 1), 0x012D0082, T, "forceAlignment"),
    "DisableDashApostropheMerge": (("bool", 1), 0x012D0083, T, "disableDashApostropheMerge"),
    "SetRejectDetectionSensitivity": (("float", 1.0, FLOAT01_MSG), 0x0FA20000, SR, "rejectDetectionSensitivity"),
    "SetAlignmentStrength": (("float", 1.0, FLOAT01_MSG), 0x0FA30000, SB, "alignmentStrength"),
    "SetCongruenceStrength": (("float", 1.0, FLOAT01_MSG), 0x0FA30001, SB, "congruenceStrength"),
    "SetConnectionStrength": (("float", 1.0, FLOAT01_MSG), 0x0FA30002, SB, "connectionStrength"),
    "SetBeautifierAlignmentStrength": (("float", 1.0, FLOAT01_MSG), 0x0FA30000, SB, "alignmentStrength"),
    "SetBeautifierCongruenceStrength": (("float", 1.0, FLOAT01_MSG), 0x0FA30001, SB, "congruenceStrength"),
    "SetBeautifierConnectionStrength": (("float", 1.0, FLOAT01_MSG), 0x0FA30002, SB, "connectionStrength"),
    "SetProcessingLevel": (("enum", "level"), 0x07D00000, AN, "processingLevel"),
    "SetAnalyzerProcessingLevel": (("enum", "level"), 0x07D00000, AN, "processingLevel"),
}

MODELS = ["Left Arrow", "Circle"]  # of the shape knowledge the driver attaches to shape targets
VARIABLES = {"N": "5", "YES": "true", "HALF": "0.5"}  # set by the driver; EMPTY is not


def kind_of_command(index):
    if 5 <= index <= 38:
        return {1}
    if 39 <= index <= 47:
        return {2, 3, 4} if index == 40 else {2}
    if 48 <= index <= 52:
        return {5}
    return set()


def blank(c):
    return c == 32 or 9 <= c <= 13


def valid_name(name):
    return bool(name) and (chr(name[0]).isascii() and (chr(name[0]).isalpha() or name[0] == 0x5F)) and all(
        chr(c).isascii() and (chr(c).isalnum() or c == 0x5F) for c in name[1:])


def expand(line):
    at = 0
    while True:
        start = line.find(b"${", at)
        if start < 0:
            return line
        close = line.find(b"}", start + 2)
        if close < 0 or not valid_name(line[start + 2:close]):
            at = start + 2
            continue
        value = VARIABLES.get(line[start + 2:close].decode(), "").encode()
        line = line[:start] + value + line[close + 1:]
        at = start + len(value)


def parse_int(word):
    try:
        text = word.decode("ascii")
    except UnicodeDecodeError:
        return None
    if not text or not all(c.isdigit() or (i == 0 and c == "-") for i, c in enumerate(text)) or text == "-":
        return None
    v = int(text)
    if not -2**31 <= v < 2**31:
        return None
    return v & 0xFFFFFFFF  # compared unsigned


def parse_float(word):
    try:
        v = float(word.decode("ascii"))
    except (UnicodeDecodeError, ValueError):
        return None
    f = struct.unpack("<f", struct.pack("<f", v))[0] if abs(v) < 3.5e38 else float("inf")
    return f if f == f and abs(f) != float("inf") else None


def f32(v):
    return struct.pack("<f", v).hex()


def u32(v):
    return struct.pack("<I", v).hex()


def clusters(text):
    """Clusters of the few shapes the scripts hold: a code point with the
    combining marks after it; U+200D joins the next code point."""
    out = []
    for ch in text:
        cp = ord(ch)
        if out and (unicodedata.combining(ch) or cp == 0x200D or out[-1][-1] == 0x200D):
            out[-1].append(cp)
        else:
            out.append([cp])
    return out


class Run:
    def __init__(self, target, kind, settings):
        self.target, self.kind = target, kind
        self.settings = bytearray(SETTINGS_SIZE) if settings else None
        self.messages, self.calls = [], []
        self.lexicon = False

    def say(self, fmt, name=""):
        self.messages.append(fmt.replace("%s", name, 1) if "%s" in fmt else fmt)

    def record(self, member, value_bytes):
        if self.settings is None:
            return
        offset, width = OFFSETS[member]
        self.settings[offset] = 1
        at = offset + (1 if width == 1 else 4)
        self.settings[at:at + len(value_bytes)] = value_bytes

    def prop(self, on, pid, value_bytes):
        self.calls.append("prop %d %08x %d %s" % (on, pid, len(value_bytes), value_bytes.hex()))


def run_script(run, script):
    """Runs one script; answers whether it succeeded."""
    errors, stopped = 0, None
    predictor = False
    texts = lines_of_with_ends(script)
    for n, raw in enumerate(texts):
        line = expand(strip_end(raw))
        words, i = [], 0
        while i < len(line):
            while i < len(line) and blank(line[i]):
                i += 1
            if i == len(line):
                break
            j = i
            while j < len(line) and not blank(line[j]):
                j += 1
            words.append((i, j))
            i = j
        if not words:
            continue
        name = line[words[0][0]:words[0][1]].decode("utf-8", "surrogateescape")
        if name not in COMMANDS:
            run.messages.append("error: invalid command `" + name + "`\n")
            errors, stopped = errors + 1, n
            break
        spans = words[1:]
        if len(spans) > 32:
            run.say("error: %s expects at most 32 arguments\n", name)
            errors, stopped = errors + 1, n
            break
        args = [line[a:b] for a, b in spans]
        result = run_command(run, COMMANDS.index(name), name, line, spans, args, predictor)
        if isinstance(result, tuple):
            result, predictor = result
        if result == "counted":
            errors += 1
        elif result == "failed":
            errors, stopped = errors + 1, n
            break
    # The end step: the lexicon, then whether the reader reached the end.
    if run.lexicon:
        run.calls.append("compile")
        run.calls.append("attach %d 315" % run.target)
    if stopped is not None and stopped + 1 < len(texts):
        run.say("error: failed to read configuration script\n")
        errors += 1
    if errors:
        run.messages.append("script exits with 1 error\n" if errors == 1 else "script exits with %d errors\n" % errors)
    return errors == 0


def strip_end(line):
    for end in (b"\r\n", b"\n", b"\r", "\u2028".encode(), "\u2029".encode()):
        if line.endswith(end):
            return line[:-len(end)]
    return line


def lines_of_with_ends(text):
    out, at, i = [], 0, 0
    while i < len(text):
        c = text[i]
        if c in (0x0A, 0x0D):
            i += 2 if c == 0x0D and i + 1 < len(text) and text[i + 1] == 0x0A else 1
            out.append(text[at:i])
            at = i
        elif c == 0xE2 and text[i + 1:i + 3] in (b"\x80\xa8", b"\x80\xa9"):
            i += 3
            out.append(text[at:i])
            at = i
        else:
            i += 1
    if at < len(text):
        out.append(text[at:])
    return out


def parse_bool(args, default):
    if not args:
        return default
    if len(args) == 1 and args[0] in (b"true", b"false"):
        return 1 if args[0] == b"true" else 0
    return None


def parse_enum(args, spec):
    words, suffix, _ = ENUMS[spec]
    if len(args) != 1:
        return None
    word = args[0].decode("utf-8", "surrogateescape")
    if suffix and len(word) > len(suffix) and word.endswith(suffix):
        word = word[:-len(suffix)]
    return words.get(word)


def run_command(run, index, name, line, spans, args, predictor):
    t = run.target
    if index == 0:
        if not args:
            run.say("error: %s expects a DIRECTORY argument\n", name)
            return "failed"
        return "ok"
    assert index > 4, "the generator writes no resource commands"
    if run.kind not in (1, 2, 3, 4, 5):
        return "ok"
    if t and t not in FITS[run.kind] and run.settings is None:
        run.say("error: invalid processor, %s expects " + PROCESSORS[run.kind] + "\n", name)
        return "failed"
    if not t and run.settings is None:
        return "ok"
    if run.kind not in kind_of_command(index):
        run.say("error: invalid command %s\n", name)
        return "failed"
    if name in TABLE:
        kind, pid, takers, member = TABLE[name]
        if kind[0] == "bool":
            v = parse_bool(args, kind[1])
            if v is None:
                run.say(BOOL_MSG, name)
                return "failed"
            value = bytes([v])
        elif kind[0] == "int":
            v = parse_int(args[0]) if len(args) == 1 else None
            if v is None or not kind[1] <= v <= kind[2]:
                run.say(INT_MSG[(kind[1], kind[2])], name)
                return "failed"
            value = bytes([v]) if kind[2] == 255 else struct.pack("<I", v)
        elif kind[0] == "float":
            v = parse_float(args[0]) if len(args) == 1 else None
            if v is None or v < 0 or (kind[1] is not None and v > kind[1]):
                run.say(kind[2], name)
                return "failed"
            value = struct.pack("<f", v)
        else:
            v = parse_enum(args, kind[1])
            if v is None:
                run.say(ENUMS[kind[1]][2], name)
                return "failed"
            value = struct.pack("<I", v)
        run.record(member, value)
        if pid is not None and t in takers:
            run.prop(t, pid, value)
        return "ok"
    if name == "SetScratchOutDetectionSensitivity":
        v = parse_float(args[0]) if len(args) == 1 else None
        if v is None or not 0 <= v <= 1:
            run.say(FLOAT01_MSG, name)
            return "failed"
        value = struct.pack("<f", v)
        run.record("scratchOutDetectionSensitivity", value)
        pid = {(2, 4002): 0x0FA20001, (3, 5003): 0x138B0000, (4, 9003): 0x232B0000}.get((run.kind, t))
        if pid:
            run.prop(t, pid, value)
        return "ok"
    if name == "EnableTypesetOfSpaces":
        if parse_bool(args, 1) is None:
            run.say(BOOL_MSG, name)
            return "failed"
        run.say("warning: %s is deprecated\n", name)
        return "ok"
    if name == "EnablePredictor":
        v = parse_bool(args, 1)
        if v is None:
            run.say(BOOL_MSG, name)
            return "failed"
        run.record("enablePredictor", bytes([v]))
        if t in TEXT:
            if predictor:
                run.calls.append("detach %d 6000" % t)
                predictor = False
            if v:
                run.calls.append("attach %d 6000" % t)
                predictor = True
        return "ok", predictor
    if name in ("SetWordCompletionListSize", "SetWordPredictionListSize"):
        v = parse_int(args[0]) if len(args) == 1 else None
        if v is None or not 0 <= v <= 20:
            run.say(INT_MSG[(0, 20)], name)
            return "failed"
        value = struct.pack("<I", v)
        completion = name == "SetWordCompletionListSize"
        if t in TEXT:
            if not predictor:
                run.say("error: must enable predictor before %s\n", name)
                return "failed"
            run.prop(6000, 0x17700000 if completion else 0x17700001, value)
        if run.settings is not None:
            offset = OFFSETS["enablePredictor"][0]
            if not (run.settings[offset] and run.settings[offset + 1]):
                run.say("error: must enable predictor before %s\n", name)
                return "failed"
            run.record("wordCompletionListSize" if completion else "wordPredictionListSize", value)
        return "ok"
    if name == "SetInputType":
        v = parse_enum(args, "input")
        if v is None:
            run.say(ENUMS["input"][2], name)
            return "failed"
        run.record("inputType", struct.pack("<I", v))
        if t == 304:
            run.prop(304, 0x012D0010, struct.pack("<I", 0x02000002 if v == 3 else 0x02000003))
        return "ok"
    if name == "SetCharacters":
        if len(args) != 1:
            run.say("error: %s expects one argument\n", name)
            return "failed"
        if t not in TEXT:
            return "ok"
        text = unicodedata.normalize("NFC", args[0].decode("utf-8"))
        for cluster in clusters(text):
            if cluster in ([0x0D, 0x0A],) or (len(cluster) == 1 and (
                    9 <= cluster[0] <= 13 or cluster[0] in (32, 160, 0x2028, 0x2029))):
                continue
            if len(cluster) > 10:
                run.say("error: %s failed: could not enable character\n", name)
                return "counted"
            run.calls.append("enable " + " ".join("%04X" % c for c in cluster))
        run.calls.append("attach %d 318" % t)
        return "ok"
    if name == "AddWord":
        if not args:
            run.say("error: %s expects an argument\n", name)
            return "failed"
        if t not in TEXT:
            return "ok"
        word = unicodedata.normalize("NFC", line[spans[0][0]:spans[-1][1]].decode("utf-8"))
        run.calls.append("word " + word.encode("utf-8").hex())
        run.lexicon = True
        return "ok"
    if name == "SetModelDetectionSensitivity":
        v = parse_float(args[-1]) if len(args) >= 2 else None
        if v is None or not 0 <= v <= 1:
            run.say("error: %s expects the model name and a float argument between 0 and 1\n", name)
            return "failed"
        if not t:
            return "ok"
        model = line[spans[0][0]:spans[-2][1]].decode("utf-8")
        if model not in MODELS:
            run.messages.append("error: %s: no such shape model \"%s\"\n" % (name, model))
            return "failed"
        if t == 4002:
            run.calls.append("sensitivity 4002 %s %s" % (model, f32(v)))
        return "ok"
    if name in ("SetTextRecognizerConf", "SetShapeRecognizerConf", "SetShapeBeautifierConf"):
        if len(args) != 2:
            run.say("error: %s expects BUNDLE_NAME and CONFIGURATION_NAME as arguments\n", name)
            return "failed"
        bundle, configuration = (a.decode("utf-8") for a in args)
        run.messages.append("error: no such configuration bundle %s\n" % bundle)
        run.messages.append("error: %s failed: could not configure underlying Recognizer (or Beautifier) with %s "
                            "and %s\n" % (name, bundle, configuration))
        return "failed"
    raise AssertionError(name)


# ---- The grammar ------------------------------------------------------------------------

BOOL_WORDS = ["", "true", "false", "TRUE", "1", "true false", "${YES}", "${EMPTY}"]
INT_WORDS = ["0", "1", "5", "19", "20", "21", "255", "256", "-1", "abc", "5x", "3 4", "", "${N}", "${1x}"]
FLOAT_WORDS = ["0", "1", "0.5", "0.25", "0.125", "1.5", "2.5", "-0.5", "1e39", "3.4e38", "abc", "0.5x", "100",
               "", "${HALF}", "1 2"]
SUBSETS = ["abc", "a\u00a0b", "e\u0301", "\u00e9t\u00e9", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
           "a" + "\u0332" * 11, "a" + "\u0301" * 9, "xy z"]
WORDS = ["hello", "New  York", "cafe\u0301", "${N}", "", "a b c"]


def enum_words(spec):
    words, suffix, _ = ENUMS[spec]
    choices = list(words) + [w.lower() for w in words] + ["", "X", "A B"]
    if suffix:
        choices += [w + suffix for w in words] + [suffix]
    return choices


def argument(rng, name):
    if name in TABLE:
        kind = TABLE[name][0]
        if kind[0] == "bool":
            return rng.choice(BOOL_WORDS)
        if kind[0] == "int":
            return rng.choice(INT_WORDS)
        if kind[0] == "float":
            return rng.choice(FLOAT_WORDS)
        return rng.choice(enum_words(kind[1]))
    if name in ("EnableTypesetOfSpaces", "EnablePredictor"):
        return rng.choice(BOOL_WORDS)
    if name in ("SetWordCompletionListSize", "SetWordPredictionListSize"):
        return rng.choice(INT_WORDS)
    if name == "SetScratchOutDetectionSensitivity":
        return rng.choice(FLOAT_WORDS)
    if name == "SetInputType":
        return rng.choice(enum_words("input"))
    if name == "SetCharacters":
        return rng.choice(SUBSETS + ["a b", ""])
    if name == "AddWord":
        return rng.choice(WORDS)
    if name == "SetModelDetectionSensitivity":
        return rng.choice(["Left Arrow", "Circle", "Left  Arrow", "Square", ""]) + " " + rng.choice(FLOAT_WORDS)
    if name.endswith("Conf"):
        return rng.choice(["nope c", "nope", "", "a b c"])
    if name == "AddResDir":
        return rng.choice(["dir", "", "two words"])
    raise AssertionError(name)


def random_line(rng, target_kind):
    r = rng.random()
    if r < 0.05:
        return rng.choice(["", " \t ", "\x0b\x0c"])
    if r < 0.07:
        return rng.choice(["#comment", "bogus x", "setcharlistsize 5"])
    if r < 0.09:
        return "AddResDir" + "".join(" w%d" % i for i in range(rng.choice([32, 33])))
    # Commands of the run's kind are likelier than others.
    own = [c for i, c in enumerate(COMMANDS) if target_kind in kind_of_command(i)]
    pool = own if own and rng.random() < 0.8 else COMMANDS[5:] + ["AddResDir"]
    name = rng.choice(pool)
    arg = argument(rng, name)
    pad = rng.choice(["", " ", "\t"])
    return pad + name + ((rng.choice([" ", "  ", "\t"]) + arg) if arg else "") + rng.choice(["", " "])


def random_case(rng):
    targets = [303, 304, 327, 4002, 4003, 5003, 9003, 2000, 3301]
    if rng.random() < 0.75:
        target = rng.choice(targets)
        kind = KIND_OF[target]
        settings = rng.random() < 0.2
    else:
        target = 0
        kind = rng.choice([0, 1, 1, 2, 3, 4, 5, 6])
        settings = True
    ends = ["\n", "\r", "\r\n", "\u2028", "\u2029"]
    lines = [random_line(rng, kind) for _ in range(rng.randint(0, 7))]
    script = ""
    for i, line in enumerate(lines):
        script += line + (rng.choice(ends) if i + 1 < len(lines) or rng.random() < 0.5 else "")
    return target, kind, settings, script.encode("utf-8")


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        target, kind, settings, script = random_case(rng)
        run = Run(target, kind, settings)
        ok = run_script(run, script)
        print("case %d %d %d" % (target, kind, 1 if settings else 0))
        print("script " + script.hex())
        print("ok %d" % ok)
        print("messages " + "".join(run.messages).encode("utf-8").hex())
        print("calls " + "".join(c + "\n" for c in run.calls).encode("utf-8").hex())
        print("settings " + (run.settings.hex() if run.settings is not None else "-"))


if __name__ == "__main__":
    main()
