#!/usr/bin/env python3
"""Builds document/xpath/xpath_parser_tables.inc from xpath.y with the shared
grammar generator (tools/lr_tables.py); the symbols are numbered in the
order below. The reduction of rule 0 happens only on the end token, so
anything after a complete query is a syntax error. Each state's row has an
offset of its own in the packed table (equal rows are not shared), as the
committed tables were built.

Usage: tools/xpath_grammar/generate.py [output]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import lr_tables  # noqa: E402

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

if __name__ == "__main__":
    lr_tables.generate(__file__, os.path.join(HERE, "xpath.y"),
                       os.path.join(lr_tables.ROOT, "document", "xpath", "xpath_parser_tables.inc"),
                       "document/xpath/xpath_parser.cpp", "qu::xpath_grammar", SYMBOLS, "uint16_t",
                       share_equal_rows=False)
