#!/usr/bin/env python3
"""Builds document/xpath/xpath_scanner_tables.inc from xpath.l with the shared
scanner generator (tools/flex_tables.py): the lexer's 48 byte classes below,
16-bit transitions, and the accept table with the rule numbers of xpath.l
(1 to 59; 61 is the end-of-buffer state).

Usage: tools/xpath_scanner/generate.py [output]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import flex_tables  # noqa: E402

# The lexer's byte classes from class 2 on (0 is the 0 byte, 1 every other byte).
CLASSES = ["\t\r ", "\n", "!", '"', "#", "%", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0123456789", ":",
           "<", "=", ">", "@", "E", "ABCDFGHIJKLMNOPQRSTUVWXYZjkqvxyz", "[", "\\", "]", "_", "a", "b", "c", "d", "e",
           "f", "g", "h", "i", "l", "m", "n", "o", "p", "r", "s", "t", "u", "w"]

if __name__ == "__main__":
    flex_tables.generate(__file__, os.path.join(HERE, "xpath.l"),
                         os.path.join(flex_tables.ROOT, "document", "xpath", "xpath_scanner_tables.inc"),
                         "document/xpath/xpath_lexer.cpp", "qu::xpath_scanner", "int16_t", CLASSES, rule_count=59)
