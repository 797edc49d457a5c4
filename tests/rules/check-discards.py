#!/usr/bin/env python3
"""Checks the three rules of dropped results that the compiler cannot hold by itself.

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
3. No awaited [[nodiscard]] result is dropped: GCC 12 lets `co_await f();` drop it (clang refuses
   it). A statement that begins with `co_await` (at the start of a line after the end of another
   statement, or after `;`, `{`, `}`, `else` or a condition's `)` on the line) and awaits a call of
   a function whose every declaration in the folders read answers `QCoro::Task<T>` with T a
   [[nodiscard]] type (a class, struct or enum declared `[[nodiscard]]` there, or OptionalError,
   WireResult, PortResult) is a finding; discard it with `(void)` and a reason instead (rule 2).
   Not recognised: a call through a std::function or a pointer to a function, and a function whose
   name is also declared with another answer.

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


NODISCARD_TYPE = re.compile(r"\b(?:class|struct|enum\s+class|enum\s+struct|enum)\s+\[\[nodiscard\]\]\s+(\w+)")
ALWAYS_NODISCARD = {"OptionalError", "WireResult", "PortResult"}
TASK = re.compile(r"\b(?:QCoro::)?Task<")
TYPE_HEAD = re.compile(r"\s*(?:const\s+)?(?:\w+::)*(\w+)")
NAME_AFTER = re.compile(r"\s*(?:[\w:]+::)?(~?\w+)\s*\(")
AWAIT = re.compile(r"\bco_await\b")
AWAITED_CALLEE = re.compile(r"co_await\s+(?:[\w:]+(?:\.|->))*(\w+)\s*(?:<[^()]*>)?\s*\(")


def code_lines(text):
    return [code_of(line) for line in without_block_comments(text).splitlines()]


def nodiscard_types(texts):
    names = set(ALWAYS_NODISCARD)
    for text in texts:
        names.update(NODISCARD_TYPE.findall("\n".join(code_lines(text))))
    return names


def task_answers(texts, nodiscard):
    """Each function name declared to answer a QCoro::Task, with whether every such answer is a
    [[nodiscard]] type."""
    answers = {}
    for text in texts:
        code = "\n".join(code_lines(text))
        for found in TASK.finditer(code):
            depth, index = 1, found.end()
            while index < len(code) and depth:
                depth += {"<": 1, ">": -1}.get(code[index], 0)
                index += 1
            argument = code[found.end():index - 1]
            name = NAME_AFTER.match(code, index)
            if not name:
                continue  # a lambda's answer, a type alias, a variable's type
            head = TYPE_HEAD.match(argument)
            checked = bool(head) and head.group(1) in nodiscard
            answers[name.group(1)] = answers.get(name.group(1), True) and checked
    return {name for name, checked in answers.items() if checked}


def begins_statement(before, previous):
    """Whether a co_await preceded by `before` on its line (and the code line `previous` above)
    begins a statement, so that its value is dropped."""
    before = before.rstrip()
    if not before:
        before = previous.rstrip()
        if not before:
            return True
    if before.endswith("(void)") or before.endswith("static_cast<void>("):
        return False  # a discard, which rule 2 reads
    return before[-1] in ";{})" or re.search(r"\belse$", before) is not None


def dropped_awaits(path, text, checked):
    lines = code_lines(text)
    previous = ""
    for index, code in enumerate(lines):
        for found in AWAIT.finditer(code):
            if not begins_statement(code[:found.start()], previous):
                continue
            callee = AWAITED_CALLEE.match(code, found.start())
            if callee and callee.group(1) in checked:
                yield (f"FAIL {path}:{index + 1}: the [[nodiscard]] result of {callee.group(1)}() is awaited and "
                       "dropped (GCC does not refuse it); keep it or discard it with (void) and a reason")
        if code.strip():
            previous = code


def main():
    root = pathlib.Path(sys.argv[1])
    folders = sys.argv[2:] or ["apps", "core", "tools", "bench", "tests"]
    findings = []
    sources = {}
    for folder in folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            if relative.startswith(SAMPLE) and not folder.startswith(SAMPLE):
                continue
            sources[relative] = path.read_text(errors="replace")
    checked = task_answers(sources.values(), nodiscard_types(sources.values()))
    for relative, text in sources.items():
        findings += nodiscard_on_virtuals(relative, text)
        findings += discards_without_reason(relative, text)
        findings += dropped_awaits(relative, text, checked)
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} finding{'' if len(findings) == 1 else 's'}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
