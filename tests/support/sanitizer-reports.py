#!/usr/bin/env python3
"""Reads the report files that sanitized programs wrote (ASAN_OPTIONS log_path=DIR/report with
log_exe_name=1, so each file is DIR/report.<program>.<pid>) and decides whether the run is clean.

It fails (exit 1) on
  - any AddressSanitizer error or UBSan runtime error, printed whole with the program that made it;
  - any leak whose allocation stack holds a frame of our own code: a source file under --source-root,
    or, for a frame without source information, a module under --build-root.
Leaks whose whole stack lies in other libraries (GLib, GStreamer, Qt, fontconfig, D-Bus, ...) are
only counted. They are not suppressed instead: LeakSanitizer matches a suppression against every
frame of a stack, so suppressing such a library would also hide a leak of ours made through it.

Usage: sanitizer-reports.py --source-root DIR [--build-root DIR] [--show-foreign] PATH...
Each PATH is a report file or a folder of them. Exit 0 when clean, 1 on a finding, 2 on bad use.
"""

import argparse
import collections
import os
import re
import sys

LEAK_HEADER = re.compile(r"^(Direct|Indirect) leak of (\d+) byte\(s\) in (\d+) object\(s\) allocated from:")
# A frame: "#3 0x7f.. in function /path/file.cpp:12:3", "#3 0x7f.. in function (module+0x1f)", or,
# for a library frame without a symbol, "#3 0x7f..  (module+0x1f)" (two spaces, no "in").
FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+(?:\s+in (?P<function>.*?))?(?:\s+(?P<location>\S+))?\s*$")
# Library initialisers that keep what they allocate for the life of the process by design (GLib's
# quark and interned-string tables, GType registrations made by gst_init, fontconfig's configuration
# and font set, loaded the first time anything measures text; OpenSSL's primary random generator,
# made the first time a key or a DTLS certificate needs randomness; Qt's Wayland platform plugin,
# whose proxies for the display, its globals and seats live until the connection closes, which Qt
# leaves to the end of the process; Qt D-Bus's meta-object for an interface, built the first time a
# QDBusInterface names it and kept in its connection's cache while the connection lives, which for
# the session bus is the process; the D-Bus proxies libsecret makes for itself, an item it found for a
# search and a prompt it shows, each of which leaves an 8-byte block of GIO's proxy set-up that
# nothing points to: we release every item list and collection libsecret hands us, and never see
# the prompt; Qt's X11 display connection, which its destructor closes only while the connection is
# sound, so a process whose X server went away while it was ending keeps it). Our frames below them
# only started the library, called into it or ran its event loop; what they keep is not ours to
# free. (The application object itself is ours: a leak of it is allocated by our frame, not inside
# these, and is reported.)
PROCESS_LIFETIME_INITIALISERS = re.compile(
    r"^(gst_init|gst_init_check|g_quark_from_string|g_quark_from_static_string|g_intern_string|"
    r"g_intern_static_string|FcInitLoadConfigAndFonts|FcInitLoadConfig|RAND_get0_primary|"
    r"QtWaylandClient::|QDBusMetaObject::createMetaObject|_secret_prompt_instance|"
    r"secret_item_new_for_dbus_path_sync|QXcbBasicConnection::QXcbBasicConnection)")
# Where Qt left its X11 display open (above), the buffers Xlib and xcb hung on that display are
# indirect leaks allocated inside those two libraries, from whichever frames were sending or reading
# at the time; in such a report they are the display's. A display of our own left open would still
# be reported: its direct leak is allocated by our frame.
QT_DISPLAY_LEFT_OPEN = re.compile(r"^QXcbBasicConnection::QXcbBasicConnection")
XLIB_MODULE = re.compile(r"/lib(X11|xcb)[^/]*\.so[.0-9]*$")
ERROR_START = re.compile(r"^(==\d+==ERROR: (AddressSanitizer|LeakSanitizer)|.*: runtime error: )")


def report_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                full = os.path.join(path, name)
                if os.path.isfile(full):
                    yield full
        elif os.path.isfile(path):
            yield path


def program_of(path):
    # report.<program>.<pid>: the program's name may itself hold dots.
    name = os.path.basename(path)
    parts = name.split(".")
    if len(parts) >= 3 and parts[-1].isdigit():
        return ".".join(parts[1:-1]) + " (pid " + parts[-1] + ")"
    return name


