# The referees' shared driver: file names, one a line, on standard input;
# each name printed with its code lines, tab-separated, and the total on
# standard error. `read` turns a file's name into the text `count` takes.
import sys


def as_bytes(name):
    return open(name, 'rb').read().replace(b'\r\n', b'\n')


def as_text(name):
    return open(name, encoding='utf-8', errors='replace').read().replace('\r\n', '\n')


def run(count, read=as_bytes):
    tot = 0
    for name in sys.stdin.read().split('\n'):
        if name:
            k = count(read(name))
            tot += k
            print('%s\t%d' % (name, k))
    print('TOTAL\t%d' % tot, file=sys.stderr)
