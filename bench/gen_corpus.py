#!/usr/bin/env python3
# bench/gen_corpus.py -- writes the benchmark corpus: files shaped like real
# C, C++, Java, Python, Go, JavaScript and shell sources.
#
#   python3 bench/gen_corpus.py OUTDIR [MEGABYTES]
#
# The output depends only on this file and MEGABYTES (default 150): one
# fixed seed, and only random() from the standard generator, whose sequence
# is the same on every Python 3. OUTDIR/list.txt names every file, one a
# line, sorted; OUTDIR/stamp holds a digest of this script and the size, so
# bench/run.sh can tell when the corpus must be written again.
#
# What the scanner has to get through, in every language: comments of both
# kinds (line and block, block comments over many lines), strings with
# escapes and with comment markers inside them, character literals, blank
# lines, lines longer than 255 characters, deep indentation, and files from
# 1 KB to a few MB.

import hashlib
import math
import os
import random
import sys

SEED = 20240611

IDENTS = ("count buffer index length result value offset first last node "
          "next prev table entry width height total state flags mode size "
          "data text name path line column start end stack depth marker "
          "region scan match token pattern source target limit cursor").split()
TYPES_C = ["int", "long", "char *", "const char *", "size_t", "unsigned",
           "double", "struct node *", "bool", "uint32_t"]
TYPES_J = ["int", "long", "String", "List<String>", "Map<String, Integer>",
           "boolean", "double", "Object", "byte[]"]
TYPES_GO = ["int", "int64", "string", "[]byte", "error", "bool", "float64",
            "map[string]int", "*Node"]
WORDS = ("the a of to and is in that it for on with as this be by are was "
         "at from or an which one all have not but when can there we will "
         "each line count comment region marker buffer file scan code").split()

# Text that looks like a comment opener but sits inside a string.
TRAPS = ["/* not a comment */", "// not a comment", "# not a comment",
         "*/", "/*", "http://example.com/a/b", "--", "'''", '\\"', "<!--"]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def rnd(self):
        return self.r.random()

    def below(self, n):
        return int(self.r.random() * n) % n

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def chance(self, p):
        return self.r.random() < p

    def ident(self):
        a = self.pick(IDENTS)
        if self.chance(0.4):
            a += "_" + self.pick(IDENTS)
        if self.chance(0.2):
            a += str(self.below(100))
        return a

    def camel(self):
        a = self.pick(IDENTS)
        b = self.pick(IDENTS)
        return a + b[0].upper() + b[1:]

    def words(self, lo, hi):
        n = lo + self.below(hi - lo + 1)
        return " ".join(self.pick(WORDS) for _ in range(n))

    def str_body(self, quote, escapes=True):
        # A string body with escapes and comment markers inside; the quote
        # itself only ever appears escaped, so the literal stays well formed.
        parts = []
        for _ in range(1 + self.below(4)):
            x = self.rnd()
            if x < 0.45:
                parts.append(self.words(1, 5))
            elif x < 0.65:
                t = self.pick(TRAPS)
                parts.append(t if quote not in t else "/* */")
            elif escapes and x < 0.85:
                parts.append(self.pick(["\\n", "\\t", "\\\\",
                                        "\\" + quote, "\\x41", "\\0",
                                        "\\r\\n"]))
            else:
                parts.append("%d" % self.below(100000))
        return " ".join(parts)

    def long_data_line(self, ind, lo=260, hi=3000):
        # A table row far longer than 255 characters.
        n = lo + self.below(hi - lo)
        out = []
        total = len(ind)
        while total < n:
            v = "0x%04x, " % self.below(65536)
            out.append(v)
            total += len(v)
        return ind + "".join(out)


# ---------------------------------------------------------------- C family
def c_like_block_comment(g, ind, doc=False):
    lines = [ind + ("/**" if doc else "/*")]
    for _ in range(1 + g.below(8)):
        w = g.words(3, 12)
        if g.chance(0.1):
            w += ' "quoted /* text" '
        lines.append(ind + " * " + w)
    if doc and g.chance(0.5):
        lines.append(ind + " * @param " + g.ident() + " " + g.words(2, 6))
        lines.append(ind + " * @return " + g.words(2, 6))
    lines.append(ind + " */")
    return lines


