#!/usr/bin/env python3
"""Builds document/json/json_scanner_tables.inc from json.l with the shared
scanner generator (tools/flex_tables.py): flex's own byte classes and
8-bit transitions, with one constant per rule.

Usage: tools/json_scanner/generate.py [output]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import flex_tables  # noqa: E402

if __name__ == "__main__":
    flex_tables.generate(__file__, os.path.join(HERE, "json.l"),
                         os.path.join(flex_tables.ROOT, "document", "json", "json_scanner_tables.inc"),
                         "document/json/json_lexer.cpp", "qu::json_scanner", "int8_t")
