"""What the grammar generators share: bison --xml run on a grammar, its
LALR(1) automaton turned into the packed tables the LR parser base runs, and
the .inc file that holds them.

bison --xml gives the rules, the states with their items, shifts, gotos and
reductions. The symbols are renumbered to the parser's order ($ 0, the
lexer's terminals, error, the nonterminals: the driver's symbol list);
bison's accept rule is dropped with its two states (after the start symbol
and after "$end"); each state keeps its kernel items; shifts, gotos and the
lookahead reductions are packed into one action table with its check table
(one offset per state serves both; the column is the symbol). The reduction
of rule 0 is never a default action: it happens only on the end token, so
that anything after a complete input is a syntax error. The build needs
neither bison nor the generators: their output is committed with the bison
version and the hash of the grammar in its header.
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import inc_file

ROOT = inc_file.ROOT
NO_SYMBOL = 255
ACTION_LIMITS = {"uint8_t": 255, "uint16_t": 65535}


class Automaton:
    """The grammar's rules and its states as the parser numbers them."""

    def __init__(self, source, symbols):
        self.version = subprocess.run(["bison", "--version"], capture_output=True, text=True,
                                      check=True).stdout.splitlines()[0]
        stem = os.path.splitext(os.path.basename(source))[0]
        with tempfile.TemporaryDirectory() as tmp:
            report = os.path.join(tmp, stem + ".xml")
            subprocess.run(["bison", "--xml=" + report, "-o", os.path.join(tmp, stem + ".c"), source], check=True)
            root = ET.parse(report).getroot()

        number = {name: i for i, name in enumerate(symbols)}
        number["$end"] = 0

        self.rules = []  # (lhs, [rhs]) without bison's rule 0
        for rule in root.iter("rule"):
            if int(rule.get("number")) == 0:
                continue
            lhs = rule.find("lhs").text
            rhs = [s.text for s in rule.find("rhs").findall("symbol")]
            self.rules.append((number[lhs], [number[s] for s in rhs]))

        states = root.find("automaton").findall("state")
        drop = set()
        for state in states:
            items = [(int(i.get("rule-number")), int(i.get("dot"))) for i in state.find("itemset").findall("item")]
            if any(r == 0 and d > 0 for r, d in items):
                drop.add(int(state.get("number")))
        renumber = {}
        for state in states:
            n = int(state.get("number"))
            if n not in drop:
                renumber[n] = len(renumber)
        self.state_count = len(renumber)
        self.error_action = self.state_count + len(self.rules)

        self.kernels = []
        self.rows = []
        self.defaults = []
        for state in states:
            n = int(state.get("number"))
            if n in drop:
                continue
            kernel = []
            for item in state.find("itemset").findall("item"):
                r, d = int(item.get("rule-number")), int(item.get("dot"))
                if r == 0 and n == 0:
                    kernel.append((0, 0))  # bison's accept item stands for the start rule
                elif d > 0 and r > 0:
                    kernel.append((r - 1, d))
            self.kernels.append(kernel)
            row = {}
            actions = state.find("actions")
            for t in actions.find("transitions").findall("transition"):
                target = int(t.get("state"))
                if target in drop:
                    continue  # the goto on the start symbol: the reduction of rule 0 accepts by itself
                row[number[t.get("symbol")]] = renumber[target]
            default = self.error_action
            for r in actions.find("reductions").findall("reduction"):
                if r.get("enabled") != "true":
                    continue
                rule = int(r.get("rule")) - 1
                if r.get("symbol") == "$default":
                    if rule == 0:
                        row[0] = self.state_count  # reduce rule 0 on the end token only
                    else:
                        default = self.state_count + rule
                else:
                    row[number[r.get("symbol")]] = self.state_count + rule
            self.rows.append(row)
            self.defaults.append(default)


