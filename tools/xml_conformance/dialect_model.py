#!/usr/bin/env python3
"""A small model of the XML dialect the reader accepts, written from the
dialect's rules rather than from the reader: for every conformance case it
gives the expected answer (loads / refused) and the rule that decides, and
writes tests/document/data/xml_conformance/dialect.tsv.

Usage: dialect_model.py [DATA_DIR]"""
import os
import re
import sys
from collections import Counter

BLANKS = rb'[ \t\r\n]'
NAME = rb'[A-Za-z_][A-Za-z0-9_.\-]*'
EXT_NAME = rb'[A-Za-z_:][A-Za-z0-9_.\-:]*'
MAX_DEPTH = 1024


class Refused(Exception):
    def __init__(self, rule):
        super().__init__(rule)
        self.rule = rule


def first_match(text, pos, rules):
    """Longest match wins; the earlier rule wins a tie."""
    best = None
    for name, pattern in rules:
        m = pattern.match(text, pos)
        if m and (best is None or m.end() > best[1].end()):
            best = (name, m)
    return best


def compile_rules(rules):
    return [(n, re.compile(p, re.S)) for n, p in rules]


CONTENT = compile_rules([
    ('WS', BLANKS + rb'+'),
    # Ends at the first "?>" after the first data character.
    ('PI', rb'<\?' + EXT_NAME + BLANKS + rb'+[^ \t\r\n?].*?\?>'),
    ('COMMENT', rb'<!--(?:[^-]|-[^-])*-->'),
    ('CDATA', rb'<!\[CDATA\[.*?\]\]>'),
    ('DOCTYPE_DECL_START', rb'<!DOCTYPE'),
    ('CLOSE_TAG_START', rb'</'),
    ('OPEN_TAG_START', rb'<'),
    ('ENTITY_REF', rb'&(?:lt|gt|amp|apos|quot);'),
    ('!entity', rb'&' + EXT_NAME + rb';'),
    ('CHAR_REF', rb'&#[0-9]+;'),
    ('CHAR_REF', rb'&#x[0-9A-Fa-f]+;'),
    ('CHAR_DATA', rb'[^<&]+'),
    ('!ampersand', rb'&'),
])
DOCTYPE = compile_rules([
    ('WS', BLANKS + rb'+'),
    ('PUBLIC', rb'PUBLIC'),
    ('SYSTEM', rb'SYSTEM'),
    ('NAME', EXT_NAME),
    ('"', rb'"'),
    ("'", rb"'"),
    ('DOCTYPE_DECL_END', rb'>'),
])
TAG = compile_rules([
    ('WS', BLANKS + rb'+'),
    ('EMPTY_ELEMENT_TAG_END', rb'/>'),
    ('TAG_END', rb'>'),
    ('EQ', rb'='),
    ('"', rb'"'),
    ("'", rb"'"),
    ('XMLNS', rb'xmlns'),
    ('XMLNS_PREFIX', rb'xmlns:' + NAME),
    ('UNPREFIXED_NAME', NAME),
    ('PREFIXED_NAME', NAME + rb':' + NAME),
])
DOUBLE = re.compile(rb'[+-]?(?:[0-9]+\.[0-9]+|\.[0-9]+|[0-9]+)(?:[eE][+-]?[0-9]+)?')


def literal_type(raw):
    """The typed literal a whole value makes, or STRING."""
    if raw.lower() in (b'true', b'false'):
        return 'BOOLEAN'
    if re.fullmatch(rb'[0-9]+', raw):
        return 'UINT64' if int(raw) <= 2**64 - 1 else 'STRING'
    if re.fullmatch(rb'[+-][0-9]+', raw):
        return 'INT64' if -2**63 <= int(raw) <= 2**63 - 1 else 'STRING'
    if DOUBLE.fullmatch(raw):
        try:
            value = float(raw)
        except ValueError:
            return 'STRING'
        return 'STRING' if value in (float('inf'), float('-inf')) else 'DOUBLE'
    return 'STRING'


