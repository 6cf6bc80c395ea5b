#!/usr/bin/env python3
"""Builds document/xpath/xpath_parser_tables.inc from xpath.y.

bison --xml gives the LALR(1) automaton (rules, states with their items,
shifts, gotos and reductions). This script renumbers the symbols to the
reader's order ($ 0, the lexer's terminals, error, the nonterminals),
drops bison's accept rule with its two states (after "query" and after
"$end"), keeps each state's kernel items, and packs shifts, gotos and the
lookahead reductions into one action table with its check table (one offset
per state serves both; the column is the symbol). The reduction of rule 0
is never a default action: it happens only on the end token, so that
anything after a complete query is a syntax error. The build needs
neither bison nor this script: the output is committed with the bison
version and the hash of xpath.y in its header.

Usage: tools/xpath_grammar/generate.py [output]
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SOURCE = os.path.join(HERE, "xpath.y")
DEFAULT_OUTPUT = os.path.join(ROOT, "document", "xpath", "xpath_parser_tables.inc")

SYMBOLS = ("$ OPERATION_OR OPERATION_AND EQ NE GT GE LT LE PLUS MINUS ASTERISK OPERATION_MODULUS L_PARENTHESIS "
           "R_PARENTHESIS DOT SLASH DOUBLE_SLASH NUMBER_SIGN DOUBLE_DOT MUTABLE_STRING L_SQBRK R_SQBRK MUTABLE_INDEX "
           "COMMA FUNCTION_POSITION MUTABLE_INT64 FUNCTION_FIRST INDEX FUNCTION_LAST QNAME STRING FUNCTION_CONTAINS "
           "FUNCTION_STARTS_WITH FUNCTION_ENDS_WITH FLOAT FUNCTION_CALL AT_SIGN AXIS_ANCESTOR AXIS_ANCESTOR_OR_SELF "
           "AXIS_ATTRIBUTE AXIS_CHILD AXIS_DESCENDANT AXIS_DESCENDANT_OR_SELF AXIS_FOLLOWING AXIS_FOLLOWING_SIBLING "
           "AXIS_NAMESPACE AXIS_PARENT AXIS_PRECEDING AXIS_PRECEDING_SIBLING AXIS_SELF error query path_expr "
           "absolute_first_step relative_first_step next_step_list step_ptr next_step nodetest_predicatelist_ptr axis "
           "bracketed_predicate_list bracketed_predicate predicate_composition_ptr predicate_composition "
           "parenthesized_predicate predicate_ptr literal_predicate right_operand left_operand mutable_left_operand "
           "firstlast_operand comparison_operator nodetest qname name function_on_string function_on_string_params "
           "function_on_string_params_mutable_element function_on_string_params_mutable_value "
           "function_on_string_params_mutable_element_and_value numeric_expression numeric_value arithmetic_operator "
           "function_declaration").split()
NO_SYMBOL = 255


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    with open(SOURCE, "rb") as f:
        source_hash = hashlib.sha256(f.read()).hexdigest()
    version = subprocess.run(["bison", "--version"], capture_output=True, text=True, check=True).stdout.splitlines()[0]
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "xpath.xml")
        subprocess.run(["bison", "--xml=" + report, "-o", os.path.join(tmp, "xpath.c"), SOURCE], check=True)
        root = ET.parse(report).getroot()

    number = {name: i for i, name in enumerate(SYMBOLS)}
    number["$end"] = 0

    rules = []  # (lhs, [rhs]) without bison's rule 0
    for rule in root.iter("rule"):
        n = int(rule.get("number"))
        lhs = rule.find("lhs").text
        rhs = [s.text for s in rule.find("rhs").findall("symbol")]
        if n == 0:
            continue
        rules.append((number[lhs], [number[s] for s in rhs]))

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
    state_count = len(renumber)
    rule_count = len(rules)
    error_action = state_count + rule_count

    items_of = []
    rows = []
    defaults = []
    for state in states:
        n = int(state.get("number"))
        if n in drop:
            continue
        kernel = []
        for item in state.find("itemset").findall("item"):
            r, d = int(item.get("rule-number")), int(item.get("dot"))
            if r == 0 and n == 0:
                kernel.append((0, 0))  # bison's accept item stands for the document rule
            elif d > 0 and r > 0:
                kernel.append((r - 1, d))
        items_of.append(kernel)
        row = {}
        actions = state.find("actions")
        for t in actions.find("transitions").findall("transition"):
            target = int(t.get("state"))
            if target in drop:
                continue  # the goto on "query": the reduction of rule 0 accepts by itself
            row[number[t.get("symbol")]] = renumber[target]
        default = error_action
        for r in actions.find("reductions").findall("reduction"):
            if r.get("enabled") != "true":
                continue
            rule = int(r.get("rule")) - 1
            if r.get("symbol") == "$default":
                if rule == 0:
                    row[0] = state_count  # reduce rule 0 on the end token only
                else:
                    default = state_count + rule
            else:
                row[number[r.get("symbol")]] = state_count + rule
        rows.append(row)
        defaults.append(default)

    # First fit of each row, densest rows first.
    check = []
    packed = []
    offsets = [None] * state_count
    used = set()
    for s in sorted(range(state_count), key=lambda s: -len(rows[s])):
        row = rows[s]
        if not row:
            continue
        # Offsets are unique: the check column holds the symbol, so a row that
        # shared another's offset would find that row's entries for symbols of
        # its own that it lacks.
        o = 0
        while True:
            if o not in used and all(o + sym >= len(check) or check[o + sym] == NO_SYMBOL for sym in row):
                break
            o += 1
        used.add(o)
        for sym, action in row.items():
            while len(check) <= o + sym:
                check.append(NO_SYMBOL)
                packed.append(error_action)
            check[o + sym] = sym
            packed[o + sym] = action
        offsets[s] = o

    lines = [
        "// Generated by tools/xpath_grammar/generate.py from tools/xpath_grammar/xpath.y; do not edit.",
        "// " + version + ", bison --xml",
        "// xpath.y sha256 " + source_hash,
        "// Included by document/xpath/xpath_parser.cpp inside namespace qu::xpath_grammar.",
        "// Each state lists its kernel items; state 0, whose only kernel item is the",
        "// generator's accept item, lists rule 0 with the dot at 0.",
        "",
        "constexpr uint32_t kSymbolCount = %d;" % len(SYMBOLS),
        "constexpr uint32_t kRuleCount = %d;" % rule_count,
        "constexpr uint32_t kStateCount = %d;" % state_count,
        "constexpr uint32_t kPackedLength = %d;" % len(packed),
        "constexpr int16_t kNoOffset = -1;",
        "constexpr uint8_t kNoSymbol = %d;" % NO_SYMBOL,
        "",
        "constexpr const char* kSymbolNames[kSymbolCount] = {",
    ]
    for i in range(0, len(SYMBOLS), 6):
        lines.append("    " + " ".join('"%s",' % s for s in SYMBOLS[i:i + 6]))
    lines.append("};")
    lines.append("")
    rhs_list = []
    lines.append("constexpr LrRuleRecord kRules[kRuleCount] = {")
    for lhs, rhs in rules:
        lines.append("    {%d, %d, %d}," % (lhs, len(rhs), len(rhs_list)))
        rhs_list.extend(rhs)
    lines.append("};")
    lines.append("")
    lines.append("constexpr uint8_t kRuleSymbols[] = {")
    for i in range(0, len(rhs_list), 16):
        lines.append("    " + ", ".join(str(v) for v in rhs_list[i:i + 16]) + ",")
    lines.append("};")
    lines.append("")
    all_items = []
    starts = [0]
    for kernel in items_of:
        all_items.extend(kernel)
        starts.append(len(all_items))
    lines.append("constexpr LrItemRecord kItems[] = {")
    for i in range(0, len(all_items), 8):
        lines.append("    " + " ".join("{%d, %d}," % it for it in all_items[i:i + 8]))
    lines.append("};")
    lines.append("")
    lines.append("constexpr uint16_t kItemStart[kStateCount + 1] = {")
    for i in range(0, len(starts), 16):
        lines.append("    " + ", ".join(str(v) for v in starts[i:i + 16]) + ",")
    lines.append("};")
    lines.append("")

    def array(ctype, name, values, size):
        lines.append("constexpr %s %s[%s] = {" % (ctype, name, size))
        for i in range(0, len(values), 16):
            lines.append("    " + ", ".join(str(v) for v in values[i:i + 16]) + ",")
        lines.append("};")
        lines.append("")

    array("int16_t", "kActionOffset", [-1 if o is None else o for o in offsets], "kStateCount")
    array("uint16_t", "kDefaultAction", defaults, "kStateCount")
    array("uint16_t", "kPackedAction", packed, "kPackedLength")
    array("uint8_t", "kPackedCheck", check, "kPackedLength")
    with open(output, "w") as f:
        f.write("\n".join(lines).rstrip() + "\n")


if __name__ == "__main__":
    main()