def c_statement(g, ind, lang):
    x = g.rnd()
    q = '"'
    if x < 0.18:
        t = g.pick(TYPES_C if lang in ("c", "cpp") else TYPES_J)
        return [ind + "%s %s = %s;" % (t, g.ident(), g.below(1000))]
    if x < 0.34:
        call = "printf" if lang != "java" else "System.out.println"
        return [ind + '%s(%s%s%s, %s);' % (call, q, g.str_body(q), q,
                                          g.ident())]
    if x < 0.42:
        ch = g.pick(["'a'", "'\\''", "'\"'", "'\\\\'", "'/'", "'*'",
                     "'\\n'"])
        return [ind + "if (%s == %s) %s++;  // %s" % (g.ident(), ch,
                                                   g.ident(), g.words(2, 6))]
    if x < 0.52:
        return [ind + "%s = %s(%s, %s) + %s;" % (g.ident(), g.ident(),
                                                g.ident(), g.ident(),
                                                g.below(50))]
    if x < 0.58:
        return [ind + "%s += %s; /* %s */" % (g.ident(), g.ident(),
                                             g.words(2, 6))]
    if x < 0.64:
        return [ind + "// " + g.words(3, 14)]
    if x < 0.67:
        return [ind + "/* " + g.words(3, 10) + " */ " + g.ident() + "();"]
    if x < 0.70:
        return [ind + "return %s;" % g.ident()]
    if x < 0.72:
        s = q + g.str_body(q) + q
        return [ind + "const char *%s = %s" % (g.ident(), s),
                ind + "    " + q + g.str_body(q) + "\\n" + q + ";"]
    if x < 0.73 and lang in ("c", "cpp"):
        return [ind + "#define %s(x) ((x) * %d) \\" % (g.ident().upper(),
                                                     g.below(9)),
                ind + "    /* continued */"]
    if x < 0.74 and lang == "cpp":
        return [ind + 'auto %s = R"(raw /* text */ with "quotes")";' %
                g.ident()]
    if x < 0.75 and lang == "java":
        return [ind + 'String %s = """' % g.camel(),
                ind + "    " + g.words(3, 8) + " // inside a text block",
                ind + '    """;']
    return [ind + "%s(%s);" % (g.ident(), g.ident())]


def c_block(g, depth, lang, out, budget):
    ind = "    " * depth
    while budget[0] > 0:
        x = g.rnd()
        if x < 0.06 and depth < 14:
            head = g.pick(["if (%s)" % g.ident(), "while (%s > 0)" % g.ident(),
                           "for (int i = 0; i < %s; i++)" % g.ident(),
                           "switch (%s)" % g.ident()])
            out.append(ind + head + " {")
            budget[0] -= 1
            c_block(g, depth + 1, lang, out, [min(budget[0], 3 + g.below(10))])
            out.append(ind + "}")
        elif x < 0.10:
            out.append("")
        elif x < 0.11:
            out.extend(c_like_block_comment(g, ind))
        elif x < 0.115:
            out.append(g.long_data_line(ind))
        else:
            out.extend(c_statement(g, ind, lang))
        budget[0] -= 1
        if depth > 0 and g.chance(0.08):
            return


def gen_c_family(g, lang, target):
    out = []
    if lang == "java":
        out.extend(c_like_block_comment(g, "", doc=False))
        out.append("package org.example.%s;" % g.pick(IDENTS))
        out.append("")
        for _ in range(2 + g.below(6)):
            out.append("import java.util.%s;" % g.pick(["List", "Map", "Set",
                                                        "ArrayList"]))
        out.append("")
        out.append("public class %s {" % g.camel().capitalize())
        base = 1
    else:
        out.extend(c_like_block_comment(g, ""))
        for _ in range(2 + g.below(8)):
            out.append("#include <%s.h>" % g.pick(IDENTS))
        out.append("")
        base = 0
        if lang == "cpp":
            out.append("namespace %s {" % g.pick(IDENTS))
            out.append("")
    size = sum(len(s) + 1 for s in out)
    while size < target:
        ind = "    " * base
        chunk = []
        if g.chance(0.6):
            chunk.extend(c_like_block_comment(g, ind, doc=(lang != "c")))
        elif g.chance(0.5):
            chunk.append(ind + "// " + g.words(4, 12))
        if lang == "java":
            sig = "%spublic %s %s(%s %s) {" % (ind, g.pick(TYPES_J),
                                               g.camel(), g.pick(TYPES_J),
                                               g.ident())
        else:
            sig = "%s%s %s(%s %s, %s %s) {" % (ind, g.pick(TYPES_C),
                                               g.ident(), g.pick(TYPES_C),
                                               g.ident(), g.pick(TYPES_C),
                                               g.ident())
        chunk.append(sig)
        c_block(g, base + 1, lang, chunk, [5 + g.below(60)])
        chunk.append(ind + "}")
        chunk.append("")
        out.extend(chunk)
        size += sum(len(s) + 1 for s in chunk)
    if lang == "java":
        out.append("}")
    if lang == "cpp":
        out.append("}  // namespace")
    return out