class Frame:
    def __init__(self, line):
        self.line = line.strip()
        match = FRAME.match(line)
        self.function = (match.group("function") or "") if match else ""
        location = (match.group("location") or "") if match else ""
        # "(module+0x1f)" when unsymbolized, "file:line[:column]" when symbolized.
        self.module = None
        self.source = None
        if location.startswith("(") and location.endswith(")"):
            self.module = location[1:-1].rsplit("+", 1)[0]
        elif location:
            self.source = re.sub(r"(:\d+)+$", "", location)

    def is_ours(self, source_root, build_root):
        if self.source:
            # Relative paths are the libraries' own build paths (the sanitizer runtime's among them).
            return os.path.isabs(self.source) and os.path.realpath(self.source).startswith(source_root)
        if self.module and build_root:
            return os.path.realpath(self.module).startswith(build_root)
        return False


def allocated_in_xlib(frames):
    """Whether the first frame after the sanitizer's allocation interceptor lies in libX11 or libxcb."""
    for frame in frames:
        if frame.source and "libsanitizer" in frame.source:
            continue
        return bool(frame.module and XLIB_MODULE.search(frame.module))
    return False


def parse(text):
    """Splits one report file into (errors, leaks): errors are the text of each non-leak report,
    leaks are (kind, bytes, objects, [Frame]) for each leak of a leak report."""
    errors, leaks = [], []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if "ERROR: LeakSanitizer: detected memory leaks" in line:
            i += 1
            while i < len(lines) and not lines[i].startswith("SUMMARY:"):
                header = LEAK_HEADER.match(lines[i])
                i += 1
                if not header:
                    continue
                frames = []
                while i < len(lines) and FRAME.match(lines[i]):
                    frames.append(Frame(lines[i]))
                    i += 1
                leaks.append((header.group(1), int(header.group(2)), int(header.group(3)), frames))
            continue
        if ERROR_START.match(line):
            # An error report runs to its SUMMARY line (or to the end of the file).
            start = i
            i += 1
            while i < len(lines) and not lines[i - 1].startswith("SUMMARY:"):
                i += 1
            errors.append("\n".join(lines[start:i]))
            continue
        i += 1
    return errors, leaks


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--build-root")
    parser.add_argument("--show-foreign", action="store_true", help="also print the stacks of foreign leaks")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    source_root = os.path.join(os.path.realpath(args.source_root), "")
    build_root = os.path.join(os.path.realpath(args.build_root), "") if args.build_root else None

    files = list(report_files(args.paths))
    failed = False
    foreign = collections.Counter()
    foreign_bytes = 0
    ours_seen = set()
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as handle:
            errors, leaks = parse(handle.read())
        program = program_of(path)
        for error in errors:
            failed = True
            print(f"== sanitizer error in {program} ({path}):\n{error}\n")
        qt_display_left_open = any(QT_DISPLAY_LEFT_OPEN.match(f.function) for _, _, _, frames in leaks for f in frames)
        for kind, size, objects, frames in leaks:
            ours = [f for f in frames if f.is_ours(source_root, build_root)]
            if any(PROCESS_LIFETIME_INITIALISERS.match(f.function) for f in frames):
                ours = []
            if qt_display_left_open and kind == "Indirect" and allocated_in_xlib(frames):
                ours = []
            if ours:
                failed = True
                stack = "\n".join("    " + f.line for f in frames)
                key = (program.split(" (pid")[0], stack)
                if key in ours_seen:
                    continue
                ours_seen.add(key)
                print(f"== leak with our code on its stack in {program} ({path}): "
                      f"{kind} leak of {size} byte(s) in {objects} object(s); first frame of ours: {ours[0].line}\n"
                      f"{stack}\n")
            else:
                foreign[program.split(" (pid")[0]] += 1
                foreign_bytes += size
                if args.show_foreign:
                    stack = "\n".join("    " + f.line for f in frames)
                    print(f"-- foreign leak in {program}: {kind} {size} byte(s)\n{stack}\n")
    total_foreign = sum(foreign.values())
    print(f"sanitizer reports: {len(files)} file(s); "
          f"{total_foreign} leak(s) entirely inside other libraries ({foreign_bytes} bytes, not failures)"
          + (f" from {len(foreign)} program(s)" if foreign else ""))
    if failed:
        print("sanitizer reports: FAILED (see above)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
