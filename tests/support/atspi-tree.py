#!/usr/bin/python3
"""Reads what the applications on this session bus show to assistive technology (AT-SPI).

Prints one line per accessible object that is showing, in every application registered on the
session's accessibility bus: its role, its name and its description (a tooltip), separated by tabs,
depth first. With --press NAME it instead performs the first action (a button's press) of the first
showing object so named and exits 1 when there is none. Exits 2 when the accessibility bus cannot be
reached. Every D-Bus call is bounded (3 s); at most 5000 objects are read.

A Qt application is read when it runs with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on this session bus
(the bus starts the accessibility bus on demand).

Usage: atspi-tree.py [--press NAME]
"""
import sys

from gi.repository import Gio, GLib

TIMEOUT_MS = 3000
ROOT = "/org/a11y/atspi/accessible/root"
ACCESSIBLE = "org.a11y.atspi.Accessible"
STATE_SHOWING = 25
LIMIT = 5000


def call(bus, name, path, interface, method, args=None, reply="()"):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType.new(reply),
                         Gio.DBusCallFlags.NO_AUTO_START, TIMEOUT_MS, None).unpack()


def prop(bus, name, path, interface, key):
    return call(bus, name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (interface, key)),
                "(v)")[0]


def accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def applications(bus):
    """The unique names on the bus that answer as an application's root, the registry left out."""
    names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                 reply="(as)")[0]
    registry = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetNameOwner", GLib.Variant("(s)", ("org.a11y.atspi.Registry",)), "(s)")[0] \
        if "org.a11y.atspi.Registry" in names else None
    found = []
    for name in names:
        if not name.startswith(":") or name == registry:
            continue
        try:
            call(bus, name, ROOT, ACCESSIBLE, "GetRoleName", reply="(s)")
            found.append(name)
        except GLib.Error:
            pass
    return found


def walk(bus):
    """(name, path, role, accessible name, description) of every showing object, depth first."""
    seen = 0
    stack = [(app, ROOT) for app in reversed(applications(bus))]
    while stack and seen < LIMIT:
        name, path = stack.pop()
        seen += 1
        try:
            states = call(bus, name, path, ACCESSIBLE, "GetState", reply="(au)")[0]
            showing = len(states) > 0 and bool(states[0] & (1 << STATE_SHOWING))
            if path != ROOT and not showing:
                continue
            role = call(bus, name, path, ACCESSIBLE, "GetRoleName", reply="(s)")[0]
            label = prop(bus, name, path, ACCESSIBLE, "Name")
            description = prop(bus, name, path, ACCESSIBLE, "Description")
            children = call(bus, name, path, ACCESSIBLE, "GetChildren", reply="(a(so))")[0]
        except GLib.Error:
            continue  # gone meanwhile
        yield name, path, role, label, description
        stack.extend(reversed([(child_name or name, child_path) for child_name, child_path in children]))


def main():
    press = sys.argv[2] if len(sys.argv) == 3 and sys.argv[1] == "--press" else None
    if len(sys.argv) > 1 and press is None:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        bus = accessibility_bus()
    except GLib.Error as error:
        print(f"atspi-tree: no accessibility bus: {error.message}", file=sys.stderr)
        return 2
    for name, path, role, label, description in walk(bus):
        if press is None:
            flat = lambda text: " ".join(text.split())
            print(f"{role}\t{flat(label)}\t{flat(description)}")
        elif label == press:
            try:
                call(bus, name, path, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)), "(b)")
                return 0
            except GLib.Error:
                continue
    return 0 if press is None else 1


if __name__ == "__main__":
    sys.exit(main())