# --------------------------------------------------------------------- Go
def go_stmt(g, ind):
    x = g.rnd()
    q = '"'
    if x < 0.2:
        return [ind + "%s := %s(%s)" % (g.camel(), g.camel(), g.ident())]
    if x < 0.35:
        return [ind + 'fmt.Printf(%s%s%s, %s)' % (q, g.str_body(q), q,
                                                g.camel())]
    if x < 0.42:
        return [ind + "%s := `raw // string /* with */ \"quotes\"`" %
                g.camel()]
    if x < 0.47:
        return [ind + "%s := `multi line raw" % g.camel(),
                ind + g.words(2, 6) + " /* still raw */",
                ind + "`"]
    if x < 0.55:
        return [ind + "if err != nil {", ind + "\treturn err // " +
                g.words(2, 5), ind + "}"]
    if x < 0.62:
        return [ind + "// " + g.words(3, 12)]
    if x < 0.66:
        return [ind + "r := '%s' /* rune */" % g.pick(["a", "\\n", "\\'",
                                                       "\"", "/", "*"])]
    if x < 0.67:
        return [g.long_data_line(ind)]
    return [ind + "%s = %s + %d" % (g.camel(), g.camel(), g.below(100))]


def gen_go(g, target):
    out = ["// Package %s %s." % (g.pick(IDENTS), g.words(3, 10)),
           "package %s" % g.pick(IDENTS), "", "import (",
           '\t"fmt"', '\t"strings" // for Builder', ")", ""]
    size = sum(len(s) + 1 for s in out)
    while size < target:
        chunk = []
        if g.chance(0.5):
            for _ in range(1 + g.below(5)):
                chunk.append("// " + g.words(3, 12))
        elif g.chance(0.3):
            chunk.append("/*")
            for _ in range(1 + g.below(6)):
                chunk.append(g.words(3, 12))
            chunk.append("*/")
        chunk.append("func %s(%s %s) %s {" % (g.camel(), g.ident(),
                                               g.pick(TYPES_GO),
                                               g.pick(TYPES_GO)))
        depth = 1
        for _ in range(4 + g.below(40)):
            ind = "\t" * depth
            if g.chance(0.07) and depth < 12:
                chunk.append(ind + "for _, %s := range %s {" % (g.ident(),
                                                                g.camel()))
                depth += 1
            elif depth > 1 and g.chance(0.08):
                depth -= 1
                chunk.append("\t" * depth + "}")
            elif g.chance(0.08):
                chunk.append("")
            else:
                chunk.extend(go_stmt(g, ind))
        while depth > 1:
            depth -= 1
            chunk.append("\t" * depth + "}")
        chunk.append("\treturn nil")
        chunk.append("}")
        chunk.append("")
        out.extend(chunk)
        size += sum(len(s) + 1 for s in chunk)
    return out


# ------------------------------------------------------------- JavaScript
def js_stmt(g, ind):
    x = g.rnd()
    if x < 0.2:
        return [ind + "const %s = %s(%s);" % (g.camel(), g.camel(),
                                             g.ident())]
    if x < 0.32:
        q = g.pick(['"', "'"])
        return [ind + "console.log(%s%s%s);" % (q, g.str_body(q), q)]
    if x < 0.38:
        return [ind + "const %s = `template ${%s} // not /* a comment */`;"
                % (g.camel(), g.camel())]
    if x < 0.42:
        return [ind + "const %s = `spans" % g.camel(),
                ind + "  lines ${%s + 1} /* inside */" % g.camel(),
                ind + "`;"]
    if x < 0.46:
        return [ind + "const re = /\\/\\*[^*]*\\*\\//g; // a regex literal"]
    if x < 0.54:
        return [ind + "// " + g.words(3, 12)]
    if x < 0.57:
        return [ind + "/* " + g.words(2, 8) + " */"]
    if x < 0.58:
        return [g.long_data_line(ind)]
    return [ind + "%s.%s(%s, %d);" % (g.camel(), g.camel(), g.ident(),
                                     g.below(100))]


