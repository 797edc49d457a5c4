#!/usr/bin/env python3
"""Lists the public entries of the marked classes and fails on one that does not check its thread.

Usage: check-main-thread-entries.py ROOT FOLDER [FOLDER...]
  ROOT    the folder the others are relative to
  FOLDER  a folder whose headers are searched for the marker

A class takes on the check by its contract: a comment of its header (named after the class, one
type per header) says "Main thread only, checked at every entry." (MARKER). The class is found
with the namespaces open at its definition; its definitions are looked for in the header and in
the .cpp files beside it named after the class.

A class whose header promises the main thread checks it at every public entry: each constructor,
the destructor and every public member function defined in our code starts its body with
`MainThreadCheck::require();`. Left out: static member functions (they reach no object), unless
the class has nothing else (then they are its entries), lambdas of member initializers, entries
whose own comment says "Any thread", functions declared `= default`, `= delete` or `= 0`, signals
(moc writes them), and bodies that only return a value (`{ return ...; }`, a read of the object
or a call of another entry, which checks). The declarations are read with universal-ctags;
the bodies from the sources. Prints every entry with its verdict; exits 1 when one lacks the check
or a class has no entry at all (a header ctags could not read).
"""
import collections
import pathlib
import re
import subprocess
import sys

CHECK = "MainThreadCheck::require();"
MARKER = "Main thread only, checked at every entry."


def namespaces_at(text, at):
    """The namespaces open at offset `at` of `text` (comments already blanked), outermost first."""
    opened, depth = [], 0
    for found in re.finditer(r"namespace\s+([\w:]+)\s*\{|[{}]", text[:at]):
        if found.group(1):
            opened.append((found.group(1), depth))
            depth += 1
        elif found.group(0) == "{":
            depth += 1
        else:
            depth -= 1
            while opened and opened[-1][1] >= depth:
                opened.pop()
    return [name for name, _ in opened]


def marked_classes(root, folders):
    """(qualified name, header) of every class whose contract carries the marker, and the
    problems found: a marked header that defines no class named after it."""
    classes, problems = [], []
    for folder in folders:
        for header in sorted((root / folder).rglob("*.h")):
            text = header.read_text()
            if not any(line.lstrip().startswith("//") and MARKER in line for line in text.splitlines()):
                continue
            code = without_comments(text)
            found = re.search(r"^\s*(?:class|struct)\s+(?:\[\[\w+\]\]\s+)?" + re.escape(header.stem) +
                              r"\b[^;]*?\{", code, flags=re.M)
            if not found:
                problems.append(f"FAIL {header.relative_to(root)}: carries the marker but defines no class {header.stem}")
                continue
            qualified = "::".join(namespaces_at(code, found.start()) + [header.stem])
            classes.append((qualified, header.relative_to(root)))
    return classes, problems

def tags(files):
    """ctags entries of kinds prototype and function: (name, file, kind, fields)."""
    output = subprocess.run(
        ["ctags", "--languages=C++", "--language-force=C++", "--kinds-C++=+pf", "--fields=+neaKSZ", "-o", "-"]
        + [str(f) for f in files],
        check=True, capture_output=True, text=True).stdout
    for line in output.splitlines():
        columns = line.split("\t")
        if len(columns) < 4:
            continue
        name, file = columns[0], columns[1]
        fields = {}
        kind = ""
        for column in columns[3:]:
            if ":" in column:
                key, _, value = column.partition(":")
                fields[key] = value
            else:
                kind = column
        if kind in ("prototype", "function"):
            yield name, file, kind, fields


def without_comments(text):
    """`text` with every comment blanked out, each character of it (but a line feed) a space."""
    blank = lambda found: re.sub(r"[^\n]", " ", found.group(0))
    text = re.sub(r"/\*.*?\*/", blank, text, flags=re.S)
    return re.sub(r"//[^\n]*", blank, text)


def matching(text, at):
    """The index just past the bracket that closes the one at `at`."""
    pairs = {"(": ")", "{": "}", "[": "]", "<": ">"}
    opening, closing = text[at], pairs[text[at]]
    depth = 0
    for index in range(at, len(text)):
        if text[index] == opening:
            depth += 1
        elif text[index] == closing:
            depth -= 1
            if depth == 0:
                return index + 1
    raise ValueError("unbalanced " + opening)


