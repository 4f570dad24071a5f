#!/usr/bin/env python3
"""Deterministic generator of a synthetic QZ application for the benchmark.

    python3 bench/gen_app.py --scale N --out DIR

writes an application of about N megabytes into DIR/app (QZML templates,
QZS script modules, QZSS style sheets) and the same templates written in the
comparison tool's template syntax into DIR/vue (one .html file per page,
layout part and template definition). DIR/manifest.json lists the files the
benchmark passes to each compiler.

The output depends on the scale alone: a fixed-seed PRNG (splitmix64, so the
bytes do not depend on the Python version) drives every choice, and the same
scale always gives byte-identical files.

Layout of the application (file names are relative to DIR/app, which is the
working directory of the compilers):

    app.qzss                           global sheet, imports common styles
    common/layout/*.qzml               header/footer/tabbar, included by pages
    common/components/*.qzml           template definitions, imported by pages
    common/utils/*.qzs                 shared script modules (require graph)
    common/styles/*.qzss               shared sheets (imported by many pages)
    pkgP/components/*.qzml             package template definitions
    pkgP/utils/*.qzs                   package script modules
    pkgP/styles/pkg.qzss               package sheet (shared by its pages)
    pkgP/pages/pageK/index.qzml        page template with inline modules
    pkgP/pages/pageK/index.qzss        page sheet
"""

import argparse
import json
import os
import sys

MASK64 = (1 << 64) - 1