def pack(rows, error_action, share_equal_rows):
    """First fit of each row, densest rows first; gives the offsets and the
    packed action and check tables. The check table holds the symbol only,
    so two different rows never share an offset (a lookup of one would find
    the other's entries); equal rows share one when `share_equal_rows`."""
    check = []
    packed = []
    offsets = [None] * len(rows)
    row_at = {}
    for s in sorted(range(len(rows)), key=lambda s: -len(rows[s])):
        row = rows[s]
        if not row:
            continue
        same = [o for o, r in row_at.items() if r == row] if share_equal_rows else []
        if same:
            offsets[s] = same[0]
            continue
        o = 0
        while True:
            if o not in row_at and all(o + sym >= len(check) or check[o + sym] == NO_SYMBOL for sym in row):
                break
            o += 1
        row_at[o] = row
        for sym, action in row.items():
            while len(check) <= o + sym:
                check.append(NO_SYMBOL)
                packed.append(error_action)
            check[o + sym] = sym
            packed[o + sym] = action
        offsets[s] = o
    return offsets, packed, check


def array(lines, ctype, name, values, size):
    lines.append("constexpr %s %s[%s] = {" % (ctype, name, size))
    for i in range(0, len(values), 16):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + 16]) + ",")
    lines.append("};")
    lines.append("")


def render(automaton, symbols, offsets, packed, check, header, action_type):
    lines = header + [
        "// Each state lists its kernel items; state 0, whose only kernel item is the",
        "// generator's accept item, lists rule 0 with the dot at 0.",
        "",
        "constexpr uint32_t kSymbolCount = %d;" % len(symbols),
        "constexpr uint32_t kRuleCount = %d;" % len(automaton.rules),
        "constexpr uint32_t kStateCount = %d;" % automaton.state_count,
        "constexpr uint32_t kPackedLength = %d;" % len(packed),
        "constexpr int16_t kNoOffset = -1;",
        "constexpr uint8_t kNoSymbol = %d;" % NO_SYMBOL,
        "",
        "constexpr const char* kSymbolNames[kSymbolCount] = {",
    ]
    for i in range(0, len(symbols), 6):
        lines.append("    " + " ".join('"%s",' % s for s in symbols[i:i + 6]))
    lines.append("};")
    lines.append("")
    rhs_list = []
    lines.append("constexpr LrRuleRecord kRules[kRuleCount] = {")
    for lhs, rhs in automaton.rules:
        lines.append("    {%d, %d, %d}," % (lhs, len(rhs), len(rhs_list)))
        rhs_list.extend(rhs)
    lines.append("};")
    lines.append("")
    array(lines, "uint8_t", "kRuleSymbols", rhs_list, "")
    all_items = []
    starts = [0]
    for kernel in automaton.kernels:
        all_items.extend(kernel)
        starts.append(len(all_items))
    lines.append("constexpr LrItemRecord kItems[] = {")
    for i in range(0, len(all_items), 8):
        lines.append("    " + " ".join("{%d, %d}," % it for it in all_items[i:i + 8]))
    lines.append("};")
    lines.append("")
    array(lines, "uint16_t", "kItemStart", starts, "kStateCount + 1")
    array(lines, "int16_t", "kActionOffset", [-1 if o is None else o for o in offsets], "kStateCount")
    array(lines, action_type, "kDefaultAction", automaton.defaults, "kStateCount")
    array(lines, action_type, "kPackedAction", packed, "kPackedLength")
    array(lines, "uint8_t", "kPackedCheck", check, "kPackedLength")
    return "\n".join(lines).rstrip() + "\n"


def generate(driver, source, output, includer, namespace, symbols, action_type, share_equal_rows=True):
    """Writes the tables of grammar `source` to `output` (argv[1] when given).
    `symbols` is the parser's symbol order; `action_type` the C type of the
    action entries, which must hold every state and rule number."""
    output = inc_file.output_path(output)
    if len(symbols) >= NO_SYMBOL:
        sys.exit("the symbols do not fit the 8-bit check table")
    automaton = Automaton(source, symbols)
    if automaton.error_action > ACTION_LIMITS[action_type]:
        sys.exit("the actions do not fit %s entries" % action_type)
    offsets, packed, check = pack(automaton.rows, automaton.error_action, share_equal_rows)
    if any(o is not None and o > 32767 for o in offsets):
        sys.exit("the offsets do not fit 16-bit entries")
    header = inc_file.header(driver, source, automaton.version + ", bison --xml", includer, namespace)
    with open(output, "w") as f:
        f.write(render(automaton, symbols, offsets, packed, check, header, action_type))
