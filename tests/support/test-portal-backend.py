#!/usr/bin/python3
"""A desktop-portal backend for tests, standing in for the GNOME backend's consent dialog.

It owns org.freedesktop.impl.portal.desktop.tamberlowentest on the session bus and serves
org.freedesktop.impl.portal.RemoteDesktop and org.freedesktop.impl.portal.ScreenCast the way the
GNOME backend does, over the same compositor interfaces (org.gnome.Mutter.RemoteDesktop and
org.gnome.Mutter.ScreenCast), except that Start answers "allowed" (Response 0) at once instead of
showing the dialog, which nothing can click on a headless compositor. Everything after the dialog
is real: the compositor's remote-desktop session, its screen-cast stream on PipeWire, and the
input it injects. It remembers nothing.

A test steers it through org.tamberlowen.TestPortal at /org/tamberlowen/TestPortal on the same
name: RefuseNextStart() makes the next Start answer as a user who refused in the dialog (response
1, nothing started); CloseSessions() ends every started session as the system does when the user
stops sharing from the desktop (the compositor's session stops and the portal session emits
Closed); StartCount() answers how many times Start was asked, that is how many times the system
would have asked the user.

Run by tests/support/with-headless-wayland.sh --test-portal; stopped by its pid.
"""
import os
import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.tamberlowentest"
PORTAL_PATH = "/org/freedesktop/portal/desktop"

INTERFACES = """
<node>
  <interface name="org.freedesktop.impl.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="NotifyPointerMotion">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="d" name="dx" direction="in"/><arg type="d" name="dy" direction="in"/>
    </method>
    <method name="NotifyPointerMotionAbsolute">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="stream" direction="in"/><arg type="d" name="x" direction="in"/>
      <arg type="d" name="y" direction="in"/>
    </method>
    <method name="NotifyPointerButton">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="button" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <method name="NotifyPointerAxis">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="d" name="dx" direction="in"/><arg type="d" name="dy" direction="in"/>
    </method>
    <method name="NotifyPointerAxisDiscrete">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="axis" direction="in"/><arg type="i" name="steps" direction="in"/>
    </method>
    <method name="NotifyKeyboardKeycode">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keycode" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keysym" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.ScreenCast">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="SelectSources">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

SESSION_INTERFACE = """
<node>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

CONTROL_PATH = "/org/tamberlowen/TestPortal"
CONTROL_INTERFACE = """
<node>
  <interface name="org.tamberlowen.TestPortal">
    <method name="RefuseNextStart"/>
    <method name="CloseSessions"/>
    <method name="StartCount"><arg type="u" name="count" direction="out"/></method>
  </interface>
</node>
"""

KEYBOARD, POINTER = 1, 2
TRACE = os.environ.get("TEST_PORTAL_TRACE") == "1"  # every input call on standard error
CURSOR_HIDDEN, CURSOR_EMBEDDED, CURSOR_METADATA = 1, 2, 4

bus = None
sessions = {}  # portal session handle -> Session
control = {"refuse_next": False, "starts": 0}


def mutter(path, interface, method, args=None, reply="()"):
    return bus.call_sync("org.gnome.Mutter." + interface.split(".")[0], path,
                         "org.gnome.Mutter." + interface, method, args,
                         GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 10000, None)


