#!/usr/bin/env python3
"""Prints the tree of each XML file named on the command line as lxml reads
it, one line per file, in the reader tests' snapshot form: elements with
their prefixed names, attributes in document order with their text, "{ns}"
first in an element that declares namespaces, texts quoted, blank-only text
runs left out and comments and processing instructions splitting texts.
A file lxml refuses prints "!"."""
import sys

from lxml import etree


def name(qname, element):
    if not qname.startswith("{"):
        return qname
    uri, local = qname[1:].split("}", 1)
    for prefix, bound in element.nsmap.items():
        if bound == uri and prefix:
            return prefix + ":" + local
    return local


def show(element, parent_map):
    out = "<" + name(element.tag, element)
    for key, value in element.attrib.items():
        out += " " + name(key, element) + '="' + value + '"'
    out += ">"
    own = {k: v for k, v in element.nsmap.items() if parent_map.get(k) != v}
    if own:
        out += "{ns}"
    pieces = [element.text or ""]
    for child in element:
        if isinstance(child.tag, str):
            pieces.append(child)
        else:
            pieces.append(None)  # a comment or instruction ends the text run
        pieces.append(child.tail or "")
    run = ""
    for piece in pieces + [None]:
        if isinstance(piece, str):
            run += piece
            continue
        if run.strip(" \t\r\n"):
            out += "'" + run + "'"
        run = ""
        if piece is not None:
            out += show(piece, element.nsmap)
    return out + "</" + name(element.tag, element) + ">"


for path in sys.argv[1:]:
    try:
        root = etree.parse(path, etree.XMLParser(resolve_entities=False, load_dtd=False, no_network=True)).getroot()
        line = show(root, {})
    except etree.XMLSyntaxError:
        line = "!"
    sys.stdout.write(line.replace("\\", "\\\\").replace("\n", "\\n") + "\n")
