#!/usr/bin/env python3
"""Checks the two rules of dropped results that the compiler cannot hold by itself.

Usage: check-discards.py ROOT [FOLDER...]
  ROOT    the folder the others are relative to
  FOLDER  folders whose .h and .cpp files are read (default: apps core tools bench tests)

1. No [[nodiscard]] on a virtual function (a declaration with `virtual`, `override` or `final`):
   GCC 12 does not enforce the attribute there, so it would promise what no build checks. A port
   call that reports failure answers a [[nodiscard]] type instead (PortResult, an enum class
   [[nodiscard]], OptionalError, WireResult), which every compiler enforces.
2. Every result discarded with `(void)` or `static_cast<void>` says why: a `//` comment on the
   same line or on the line just above (one comment may head a run of discards, line after line). `(void)name;` alone marks an unused name, not a dropped
   result, and is left alone.

Prints each finding as `FAIL path:line: ...`; exits 1 when there is one. The folder
tests/rules/discards-sample is skipped unless named: it is the check's own sample.
"""
import pathlib
import re
import sys

SAMPLE = "tests/rules/discards-sample"
DISCARD = re.compile(r"\(void\)|static_cast<void>\(")
UNUSED_NAME = re.compile(r"\(void\)\s*[A-Za-z_]\w*\s*;")


def code_of(line):
    """The line without its // comment and without the text of its string literals."""
    line = re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)
    return line.split("//", 1)[0]


def comment_of(line):
    quoted = re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)
    return "//" in quoted


def without_block_comments(text):
    return re.sub(r"/\*.*?\*/", lambda found: re.sub(r"[^\n]", " ", found.group(0)), text, flags=re.S)


def nodiscard_on_virtuals(path, text):
    code = "\n".join(code_of(line) for line in without_block_comments(text).splitlines())
    for found in re.finditer(r"\[\[nodiscard\]\]", code):
        end = re.compile(r"[;{]").search(code, found.end())
        declaration = code[found.end():end.start() if end else len(code)]
        if re.search(r"\b(virtual|override|final)\b", declaration):
            line = code.count("\n", 0, found.start()) + 1
            yield f"FAIL {path}:{line}: [[nodiscard]] on a virtual function (not enforced by GCC); return a [[nodiscard]] type"


def discards_without_reason(path, text):
    lines = without_block_comments(text).splitlines()
    excused = set()  # lines whose discards gave their reason
    for index, line in enumerate(lines):
        code = code_of(line)
        for found in DISCARD.finditer(code):
            before = code[:found.start()].rstrip()
            if found.group(0) == "(void)" and before and (before[-1].isalnum() or before[-1] == "_"):
                continue  # a parameter list: f(void)
            if found.group(0) == "(void)" and UNUSED_NAME.match(code, found.start()):
                continue
            above = lines[index - 1].strip() if index > 0 else ""
            # The reason is on the line, just above it, or above a run of discards it belongs to.
            if comment_of(line) or above.startswith("//") or index - 1 in excused:
                excused.add(index)
                continue
            yield f"FAIL {path}:{index + 1}: a result discarded without a comment saying why"


def main():
    root = pathlib.Path(sys.argv[1])
    folders = sys.argv[2:] or ["apps", "core", "tools", "bench", "tests"]
    findings = []
    for folder in folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            if relative.startswith(SAMPLE) and not folder.startswith(SAMPLE):
                continue
            text = path.read_text(errors="replace")
            findings += nodiscard_on_virtuals(relative, text)
            findings += discards_without_reason(relative, text)
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} finding{'' if len(findings) == 1 else 's'}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