class Session:
    def __init__(self, handle, remote):
        self.handle = handle
        self.remote = remote
        self.devices = 0
        self.cursor_mode = CURSOR_HIDDEN
        self.remote_path = None
        self.cast_path = None
        self.stream_path = None
        self.node = None
        self.registration = bus.register_object(
            handle, Gio.DBusNodeInfo.new_for_xml(SESSION_INTERFACE).interfaces[0], self.call, self.prop, None)

    def prop(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 1)

    def call(self, connection, sender, path, interface, method, args, invocation):
        if method == "Close":
            self.close(emit=False)
            invocation.return_value(None)

    def start(self, invocation):
        """Creates the compositor's sessions, records the primary monitor and answers once the
        stream is on PipeWire."""
        try:
            properties = {}
            if self.remote:
                (self.remote_path,) = mutter("/org/gnome/Mutter/RemoteDesktop", "RemoteDesktop",
                                             "CreateSession", None, "(o)").unpack()
                session_id = bus.call_sync("org.gnome.Mutter.RemoteDesktop", self.remote_path,
                                           "org.freedesktop.DBus.Properties", "Get",
                                           GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session",
                                                                 "SessionId")),
                                           GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000,
                                           None).unpack()[0]
                properties["remote-desktop-session-id"] = GLib.Variant("s", session_id)
                bus.signal_subscribe("org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.RemoteDesktop.Session",
                                     "Closed", self.remote_path, None, Gio.DBusSignalFlags.NONE,
                                     lambda *unused: self.close(emit=True))
            (self.cast_path,) = mutter("/org/gnome/Mutter/ScreenCast", "ScreenCast", "CreateSession",
                                       GLib.Variant("(a{sv})", (properties,)), "(o)").unpack()
            (self.stream_path,) = mutter(self.cast_path, "ScreenCast.Session", "RecordMonitor",
                                         GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant(
                                             "u", {CURSOR_HIDDEN: 0, CURSOR_EMBEDDED: 1,
                                                   CURSOR_METADATA: 2}[self.cursor_mode])})), "(o)").unpack()

            def added(connection, sender, path, interface, signal, parameters):
                if self.node is not None:
                    return
                (self.node,) = parameters.unpack()
                size = (0, 0)
                position = (0, 0)
                try:
                    (parameters_variant,) = bus.call_sync(
                        "org.gnome.Mutter.ScreenCast", self.stream_path, "org.freedesktop.DBus.Properties", "Get",
                        GLib.Variant("(ss)", ("org.gnome.Mutter.ScreenCast.Stream", "Parameters")),
                        GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()
                    size = tuple(parameters_variant.get("size", size))
                    position = tuple(parameters_variant.get("position", position))
                except GLib.Error:
                    pass
                stream = (self.node, {"size": GLib.Variant("(ii)", size),
                                      "position": GLib.Variant("(ii)", position),
                                      "source_type": GLib.Variant("u", 1)})
                results = {"streams": GLib.Variant("a(ua{sv})", [stream])}
                if self.remote:
                    results["devices"] = GLib.Variant("u", self.devices)
                invocation.return_value(GLib.Variant("(ua{sv})", (0, results)))

            bus.signal_subscribe("org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream",
                                 "PipeWireStreamAdded", self.stream_path, None, Gio.DBusSignalFlags.NONE, added)
            if self.remote:
                mutter(self.remote_path, "RemoteDesktop.Session", "Start")
            else:
                mutter(self.cast_path, "ScreenCast.Session", "Start")
        except GLib.Error as error:
            print("test portal: start failed:", error.message, file=sys.stderr, flush=True)
            invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))

    def close(self, emit):
        if self.handle not in sessions:
            return
        del sessions[self.handle]
        try:
            if self.remote_path:
                mutter(self.remote_path, "RemoteDesktop.Session", "Stop")
            elif self.cast_path:
                mutter(self.cast_path, "ScreenCast.Session", "Stop")
        except GLib.Error:
            pass
        if emit:
            bus.emit_signal(None, self.handle, "org.freedesktop.impl.portal.Session", "Closed", None)
        bus.unregister_object(self.registration)

    def input(self, method, args):
        if not self.remote_path:
            return
        def done(connection, result, unused):
            try:
                connection.call_finish(result)
            except GLib.Error as error:
                print("test portal:", method, "failed:", error.message, file=sys.stderr, flush=True)

        bus.call(  # in order, without waiting: the compositor's session keeps the order
            "org.gnome.Mutter.RemoteDesktop", self.remote_path, "org.gnome.Mutter.RemoteDesktop.Session",
            method, args, None, Gio.DBusCallFlags.NONE, -1, None, done, None)


