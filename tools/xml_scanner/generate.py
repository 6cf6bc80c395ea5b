#!/usr/bin/env python3
"""Builds document/xml/xml_scanner_tables.inc from xml.l with the shared
scanner generator (tools/flex_tables.py): the lexer's 53 byte classes below,
16-bit transitions, and the accept table with the rule numbers of xml.l
(1 to 68; 70 is the end-of-buffer state).

Usage: tools/xml_scanner/generate.py [output]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import flex_tables  # noqa: E402

# The lexer's byte classes from class 2 on (0 is the 0 byte, 1 every other byte).
CLASSES = ["\t\r ", "\n", "!", '"', "#", "&", "'", "+", "-", ".", "/", "0123456789", ":", ";", "<", "=", ">",
           "?", "A", "B", "C", "D", "E", "Ff", "GHJKNQVWXZ_hijkvwyz", "I", "L", "M", "O", "P", "Rr", "S", "T",
           "U", "Y", "[", "]", "a", "bcd", "e", "g", "l", "m", "n", "o", "p", "q", "s", "t", "u", "x"]

if __name__ == "__main__":
    flex_tables.generate(__file__, os.path.join(HERE, "xml.l"),
                         os.path.join(flex_tables.ROOT, "document", "xml", "xml_scanner_tables.inc"),
                         "document/xml/xml_lexer.cpp", "qu::xml_scanner", "int16_t", CLASSES, rule_count=68)
