#!/usr/bin/python3
"""Reads what the applications on this session bus show to assistive technology (AT-SPI).

Prints one line per accessible object that is showing, in every application registered on the
session's accessibility bus: its role, its name and its description (a tooltip), separated by tabs,
depth first. With --window BUS PATH it prints only the showing objects of that window (one that
--opens printed). With --press NAME it instead performs the first action (a button's press) of the
first showing object so named and exits 1 when there is none; with --opens as well it then waits
(up to 10 s) for a window the press showed that no application's root lists, prints "BUS PATH" of
it and exits 1 when none showed. Exits 2 when the accessibility bus cannot be reached. Every D-Bus
call is bounded (3 s); at most 5000 objects are read.

A Qt application is read when it runs with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on this session bus
(the bus starts the accessibility bus on demand). Qt leaves its popup windows (a menu, a tray
panel) out of its root's children: an assistive technology learns of them from the events they
send when they show, and so does --opens (it registers for them before the press).

Usage: atspi-tree.py [--window BUS PATH] | --press NAME [--opens]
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


def walk(bus, roots=None):
    """(name, path, role, accessible name, description) of every showing object below the given
    (name, path) roots, by default every application's root, depth first."""
    seen = 0
    if roots is None:
        roots = [(app, ROOT) for app in applications(bus)]
    stack = list(reversed(roots))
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


def parent(bus, name, path):
    """The (name, path) of the object's accessible parent, or None."""
    try:
        parent_name, parent_path = prop(bus, name, path, ACCESSIBLE, "Parent")
    except GLib.Error:
        return None
    return (parent_name or name, parent_path)


def windows(bus):
    """(name, path) of every window an application's root lists."""
    listed = set()
    for app in applications(bus):
        try:
            children = call(bus, app, ROOT, ACCESSIBLE, "GetChildren", reply="(a(so))")[0]
        except GLib.Error:
            continue
        listed.update((child_name or app, child_path) for child_name, child_path in children)
    return listed


def window_of(bus, name, path):
    """(name, path) of the window holding the object: its ancestor just below the application's
    root; None when it cannot be told."""
    at = (name, path)
    for _ in range(100):
        up = parent(bus, *at)
        if up is None or up == at:
            return None
        if up[1] == ROOT:
            return at
        at = up
    return None


def press_and_await_window(bus, label):
    """Presses the first showing object named `label` and waits for a window it showed that no
    application's root lists; (name, path) of that window, or None (and None when nothing was
    pressed)."""
    shown = []

    def on_state_changed(_connection, sender, path, _interface, _signal, parameters):
        state, value = parameters.unpack()[:2]
        if state == "showing" and value == 1:
            shown.append((sender, path))

    event = "object:state-changed:showing"
    registry = ("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry")
    subscription = bus.signal_subscribe(None, "org.a11y.atspi.Event.Object", "StateChanged", None, None,
                                        Gio.DBusSignalFlags.NONE, on_state_changed)
    # Applications send these events only while someone listens for them.
    call(bus, *registry, "RegisterEvent", GLib.Variant("(s)", (event,)))
    try:
        listed = windows(bus)
        if not press(bus, label):
            return None
        context = GLib.MainContext.default()
        deadline = GLib.get_monotonic_time() + 10 * 1000 * 1000
        while GLib.get_monotonic_time() < deadline:
            while context.iteration(False):
                pass
            while shown:
                window = window_of(bus, *shown.pop(0))
                if window is not None and window not in listed:
                    return window
            GLib.usleep(50 * 1000)
        return None
    finally:
        bus.signal_unsubscribe(subscription)
        try:
            call(bus, *registry, "DeregisterEvent", GLib.Variant("(s)", (event,)))
        except GLib.Error:
            pass


def press(bus, label):
    """Performs the first action of the first showing object named `label`; whether one was."""
    for name, path, _role, found, _description in walk(bus):
        if found != label:
            continue
        try:
            call(bus, name, path, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)), "(b)")
            return True
        except GLib.Error:
            continue
    return False


def main():
    arguments = sys.argv[1:]
    usage = __doc__.strip().splitlines()[-1]
    window = None
    press_label = None
    opens = False
    if len(arguments) == 3 and arguments[0] == "--window":
        window = (arguments[1], arguments[2])
    elif len(arguments) in (2, 3) and arguments[0] == "--press" and arguments[2:] in ([], ["--opens"]):
        press_label = arguments[1]
        opens = arguments[2:] == ["--opens"]
    elif arguments:
        print(usage, file=sys.stderr)
        return 2
    try:
        bus = accessibility_bus()
    except GLib.Error as error:
        print(f"atspi-tree: no accessibility bus: {error.message}", file=sys.stderr)
        return 2
    if press_label is not None and opens:
        opened = press_and_await_window(bus, press_label)
        if opened is None:
            return 1
        print(f"{opened[0]} {opened[1]}")
        return 0
    if press_label is not None:
        return 0 if press(bus, press_label) else 1
    for _name, _path, role, label, description in walk(bus, [window] if window else None):
        flat = lambda text: " ".join(text.split())
        print(f"{role}\t{flat(label)}\t{flat(description)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
