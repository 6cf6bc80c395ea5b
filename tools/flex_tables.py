"""What the scanner generators share: flex -Cfe run on a rule file, and the
tables, rule names and constants taken out of its output."""
import hashlib
import re
import subprocess
import sys


def numbers(text):
    return [int(n) for n in re.findall(r"-?\d+", text)]


def table(c_text, name):
    match = re.search(r"static const \w+ " + name + r"\[[^\]]*\](?:\[(\d+)\])?\s*=\s*\{(.*?)\}\s*;", c_text, re.S)
    if not match:
        sys.exit("flex output has no table " + name)
    return (int(match.group(1)) if match.group(1) else None), numbers(match.group(2))


class FlexScanner:
    """The rule file's hash, flex's version and the tables of its -Cfe scanner."""

    def __init__(self, source):
        with open(source, "rb") as f:
            self.source_hash = hashlib.sha256(f.read()).hexdigest()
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