def gen_js(g, target):
    out = []
    if g.chance(0.3):
        out.append("#!/usr/bin/env node")
    out += ["'use strict';", "", "/**", " * " + g.words(4, 12), " */",
            "const fs = require('fs'); // file system", ""]
    size = sum(len(s) + 1 for s in out)
    while size < target:
        chunk = []
        if g.chance(0.5):
            chunk += ["/**"] + [" * " + g.words(3, 10)
                                for _ in range(1 + g.below(5))] + [" */"]
        chunk.append("function %s(%s, %s) {" % (g.camel(), g.ident(),
                                                 g.ident()))
        depth = 1
        for _ in range(4 + g.below(40)):
            ind = "  " * depth
            if g.chance(0.08) and depth < 16:
                chunk.append(ind + "if (%s) {" % g.camel())
                depth += 1
            elif depth > 1 and g.chance(0.1):
                depth -= 1
                chunk.append("  " * depth + "}")
            elif g.chance(0.08):
                chunk.append("")
            else:
                chunk.extend(js_stmt(g, ind))
        while depth > 1:
            depth -= 1
            chunk.append("  " * depth + "}")
        chunk.append("}")
        chunk.append("")
        out.extend(chunk)
        size += sum(len(s) + 1 for s in chunk)
    return out


# ----------------------------------------------------------------- Python
def py_stmt(g, ind):
    x = g.rnd()
    if x < 0.2:
        return [ind + "%s = %s(%s)" % (g.ident(), g.ident(), g.ident())]
    if x < 0.32:
        q = g.pick(['"', "'"])
        return [ind + "print(%s%s%s, %s)" % (q, g.str_body(q), q, g.ident())]
    if x < 0.38:
        return [ind + "%s = f\"{%s} # not a comment\"  # but this is" %
                (g.ident(), g.ident())]
    if x < 0.44:
        return [ind + "# " + g.words(3, 12)]
    if x < 0.47:
        return [ind + '%s = """' % g.ident(),
                ind + g.words(3, 9) + " # inside a string",
                ind + "'''not the end'''",
                ind + '"""']
    if x < 0.50:
        return [ind + "%s = r'\\d+\\s*#\\w+'" % g.ident()]
    if x < 0.51:
        return [ind + "TABLE = [" + g.long_data_line("")[:-2] + "]"]
    return [ind + "%s += %s  # %s" % (g.ident(), g.below(100),
                                      g.words(1, 5))]


def gen_py(g, target):
    out = ["#!/usr/bin/env python3", '"""' + g.words(4, 10) + ".", "",
           g.words(5, 14), '"""', "", "import os", "import sys", ""]
    size = sum(len(s) + 1 for s in out)
    while size < target:
        chunk = []
        if g.chance(0.3):
            chunk.append("class %s:" % g.camel().capitalize())
            base = 1
            chunk.append("    '''" + g.words(3, 10) + "'''")
        else:
            base = 0
        for _ in range(1 + g.below(4)):
            ind = "    " * base
            chunk.append(ind + "def %s(self, %s):" % (g.ident(), g.ident()))
            if g.chance(0.6):
                chunk.append(ind + '    """' + g.words(3, 10))
                chunk.append("")
                chunk.append(ind + "    " + g.words(3, 10))
                chunk.append(ind + '    """')
            depth = base + 1
            for _ in range(3 + g.below(30)):
                ind2 = "    " * depth
                if g.chance(0.08) and depth < 12:
                    chunk.append(ind2 + "if %s:" % g.ident())
                    depth += 1
                    chunk.extend(py_stmt(g, "    " * depth))
                elif depth > base + 1 and g.chance(0.1):
                    depth -= 1
                elif g.chance(0.07):
                    chunk.append("")
                else:
                    chunk.extend(py_stmt(g, ind2))
            chunk.append("")
        out.extend(chunk)
        size += sum(len(s) + 1 for s in chunk)
    return out


