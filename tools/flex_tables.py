"""What the scanner generators share: flex -Cfe run on a rule file, its
tables taken out of flex's output, re-expressed over the lexer's own byte
classes where the driver names them, and the .inc file that holds them.

flex -Cfe writes full transition tables over its own byte classes. A driver
that lists the lexer's byte classes gets each one's column from flex's class
of its bytes (each class must lie inside one flex class); one that lists
none keeps flex's classes. The accept table keeps the rule numbers of the
rule file (1 to N; N + 2 is end of buffer). The build needs neither
flex nor the generators: their output is committed with the flex version and
the hash of the rule file in its header.
"""
import os
import re
import subprocess
import sys

import inc_file

ROOT = inc_file.ROOT
TRANSITION_RANGES = {"int8_t": (-128, 127), "int16_t": (-32768, 32767)}


def numbers(text):
    return [int(n) for n in re.findall(r"-?\d+", text)]


def table(c_text, name):
    match = re.search(r"static const \w+ " + name + r"\[[^\]]*\](?:\[(\d+)\])?\s*=\s*\{(.*?)\}\s*;", c_text, re.S)
    if not match:
        sys.exit("flex output has no table " + name)
    return (int(match.group(1)) if match.group(1) else None), numbers(match.group(2))


class FlexScanner:
    """flex's version and the tables of the rule file's -Cfe scanner."""

    def __init__(self, source):
        self.version = subprocess.run(["flex", "--version"], capture_output=True, text=True, check=True).stdout.strip()
        c_text = subprocess.run(["flex", "-Cfe", "-t", source], capture_output=True, text=True, check=True).stdout
        self.classes, self.nxt = table(c_text, "yy_nxt")
        _, self.accept = table(c_text, "yy_accept")
        _, self.byte_class = table(c_text, "yy_ec")
        self.rule_count = int(re.search(r"#define YY_NUM_RULES (\d+)", c_text).group(1))
        self.end_of_buffer = int(re.search(r"#define YY_END_OF_BUFFER (\d+)", c_text).group(1))
        self.rules = {}
        pattern = r"case (\d+):\s*(?:/\*[^*]*\*/\s*)?YY_RULE_SETUP\s*(?:#line[^\n]*\n\s*)?RULE\((\w+)\)"
        for number, name in re.findall(pattern, c_text):
            self.rules[int(number)] = name
        self.states = len(self.nxt) // self.classes


def remap(scanner, classes):
    """The byte-class map and transition rows over the lexer's classes: 0 is
    the 0 byte, 1 every byte no class names, then `classes` from 2 on."""
    byte_class = [1] * 256
    byte_class[0] = 0
    for i, members in enumerate(classes):
        for ch in members:
            byte_class[ord(ch)] = i + 2
    column = [None] * (len(classes) + 2)
    for b in range(256):
        c = byte_class[b]
        f = scanner.byte_class[b] if b else 0
        if column[c] is None:
            column[c] = f
        elif column[c] != f:
            sys.exit("byte %d: class %d spans two flex classes" % (b, c))
    column[0] = 0
    rows = [[scanner.nxt[s * scanner.classes + column[c]] for c in range(len(column))] for s in range(scanner.states)]
    return byte_class, rows


def render(header, rules, end_of_buffer, byte_class, rows, accept, transition_type):
    classes, states = len(rows[0]), len(rows)
    lines = header + [
        "",
        "constexpr uint32_t kByteClassCount = %d;" % classes,
        "constexpr uint32_t kStateCount = %d;" % states,
        "constexpr int32_t kEndOfBufferRule = %d;" % end_of_buffer,
        "",
        "enum Rule : int32_t {",
    ]
    for number in sorted(rules):
        lines.append("    kRule%s = %d," % (rules[number], number))
    lines.append("};")
    lines.append("")
    lines.append("constexpr uint8_t kByteClass[256] = {")
    for i in range(0, 256, 16):
        lines.append("    " + ", ".join("%d" % v for v in byte_class[i:i + 16]) + ",")
    lines.append("};")
    lines.append("")
    lines.append("constexpr %s kTransition[kStateCount][kByteClassCount] = {" % transition_type)
    for row in rows:
        lines.append("    {" + ", ".join("%d" % v for v in row) + "},")
    lines.append("};")
    lines.append("")
    lines.append("constexpr uint8_t kAccept[kStateCount] = {")
    for i in range(0, states, 16):
        lines.append("    " + ", ".join("%d" % v for v in accept[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def generate(driver, source, output, includer, namespace, transition_type, classes=None, rule_count=None):
    """Writes the tables of rule file `source` to `output` (argv[1] when
    given). `classes` lists the lexer's byte classes from class 2 on (None
    keeps flex's); `rule_count`, when given, is the number of rules the
    lexer's accept codes expect."""
    output = inc_file.output_path(output)
    scanner = FlexScanner(source)
    name = os.path.basename(source)
    if len(scanner.byte_class) != 256 or len(scanner.nxt) % scanner.classes or len(scanner.accept) != scanner.states:
        sys.exit("unexpected flex table shapes")
    if len(scanner.rules) != scanner.rule_count - 1 or scanner.end_of_buffer != scanner.rule_count + 1:
        sys.exit("%s: every rule must be written RULE(Name)" % name)
    if rule_count is not None and len(scanner.rules) != rule_count:
        sys.exit("%s must have the %d rules (end of buffer %d)" % (name, rule_count, rule_count + 2))
    if classes is None:
        byte_class = scanner.byte_class
        rows = [scanner.nxt[s * scanner.classes:(s + 1) * scanner.classes] for s in range(scanner.states)]
    else:
        byte_class, rows = remap(scanner, classes)
    low, high = TRANSITION_RANGES[transition_type]
    if any(v < low or v > high for row in rows for v in row) or any(v > 255 for v in scanner.accept):
        sys.exit("the tables do not fit %s transitions and 8-bit accept codes" % transition_type)
    header = inc_file.header(driver, source, scanner.version + ", flex -Cfe", includer, namespace)
    with open(output, "w") as f:
        f.write(render(header, scanner.rules, scanner.end_of_buffer, byte_class, rows, scanner.accept,
                       transition_type))
