#!/usr/bin/env python3
"""Writes the help documents resources/help/NAME.rtf from their sources
resources/help/source/NAME.txt, and beside each source NAME.expected, the
text a reader of the document must find (one paragraph a line).

The sources use a small markup, one block a paragraph (blocks are separated
by blank lines; the lines of a block are joined):

    # Heading            a heading; ## a smaller one
    - item               a bulleted item (each line of a block of items)
    **bold**             bold text
    `code`               text in a fixed-width font
    [text](address)      a link

Run it after editing a source and commit what it writes:
    tools/make-help.py
"""
import pathlib
import re

TOP = pathlib.Path(__file__).resolve().parent.parent
SOURCES = TOP / "resources" / "help" / "source"
OUTPUT = TOP / "resources" / "help"

HEADER = (
    r"{\rtf1\ansi\ansicpg1252\deff0\uc1"
    r"{\fonttbl{\f0\fswiss\fcharset0 DejaVu Sans;}{\f1\fmodern\fcharset0 DejaVu Sans Mono;}}"
    r"{\colortbl;\red0\green0\blue0;\red20\green60\blue140;\red0\green90\blue190;}"
    "\n"
)
BODY = r"\pard\sa120\f0\fs20 "
HEADINGS = {1: r"\pard\sb120\sa120\f0\fs32\b\cf2 ", 2: r"\pard\sb180\sa80\f0\fs24\b\cf2 "}
ITEM = r"\pard\li360\fi-240\sa60\f0\fs20 \bullet\tab "
INLINE = re.compile(r"\*\*(.+?)\*\*|`(.+?)`|\[(.+?)\]\((.+?)\)")


def escape(text):
    out = []
    for ch in text:
        if ch in "\\{}":
            out.append("\\" + ch)
        elif ord(ch) < 128:
            out.append(ch)
        else:
            code = ord(ch)
            if code > 0x7FFF:
                code -= 0x10000
            out.append("\\u%d?" % code)
    return "".join(out)


def inline(text):
    """The RTF of a line of text with its markup, and its plain text."""
    rtf, plain, at = [], [], 0
    for m in INLINE.finditer(text):
        rtf.append(escape(text[at:m.start()]))
        plain.append(text[at:m.start()])
        bold, code, label, address = m.groups()
        if bold is not None:
            rtf.append(r"{\b " + escape(bold) + "}")
            plain.append(bold)
        elif code is not None:
            rtf.append(r"{\f1 " + escape(code) + "}")
            plain.append(code)
        else:
            rtf.append(
                r'{\field{\*\fldinst{HYPERLINK "%s"}}{\fldrslt{\ul\cf3 %s}}}'
                % (escape(address), escape(label))
            )
            plain.append(label)
        at = m.end()
    rtf.append(escape(text[at:]))
    plain.append(text[at:])
    return "".join(rtf), "".join(plain)


def blocks(source):
    block = []
    for line in source.splitlines():
        if line.strip():
            block.append(line.strip())
        elif block:
            yield block
            block = []
    if block:
        yield block


def convert(source):
    rtf, text = [HEADER], []
    for block in blocks(source):
        first = block[0]
        if first.startswith("#"):
            level = 2 if first.startswith("##") else 1
            body, plain = inline(first.lstrip("#").strip())
            rtf.append(HEADINGS[level] + body + r"\b0\cf0\par" + "\n")
            text.append(plain)
        elif first.startswith("- "):
            for item in block:
                body, plain = inline(item[2:].strip())
                rtf.append(ITEM + body + r"\par" + "\n")
                text.append("\u2022\t" + plain)
        else:
            body, plain = inline(" ".join(block))
            rtf.append(BODY + body + r"\par" + "\n")
            text.append(plain)
    rtf.append("}\n")
    return "".join(rtf), "\n".join(text) + "\n"


def main():
    for source in sorted(SOURCES.glob("*.txt")):
        rtf, text = convert(source.read_text(encoding="utf-8"))
        (OUTPUT / (source.stem + ".rtf")).write_text(rtf, encoding="ascii")
        (SOURCES / (source.stem + ".expected")).write_text(text, encoding="utf-8")
        print("wrote", source.stem + ".rtf")


if __name__ == "__main__":
    main()