def quoted(text, pos, quote):
    """A quoted value from its opening quote: (token, end)."""
    end = pos + 1
    while True:
        if end >= len(text):
            raise Refused('unterminated string')
        c = text[end:end + 1]
        if c == quote:
            break
        if c == b'<':
            raise Refused('no "<" in attribute values')
        if c == b'&':
            m = re.compile(rb'&(?:lt|gt|amp|apos|quot|#[0-9]+|#x[0-9A-Fa-f]+);').match(text, end)
            if m:
                end = m.end()
                continue
            if re.compile(rb'&' + EXT_NAME + rb';').match(text, end):
                raise Refused('only the five predefined entities')
            raise Refused('bare "&" in attribute value')
        end += 1
    raw = text[pos + 1:end]
    # A literal counts only as the first piece up to the closing quote.
    kind = literal_type(raw) if b'&' not in raw else 'STRING'
    return kind, end + 1


def tokens(text):
    """The lexer: yields token codes; lexical errors raise Refused."""
    pos, states = 0, [0]
    while True:
        state = states[-1]
        if pos >= len(text):
            if state == 1:
                raise Refused('unterminated DOCTYPE declaration')
            if state in (0, 2):
                yield '$', b''
                return
        if state == 0:
            hit = first_match(text, pos, CONTENT)
            name, m = hit
            if name == '!entity':
                raise Refused('only the five predefined entities')
            if name == '!ampersand':
                raise Refused('bare "&" in content')
            if name == 'DOCTYPE_DECL_START':
                states.append(1)
            elif name in ('CLOSE_TAG_START', 'OPEN_TAG_START'):
                states.append(2)
            pos = m.end()
            yield name, m.group(0)
            continue
        table = DOCTYPE if state == 1 else TAG
        hit = first_match(text, pos, table)
        if hit is None:
            c = text[pos:pos + 1]
            if state == 2 and c == b'?' and text[pos - 1:pos] == b'<':
                raise Refused('a processing instruction has a target, blanks and data')
            if state == 1:
                if c == b'[':
                    raise Refused('no internal subset')
                if c[0] >= 0x80:
                    raise Refused('ASCII names only')
                raise Refused('DOCTYPE holds a name and an external identifier only')
            if c[0] >= 0x80:
                raise Refused('ASCII names only')
            raise Refused('invalid character in tag')
        name, m = hit
        if name in ('"', "'"):
            kind, pos = quoted(text, pos, name.encode())
            yield kind, b''
            continue
        if name in ('DOCTYPE_DECL_END', 'EMPTY_ELEMENT_TAG_END', 'TAG_END'):
            states.pop()
        pos = m.end()
        yield name, m.group(0)


