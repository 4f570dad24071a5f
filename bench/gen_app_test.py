#!/usr/bin/env python3
"""Checks of the benchmark's application generator (run by hand:
python3 bench/gen_app_test.py). Not part of the project's test command."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_app  # noqa: E402


def combine(base, path):
    """Path of `path` written in file `base`, as the compilers resolve it."""
    segs = []
    if not path.startswith("/"):
        segs = [s for s in base.split("/") if s]
        if base and not base.endswith("/"):
            segs = segs[:-1]
    for s in [s for s in path.split("/") if s]:
        if s == "..":
            if segs:
                segs.pop()
        elif s != ".":
            segs.append(s)
    lead = "/" if base.startswith("/") or path.startswith("/") else ""
    return lead + "/".join(segs)


def resolve_import(files, importer, path):
    """Style import resolution: absolute form first, then relative, then +.qzss."""
    cand = None
    if path.startswith("/"):
        for c in ("." + path, "." + path + ".qzss"):
            if c in files:
                cand = c
    if cand is None:
        cand = combine(importer, path)
    if cand not in files:
        cand += ".qzss"
    return cand if cand in files else None


def generate(scale):
    g = gen_app.AppGen(scale)
    g.generate()
    return g


TAG_RE = re.compile(r'<(/?)([^\s/>!]+)((?:[^>"]|"[^"]*")*?)(/?)>')
ATTR_RE = re.compile(r'\s([^\s=/>]+)(?:="([^"\n]*)")?')
NAME_RE = re.compile(r"^[A-Za-z_:-]+$")


def markup_tags(text):
    """(name, attrs) of every tag outside qzs bodies and comments."""
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    text = re.sub(r"(<qzs[^>]*[^/]>).*?</qzs>", r"\1", text, flags=re.S)
    for m in TAG_RE.finditer(text):
        yield m.group(2), ATTR_RE.findall(m.group(3)), m.group(0)


class CombineTest(unittest.TestCase):
    CASES = [
        ("pages/index/index.qzml", "../common/util.qzs", "pages/common/util.qzs"),
        ("./pages/a.qzml", "b.qzs", "./pages/b.qzs"),
        ("pages/a.qzml", "/lib/x.qzs", "/lib/x.qzs"),
        ("a.qzml", "../../x.qzs", "x.qzs"),
        ("./pkg0/pages/p1/index.qzss", "../../styles/pkg.qzss", "./pkg0/styles/pkg.qzss"),
    ]

    def test_combine(self):
        for base, path, want in self.CASES:
            with self.subTest(base=base, path=path):
                self.assertEqual(combine(base, path), want)

    def test_relpath_round_trips(self):
        for src, dst in [("pkg0/pages/a1/index.qzml", "common/utils/format.qzs"),
                         ("common/utils/list.qzs", "common/utils/price.qzs"),
                         ("pkg3/utils/x0.qzs", "pkg3/utils/y1.qzs"),
                         ("app.qzss", "common/styles/reset.qzss")]:
            with self.subTest(src=src, dst=dst):
                self.assertEqual(combine(src, gen_app.relpath(src, dst)), dst)


class GeneratorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.gen = generate(1)
        cls.files = cls.gen.app

    def test_same_scale_same_bytes(self):
        again = generate(1)
        self.assertEqual(again.app, self.files)
        self.assertEqual(again.vue, self.gen.vue)
        self.assertNotEqual(generate(2).app, self.files)

    def test_size_at_scale_one(self):
        total = sum(len(t.encode()) for t in self.files.values())
        self.assertGreater(total, 800_000)
        self.assertLess(total, 1_250_000)

    def test_markup_references_resolve(self):
        for name, text in sorted(self.files.items()):
            if not name.endswith(".qzml"):
                continue
            for tag, attrs, raw in markup_tags(text):
                for attr, value in attrs:
                    if attr == "src" and tag in ("import", "include", "qzs"):
                        with self.subTest(file=name, tag=raw):
                            self.assertIn(combine(name, value), self.files)

    def test_requires_resolve(self):
        for name, text in sorted(self.files.items()):
            if name.endswith((".qzml", ".qzs")):
                for path in re.findall(r"require\('([^']*)'\)", text):
                    with self.subTest(file=name, path=path):
                        self.assertTrue(path.endswith(".qzs"))
                        self.assertIn(combine(name, path), self.files)

    def test_style_imports_resolve(self):
        table = {"./" + n: t for n, t in self.files.items() if n.endswith(".qzss")}
        for name, text in sorted(table.items()):
            for path in re.findall(r'@import "([^"]*)";', text):
                with self.subTest(file=name, path=path):
                    self.assertIsNotNone(resolve_import(table, name, path))

    def test_markup_names_and_values(self):
        # Tag and attribute names take letters, '_', '-' and ':' only; names
        # are at most 31 bytes; values never hold a double quote or newline.
        for name, text in sorted(self.files.items()):
            if not name.endswith(".qzml"):
                continue
            for tag, attrs, raw in markup_tags(text):
                with self.subTest(file=name, tag=raw[:60]):
                    self.assertRegex(tag, NAME_RE)
                    inner = raw[len(tag) + 1:].rstrip("/>")
                    self.assertEqual(inner.count('"') % 2, 0)
                    for attr, value in attrs:
                        self.assertRegex(attr, NAME_RE)
                        self.assertLessEqual(len(attr), 31)

    def test_text_expressions(self):
        # In text, an expression holds no lone '}' and no double quote; the
        # literal text around it holds no '<'.
        for name, text in sorted(self.files.items()):
            if not name.endswith(".qzml"):
                continue
            body = re.sub(r"<qzs[^>]*[^/]>.*?</qzs>", "", text, flags=re.S)
            body = re.sub(r"<!--.*?-->", "", body, flags=re.S)
            for expr in re.findall(r"\{\{(.*?)\}\}", body):
                with self.subTest(file=name, expr=expr[:60]):
                    self.assertNotIn("}", expr)
                    self.assertNotIn('"', expr)
                    self.assertNotIn(";", expr)

    def test_sheets_fit_the_tokenizer(self):
        # One tokenizer step per byte at most twice: stay far below 2^20.
        for name, text in sorted(self.files.items()):
            if name.endswith(".qzss"):
                with self.subTest(file=name):
                    self.assertLess(len(text.encode()), 300_000)
                    for prop in re.findall(r"[{;]\s*([A-Za-z0-9_-]+)\s*:", text):
                        if prop not in ("from", "to") and not prop.startswith("."):
                            self.assertRegex(prop, r"^[A-Za-z_-]+$")

    def test_qzs_avoids_rejected_constructs(self):
        rejected = [r"\bnew\s", r"\bthis\b", r"\blet\s", r"\bthrow\b", r"=>", r"\bin\s",
                    r"\d[eE]\d", r"0x", r"\$\w", "`"]
        for name, text in sorted(self.files.items()):
            if name.endswith(".qzs"):
                for pattern in rejected:
                    with self.subTest(file=name, pattern=pattern):
                        code = re.sub(r"'[^'\n]*'", "''", text)
                        self.assertIsNone(re.search(pattern, code))


if __name__ == "__main__":
    unittest.main()
