#!/usr/bin/env python3
# Reads file names on standard input and prints each one's code lines
# (names.py). Used where cloc counts against the language's rules
# (docs/profile.md).
# CMake referee: code lines = lines holding a non-blank byte outside comments,
# by cmake-language(7): bracket comments #[=*[ ... ]=*], line comments #...,
# quoted arguments "..." with \ escapes, bracket arguments [=*[ ... ]=*].
import re
from names import run
open_br = re.compile(rb'\[(=*)\[')
def count(data):
    code = set(); i = 0; n = len(data); line = 0
    while i < n:
        c = data[i:i+1]
        if c == b'\n': line += 1; i += 1; continue
        if c == b'#':
            m = open_br.match(data, i+1)
            if m:
                end = data.find(b']' + m.group(1) + b']', m.end())
                end = n if end < 0 else end + len(m.group(1)) + 2
                line += data.count(b'\n', i, end); i = end; continue
            j = data.find(b'\n', i); i = n if j < 0 else j; continue
        if c == b'"':
            j = i + 1
            while j < n and data[j:j+1] != b'"':
                j += 2 if data[j:j+1] == b'\\' else 1
            seg = data[i:j+1]
            for k, part in enumerate(seg.split(b'\n')):
                if part.strip(): code.add(line + k)
            line += seg.count(b'\n'); i = j + 1; continue
        m = open_br.match(data, i)
        if m:
            end = data.find(b']' + m.group(1) + b']', m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            seg = data[i:end]
            for k, part in enumerate(seg.split(b'\n')):
                if part.strip(): code.add(line + k)
            line += seg.count(b'\n'); i = end; continue
        if not c.isspace(): code.add(line)
        i += 1
    return len(code)

run(count)