class Parser:
    def __init__(self, text):
        self.stream = tokens(text)
        self.repeated = False
        self.advance()

    def advance(self):
        self.kind, self.text = next(self.stream)

    def syntax(self, why):
        raise Refused(why)

    def accept(self, *kinds):
        if self.kind in kinds:
            self.advance()
            return True
        return False

    def expect(self, why, *kinds):
        if not self.accept(*kinds):
            self.syntax(why)

    def document(self):
        while True:
            if self.accept('WS', 'COMMENT', 'PI'):
                continue
            if self.accept('DOCTYPE_DECL_START'):
                self.doctype()
                continue
            break
        if self.kind != 'OPEN_TAG_START':
            if self.kind in ('CHAR_DATA', 'CDATA', 'ENTITY_REF', 'CHAR_REF'):
                self.syntax('no text outside the root element')
            if self.kind == '$':
                self.syntax('exactly one root element')
            self.syntax('prolog holds blanks, comments, processing instructions and DOCTYPE only')
        self.element(1)
        while self.accept('WS', 'COMMENT', 'PI'):
            pass
        if self.kind != '$':
            if self.kind == 'OPEN_TAG_START':
                self.syntax('exactly one root element')
            if self.kind == 'DOCTYPE_DECL_START':
                self.syntax('DOCTYPE only in the prolog')
            self.syntax('no text outside the root element')

    def doctype(self):
        self.expect('DOCTYPE holds a name and an external identifier only', 'WS')
        self.expect('DOCTYPE holds a name and an external identifier only', 'NAME')
        if self.accept('WS'):
            # A blank after the name starts an external identifier.
            if self.accept('SYSTEM'):
                self.expect('external identifier', 'WS')
                self.expect('identifiers are plain strings', 'STRING')
            elif self.accept('PUBLIC'):
                self.expect('external identifier', 'WS')
                self.expect('identifiers are plain strings', 'STRING')
                self.expect('external identifier', 'WS')
                self.expect('identifiers are plain strings', 'STRING')
            elif self.kind == 'DOCTYPE_DECL_END':
                self.syntax('DOCTYPE blank without an identifier')
            else:
                self.syntax('external identifier')
            self.accept('WS')
        self.expect('DOCTYPE holds a name and an external identifier only', 'DOCTYPE_DECL_END')

    def element(self, depth):
        if depth > MAX_DEPTH:
            raise Refused('elements nested at most 1024 deep')
        self.advance()  # OPEN_TAG_START
        name = self.text
        self.expect('element name', 'UNPREFIXED_NAME', 'PREFIXED_NAME')
        self.names = set()
        while True:
            blank = self.accept('WS')
            if self.kind in ('XMLNS', 'XMLNS_PREFIX', 'UNPREFIXED_NAME', 'PREFIXED_NAME'):
                if not blank:
                    self.syntax('blank between attributes')
                self.attribute()
                continue
            break
        if self.accept('EMPTY_ELEMENT_TAG_END'):
            return
        self.expect('start tag', 'TAG_END')
        while True:
            if self.kind == 'OPEN_TAG_START':
                self.element(depth + 1)
            elif not self.accept('PI', 'COMMENT', 'CDATA', 'CHAR_DATA', 'WS', 'ENTITY_REF', 'CHAR_REF'):
                break
        if self.kind == 'DOCTYPE_DECL_START':
            self.syntax('DOCTYPE only in the prolog')
        self.expect('element content', 'CLOSE_TAG_START')
        end = self.text
        self.expect('end tag', 'UNPREFIXED_NAME', 'PREFIXED_NAME')
        if end != name:
            raise Refused('end tag matches its start tag')
        self.accept('WS')
        self.expect('end tag', 'TAG_END')

    def attribute(self):
        namespace = self.kind in ('XMLNS', 'XMLNS_PREFIX')
        if self.text in self.names:
            self.repeated = True
        self.names.add(self.text)
        self.advance()
        self.accept('WS')
        self.expect('attribute', 'EQ')
        self.accept('WS')
        if namespace:
            self.expect('namespace URI is a plain string', 'STRING')
        else:
            self.expect('attribute', 'STRING', 'BOOLEAN', 'INT64', 'UINT64', 'DOUBLE')


def decode(data):
    """Encoding detection on the first four bytes; the reader then reads UTF-8."""
    forms = [
        (b'\x00\x00\xfe\xff', 'utf-32-be', 4), (b'\xff\xfe\x00\x00', 'utf-32-le', 4),
        (b'\x00\x00\x00\x3c', 'utf-32-be', 0), (b'\x3c\x00\x00\x00', 'utf-32-le', 0),
        (b'\xef\xbb\xbf', None, 3), (b'\xfe\xff', 'utf-16-be', 2), (b'\xff\xfe', 'utf-16-le', 2),
        (b'\x00\x3c\x00\x3f', 'utf-16-be', 0), (b'\x3c\x00\x3f\x00', 'utf-16-le', 0),
    ]
    for mark, codec, skip in forms:
        if data.startswith(mark):
            if codec is None:
                return data[skip:]
            return data[skip:].decode(codec, 'replace').encode('utf-8', 'surrogatepass')
    return data


XML_DECLARATION = re.compile(
    rb'<\?xml[ \t\r\n]+version[ \t\r\n]*=[ \t\r\n]*(["\'])1\.[0-9]+\1'
    rb'(?:[ \t\r\n]+encoding[ \t\r\n]*=[ \t\r\n]*(["\'])[A-Za-z][A-Za-z0-9._-]*\2)?'
    rb'(?:[ \t\r\n]+standalone[ \t\r\n]*=[ \t\r\n]*(["\'])(?:yes|no)\3)?[ \t\r\n]*\?>')
