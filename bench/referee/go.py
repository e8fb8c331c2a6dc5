#!/usr/bin/env python3
# Reads file names on standard input and prints each one's code lines
# (names.py). Used where cloc counts against the language's rules
# (docs/profile.md).
# Go referee: code lines = lines holding a non-blank byte outside comments,
# by the lexical elements of the Go language: comments // and /* */,
# interpreted strings "..." and runes '...' with \ escapes, raw strings
# `...` over any number of lines (a blank line inside one stays blank).
from names import run
def count(data):
    lines = data.split(b'\n')
    code = set(); i = 0; n = len(data); line = 1
    def mark(first, last):
        for k in range(first, last + 1):
            if lines[k - 1].strip(): code.add(k)
    while i < n:
        c = data[i:i + 1]
        if c == b'\n':
            line += 1; i += 1; continue
        if c.isspace():
            i += 1; continue
        if data.startswith(b'//', i):
            j = data.find(b'\n', i); i = n if j < 0 else j; continue
        if data.startswith(b'/*', i):
            j = data.find(b'*/', i + 2); j = n if j < 0 else j + 2
            line += data.count(b'\n', i, j); i = j; continue
        if c == b'`':
            j = data.find(b'`', i + 1); j = n if j < 0 else j + 1
            last = line + data.count(b'\n', i, j); mark(line, last); line = last; i = j; continue
        if c in (b'"', b"'"):
            j = i + 1
            while j < n and data[j:j + 1] not in (c, b'\n'):
                j += 2 if data[j:j + 1] == b'\\' and data[j + 1:j + 2] != b'\n' else 1
            mark(line, line); i = j + 1 if data[j:j + 1] == c else j; continue
        mark(line, line); i += 1
    return len(code)

run(count)
