#!/usr/bin/env python3
"""Checks sanitizer-reports.py on small report files: which leaks fail a run and which are counted as
the libraries' own."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "sanitizer-reports.py")
SOURCE_ROOT = "/src/tamberlowen"
BUILD_ROOT = "/src/tamberlowen/build-sanitize"

MALLOC = "    #0 0x7f00000001 in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69"
QT_DISPLAY = [
    "    #1 0x7f00000002 in XOpenDisplay (/lib/x86_64-linux-gnu/libX11.so.6+0x34183)",
    "    #2 0x7f00000003 in QXcbBasicConnection::QXcbBasicConnection(char const*) (/lib/x86_64-linux-gnu/libQt6XcbQpa.so.6+0x3b109)",
    "    #3 0x7f00000004 in QGuiApplication::QGuiApplication(int&, char**, int) (/lib/x86_64-linux-gnu/libQt6Gui.so.6+0x18727f)",
    f"    #4 0x5500000001 in makeApplication(int&, char**, bool) ({BUILD_ROOT}/tools/fh-session/fh-session+0x22701d1)",
    f"    #5 0x5500000002 in main ({BUILD_ROOT}/tools/fh-session/fh-session+0x22666f8)",
]
XLIB_BUFFER = [
    "    #1 0x7f00000005  (/lib/x86_64-linux-gnu/libxcb.so.1+0xf266)",
    "    #2 0x7f00000006 in xcb_take_socket (/lib/x86_64-linux-gnu/libxcb.so.1+0xe2d2)",
    "    #3 0x7f00000007 in QXcbConnection::processXcbEvents(QFlags<QEventLoop::ProcessEventsFlag>) (/lib/x86_64-linux-gnu/libQt6XcbQpa.so.6+0x3c5f9)",
    f"    #4 0x5500000003 in runSession(QCoreApplication&, int, char**, bool, bool) ({BUILD_ROOT}/tools/fh-session/fh-session+0x2292fcd)",
]
OUR_ALLOCATION = [
    f"    #1 0x5500000004 in farhand::Thing::make() {SOURCE_ROOT}/apps/Thing.cpp:12:3",
    f"    #2 0x5500000005 in main {SOURCE_ROOT}/tools/fh-session/main.cpp:40:5",
]


def leak(kind, size, frames):
    return [f"{kind} leak of {size} byte(s) in 1 object(s) allocated from:", MALLOC, *frames, ""]


def report(*leaks):
    lines = ["=================================================================",
             "==1234==ERROR: LeakSanitizer: detected memory leaks", ""]
    for entry in leaks:
        lines += entry
    lines.append("SUMMARY: AddressSanitizer: 1 byte(s) leaked in 1 allocation(s).")
    return "\n".join(lines) + "\n"


class SanitizerReports(unittest.TestCase):
    def run_on(self, text):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "report.fh-session.1234"), "w", encoding="utf-8") as handle:
                handle.write(text)
            return subprocess.run([sys.executable, SCRIPT, "--source-root", SOURCE_ROOT, "--build-root", BUILD_ROOT,
                                   folder], capture_output=True, text=True, check=False)

    def test_cases(self):
        cases = [
            # Qt's display left open, with what Xlib hung on it: the libraries' own.
            ("display left open", report(leak("Indirect", 21840, QT_DISPLAY), leak("Indirect", 32, XLIB_BUFFER)), 0),
            # The same Xlib buffer without Qt's display left open is not explained away.
            ("xlib buffer alone", report(leak("Indirect", 32, XLIB_BUFFER)), 1),
            # A direct leak of ours fails the run even beside Qt's open display.
            ("ours beside it", report(leak("Indirect", 21840, QT_DISPLAY), leak("Direct", 48, OUR_ALLOCATION)), 1),
            # A direct Xlib allocation is no buffer hanging off the display.
            ("direct xlib", report(leak("Indirect", 21840, QT_DISPLAY), leak("Direct", 32, XLIB_BUFFER)), 1),
        ]
        for name, text, status in cases:
            with self.subTest(name):
                result = self.run_on(text)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