NOT_A_CHARACTER = re.compile('[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff\ufffd]')


def character_reference_ok(m):
    n = int(m.group(2), 16) if m.group(1) else int(m.group(2))
    return n in (9, 10, 13) or 0x20 <= n <= 0xD7FF or 0xE000 <= n <= 0xFFFD or 0x10000 <= n <= 0x10FFFF


def accepting_rule(text, parser, sections):
    """The dialect's rule that lets a malformed document load."""
    if parser.repeated:
        return 'a repeated attribute replaces the earlier one'
    if text.startswith(b'<?xml') and not XML_DECLARATION.match(text):
        return 'the XML declaration is not read'
    if re.search(rb'<\?[Xx][Mm][Ll][ \t\r\n?]', text[1:]) or re.match(rb'<\?(?!xml)[Xx][Mm][Ll][ \t\r\n]', text):
        return 'processing instruction targets are not checked'
    if NOT_A_CHARACTER.search(text.decode('utf-8', 'replace')):
        return 'characters are not checked against the XML character range'
    refs = re.finditer(rb'&#(x?)([0-9A-Fa-f]+);', text)
    if any(not character_reference_ok(m) for m in refs):
        return 'a reference to a non-character reads as U+FFFD'
    if b']]>' in re.sub(rb'<!\[CDATA\[.*?\]\]>', b'', text, flags=re.S):
        return '"]]>" allowed in character data'
    if re.match(rb'<\?xml[^>]*encoding[ \t\r\n]*=[ \t\r\n]*["\']UTF-16', text):
        return 'the encoding named in the XML declaration is not consulted'
    if re.search(rb'<[^>]*[ \t\r\n]xmlns:|<[A-Za-z_][A-Za-z0-9_.-]*:|[ \t\r\n][A-Za-z_][A-Za-z0-9_.-]*:[A-Za-z_]', text):
        return 'namespace declarations are recorded, not resolved'
    if re.search(rb'<!DOCTYPE[ \t\r\n]+' + EXT_NAME + rb'[ \t\r\n]+(?:SYSTEM|PUBLIC)', text):
        return 'the external DTD is not read'
    return 'unchecked: ' + (sections or 'well-formedness constraint')


def answer(data, sections=''):
    text = decode(data)
    parser = None
    try:
        parser = Parser(text)
        parser.document()
        return 'loads', accepting_rule(text, parser, sections)
    except Refused as refused:
        return 'refused', refused.rule


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, '..', '..', 'tests', 'document', 'data', 'xml_conformance')
    rows, tally = [], Counter()
    with open(os.path.join(directory, 'cases.tsv'), encoding='utf-8') as cases:
        for line in cases:
            if line.startswith('#') or not line.strip():
                continue
            ident, kind, _entities, path, sections = (line.rstrip('\n').split('\t') + [''])[:5]
            with open(os.path.join(directory, path), 'rb') as f:
                verdict, rule = answer(f.read(), sections)
            well_formed = kind != 'not-wf'
            if well_formed and verdict == 'refused':
                tally['well-formed, refused: ' + rule] += 1
            elif not well_formed and verdict == 'loads':
                tally['not well-formed, loads: ' + rule] += 1
            elif verdict == 'loads':
                rule = 'inside the dialect'
            rows.append((ident, kind, verdict, rule))
    with open(os.path.join(directory, 'dialect.tsv'), 'w', encoding='utf-8') as out:
        out.write('# The dialect\'s answer for each case of cases.tsv, from '
                  'tools/xml_conformance/dialect_model.py (do not edit by hand)\n')
        for key, count in sorted(tally.items()):
            out.write('# %5d  %s\n' % (count, key))
        out.write('# id\tsuite verdict\tdialect\trule that decides\n')
        for row in rows:
            out.write('\t'.join(row) + '\n')


if __name__ == '__main__':
    main()
