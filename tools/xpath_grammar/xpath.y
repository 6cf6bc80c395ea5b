/* The XPath grammar of the engine's query subset: rules in the order of
 * their numbers (bison's accept rule aside). "and" binds tighter than "or",
 * both group from the left; these two declarations resolve the grammar's
 * only conflicts. */
%token OPERATION_OR OPERATION_AND EQ NE GT GE LT LE PLUS MINUS ASTERISK OPERATION_MODULUS
%token L_PARENTHESIS R_PARENTHESIS DOT SLASH DOUBLE_SLASH NUMBER_SIGN DOUBLE_DOT MUTABLE_STRING
%token L_SQBRK R_SQBRK MUTABLE_INDEX COMMA FUNCTION_POSITION MUTABLE_INT64 FUNCTION_FIRST INDEX
%token FUNCTION_LAST QNAME STRING FUNCTION_CONTAINS FUNCTION_STARTS_WITH FUNCTION_ENDS_WITH FLOAT
%token FUNCTION_CALL AT_SIGN AXIS_ANCESTOR AXIS_ANCESTOR_OR_SELF AXIS_ATTRIBUTE AXIS_CHILD
%token AXIS_DESCENDANT AXIS_DESCENDANT_OR_SELF AXIS_FOLLOWING AXIS_FOLLOWING_SIBLING AXIS_NAMESPACE
%token AXIS_PARENT AXIS_PRECEDING AXIS_PRECEDING_SIBLING AXIS_SELF
%left OPERATION_OR
%left OPERATION_AND
%start query
%%
query: path_expr ;
path_expr: relative_first_step next_step_list
         | absolute_first_step next_step_list
         | DOT bracketed_predicate_list ;
absolute_first_step: SLASH axis nodetest_predicatelist_ptr
                   | SLASH nodetest_predicatelist_ptr
                   | DOUBLE_SLASH nodetest_predicatelist_ptr
                   | DOUBLE_SLASH axis nodetest_predicatelist_ptr ;
relative_first_step: NUMBER_SIGN nodetest_predicatelist_ptr
                   | axis nodetest_predicatelist_ptr
                   | DOT SLASH nodetest_predicatelist_ptr
                   | DOT SLASH axis nodetest_predicatelist_ptr
                   | DOT DOUBLE_SLASH nodetest_predicatelist_ptr
                   | nodetest_predicatelist_ptr
                   | DOUBLE_DOT
                   | DOT DOUBLE_SLASH axis nodetest_predicatelist_ptr ;
next_step_list: %empty
              | next_step_list next_step ;
next_step: SLASH axis nodetest_predicatelist_ptr
         | SLASH nodetest_predicatelist_ptr
         | DOUBLE_SLASH nodetest_predicatelist_ptr
         | SLASH axis
         | DOUBLE_SLASH axis nodetest_predicatelist_ptr ;
nodetest_predicatelist_ptr: MUTABLE_STRING bracketed_predicate_list
                          | nodetest bracketed_predicate_list ;
bracketed_predicate_list: %empty
                        | bracketed_predicate_list bracketed_predicate ;
bracketed_predicate: L_SQBRK predicate_ptr R_SQBRK ;
predicate_ptr: L_PARENTHESIS predicate_ptr R_PARENTHESIS
             | predicate_ptr OPERATION_OR predicate_ptr
             | predicate_ptr OPERATION_AND predicate_ptr
             | literal_predicate ;
literal_predicate: MUTABLE_INDEX
                 | numeric_expression
                 | function_declaration function_on_string L_PARENTHESIS function_on_string_params R_PARENTHESIS
                 | function_declaration function_on_string L_PARENTHESIS function_on_string_params_mutable_element R_PARENTHESIS
                 | function_declaration function_on_string L_PARENTHESIS function_on_string_params_mutable_value R_PARENTHESIS
                 | function_declaration function_on_string L_PARENTHESIS function_on_string_params_mutable_element_and_value R_PARENTHESIS ;
function_on_string_params: DOT COMMA name
                         | qname COMMA name
                         | axis qname COMMA name ;
function_on_string_params_mutable_value: DOT COMMA MUTABLE_STRING ;
function_on_string_params_mutable_element: MUTABLE_STRING COMMA name
                                         | axis MUTABLE_STRING COMMA name ;
function_on_string_params_mutable_value: qname COMMA MUTABLE_STRING
                                       | axis qname COMMA MUTABLE_STRING ;
function_on_string_params_mutable_element_and_value: MUTABLE_STRING COMMA MUTABLE_STRING
                                                   | axis MUTABLE_STRING COMMA MUTABLE_STRING ;
literal_predicate: left_operand
                 | mutable_left_operand
                 | firstlast_operand
                 | left_operand comparison_operator right_operand
                 | mutable_left_operand comparison_operator right_operand ;
left_operand: DOT
            | qname
            | axis qname
            | FUNCTION_POSITION ;
mutable_left_operand: MUTABLE_STRING
                    | axis MUTABLE_STRING ;
right_operand: MUTABLE_INDEX
             | MUTABLE_INT64
             | name
             | MUTABLE_STRING
             | numeric_expression
             | firstlast_operand ;
firstlast_operand: FUNCTION_FIRST arithmetic_operator INDEX
                 | FUNCTION_LAST arithmetic_operator INDEX
                 | FUNCTION_FIRST
                 | FUNCTION_LAST ;
comparison_operator: LE | GE | NE | EQ | LT | GT ;
nodetest: ASTERISK
        | qname ;
qname: QNAME ;
name: STRING ;
function_on_string: FUNCTION_CONTAINS | FUNCTION_STARTS_WITH | FUNCTION_ENDS_WITH ;
numeric_expression: numeric_value
                  | numeric_value arithmetic_operator numeric_value ;
numeric_value: INDEX
             | MINUS INDEX
             | FLOAT ;
arithmetic_operator: OPERATION_MODULUS | PLUS | MINUS | ASTERISK ;
function_declaration: %empty
                    | FUNCTION_CALL ;
axis: DOT | DOUBLE_DOT | AT_SIGN
    | AXIS_ANCESTOR | AXIS_ANCESTOR_OR_SELF | AXIS_ATTRIBUTE | AXIS_CHILD | AXIS_DESCENDANT
    | AXIS_DESCENDANT_OR_SELF | AXIS_FOLLOWING | AXIS_FOLLOWING_SIBLING | AXIS_NAMESPACE | AXIS_PARENT
    | AXIS_PRECEDING | AXIS_PRECEDING_SIBLING | AXIS_SELF ;
%%
