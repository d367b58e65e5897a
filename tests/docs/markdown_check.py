#!/usr/bin/python3
"""Checks Markdown files with a CommonMark parser (Debian's python3-markdown-it).

    tests/docs/markdown_check.py FILE.md|FOLDER...
    tests/docs/markdown_check.py --self-test

A FOLDER stands for every *.md below it, build trees and hidden folders left
out. Without the parser the exit status is 77 (a skipped test to CTest).

Fails on what a Markdown viewer would show otherwise than meant:
- a code fence that is never closed (the viewer shows the rest of the file
  as code), or an opening fence (```sh) inside a code block, the sign of an
  unpaired fence before it that turns prose and code around;
- a relative link or image to a file that does not exist;
- a link to a heading (#anchor) that the linked Markdown file does not have.
Each fault is printed as FILE:LINE: message; the exit status is 1 if any.
"""
import os
import re
import sys
import tempfile

try:
    from markdown_it import MarkdownIt
except ImportError:
    print("markdown_check.py: no markdown_it module (apt-get install python3-markdown-it)",
          file=sys.stderr)
    sys.exit(77)

SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")


def parser():
    return MarkdownIt("commonmark").enable("table")


def closing_fence(line, markup):
    """Whether LINE closes a fence opened with MARKUP (``` or ~~~ or longer)."""
    text = line.strip()
    char = markup[0]
    return len(text) >= len(markup) and text == char * len(text)


def plain_text(inline):
    return "".join(t.content for t in (inline.children or []) if t.type in ("text", "code_inline"))


def slugs(tokens):
    """The anchors a viewer gives the headings: lower case, punctuation
    dropped, blanks made hyphens, a repeated one numbered."""
    seen = {}
    out = set()
    for i, tok in enumerate(tokens):
        if tok.type != "heading_open":
            continue
        text = plain_text(tokens[i + 1]).strip().lower()
        slug = re.sub(r"[^\w\- ]", "", text).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        out.add(slug if n == 0 else f"{slug}-{n}")
    return out


def check_text(text, path, exists, anchors_of):
    """The faults of one file's TEXT; PATH names it, EXISTS(path) and
    ANCHORS_OF(path) answer for the files it links to."""
    faults = []
    lines = text.split("\n")
    tokens = parser().parse(text)
    for tok in tokens:
        if tok.type == "fence":
            start, end = tok.map
            last = lines[end - 1] if end - 1 < len(lines) else ""
            if end - 1 <= start or not closing_fence(last, tok.markup):
                faults.append(f"{path}:{start + 1}: code fence {tok.markup} is never closed")
            # A line that could only open a fence, inside a code block: the
            # fence before it was closed one line too few or too many times,
            # so from there on prose shows as code and code as prose.
            for k in range(start + 1, end - 1):
                m = re.match(r"^ {0,3}(`{3,}|~{3,})(.*)$", lines[k])
                if (m and m.group(1)[0] == tok.markup[0] and len(m.group(1)) >= len(tok.markup)
                        and m.group(2).strip()):
                    faults.append(f"{path}:{k + 1}: an opening fence inside the code block of line "
                                  f"{start + 1}: a fence before it is not paired")
    own = None
    for tok in tokens:
        if tok.type != "inline":
            continue
        line = tok.map[0] + 1 if tok.map else 0
        for child in tok.children or []:
            if child.type == "link_open":
                target = child.attrGet("href")
            elif child.type == "image":
                target = child.attrGet("src")
            else:
                continue
            if not target or SCHEME.match(target):
                continue
            file_part, _, anchor = target.partition("#")
            if file_part:
                linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part))
                if not exists(linked):
                    faults.append(f"{path}:{line}: link to a missing file: {target}")
                    continue
                if anchor and linked.endswith(".md") and anchor not in anchors_of(linked):
                    faults.append(f"{path}:{line}: {file_part} has no heading #{anchor}")
            elif anchor:
                if own is None:
                    own = slugs(tokens)
                if anchor not in own:
                    faults.append(f"{path}:{line}: no heading #{anchor} in this file")
    return faults


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def check_files(paths):
    cache = {}

    def anchors_of(p):
        if p not in cache:
            cache[p] = slugs(parser().parse(read(p)))
        return cache[p]

    faults = []
    for p in paths:
        faults += check_text(read(p), p, os.path.exists, anchors_of)
    return faults


def self_test():
    """The checker must fail on each fault it exists for, and pass a sound file."""
    with tempfile.TemporaryDirectory() as d:
        guide = os.path.join(d, "guide.md")
        with open(guide, "w", encoding="utf-8") as f:
            f.write("# Guide\n\n## Two words\n")
        cases = [
            ("sound", "# A\n\n```\ncode\n```\n\n[g](guide.md#two-words) [a](#a) [w](https://x.invalid/)\n", 0),
            ("unclosed fence", "# A\n\n```sh\ncode\n\nprose\n", 1),
            ("odd fence count", "```\none\n```\n```\ntwo\n```\n```\nthree\n", 1),
            ("fence printed twice", "```\na\n\n```\nb\n```\n\nprose\n\n```sh\nc\n```\n", 1),
            ("longer fence around a fence", "````\n```sh\nx\n```\n````\n", 0),
            ("missing file", "[x](nowhere.md)\n", 1),
            ("missing image", "![x](nowhere.png)\n", 1),
            ("missing anchor elsewhere", "[x](guide.md#three-words)\n", 1),
            ("missing anchor here", "# A\n\n[x](#b)\n", 1),
        ]
        failed = []
        for name, text, want in cases:
            got = check_files_text(text, os.path.join(d, "t.md"))
            if (len(got) > 0) != (want > 0):
                failed.append(f"{name}: expected {want} fault(s), got {got}")
    for f in failed:
        print("self-test:", f)
    return 1 if failed else 0


def check_files_text(text, path):
    return check_text(text, path, os.path.exists, lambda p: slugs(parser().parse(read(p))))


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    files = []
    for arg in argv[1:]:
        if os.path.isdir(arg):
            for top, dirs, names in os.walk(arg):
                dirs[:] = sorted(x for x in dirs if not x.startswith(".") and x != "build")
                files += [os.path.join(top, n) for n in sorted(names) if n.endswith(".md")]
        else:
            files.append(arg)
    faults = check_files(files)
    for f in faults:
        print(f)
    print(f"{len(files)} Markdown files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
