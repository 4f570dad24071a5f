#!/usr/bin/env python3
"""Differential check of two qzmc binaries on damaged script modules.

Every .qzs file under APP_DIR is compiled as it is and in VARIANTS damaged
forms (cut short, a byte run removed, a token-like piece inserted) by both
binaries; exit status, standard output, standard error and the generated
file must be identical. Damaged inputs that differ are kept in the work
directory as diffN.qzs.

usage: qzs_differential.py OLD_QZMC NEW_QZMC APP_DIR [SEED] [VARIANTS]
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

PIECES = [b'\x00', b'"', b"'", b'\n', b'/*', b'//', b'(', b')', b'{', b'}', b'[', b']', b'++',
          b'-', b'?', b':', b',', b';', b'=', b'.', b'var ', b'function', b'return', b'\\',
          b'\xff', b'1.2.3', b'arguments', b'this', b'+ +', b'- -a', b'a[', b'x.y[z]',
          b'require(', b'>>>=', b'else', b'case ', b'default', b'{a:1}', b'{}', b'~', b'!!',
          b'--', b'= {', b'x = {b;', b'while(', b'do ', b'switch(', b' ', b'\t', b' /',
          b' //c\n', b' /*c*/ ', b'\r\n  ', b'a / b']


def run(binary, work):
    out = os.path.join(work, 'o.js')
    if os.path.exists(out):
        os.remove(out)
    p = subprocess.run([binary, '-o', 'o.js', 'm.qzs'], cwd=work, capture_output=True)
    data = open(out, 'rb').read() if os.path.exists(out) else None
    return p.returncode, p.stdout, p.stderr, data


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    old, new, app = (os.path.abspath(a) for a in sys.argv[1:4])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    variants = int(sys.argv[5]) if len(sys.argv) > 5 else 40
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(app) for f in fs
                   if f.endswith('.qzs'))
    work = tempfile.mkdtemp(prefix='qzs_diff_')
    cases = diffs = 0
    statuses = {}
    for path in files:
        data = open(path, 'rb').read()
        inputs = [data]
        for _ in range(variants):
            kind = rng.randrange(3)
            at = rng.randrange(len(data) + 1)
            if kind == 0:
                inputs.append(data[:at])
            elif kind == 1:
                inputs.append(data[:at] + rng.choice(PIECES) + data[at:])
            else:
                inputs.append(data[:at] + data[min(len(data), at + rng.randrange(1, 20)):])
        for text in inputs:
            open(os.path.join(work, 'm.qzs'), 'wb').write(text)
            a = run(old, work)
            b = run(new, work)
            cases += 1
            statuses[a[0]] = statuses.get(a[0], 0) + 1
            if a != b:
                diffs += 1
                open(os.path.join(work, 'diff%d.qzs' % diffs), 'wb').write(text)
                print('DIFF', path, a[0], b[0])
    print('cases', cases, 'diffs', diffs, 'statuses', statuses, 'work', work)
    if diffs == 0:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if diffs else 0)


if __name__ == '__main__':
    main()
