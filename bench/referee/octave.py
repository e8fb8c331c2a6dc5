#!/usr/bin/env python3
# Reads file names on standard input and prints each one's code lines
# (names.py). Used where cloc counts against the language's rules
# (docs/profile.md).
# Octave/MATLAB referee: code lines are lines holding a non-blank byte that
# is not inside a comment: % or # to the end of the line, %{ %} and #{ #}
# blocks whose markers stand alone on their lines (they nest), "..." strings
# with backslash escapes, '...' strings where ' does not follow a name, a
# number, a closing bracket, a dot or another quote (then it is transpose).
from names import as_text, run
def count(text):
    code = 0; depth = 0
    for line in text.split('\n'):
        s = line.strip()
        if s in ('%{', '#{'): depth += 1; continue
        if depth and s in ('%}', '#}'): depth -= 1; continue
        if depth: continue
        i = 0; n = len(line); has = False; prev = ''
        while i < n:
            c = line[i]
            if c in '%#': break
            if c == '"':
                j = i + 1
                while j < n and line[j] != '"':
                    j += 2 if line[j] == '\\' else 1
                has = True; i = j + 1; prev = '"'; continue
            if c == "'" and not (prev.isalnum() or prev in '_)]}.\''):
                j = i + 1
                while j < n:
                    if line[j] == "'":
                        if j + 1 < n and line[j+1] == "'": j += 2; continue
                        break
                    j += 1
                has = True; i = j + 1; prev = "'"; continue
            if not c.isspace(): has = True
            prev = c if not c.isspace() else ' '
            i += 1
        if has: code += 1
    return code

run(count, as_text)
