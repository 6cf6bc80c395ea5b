#!/usr/bin/env python3
"""Builds document/xml/xml_parser_tables.inc from xml.y with the shared
grammar generator (tools/lr_tables.py); the symbols are numbered in the
order below. The reduction of rule 0 happens only on the end token, so
anything after the root's epilog is a syntax error.

Usage: tools/xml_grammar/generate.py [output]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import lr_tables  # noqa: E402

SYMBOLS = ("$ WS EQ COMMENT PI DOCTYPE_DECL_START DOCTYPE_DECL_END NAME SYSTEM STRING PUBLIC OPEN_TAG_START "
           "UNPREFIXED_NAME PREFIXED_NAME XMLNS XMLNS_PREFIX BOOLEAN INT64 UINT64 DOUBLE EMPTY_ELEMENT_TAG_END "
           "TAG_END CLOSE_TAG_START CDATA CHAR_DATA ENTITY_REF CHAR_REF error pi_data document prolog element "
           "epilog s opt_s eq doctype_name external_id start_tag attribute_list element_ attribute element__ "
           "end_tag content").split()

if __name__ == "__main__":
    lr_tables.generate(__file__, os.path.join(HERE, "xml.y"),
                       os.path.join(lr_tables.ROOT, "document", "xml", "xml_parser_tables.inc"),
                       "document/xml/xml_parser.cpp", "qu::xml_grammar", SYMBOLS, "uint8_t")