# ------------------------------------------------------------------ shell
def sh_stmt(g, ind):
    x = g.rnd()
    if x < 0.2:
        return [ind + '%s="$%s/%s"' % (g.ident(), g.ident(), g.ident())]
    if x < 0.32:
        return [ind + 'echo "%s # not a comment $%s"' %
                (g.str_body('"').replace("`", ""), g.ident())]
    if x < 0.38:
        return [ind + "echo '%s' # %s" % (g.words(2, 6) + " # quoted",
                                          g.words(2, 6))]
    if x < 0.42:
        return [ind + 'n=${#%s}; v=${%s#*/}  # length and prefix' %
                (g.ident(), g.ident())]
    if x < 0.52:
        return [ind + "# " + g.words(3, 12)]
    if x < 0.55:
        return [ind + "cat <<EOF",
                g.words(3, 8) + " # in a here document",
                "EOF"]
    if x < 0.56:
        return [ind + "printf '%s\\n' " + g.long_data_line("")]
    return [ind + "%s %s \"$%s\" || exit 1" % (g.pick(["grep -q", "test -f",
                                                       "mkdir -p", "rm -f"]),
                                               g.ident(), g.ident())]


def gen_sh(g, target):
    out = ["#!/bin/sh", "# " + g.words(4, 12), "", "set -eu", ""]
    size = sum(len(s) + 1 for s in out)
    while size < target:
        chunk = ["", "# " + g.words(3, 10), "%s() {" % g.ident()]
        depth = 1
        for _ in range(3 + g.below(25)):
            ind = "  " * depth
            if g.chance(0.08) and depth < 10:
                chunk.append(ind + 'if [ -n "$%s" ]; then' % g.ident())
                depth += 1
            elif depth > 1 and g.chance(0.12):
                depth -= 1
                chunk.append("  " * depth + "fi")
            elif g.chance(0.07):
                chunk.append("")
            else:
                chunk.extend(sh_stmt(g, ind))
        while depth > 1:
            depth -= 1
            chunk.append("  " * depth + "fi")
        chunk.append("}")
        out.extend(chunk)
        size += sum(len(s) + 1 for s in chunk)
    return out


# ----------------------------------------------------------------- driver
# (extension, share of the corpus's files, writer)
LANGS = [
    ("c", 0.20, lambda g, n: gen_c_family(g, "c", n)),
    ("h", 0.08, lambda g, n: gen_c_family(g, "c", n)),
    ("cpp", 0.12, lambda g, n: gen_c_family(g, "cpp", n)),
    ("hpp", 0.04, lambda g, n: gen_c_family(g, "cpp", n)),
    ("java", 0.14, lambda g, n: gen_c_family(g, "java", n)),
    ("py", 0.14, gen_py),
    ("go", 0.12, gen_go),
    ("js", 0.10, gen_js),
    ("sh", 0.06, gen_sh),
]


def file_size(g):
    # Mostly small files, some mid-sized, a few large: 1 KB to 4 MB.
    x = g.rnd()
    if x < 0.80:
        lo, hi = 1 << 10, 16 << 10
    elif x < 0.97:
        lo, hi = 16 << 10, 256 << 10
    else:
        lo, hi = 256 << 10, 4 << 20
    # log-uniform inside the band
    return int(math.exp(math.log(lo) + g.rnd() * (math.log(hi) - math.log(lo))))


def stamp_of(megabytes):
    with open(os.path.abspath(__file__), "rb") as f:
        h = hashlib.sha256(f.read()).hexdigest()
    return "%s %d\n" % (h, megabytes)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write("usage: gen_corpus.py OUTDIR [MEGABYTES]\n")
        return 2
    outdir = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    if len(sys.argv) > 3 and sys.argv[3] == "--stamp":
        sys.stdout.write(stamp_of(megabytes))
        return 0
    g = Gen(SEED)
    goal = megabytes << 20
    written = 0
    names = []
    stamp = os.path.join(outdir, "stamp")
    if os.path.exists(stamp):
        os.remove(stamp)
    n = 0
    while written < goal:
        x = g.rnd()
        acc = 0.0
        for ext, share, writer in LANGS:
            acc += share
            if x < acc:
                break
        target = min(file_size(g), goal - written + 1024)
        lines = writer(g, target)
        text = "\n".join(lines) + "\n"
        sub = os.path.join(outdir, ext, "d%02d" % (n % 16))
        os.makedirs(sub, exist_ok=True)
        name = os.path.join(sub, "f%05d.%s" % (n, ext))
        with open(name, "w", encoding="ascii") as f:
            f.write(text)
        names.append(name)
        written += len(text)
        n += 1
    names.sort()
    with open(os.path.join(outdir, "list.txt"), "w") as f:
        f.write("".join(s + "\n" for s in names))
    with open(stamp, "w") as f:
        f.write(stamp_of(megabytes))
    sys.stderr.write("corpus: %d files, %.1f MB in %s\n" %
                     (n, written / 1048576.0, outdir))
    return 0


if __name__ == "__main__":
    sys.exit(main())