# Sizes per package. The package count grows linearly with the scale, with
# the fixed common part taken into account: 4 packages at scale 1 and 44 at
# scale 10, so that the whole app is about N megabytes at scale N.
def package_count(scale):
    return max(1, (44 * scale + 1) // 10)


PAGES_PER_PACKAGE = 12
COMPONENT_FILES_PER_PACKAGE = 2
UTIL_MODULES_PER_PACKAGE = 3
COMMON_COMPONENT_FILES = 4
COMMON_UTIL_MODULES = 5
COMMON_STYLE_FILES = 4


class Rng:
    """splitmix64: small, fast and identical on every platform."""

    def __init__(self, seed):
        self.state = seed & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def between(self, lo, hi):
        return lo + self.below(hi - lo + 1)

    def chance(self, percent):
        return self.below(100) < percent

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def sample(self, seq, k):
        pool = list(seq)
        out = []
        for _ in range(min(k, len(pool))):
            out.append(pool.pop(self.below(len(pool))))
        return out

    def fork(self, salt):
        return Rng(self.next() ^ (salt * 0x2545F4914F6CDD1D))


WORDS = (
    "order cart goods price total coupon shop store member level point user "
    "profile avatar nickname address phone city region delivery express "
    "status paid shipped refund review comment rating star banner notice "
    "category brand stock sale discount gift card wallet balance history "
    "search result filter sort hot new today week month detail summary "
    "title label tag badge icon image video share follow like favorite"
).split()

SCALAR_FIELDS = [
    "title", "name", "price", "count", "status", "desc", "score", "level",
    "total", "amount", "color", "mode", "theme", "label", "city", "phone",
    "stock", "rating", "discount", "balance", "points", "unit", "note",
]
BOOL_FIELDS = ["loading", "visible", "active", "selected", "disabled",
               "empty", "expanded", "editing", "vip", "online"]
LIST_FIELDS = ["items", "orders", "goods", "comments", "tags", "coupons",
               "records", "banners", "shops", "members", "reviews"]
OBJ_FIELDS = ["user", "shop", "stats", "cart", "config", "summary", "address"]
ITEM_FIELDS = ["id", "name", "title", "price", "count", "status", "image",
               "desc", "score", "tag", "url", "time", "amount", "type"]
ITEM_ALIASES = ["item", "it", "row", "entry", "cell", "goodsItem", "sub"]
INDEX_ALIASES = ["index", "i", "idx", "k", "pos", "n"]
TAGS = ["view", "view", "view", "text", "text", "image", "button",
        "scroll-view", "navigator", "input", "label", "swiper", "icon"]
EVENTS = ["bind-tap", "bind-longpress", "catch-tap", "bind-change",
          "bind-input", "bind-scroll"]
VUE_TAGS = {"view": "div", "text": "span", "image": "img", "button": "button",
            "scroll-view": "div", "navigator": "a", "input": "input",
            "label": "label", "swiper": "div", "icon": "i"}
VUE_EVENTS = {"bind-tap": "@click", "bind-longpress": "@contextmenu",
              "catch-tap": "@click.stop", "bind-change": "@change",
              "bind-input": "@input", "bind-scroll": "@scroll"}


def words(rng, lo, hi):
    return " ".join(rng.pick(WORDS) for _ in range(rng.between(lo, hi)))


def ident(rng, n=2):
    parts = [rng.pick(WORDS) for _ in range(n)]
    return parts[0] + "".join(p.capitalize() for p in parts[1:])


def cap(word):
    return word[:1].upper() + word[1:]


def relpath(from_file, to_file):
    """Relative reference from one app file to another, '/'-separated."""
    src = from_file.split("/")[:-1]
    dst = to_file.split("/")
    common = 0
    while common < len(src) and common < len(dst) - 1 and src[common] == dst[common]:
        common += 1
    up = [".."] * (len(src) - common)
    rel = "/".join(up + dst[common:])
    if not up:
        rel = "./" + rel
    return rel


# --------------------------------------------------------------------------
# {{ }} expressions. One text is valid in both template languages: it uses
# single-quoted strings only (values sit inside double-quoted attributes),
# no object literals in text (a lone } would end a text expression), and
# postfix access only on paths, as the expression grammar requires.
# --------------------------------------------------------------------------


class Scope:
    def __init__(self, scalars, bools, lists, objs, modules):
        self.scalars = scalars
        self.bools = bools
        self.lists = lists
        self.objs = objs
        self.modules = modules      # list of (module name, [function names])
        self.loop_vars = []         # list of (item alias, index alias)

    def with_loop(self, item, index):
        s = Scope(self.scalars, self.bools, self.lists, self.objs, self.modules)
        s.loop_vars = self.loop_vars + [(item, index)]
        return s


class Expr:
    def __init__(self, rng, scope):
        self.rng = rng
        self.scope = scope

    def path(self):
        r, s = self.rng, self.scope
        roll = r.below(10)
        if s.loop_vars and roll < 5:
            item, index = r.pick(s.loop_vars)
            f = r.pick(ITEM_FIELDS)
            if r.chance(15):
                return "%s.%s.length" % (item, f)
            return "%s.%s" % (item, f)
        if roll < 7:
            return r.pick(s.scalars)
        if roll < 8:
            o = r.pick(s.objs)
            return "%s.%s" % (o, r.pick(SCALAR_FIELDS))
        if roll < 9:
            lst = r.pick(s.lists)
            return "%s.length" % lst
        lst = r.pick(s.lists)
        idx = s.loop_vars[-1][1] if s.loop_vars else str(r.below(3))
        return "%s[%s].%s" % (lst, idx, r.pick(ITEM_FIELDS))

    def literal(self):
        r = self.rng
        roll = r.below(4)
        if roll == 0:
            return str(r.below(100))
        if roll == 1:
            return "%d.%d" % (r.below(10), r.below(100))
        if roll == 2:
            return "'%s'" % r.pick(WORDS)
        return r.pick(["true", "false", "null", "''"])

    def cond(self, depth=0):
        r, s = self.rng, self.scope
        roll = r.below(8)
        if roll == 0:
            return r.pick(s.bools)
        if roll == 1:
            return "!" + r.pick(s.bools)
        if roll == 2:
            return "%s.length > %d" % (r.pick(s.lists), r.below(3))
        if roll == 3:
            return "%s === '%s'" % (self.path(), r.pick(WORDS))
        if roll == 4:
            return "%s >= %d" % (self.path(), r.below(50))
        if roll == 5 and depth < 1:
            return "%s && %s" % (self.cond(depth + 1), self.cond(depth + 1))
        if roll == 6 and depth < 1:
            return "(%s || %s)" % (self.cond(depth + 1), self.cond(depth + 1))
        if s.loop_vars:
            item, index = r.pick(s.loop_vars)
            return "%s %% 2 == %d" % (index, r.below(2))
        return "%s != null" % self.path()

    def value(self, depth=0):
        r, s = self.rng, self.scope
        roll = r.below(14)
        if roll < 5 or depth > 1:
            return self.path()
        if roll == 5:
            return "%s + %s" % (self.path(), r.below(10))
        if roll == 6:
            return "%s * %d - %s" % (self.path(), r.between(2, 9), self.path())
        if roll == 7:
            return "%s ? %s : %s" % (self.cond(), self.literal(), self.value(depth + 1))
        if roll == 8 and s.modules:
            mod, funcs = r.pick(s.modules)
            return "%s.%s(%s)" % (mod, r.pick(funcs), self.value(depth + 1))
        if roll == 9:
            return "(%s + %s) / %d" % (self.path(), self.path(), r.between(2, 5))
        if roll == 10:
            return "-%s" % self.path()
        if roll == 11:
            return "[%s, %s][%s ? 0 : 1]" % (self.literal(), self.literal(), self.cond())
        if roll == 12:
            return "%s || %s" % (self.path(), self.literal())
        return "%s %% %d" % (self.path(), r.between(2, 7))


# --------------------------------------------------------------------------
# Template trees. A page is built once as an abstract tree and then written
# out twice: as QZML, and in the comparison tool's syntax.
# --------------------------------------------------------------------------


class Elem:
    def __init__(self, tag, attrs=None, children=None):
        self.tag = tag
        self.attrs = attrs or []      # list of (name, parts); parts None = valueless
        self.children = children or []
        self.ctrl = None              # ('if'|'elif', expr) | ('else',) | None
        self.loop = None              # (collection expr, item, index, key or None)


class Text:
    def __init__(self, parts):
        self.parts = parts            # list of ('lit', str) | ('expr', str)


class TplCall:
    def __init__(self, is_parts, data):
        self.is_parts = is_parts      # parts of the `is` value
        self.data = data              # attribute-list text or None
        self.ctrl = None
        self.loop = None


class Include:
    def __init__(self, src, vue_tag):
        self.src = src
        self.vue_tag = vue_tag


class TplDef:
    def __init__(self, name, children):
        self.name = name
        self.children = children


class TreeGen:
    """Builds element trees for pages and template definitions."""

    def __init__(self, rng, scope, templates):
        self.rng = rng
        self.scope = scope
        self.templates = templates    # names callable from this file

    def parts_text(self, scope, min_expr=1):
        r = self.rng
        ex = Expr(r, scope)
        parts = []
        n = r.between(min_expr, 3)
        for k in range(n):
            if r.chance(70):
                lead = " " if parts else ""
                parts.append(("lit", lead + words(r, 1, 3) + (": " if r.chance(50) else " ")))
            elif parts:
                parts.append(("lit", " "))
            parts.append(("expr", ex.value()))
        if r.chance(40):
            parts.append(("lit", " " + words(r, 1, 2)))
        return parts

    def attrs_for(self, tag, scope):
        r = self.rng
        ex = Expr(r, scope)
        attrs = []
        cls = "%s-%s" % (r.pick(WORDS), r.pick(WORDS))
        roll = r.below(4)
        if roll == 0:
            attrs.append(("class", [("lit", cls)]))
        elif roll == 1:
            attrs.append(("class", [("lit", cls + " "), ("expr", "%s ? '%s' : ''" % (ex.cond(), r.pick(WORDS)))]))
        elif roll == 2:
            attrs.append(("class", [("lit", cls + " " + r.pick(WORDS) + "-"), ("expr", ex.path())]))
        else:
            attrs.append(("class", [("lit", cls + " " + r.pick(WORDS))]))
        if r.chance(30):
            attrs.append(("style", [("lit", "width: "), ("expr", "%s * %d" % (ex.path(), r.between(2, 20))),
                                    ("lit", "rpx; color: "), ("expr", ex.value())]))
        if r.chance(35):
            attrs.append(("data-%s" % r.pick(ITEM_FIELDS), [("expr", ex.path())]))
        if r.chance(30):
            attrs.append((r.pick(EVENTS), [("lit", "on" + cap(ident(r)))]))
        if tag == "image":
            attrs.append(("src", [("expr", ex.path())]))
            attrs.append(("mode", [("lit", r.pick(["aspectFill", "widthFix", "scaleToFill"]))]))
        elif tag == "input":
            attrs.append(("value", [("expr", ex.path())]))
            attrs.append(("placeholder", [("lit", words(r, 2, 4))]))
            if r.chance(40):
                attrs.append(("disabled", None))
        elif tag == "navigator":
            attrs.append(("url", [("lit", "/pages/%s/index?id=" % r.pick(WORDS)), ("expr", ex.path())]))
        elif tag == "button":
            attrs.append(("type", [("lit", r.pick(["primary", "default", "warn"]))]))
            if r.chance(30):
                attrs.append(("loading", [("expr", r.pick(scope.bools))]))
        elif tag == "scroll-view" and r.chance(60):
            attrs.append(("scroll-y", None))
        return attrs

    def leaf(self, scope):
        r = self.rng
        tag = r.pick(["text", "text", "view", "image", "button", "input", "navigator"])
        e = Elem(tag, self.attrs_for(tag, scope))
        if tag not in ("image", "input"):
            e.children.append(Text(self.parts_text(scope)))
        return e

    def template_call(self, scope):
        r = self.rng
        ex = Expr(r, scope)
        if len(self.templates) > 1 and r.chance(20):
            a, b = r.sample(self.templates, 2)
            is_parts = [("expr", "%s ? '%s' : '%s'" % (ex.cond(), a, b))]
        else:
            is_parts = [("lit", r.pick(self.templates))]
        roll = r.below(4)
        if roll == 0:
            data = None
        elif roll == 1 and scope.loop_vars:
            item, index = scope.loop_vars[-1]
            data = "...%s, %s: %s" % (item, "position", index)
        else:
            fields = r.sample(["title", "name", "price", "count", "status", "desc", "image", "tag"], r.between(2, 4))
            data = ", ".join("%s: %s" % (f, ex.value(1)) for f in fields)
            if scope.loop_vars and r.chance(50):
                data += ", " + scope.loop_vars[-1][1]
        return TplCall(is_parts, data)

    def loop_names(self, scope):
        r = self.rng
        used = set(n for pair in scope.loop_vars for n in pair)
        item = next(a for a in r.sample(ITEM_ALIASES, len(ITEM_ALIASES)) if a not in used)
        index = next(a for a in r.sample(INDEX_ALIASES, len(INDEX_ALIASES)) if a not in used)
        return item, index

    def section(self, scope, depth):
        """A container element with a mix of children."""
        r = self.rng
        tag = r.pick(["view", "view", "scroll-view", "view", "swiper", "label"])
        e = Elem(tag, self.attrs_for(tag, scope))
        n = r.between(2, 5) if depth < 3 else r.between(1, 3)
        kids = []
        while len(kids) < n:
            roll = r.below(20)
            if depth < 4 and roll < 5:
                kids.append(self.section(scope, depth + 1))
            elif depth < 4 and roll < 8:
                kids.extend(self.chain(scope, depth + 1))
            elif depth < 4 and roll < 11:
                kids.append(self.loop(scope, depth + 1))
            elif roll < 13 and self.templates:
                kids.append(self.template_call(scope))
            else:
                kids.append(self.leaf(scope))
        e.children = kids
        return e

    def chain(self, scope, depth):
        r = self.rng
        ex = Expr(r, scope)
        n = r.between(1, 4)
        out = []
        for k in range(n):
            node = self.section(scope, depth + 1) if (r.chance(40) and depth < 4) else self.leaf(scope)
            if r.chance(15):
                node = Elem("block", [], [node, self.leaf(scope)])
            if k == 0:
                node.ctrl = ("if", ex.cond())
            elif k == n - 1 and r.chance(60):
                node.ctrl = ("else",)
            else:
                node.ctrl = ("elif", ex.cond())
            out.append(node)
        return out

    def loop(self, scope, depth):
        r = self.rng
        item, index = self.loop_names(scope)
        if r.chance(10):
            coll = str(r.between(2, 6))
        elif scope.loop_vars and r.chance(40):
            coll = "%s.%s" % (scope.loop_vars[-1][0], r.pick(LIST_FIELDS))
        else:
            coll = r.pick(scope.lists)
        defaults = r.chance(20) and "item" not in [p[0] for p in scope.loop_vars] \
            and "index" not in [p[1] for p in scope.loop_vars]
        if defaults:
            item, index = "item", "index"
        key = r.pick(["id", "id", "name", None])
        inner = scope.with_loop(item, index)
        if r.chance(30) and self.templates:
            node = self.template_call(inner)
        elif r.chance(25):
            node = Elem("block", [], [self.section(inner, depth + 1) if depth < 4 else self.leaf(inner), self.leaf(inner)])
        else:
            node = self.section(inner, depth + 1) if depth < 4 else self.leaf(inner)
            if r.chance(20):
                node.ctrl = ("if", Expr(r, inner).cond())
        node.loop = (coll, None if defaults else item, None if defaults else index, key)
        return node


# ---- QZML writer ----------------------------------------------------------


def qz_value(parts):
    return "".join(p[1] if p[0] == "lit" else "{{%s}}" % p[1] for p in parts)


def qz_attrs(attrs):
    out = []
    for name, parts in attrs:
        out.append(name if parts is None else '%s="%s"' % (name, qz_value(parts)))
    return out


def qz_control(node):
    out = []
    if getattr(node, "loop", None):
        coll, item, index, key = node.loop
        out.append('qz:for="{{%s}}"' % coll)
        if item:
            out.append('qz:for-item="%s"' % item)
        if index:
            out.append('qz:for-index="%s"' % index)
        if key:
            out.append('qz:key="%s"' % key)
    if getattr(node, "ctrl", None):
        if node.ctrl[0] == "else":
            out.append("qz:else")
        else:
            out.append('qz:%s="{{%s}}"' % (node.ctrl[0], node.ctrl[1]))
    return out


def write_qzml(nodes, out, level):
    pad = "  " * level
    for node in nodes:
        if isinstance(node, Text):
            out.append(pad + qz_value(node.parts))
        elif isinstance(node, Include):
            out.append(pad + '<include src="%s"/>' % node.src)
        elif isinstance(node, TplDef):
            out.append(pad + '<template name="%s">' % node.name)
            write_qzml(node.children, out, level + 1)
            out.append(pad + "</template>")
        elif isinstance(node, TplCall):
            attrs = qz_control(node) + ['is="%s"' % qz_value(node.is_parts)]
            if node.data is not None:
                attrs.append('data="{{%s}}"' % node.data)
            out.append(pad + "<template %s/>" % " ".join(attrs))
        else:
            attrs = qz_control(node) + qz_attrs(node.attrs)
            head = node.tag + ("" if not attrs else " " + " ".join(attrs))
            if not node.children:
                out.append(pad + "<%s/>" % head)
            elif len(node.children) == 1 and isinstance(node.children[0], Text):
                out.append(pad + "<%s>%s</%s>" % (head, qz_value(node.children[0].parts), node.tag))
            else:
                out.append(pad + "<%s>" % head)
                write_qzml(node.children, out, level + 1)
                out.append(pad + "</%s>" % node.tag)


# ---- comparison-syntax writer ---------------------------------------------


def vue_js_value(parts):
    """Attribute parts as one expression; None when it is literal only."""
    if all(p[0] == "lit" for p in parts):
        return None
    items = []
    for kind, text in parts:
        if kind == "lit":
            items.append("'%s'" % text.replace("'", "\\'"))
        elif len(parts) == 1:
            items.append(text)
        else:
            items.append("(%s)" % text)
    return " + ".join(items)


def vue_attrs(attrs):
    out = []
    for name, parts in attrs:
        if parts is None:
            out.append(name)
        elif name in VUE_EVENTS:
            out.append('%s="%s"' % (VUE_EVENTS[name], qz_value(parts)))
        else:
            js = vue_js_value(parts)
            if js is None:
                out.append('%s="%s"' % (name, qz_value(parts)))
            else:
                out.append(':%s="%s"' % (name, js))
    return out


def vue_ctrl(node):
    if not getattr(node, "ctrl", None):
        return []
    if node.ctrl[0] == "if":
        return ['v-if="%s"' % node.ctrl[1]]
    if node.ctrl[0] == "elif":
        return ['v-else-if="%s"' % node.ctrl[1]]
    return ["v-else"]


def vue_loop(node):
    coll, item, index, key = node.loop
    item = item or "item"
    index = index or "index"
    out = ['v-for="(%s, %s) in %s"' % (item, index, coll)]
    out.append(':key="%s"' % ("%s.%s" % (item, key) if key else index))
    return out


def vue_text(parts):
    return "".join(p[1] if p[0] == "lit" else "{{ %s }}" % p[1] for p in parts)


def write_vue(nodes, out, level):
    pad = "  " * level
    for node in nodes:
        if isinstance(node, Text):
            out.append(pad + vue_text(node.parts))
            continue
        if isinstance(node, Include):
            out.append(pad + "<%s />" % node.vue_tag)
            continue
        if isinstance(node, TplDef):
            continue  # written as a file of its own
        loop = getattr(node, "loop", None)
        ctrl = vue_ctrl(node)
        if loop and ctrl:
            # Condition inside the loop, as the element is rewritten in QZML.
            out.append(pad + "<template %s>" % " ".join(vue_loop(node)))
            saved = node.loop
            node.loop = None
            write_vue([node], out, level + 1)
            node.loop = saved
            out.append(pad + "</template>")
            continue
        lead = (vue_loop(node) if loop else []) + ctrl
        if isinstance(node, TplCall):
            if node.is_parts[0][0] == "lit":
                tag, attrs = "tpl-" + node.is_parts[0][1].lower(), []
            else:
                tag, attrs = "component", [':is="%s"' % node.is_parts[0][1]]
            if node.data is not None:
                attrs.append('v-bind="{ %s }"' % node.data)
            out.append(pad + "<%s />" % " ".join([tag] + lead + attrs))
            continue
        tag = "template" if node.tag == "block" else VUE_TAGS.get(node.tag, node.tag)
        attrs = lead + vue_attrs(node.attrs)
        head = tag + ("" if not attrs else " " + " ".join(attrs))
        if tag in ("img", "input"):
            out.append(pad + "<%s />" % head)
        elif len(node.children) == 1 and isinstance(node.children[0], Text):
            out.append(pad + "<%s>%s</%s>" % (head, vue_text(node.children[0].parts), tag))
        else:
            out.append(pad + "<%s>" % head)
            write_vue(node.children, out, level + 1)
            out.append(pad + "</%s>" % tag)


# --------------------------------------------------------------------------
# QZS script modules: only constructs the script parser accepts (no new,
# this, let, throw, arrow functions, for-in or exponents; braces on every
# block; top-level expression statements on lines of their own).
# --------------------------------------------------------------------------


class ScriptGen:
    def __init__(self, rng):
        self.rng = rng

    def name(self):
        return ident(self.rng, 2)

    def func_body(self, a, b, helpers):
        r = self.rng
        kind = r.below(12)
        f = r.pick(ITEM_FIELDS)
        g = r.pick(ITEM_FIELDS)
        lines = []
        if kind == 0:
            lines += [
                "var sum = 0, hits = 0",
                "for (var i = 0; i < %s.length; i++) {" % a,
                "  if (!%s[i] || %s[i].%s == null) {" % (a, a, f),
                "    continue",
                "  }",
                "  if (%s[i].%s > %s) {" % (a, f, b),
                "    sum += %s[i].%s * %d" % (a, f, r.between(2, 9)),
                "    hits++",
                "  } else if (%s[i].%s === '%s') {" % (a, g, r.pick(WORDS)),
                "    sum -= %d" % r.between(1, 9),
                "  } else {",
                "    sum = sum + %s[i].%s / %d" % (a, f, r.between(2, 9)),
                "  }",
                "}",
                "return hits > 0 ? sum / hits : 0",
            ]
        elif kind == 1:
            lines += [
                "if (typeof %s !== 'number') {" % a,
                "  %s = %s * 1 || 0" % (a, a),
                "}",
                "var fixed = Math.round(%s * 100) / 100" % a,
                "var text = '' + fixed",
                "if (text.indexOf('.') < 0) {",
                "  text = text + '.00'",
                "} else if (text.length - text.indexOf('.') == 2) {",
                "  text = text + '0'",
                "}",
                "var unit = %s || '%s'" % (b, r.pick(["$", "CNY ", "EUR "])),
                "return unit + text",
            ]
        elif kind == 2:
            cases = r.sample(WORDS, r.between(3, 6))
            lines.append("switch (%s) {" % a)
            for c in cases:
                lines.append("  case '%s':" % c)
                lines.append("    return '%s'" % words(r, 1, 3))
            lines += ["  case %d:" % r.below(10), "  case true:", "    %s = '%s'" % (b, r.pick(WORDS)),
                      "    break", "  default:", "    %s = %s || '%s'" % (b, b, r.pick(WORDS)), "}",
                      "return %s" % b]
        elif kind == 3:
            lines += [
                "var s = '' + %s" % a,
                "var width = %s || %d" % (b, r.between(2, 8)),
                "while (s.length < width) {",
                "  s = '0' + s",
                "}",
                "return s.substring(0, width)",
            ]
        elif kind == 4:
            lines += [
                "var out = []",
                "var seen = {}",
                "for (var i = 0; i < %s.length; i++) {" % a,
                "  var key = %s[i].%s" % (a, f),
                "  if (seen[key]) {",
                "    continue",
                "  }",
                "  seen[key] = true",
                "  out.push({ id: %s[i].id, label: '%s ' + %s[i].%s, rank: i + 1 })" % (a, r.pick(WORDS), a, g),
                "  if (out.length >= %s) {" % b,
                "    break",
                "  }",
                "}",
                "return out",
            ]
        elif kind == 5:
            lines += [
                "var n = %s.length, steps = 0" % a,
                "do {",
                "  n = Math.floor(n / 2)",
                "  steps += 1",
                "} while (n > %d)" % r.between(0, 3),
                "return steps * %s" % (b if r.chance(50) else str(r.between(1, 9))),
            ]
        elif kind == 6:
            lines += [
                "var parts = ('' + %s).split('%s')" % (a, r.pick([",", "-", " ", "/"])),
                "var picked = []",
                "for (var j = parts.length - 1; j >= 0; j--) {",
                "  if (parts[j] && parts[j].length > %d) {" % r.below(3),
                "    picked.push(parts[j].toUpperCase())",
                "  }",
                "}",
                "return picked.join('%s') || %s" % (r.pick([" ", "/", ", "]), b),
            ]
        elif kind == 7:
            lines += [
                "var now = Date.now()",
                "var diff = Math.max(0, now - (%s || 0)) / 1000" % a,
                "if (diff < 60) {",
                "  return 'just now'",
                "} else if (diff < 3600) {",
                "  return Math.floor(diff / 60) + ' min ago'",
                "} else if (diff < 86400 && !%s) {" % b,
                "  return Math.floor(diff / 3600) + ' h ago'",
                "}",
                "return Math.floor(diff / 86400) + ' days ago'",
            ]
        elif kind == 8:
            lines += [
                "var cache = {}",
                "var make = function(prefix) {",
                "  return function(x) {",
                "    if (cache[prefix + x] === undefined) {",
                "      cache[prefix + x] = prefix + '-' + x",
                "    }",
                "    return cache[prefix + x]",
                "  }",
                "}",
                "var fmt = make('%s')" % r.pick(WORDS),
                "return fmt(%s) + fmt(%s)" % (a, b),
            ]
        elif kind == 9:
            lines += [
                "var total = 0",
                "for (var i = 0; i < arguments.length; i++) {",
                "  total += typeof arguments[i] === 'number' ? arguments[i] : 0",
                "}",
                "var table = [[1, 2, 3], [4, 5, 6], [%d, %d, %d]]" % (r.below(9), r.below(9), r.below(9)),
                "total = total * table[%d][%d] %% %d" % (r.below(3), r.below(3), r.between(7, 97)),
                "return total > %d && !!%s" % (r.below(50), b),
            ]
        elif kind == 10 and helpers:
            h = r.pick(helpers)
            lines += [
                "var result = %s(%s, %s)" % (h, a, b),
                "if (result === null || result === undefined) {",
                "  return %s" % r.pick(["''", "0", "false", "[]"]),
                "}",
                "return result",
            ]
        else:
            lines += [
                "var o = { count: 0, names: [], flag: %s }" % r.pick(["true", "false"]),
                "for (var i = 0; i < %s.length; i++) {" % a,
                "  o.count += %s[i].%s ? 1 : 0" % (a, f),
                "  o.names.push(%s[i].%s)" % (a, g),
                "}",
                "o.flag = o.count > %s" % b,
                "delete o.names[0]",
                "return o",
            ]
        return lines

    def module(self, requires, n_funcs, with_exports=True):
        """Module text. requires: list of (var name, path)."""
        r = self.rng
        out = []
        if r.chance(50):
            out.append("// %s helpers" % words(r, 2, 4))
        for var, path in requires:
            out.append("var %s = require('%s')" % (var, path))
        names = []
        helpers = [v + "." + self.name() for v, _ in requires]
        for k in range(n_funcs):
            name = self.name() + str(k)
            a, b = r.sample(["value", "list", "data", "opts", "input", "limit", "text"], 2)
            if r.chance(30):
                out.append("/* %s */" % words(r, 3, 8))
            out.append("var %s = function(%s, %s) {" % (name, a, b))
            out.extend("  " + line for line in self.func_body(a, b, helpers + names))
            out.append("}")
            names.append(name)
        if r.chance(40):
            out.append("var version = '%d.%d.%d'" % (r.below(3), r.below(10), r.below(20)))
            names.append("version")
        if with_exports:
            out.append("module.exports = {")
            out.extend("  %s: %s%s" % (n, n, "," if i + 1 < len(names) else "") for i, n in enumerate(names))
            out.append("}")
        return "\n".join(out) + "\n", [n for n in names if n != "version"]


# --------------------------------------------------------------------------
# QZSS style sheets
# --------------------------------------------------------------------------


class StyleGen:
    COLORS = ["#333", "#666", "#999", "#fff", "#f5f5f5", "#e64340", "#07c160",
              "#1aad19", "#576b95", "rgba(0, 0, 0, 0.5)", "#ff9800", "transparent"]

    def __init__(self, rng):
        self.rng = rng

    def length(self):
        r = self.rng
        roll = r.below(10)
        if roll < 6:
            return "%drpx" % (r.between(1, 75) * 2)
        if roll < 8:
            return "%dpx" % r.between(0, 32)
        if roll < 9:
            return "%d%%" % r.pick([10, 25, 33, 50, 100])
        return "0"

    def declaration(self, file_name):
        r = self.rng
        roll = r.below(22)
        if roll == 0:
            return "width: %s" % self.length()
        if roll == 1:
            return "height: %s" % self.length()
        if roll == 2:
            return "margin: %s %s" % (self.length(), self.length())
        if roll == 3:
            return "padding: %s %s %s %s" % (self.length(), self.length(), self.length(), self.length())
        if roll == 4:
            return "font-size: %drpx" % r.between(20, 40)
        if roll == 5:
            return "color: %s" % r.pick(self.COLORS)
        if roll == 6:
            return "background-color: %s" % r.pick(self.COLORS)
        if roll == 7:
            return "border: %drpx solid %s" % (r.between(1, 2), r.pick(self.COLORS))
        if roll == 8:
            return "border-radius: %s" % self.length()
        if roll == 9:
            return "display: %s" % r.pick(["flex", "block", "inline-block", "none"])
        if roll == 10:
            return "flex-direction: %s" % r.pick(["row", "column"])
        if roll == 11:
            return "justify-content: %s" % r.pick(["center", "space-between", "flex-start", "flex-end"])
        if roll == 12:
            return "align-items: center"
        if roll == 13:
            return "line-height: %s" % r.pick(["1.4", "1.6", "40rpx", "48rpx"])
        if roll == 14:
            img = "../../images/%s-%d.png" % (r.pick(WORDS), r.below(20))
            quote = r.pick(["'", '"', ""])
            return "background-image: url(%s%s%s)" % (quote, img, quote)
        if roll == 15:
            return "background: url(https://cdn.example.com/%s/%d.png) no-repeat center / %s" % (
                r.pick(WORDS), r.below(100), self.length())
        if roll == 16:
            return "transform: translate(%s, %s) rotate(%ddeg)" % (self.length(), self.length(), r.below(360))
        if roll == 17:
            return "transition: %s %dms ease-in-out" % (r.pick(["opacity", "transform", "all"]), r.between(1, 6) * 100)
        if roll == 18:
            return "box-shadow: 0 %s %s %s" % (self.length(), self.length(), r.pick(self.COLORS))
        if roll == 19:
            return "font-weight: %s" % r.pick(["bold", "500", "normal"])
        if roll == 20:
            return "position: %s; top: %s; left: %s" % (r.pick(["absolute", "relative", "fixed"]),
                                                        self.length(), self.length())
        return "opacity: 0.%d" % r.between(1, 9)

    def simple_class(self):
        r = self.rng
        return ".%s-%s" % (r.pick(WORDS), r.pick(WORDS))

    def selector(self, allow_tags):
        r = self.rng
        roll = r.below(16)
        c = self.simple_class()
        if roll < 5:
            return c
        if roll == 5:
            return c + "." + r.pick(WORDS)
        if roll == 6:
            return "%s %s" % (c, self.simple_class())
        if roll == 7:
            return "%s > %s" % (c, self.simple_class())
        if roll == 8:
            return "%s + %s" % (c, self.simple_class())
        if roll == 9:
            return "%s ~ %s" % (c, self.simple_class())
        if roll == 10:
            return c + r.pick([":active", ":first-child", ":last-child", "::after", "::before"])
        if roll == 11:
            return "%s:nth-child(%s)" % (c, r.pick(["2n+1", "2n", "3", "odd"]))
        if roll == 12:
            return "%s:not(%s)" % (c, self.simple_class())
        if roll == 13 and allow_tags:
            return r.pick(["view", "text", "image", "button", "page", "scroll-view"]) + \
                r.pick(["", "." + r.pick(WORDS)])
        if roll == 14 and allow_tags:
            return "%s > %s" % (r.pick(["view", "swiper"]), r.pick(["text", "image"]))
        return "%s, %s" % (c, self.simple_class())

    def rule(self, file_name, allow_tags, indent=""):
        r = self.rng
        sel = self.selector(allow_tags)
        decls = [self.declaration(file_name) for _ in range(r.between(2, 7))]
        if r.chance(50):
            body = "\n".join("%s  %s;" % (indent, d) for d in decls)
            return "%s%s {\n%s\n%s}" % (indent, sel, body, indent)
        return "%s%s { %s }" % (indent, sel, "; ".join(decls))

    def sheet(self, file_name, imports, n_rules, allow_tags):
        r = self.rng
        out = []
        if r.chance(20):
            out.append('@charset "utf-8";')
        for path in imports:
            out.append('@import "%s";' % path)
        k = 0
        while k < n_rules:
            roll = r.below(24)
            if roll == 0:
                out.append("/* %s */" % words(r, 2, 6))
            elif roll == 1:
                inner = [self.rule(file_name, allow_tags, "  ") for _ in range(r.between(1, 4))]
                out.append("@media (max-width: %dpx) {\n%s\n}" % (r.pick([320, 375, 414, 768]), "\n".join(inner)))
                k += len(inner)
            elif roll == 2:
                name = ident(r)
                frames = ["  from { opacity: 0; transform: translateY(%s); }" % self.length()]
                if r.chance(50):
                    frames.append("  50%% { opacity: 0.5; transform: scale(1.%d); }" % r.below(10))
                frames.append("  to { opacity: 1; transform: translateY(0); }")
                out.append("@keyframes %s {\n%s\n}" % (name, "\n".join(frames)))
                k += 1
            else:
                out.append(self.rule(file_name, allow_tags))
                k += 1
        return "\n".join(out) + "\n"


# --------------------------------------------------------------------------
# The application
# --------------------------------------------------------------------------


class AppGen:
    def __init__(self, scale):
        self.scale = scale
        self.rng = Rng(0x5A17C0DE + scale)
        self.app = {}       # app file name -> text
        self.vue = {}       # comparison file name -> text
        self.sheet_pages = []
        self.packages = []  # per package: list of app file names (templates and modules)
        self.common = []    # common template and module files

    def put(self, name, text):
        self.app[name] = text

    # -- common part --

    def gen_common_utils(self):
        rng = self.rng.fork(1)
        sg = ScriptGen(rng)
        self.common_modules = []
        names = ["format", "price", "date", "string", "list"]
        for k in range(COMMON_UTIL_MODULES):
            path = "common/utils/%s.qzs" % names[k % len(names)]
            requires = []
            # Each module requires up to two earlier ones: a small require graph.
            for prev in rng.sample([m[0] for m in self.common_modules], min(2, len(self.common_modules))):
                requires.append((prev.split("/")[-1][:-4] + "Lib", relpath(path, prev)))
            text, funcs = sg.module(requires, rng.between(4, 7))
            self.put(path, text)
            self.common_modules.append((path, funcs))
            self.common.append(path)

    def gen_components(self, rng, files, module_paths, scope_mods, prefix):
        """Template definition files; returns the list of (file, [names])."""
        out = []
        for path in files:
            defs = []
            nodes = []
            for k in range(rng.between(3, 5)):
                name = "%s%s%d" % (prefix, cap(ident(rng)), k)
                scope = Scope(["title", "name", "price", "count", "status", "desc", "image", "tag"],
                              ["selected", "disabled", "active"], ["tags", "list"], ["extra"], scope_mods)
                tg = TreeGen(rng, scope, [d for d in defs])
                body = [tg.section(scope, 2)]
                if rng.chance(40):
                    body.append(tg.leaf(scope))
                node = TplDef(name, body)
                nodes.append(node)
                defs.append(name)
                vue_out = []
                write_vue(body, vue_out, 0)
                self.vue["%s.%s.html" % (path[:-5], name)] = "\n".join(vue_out) + "\n"
            lines = []
            mods = []
            for mpath, funcs in module_paths:
                mname = mpath.split("/")[-1][:-4]
                lines.append('<qzs module="%s" src="%s"/>' % (mname, relpath(path, mpath)))
            write_qzml(nodes, lines, 0)
            self.put(path, "\n".join(lines) + "\n")
            out.append((path, defs))
        return out

    def gen_layout(self):
        rng = self.rng.fork(2)
        self.layouts = []
        for name in ["header", "footer", "tabbar"]:
            path = "common/layout/%s.qzml" % name
            scope = Scope(["appName", "title", "cartCount", "theme"], ["loggedIn", "dark"],
                          ["tabs", "menus"], ["account"], [])
            tg = TreeGen(rng, scope, [])
            body = [tg.section(scope, 2)]
            lines = []
            write_qzml(body, lines, 0)
            self.put(path, "\n".join(lines) + "\n")
            vue_out = []
            write_vue(body, vue_out, 0)
            self.vue[path[:-5] + ".html"] = "\n".join(vue_out) + "\n"
            self.layouts.append((path, "app-" + name))
            self.common.append(path)

    def gen_common_components(self):
        rng = self.rng.fork(3)
        mods = [(p, f) for p, f in self.common_modules[:2]]
        scope_mods = [(p.split("/")[-1][:-4], f) for p, f in mods]
        files = ["common/components/%s.qzml" % n for n in ["card", "list", "form", "media", "badge", "cell"][:COMMON_COMPONENT_FILES]]
        self.common_components = self.gen_components(rng, files, mods, scope_mods, "c")
        self.common.extend(files)

    def gen_common_styles(self):
        rng = self.rng.fork(4)
        st = StyleGen(rng)
        names = ["reset", "theme", "base", "mixins", "icons", "layout"][:COMMON_STYLE_FILES]
        self.common_styles = []
        for k, n in enumerate(names):
            path = "common/styles/%s.qzss" % n
            imports = []
            if k >= 2:
                # reset.qzss holds tag selectors and is imported by app.qzss only.
                imports.append(relpath(path, self.common_styles[k - 1]))
            self.put(path, st.sheet("./" + path, imports, rng.between(40, 60), allow_tags=(n == "reset")))
            self.common_styles.append(path)
        app_imports = ["common/styles/reset.qzss", "/common/styles/theme.qzss"]
        self.put("app.qzss", st.sheet("./app.qzss", app_imports, 60, allow_tags=True))

    # -- packages --

    def gen_package(self, p):
        rng = self.rng.fork(100 + p)
        sg = ScriptGen(rng)
        pkg = "pkg%d" % p
        files = []
        # Script modules of the package, requiring each other and common ones.
        mods = []
        for k in range(UTIL_MODULES_PER_PACKAGE):
            path = "%s/utils/%s%d.qzs" % (pkg, ident(rng, 1), k)
            requires = []
            if mods:
                requires.append(("local", relpath(path, mods[-1][0])))
            cm = rng.pick(self.common_modules)[0]
            requires.append(("shared", relpath(path, cm)))
            text, funcs = sg.module(requires, rng.between(3, 6))
            self.put(path, text)
            mods.append((path, funcs))
            files.append(path)
        comp_files = ["%s/components/%s.qzml" % (pkg, n) for n in ["goods", "order", "panel", "entry"][:COMPONENT_FILES_PER_PACKAGE]]
        comp_mods = [mods[0]]
        comps = self.gen_components(rng, comp_files, comp_mods,
                                    [(m[0].split("/")[-1][:-4], m[1]) for m in comp_mods], "p%d" % p)
        files.extend(comp_files)
        # Package style sheet shared by all its pages.
        st = StyleGen(rng)
        pkg_sheet = "%s/styles/pkg.qzss" % pkg
        self.put(pkg_sheet, st.sheet("./" + pkg_sheet, [relpath(pkg_sheet, "common/styles/base.qzss")],
                                     rng.between(30, 45), allow_tags=False))
        for k in range(PAGES_PER_PACKAGE):
            files.extend(self.gen_page(rng, pkg, k, mods, comps, pkg_sheet))
        self.packages.append(files)

    def gen_page(self, rng, pkg, k, mods, comps, pkg_sheet):
        base = "%s/pages/%s%d" % (pkg, ident(rng, 1), k)
        path = base + "/index.qzml"
        sg = ScriptGen(rng)
        # Modules: one inline, one or two by src (package and common).
        inline_text, inline_funcs = sg.module([("lib", relpath(path, mods[0][0]))], rng.between(2, 4))
        src_mods = [rng.pick(mods), rng.pick(self.common_modules)]
        scope_mods = [("page", inline_funcs)]
        qzs_lines = ['<qzs module="page">', inline_text.rstrip("\n"), "</qzs>"]
        for j, (mpath, funcs) in enumerate(src_mods):
            mname = ["util", "fmt"][j]
            qzs_lines.append('<qzs module="%s" src="%s"/>' % (mname, relpath(path, mpath)))
            scope_mods.append((mname, funcs))
        if rng.chance(40):
            extra_text, extra_funcs = sg.module([], rng.between(1, 2))
            qzs_lines += ['<qzs module="extra">', extra_text.rstrip("\n"), "</qzs>"]
            scope_mods.append(("extra", extra_funcs))
        # Imports: one package component file and one or two common ones.
        imported = [rng.pick(comps)] + rng.sample(self.common_components, rng.between(1, 2))
        templates = [n for _, names in imported for n in names]
        scalars = rng.sample(SCALAR_FIELDS, 10)
        scope = Scope(scalars, rng.sample(BOOL_FIELDS, 5), rng.sample(LIST_FIELDS, 4),
                      rng.sample(OBJ_FIELDS, 3), scope_mods)
        tg = TreeGen(rng, scope, templates)
        body = []
        header, footer = self.layouts[0], self.layouts[1]
        body.append(Include(relpath(path, header[0]), header[1]))
        local_defs = []
        if rng.chance(50):
            lscope = Scope(["title", "value", "unit"], ["on"], ["rows"], ["meta"], scope_mods)
            name = "local" + cap(ident(rng))
            local_defs.append(TplDef(name, [TreeGen(rng, lscope, []).section(lscope, 3)]))
            tg.templates = templates + [name]
        body.extend(local_defs)
        for s in range(rng.between(3, 5)):
            body.append(tg.section(scope, 1))
        body.append(Include(relpath(path, footer[0]), footer[1]))
        lines = []
        for cpath, _ in imported:
            lines.append('<import src="%s"/>' % relpath(path, cpath))
        if rng.chance(30):
            lines.append("<!-- %s -->" % words(rng, 3, 6))
        lines.extend(qzs_lines)
        write_qzml(body, lines, 0)
        self.put(path, "\n".join(lines) + "\n")
        vue_out = []
        write_vue(body, vue_out, 0)
        self.vue[base + "/index.html"] = "\n".join(vue_out) + "\n"
        for d in local_defs:
            vue_out = []
            write_vue(d.children, vue_out, 0)
            self.vue[base + "/%s.html" % d.name] = "\n".join(vue_out) + "\n"
        # Page sheet: imports the package sheet, a common sheet by absolute
        # path and, now and then, one without its extension.
        st = StyleGen(rng)
        sheet = base + "/index.qzss"
        imports = [relpath(sheet, pkg_sheet), "/common/styles/%s.qzss" % rng.pick(["theme", "mixins"])]
        if rng.chance(30):
            imports.append(relpath(sheet, "common/styles/base.qzss")[:-5])
        self.put(sheet, st.sheet("./" + sheet, imports, rng.between(28, 50), allow_tags=False))
        self.sheet_pages.append(sheet)
        return [path]

    def generate(self):
        self.gen_common_utils()
        self.gen_layout()
        self.gen_common_components()
        self.gen_common_styles()
        for p in range(package_count(self.scale)):
            self.gen_package(p)


def write_tree(root, files):
    for name in sorted(files):
        full = os.path.join(root, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8", newline="\n") as fh:
            fh.write(files[name])


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--scale", type=int, default=1)
    ap.add_argument("--out", required=True)
    args = ap.parse_args(argv)
    if args.scale < 1:
        ap.error("--scale must be at least 1")
    gen = AppGen(args.scale)
    gen.generate()
    app_root = os.path.join(args.out, "app")
    vue_root = os.path.join(args.out, "vue")
    for d in (app_root, vue_root):
        if os.path.isdir(d):
            for base, dirs, files in os.walk(d, topdown=False):
                for f in files:
                    os.remove(os.path.join(base, f))
                for sub in dirs:
                    os.rmdir(os.path.join(base, sub))
    write_tree(app_root, gen.app)
    write_tree(vue_root, gen.vue)

    markup = sorted(n for n in gen.app if n.endswith(".qzml") or n.endswith(".qzs"))
    sheets = sorted(n for n in gen.app if n.endswith(".qzss"))
    pages = list(gen.sheet_pages)
    others = [n for n in sheets if n not in pages]
    manifest = {
        "scale": args.scale,
        "markup": markup,
        "markup_bytes": sum(len(gen.app[n].encode()) for n in markup),
        "packages": [sorted(p) for p in gen.packages],
        "common": sorted(gen.common),
        "style_pages": ["./" + n for n in pages],
        "style_others": ["./" + n for n in others],
        "style_bytes": sum(len(gen.app[n].encode()) for n in sheets),
        "vue": sorted(gen.vue),
        "vue_bytes": sum(len(t.encode()) for t in gen.vue.values()),
    }
    with open(os.path.join(args.out, "manifest.json"), "w") as fh:
        json.dump(manifest, fh, indent=1)
        fh.write("\n")
    total = manifest["markup_bytes"] + manifest["style_bytes"]
    print("scale %d: %d templates/modules (%d bytes), %d sheets (%d bytes), total %.2f MB; "
          "comparison templates: %d files (%d bytes)" % (
              args.scale, len(markup), manifest["markup_bytes"], len(sheets), manifest["style_bytes"],
              total / 1e6, len(gen.vue), manifest["vue_bytes"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