def body(text, name):
    """The text between the braces of the definition of `name` in `text` (which starts at it), or
    None for one declared = default, = delete or = 0."""
    start = text.find(name + "(")
    if start < 0:
        start = text.find(name + " (")
    if start < 0:
        raise ValueError("no parameter list")
    at = matching(text, text.index("(", start))
    # Qualifiers, a trailing return type or a member initializer list, up to the body.
    while at < len(text):
        char = text[at]
        if char == "{":
            return text[at + 1:matching(text, at) - 1]
        if char == "=":
            return None
        if char == ";":
            return None
        if char in "([":
            at = matching(text, at)
            continue
        if char == ":" and text[at:at + 2] != "::":
            # Initializers: each a name followed by (...) or {...}, separated by commas.
            at += 1
            while True:
                found = re.compile(r"\s*[\w:<>,\s]*?[\w>]\s*([({])").match(text, at)
                if not found:
                    raise ValueError("unreadable initializer list")
                at = matching(text, found.end(1) - 1)
                following = re.compile(r"\s*(,|\{)").match(text, at)
                if not following:
                    raise ValueError("unreadable initializer list")
                if following.group(1) == "{":
                    at = following.end(1) - 1
                    break
                at = following.end(1)
            continue
        at += 1
    raise ValueError("no body")


def any_thread(lines, line):
    """Whether the comment just above the declaration at `line` (1-based) says "Any thread"."""
    at = line - 2
    while at >= 0 and lines[at].lstrip().startswith("//"):
        if "any thread" in lines[at].lower():
            return True
        at -= 1
    return False


def verdict(statements):
    statements = statements.strip()
    if statements.startswith(CHECK):
        return "checks"
    if re.fullmatch(r"return\b[^;]*;", statements, flags=re.S):
        return "only returns"
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    classes, problems = marked_classes(root, sys.argv[2:])
    for problem in problems:
        print(problem)
    failures = len(problems)
    if not classes:
        print(f"FAIL: no class in {' '.join(sys.argv[2:])} carries the marker \"{MARKER}\"")
        failures += 1
    for qualified, header in classes:
        print(f"class {qualified} ({header})")
        header = root / header
        short = qualified.rsplit("::", 1)[-1]
        sources = sorted(header.parent.glob(short + "*.cpp"))
        public = set()
        static = set()
        anywhere = set()  # entries whose own contract says any thread may call them
        definitions = collections.defaultdict(list)
        header_lines = header.read_text().splitlines()
        for name, file, kind, fields in tags([header] + sources):
            if fields.get("scope") != "class:" + qualified:
                continue
            if file == str(header) and fields.get("access") == "public":
                public.add(name)
                if header_lines[int(fields["line"]) - 1].lstrip().startswith("static "):
                    static.add(name)
                if any_thread(header_lines, int(fields["line"])):
                    anywhere.add(name)
            if kind == "function":
                definitions[name].append((file, int(fields["line"]), int(fields["end"])))
        public = {name for name in public if not name.startswith("__anon")}  # lambdas of initializers
        # A class of static functions only (nothing to construct) has those as its entries.
        checked = public - static if public - static - {short, "~" + short} or not static else public
        checked.update({short, "~" + short})
        entries = 0
        for name in sorted(checked):
            if name in anywhere:
                print(f"ok   {qualified}::{name}: its contract says any thread")
                continue
            for file, line, end in sorted(definitions.get(name, [])):
                lines = pathlib.Path(file).read_text().splitlines()
                text = without_comments("\n".join(lines[line - 1:end]))
                where = f"{pathlib.Path(file).relative_to(root)}:{line}"
                try:
                    statements = body(text, name)
                except ValueError as error:
                    print(f"FAIL {qualified}::{name} ({where}): cannot read its body ({error})")
                    failures += 1
                    continue
                if statements is None:
                    continue
                entries += 1
                result = verdict(statements)
                if result is None:
                    print(f"FAIL {qualified}::{name} ({where}): a public entry that does not start with {CHECK}")
                    failures += 1
                else:
                    print(f"ok   {qualified}::{name} ({where}): {result}")
        if entries == 0:
            print(f"FAIL {qualified}: no public entry found in {header.relative_to(root)}")
            failures += 1
    if failures:
        print(f"{failures} finding{'' if failures == 1 else 's'}: entries without the main-thread check")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
