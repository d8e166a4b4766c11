#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the help pages: each parses with balanced tags, declares UTF-8,
and every relative link points to an existing file (and anchor)."""
import pathlib
import sys
from html.parser import HTMLParser

VOID = {"meta", "br", "hr", "img", "link", "input", "col"}


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.errors, self.links, self.ids = [], [], [], set()
        self.charset = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "meta" and a.get("charset", "").lower() == "utf-8":
            self.charset = True
        if tag == "a" and "href" in a:
            self.links.append((a["href"], self.getpos()[0]))
        for key in ("id", "name"):
            if key in a and tag in ("a", "h1", "h2", "p", "table"):
                self.ids.add(a[key])
        if tag not in VOID:
            self.stack.append((tag, self.getpos()[0]))

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1][0] != tag:
            self.errors.append(f"line {self.getpos()[0]}: unexpected </{tag}>")
            return
        self.stack.pop()


def main():
    folder = pathlib.Path(__file__).resolve().parent
    pages = {}
    failed = False
    for path in sorted(folder.glob("*.html")):
        page = Page()
        page.feed(path.read_text(encoding="utf-8"))
        page.close()
        page.errors += [f"line {l}: <{t}> not closed" for t, l in page.stack]
        if not page.charset:
            page.errors.append('no <meta charset="utf-8">')
        pages[path.name] = page
    for name, page in pages.items():
        for href, line in page.links:
            if "://" in href or href.startswith("mailto:"):
                page.errors.append(f"line {line}: external link {href}")
                continue
            target, _, anchor = href.partition("#")
            target = target or name
            if target not in pages:
                page.errors.append(f"line {line}: broken link {href}")
            elif anchor and anchor not in pages[target].ids:
                page.errors.append(f"line {line}: missing anchor {href}")
        for error in page.errors:
            print(f"{name}: {error}")
            failed = True
    print(f"{len(pages)} pages checked" + (", with errors" if failed else ", all fine"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