def portal_call(connection, sender, path, interface, method, args, invocation):
    values = args.unpack()
    if method == "CreateSession":
        handle, session_handle = values[0], values[1]
        sessions[session_handle] = Session(session_handle, interface.endswith("RemoteDesktop"))
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
        return
    if method in ("SelectDevices", "SelectSources", "Start"):
        session = sessions.get(values[1])
        if session is None:
            invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
            return
        options = values[-1]
        if method == "SelectDevices":
            session.devices = options.get("types", KEYBOARD | POINTER) & (KEYBOARD | POINTER)
        elif method == "SelectSources":
            session.cursor_mode = options.get("cursor_mode", CURSOR_HIDDEN)
        else:
            control["starts"] += 1
            if control["refuse_next"]:
                control["refuse_next"] = False
                invocation.return_value(GLib.Variant("(ua{sv})", (1, {})))
                return
            session.start(invocation)
            return
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
        return
    session = sessions.get(values[0])
    invocation.return_value(None)
    if TRACE:
        print("test portal:", method, values[2:], file=sys.stderr, flush=True)
    if session is None:
        print("test portal:", method, "for an unknown session", file=sys.stderr, flush=True)
        return
    if method == "NotifyPointerMotionAbsolute":
        _, _, node, x, y = values
        if node != session.node:
            print("test portal: motion for stream", node, "but the session's is", session.node, file=sys.stderr,
                  flush=True)
        else:
            session.input("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (session.stream_path, x, y)))
    elif method == "NotifyPointerMotion":
        session.input("NotifyPointerMotionRelative", GLib.Variant("(dd)", values[2:4]))
    elif method == "NotifyPointerButton":
        session.input("NotifyPointerButton", GLib.Variant("(ib)", (values[2], values[3] != 0)))
    elif method == "NotifyPointerAxisDiscrete":
        session.input("NotifyPointerAxisDiscrete", GLib.Variant("(ui)", (values[2], values[3])))
    elif method == "NotifyPointerAxis":
        session.input("NotifyPointerAxis", GLib.Variant("(ddu)", (values[2], values[3], 0)))
    elif method == "NotifyKeyboardKeycode":
        session.input("NotifyKeyboardKeycode", GLib.Variant("(ub)", (values[2], values[3] != 0)))
    elif method == "NotifyKeyboardKeysym":
        session.input("NotifyKeyboardKeysym", GLib.Variant("(ub)", (values[2], values[3] != 0)))


def control_call(connection, sender, path, interface, method, args, invocation):
    if method == "RefuseNextStart":
        control["refuse_next"] = True
        invocation.return_value(None)
    elif method == "CloseSessions":
        for session in list(sessions.values()):
            if session.node is not None:
                session.close(emit=True)
        invocation.return_value(None)
    elif method == "StartCount":
        invocation.return_value(GLib.Variant("(u)", (control["starts"],)))


def portal_property(connection, sender, path, interface, name):
    values = {"AvailableDeviceTypes": KEYBOARD | POINTER, "AvailableSourceTypes": 1,
              "AvailableCursorModes": CURSOR_HIDDEN | CURSOR_EMBEDDED | CURSOR_METADATA,
              "version": 1 if interface.endswith("RemoteDesktop") else 4}
    return GLib.Variant("u", values[name])


def main():
    global bus
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for interface in Gio.DBusNodeInfo.new_for_xml(INTERFACES).interfaces:
        bus.register_object(PORTAL_PATH, interface, portal_call, portal_property, None)
    bus.register_object(CONTROL_PATH, Gio.DBusNodeInfo.new_for_xml(CONTROL_INTERFACE).interfaces[0], control_call,
                        None, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE, None, lambda *unused: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
