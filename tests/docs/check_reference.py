#!/usr/bin/env python3
"""Checks that docs/providers.md documents exactly the kinds and attributes
the built-in providers declare.

Usage: check_reference.py SOURCE_DIR

In the reference, a kind is a heading `### \`KIND\`` (a data kind:
`### data \`KIND\``), and its attributes are the rows of the tables below it
whose first cell is `\`NAME\``, up to the next heading.
"""
import glob
import os
import re
import sys

DECL_RE = re.compile(r'\b(ability|data|attribute|returns)\s+"([^"]+)"')


def declared(path):
    """(kind, attribute) pairs, and (kind, None) for each kind."""
    text = open(path, encoding='utf-8').read()
    out = set()
    depth = 0
    kind = None
    i = 0
    in_string = False
    while i < len(text):
        ch = text[i]
        if in_string:
            if ch == '\\':
                i += 1
            elif ch == '"':
                in_string = False
            i += 1
            continue
        if ch == '#':
            i = text.find('\n', i)
            if i < 0:
                break
            continue
        m = DECL_RE.match(text, i)
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            word, name = m.group(1), m.group(2)
            if depth == 1 and word in ('ability', 'data'):
                kind = ('data ' if word == 'data' else '') + name
                out.add((kind, None))
            elif depth == 2 and word in ('attribute', 'returns') and kind:
                out.add((kind, name))
            i = m.end()
            continue
        if ch == '"':
            in_string = True
        elif ch == '{':
            depth += 1
        elif ch == '}':
            depth -= 1
        i += 1
    return out


HEADING_RE = re.compile(r'^#{1,6}\s')
KIND_RE = re.compile(r'^###\s+(data\s+)?`([^`]+)`\s*$')
ROW_RE = re.compile(r'^\|\s*`([^`]+)`\s*\|')


def documented(path):
    out = set()
    kind = None
    for line in open(path, encoding='utf-8'):
        line = line.rstrip('\n')
        if HEADING_RE.match(line):
            m = KIND_RE.match(line)
            kind = None
            if m:
                kind = ('data ' if m.group(1) else '') + m.group(2)
                out.add((kind, None))
            continue
        m = ROW_RE.match(line)
        if kind and m:
            out.add((kind, m.group(1)))
    return out


def describe(entry):
    kind, attr = entry
    return 'kind %s' % kind if attr is None else 'attribute %s of %s' % (attr, kind)


def main():
    src = sys.argv[1]
    ref = os.path.join(src, 'docs', 'providers.md')
    have = documented(ref)
    failed = False
    files = sorted(glob.glob(os.path.join(src, 'providers', '*', '*', '*', 'provider.qb')))
    if not files:
        print('no provider.qb under %s/providers' % src)
        return 1
    for path in files:
        decl = declared(path)
        name = os.path.relpath(path, src)
        for entry in sorted(decl - have, key=str):
            print('%s: %s is missing from docs/providers.md' % (name, describe(entry)))
            failed = True
        for entry in sorted(have - decl, key=str):
            print('docs/providers.md: %s is not declared in %s' % (describe(entry), name))
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
