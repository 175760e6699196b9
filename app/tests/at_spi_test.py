#!/usr/bin/python3
"""The program as a screen reader and UI automation meet it over AT-SPI.

Run by app/tests/at_spi_session beside the program (LT_PROGRAM_PID), inside
scripts/at-spi-run and a network namespace of its own that has only
loopback:

    at_spi_test.py DEVSIM            the checks
    at_spi_test.py --dump            prints the main window's tree

It reads the tree with pyatspi, presses and toggles through the action
interface and types Tab with xdotool, and waits on AT-SPI events and states,
never on the clock alone.
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

LIMIT_S = 60  # a bound for hangs; the waits end at their event
MAIN_TITLE = "LAN Trevisk"

# Roles that say nothing of what a node is for (a panel says it groups).
EMPTY_ROLES = {"unknown", "filler", "invalid"}

# What a user of the main window must find, by role and name.
MAIN_WINDOW_MUST_HAVE = [
    ("push button", "Site ▾"),
    ("push button", "Minimise"),
    ("push button", "Close"),
    ("page tab list", "Find devices"),
    ("page tab", "Search LAN"),
    ("page tab", "Add Manually"),
    ("push button", "Search"),
    ("push button", "Add Selected…"),
    ("push button", "Assign Addresses…"),
    ("table", "Search results"),
    ("table column header", "IP Address"),
    ("check box", "Tick all results"),
    ("text", "IP Address"),
    ("password text", "Password"),
    ("combo box", None),
    ("label", "Device List"),
    ("push button", "Delete"),
    ("text", "Firmware"),
    ("push button", "Browse…"),
    ("push button", "Upgrade"),
    ("table", "Device list"),
    ("check box", "Tick all devices"),
    ("table column header", "Status"),
]

LOGIN_MUST_HAVE = [("text", "User Name"), ("password text", "Password"),
                   ("push button", "OK"), ("push button", "Cancel")]
LOGIN_TAB_ORDER = ["User Name", "Password", "OK", "Cancel"]

# The first stops of the Tab key in the main window, as a reader hears them.
TAB_ORDER = ["Site ▾", "Minimise", "Close", "Search LAN", "Add Manually", "Search"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def pump_until(condition, what, limit_s=LIMIT_S):
    """Runs the GLib loop (AT-SPI events arrive through it) until the
    condition holds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + limit_s
    # A wake-up now and then: some conditions are states read over D-Bus
    # rather than events.
    wake = GLib.timeout_add(50, lambda: True)
    try:
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for " + what)
            context.iteration(True)
    finally:
        GLib.source_remove(wake)


def children(node):
    try:
        return [c for c in node if c is not None]
    except Exception:
        return []


def walk(node, depth=0):
    yield node, depth
    for child in children(node):
        yield from walk(child, depth + 1)


def program():
    pid = int(os.environ["LT_PROGRAM_PID"])
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def is_window(node, role, name=None):
    # A window that closes while it is asked about is gone.
    try:
        return (node.getRoleName() == role and (name is None or node.name == name) and
                node.getState().contains(pyatspi.STATE_VISIBLE))
    except GLib.Error:
        return False


def window(role, name):
    app = program()
    for node in children(app) if app else []:
        if is_window(node, role, name):
            return node
    return None


def windows_of_role(role):
    app = program()
    return [n for n in children(app) if is_window(n, role)] if app else []


def find(root, role, name=None):
    for node, _ in walk(root):
        if node.getRoleName() == role and (name is None or node.name == name):
            return node
    return None


def do_action(node, action):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    check(action in names, f"{node.getRoleName()} '{node.name}' has no action {action}: {names}")
    actions.doAction(names.index(action))


def dump(root):
    lines = []
    for node, depth in walk(root):
        extra = "" if node.getState().contains(pyatspi.STATE_VISIBLE) else " (hidden)"
        lines.append("  " * depth + f'{node.getRoleName()} "{node.name}"{extra}')
    return "\n".join(lines)


def check_every_node_named(root, where):
    """Every object below the window has a role that says what it is and a
    name a reader can say."""
    for node, depth in walk(root):
        if depth == 0:
            continue
        role = node.getRoleName()
        check(role not in EMPTY_ROLES, f"{where}: a node without a role: {role} '{node.name}'")
        check(node.name.strip() != "", f"{where}: a {role} without a name")


def check_has(root, wanted, where):
    present = {(n.getRoleName(), n.name) for n, _ in walk(root)}
    roles = {r for r, _ in present}
    for role, name in wanted:
        if name is None:
            check(role in roles, f"{where}: no {role}")
        else:
            check((role, name) in present, f"{where}: no {role} '{name}'")


def check_dialog(role, title, must_have, close_with):
    dialog = pump_until(lambda: window(role, title), f"the {role} '{title}'")
    check_every_node_named(dialog, title)
    check_has(dialog, must_have, title)
    do_action(find(dialog, "push button", close_with), "Press")
    pump_until(lambda: window(role, title) is None, f"'{title}' to close")


class FocusLog:
    """The names of the objects that AT-SPI reports as gaining the focus."""

    def __init__(self):
        self.names = []
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:focused")

    def on_event(self, event):
        if event.detail1 == 1:
            self.names.append(event.source.name)


def x_window_of_program():
    out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                          "^" + MAIN_TITLE + "$"], capture_output=True, text=True, check=True)
    return out.stdout.split()[0]


def check_focus_follows_tab(focus):
    win = x_window_of_program()
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=True)
    for expected in TAB_ORDER:
        before = len(focus.names)
        subprocess.run(["xdotool", "key", "--window", win, "Tab"], check=True)
        pump_until(lambda: len(focus.names) > before, f"a focus event for '{expected}'")
        check(focus.names[-1] == expected,
              f"Tab moved the focus to '{focus.names[-1]}', expected '{expected}'")
    before = len(focus.names)
    subprocess.run(["xdotool", "key", "--window", win, "shift+Tab"], check=True)
    pump_until(lambda: len(focus.names) > before, "a focus event for Shift+Tab")
    check(focus.names[-1] == TAB_ORDER[-2],
          f"Shift+Tab moved the focus to '{focus.names[-1]}', expected '{TAB_ORDER[-2]}'")


def check_dialog_tab_order(focus, order):
    """Tab walks a dialog's controls round in the order its tree lists
    them; the keys go to the dialog, which has the X input focus."""
    heard = []
    for _ in order:
        before = len(focus.names)
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        pump_until(lambda: len(focus.names) > before, "a focus event in the dialog")
        heard.append(focus.names[-1])
    start = order.index(heard[0]) if heard[0] in order else -1
    check(start >= 0 and heard == order[start:] + order[:start],
          f"Tab in the dialog went {heard}, expected a round of {order}")


def rows(table):
    return [r for r in children(table)
            if r.getRoleName() == "table row" and find(r, "table cell") is not None]


def start_devsim(devsim):
    # The search's broadcast needs a route in this namespace, which has only
    # loopback: it stays on this machine and in this namespace.
    subprocess.run(["ip", "route", "replace", "255.255.255.255/32", "dev", "lo"], check=True)
    return subprocess.Popen([devsim, "--broadcast", "--device",
                             "kind=ipc,ip=127.0.0.1,port=38001,mac=00:11:22:33:44:55"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    main_window = pump_until(lambda: window("frame", MAIN_TITLE), "the main window")
    if sys.argv[1:] == ["--dump"]:
        print(dump(main_window))  # docs/accessibility.md shows it
        return 0
    devsim = start_devsim(sys.argv[1])
    try:
        check_every_node_named(main_window, "main window")
        check_has(main_window, MAIN_WINDOW_MUST_HAVE, "main window")

        focus = FocusLog()
        check_focus_follows_tab(focus)

        results = find(main_window, "table", "Search results")
        do_action(find(main_window, "push button", "Search"), "Press")
        pump_until(lambda: rows(results), "a search result row")
        row = rows(results)[0]
        check("127.0.0.1" in row.name, f"the result row reads '{row.name}'")

        tick = find(row, "table cell", "Tick")
        check(not tick.getState().contains(pyatspi.STATE_CHECKED), "the new result is ticked")
        do_action(tick, "Toggle")
        pump_until(lambda: tick.getState().contains(pyatspi.STATE_CHECKED), "the row's tick")

        # With a result ticked, these open their dialogs.
        do_action(find(main_window, "push button", "Add Selected…"), "Press")
        login = pump_until(lambda: window("dialog", "Device Login"), "the login dialog")
        check_every_node_named(login, "Device Login")
        check_has(login, LOGIN_MUST_HAVE, "Device Login")
        check_dialog_tab_order(focus, LOGIN_TAB_ORDER)
        do_action(find(login, "push button", "Cancel"), "Press")
        pump_until(lambda: window("dialog", "Device Login") is None, "the login dialog to close")

        check_dialog_after_press(main_window, "Assign Addresses…", "Assign Addresses",
                                 [("text", "First Address"), ("table", "Address plan"),
                                  ("push button", "Apply")], "Close")
        check_site_menu(main_window)
        check_row_menu(row, "Search result menu", "Network Settings…", "Network Settings",
                       [("text", "IP Address"), ("text", "Subnet Mask"),
                        ("push button", "Apply")], "Cancel")
        check_message_box(main_window)

        # The result joins the device list with the emulator's login; its
        # row's menu leads to the information dialog.
        do_action(find(main_window, "push button", "Add Selected…"), "Press")
        login = pump_until(lambda: window("dialog", "Device Login"), "the login dialog")
        find(login, "text", "User Name").queryEditableText().setTextContents("admin")
        do_action(find(login, "push button", "OK"), "Press")
        devices = find(main_window, "table", "Device list")
        pump_until(lambda: rows(devices), "a row in the device list")
        check_row_menu(rows(devices)[0], "Device menu", "Device Details", "Device Details",
                       [("text", "IP"), ("text", "MAC"), ("password text", "Password"),
                        ("push button", "OK")],
                       "Cancel")

        do_action(find(main_window, "push button", "Close"), "Press")
        pump_until(program_ended, "the program to end after Close")
    finally:
        devsim.terminate()
        devsim.wait()
    print("at_spi_test: all checks passed")
    return 0


def program_ended():
    # A child that has ended but is not yet reaped stays a zombie.
    try:
        with open(f"/proc/{os.environ['LT_PROGRAM_PID']}/stat") as stat:
            return stat.read().split(") ")[1].startswith("Z")
    except OSError:
        return True


def check_dialog_after_press(main_window, button, title, must_have, close_with):
    do_action(find(main_window, "push button", button), "Press")
    check_dialog("dialog", title, must_have, close_with)


def visible_popup(name):
    for candidate in windows_of_role("frame"):
        try:
            popup = find(candidate, "popup menu", name)
        except GLib.Error:
            continue
        if popup is not None:
            return popup
    return None


def check_row_menu(row, menu_name, item, title, must_have, close_with):
    """The context menu of a row, opened by a right click on it, and the
    dialog of one of its items."""
    box = row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + box.width // 2),
                    str(box.y + box.height // 2), "click", "3"], check=True)
    popup = pump_until(lambda: visible_popup(menu_name), f"the menu '{menu_name}'")
    check_every_node_named(popup.parent, menu_name)
    do_action(find(popup, "menu item", item), "Press")
    check_dialog("dialog", title, must_have, close_with)


def check_message_box(main_window):
    """A message box is an alert named by its caption: here the one that
    says a file is no firmware."""
    field = find(main_window, "text", "Firmware")
    field.queryEditableText().setTextContents(os.path.abspath(__file__))
    do_action(find(main_window, "push button", "Upgrade"), "Press")
    alert = pump_until(lambda: window("alert", "Reminder"), "the message box")
    check_every_node_named(alert, "the message box")
    do_action(find(alert, "push button", "OK"), "Press")
    pump_until(lambda: window("alert", "Reminder") is None, "the message box to close")


def check_site_menu(main_window):
    do_action(find(main_window, "push button", "Site ▾"), "Press")

    popup = pump_until(lambda: visible_popup("Site menu"), "the site menu")
    check_every_node_named(popup.parent, "the site menu")
    items = [n for n in children(popup) if n.getRoleName() == "menu item"]
    check([i.name for i in items][:2] == ["Open Site…", "Save Site As…"],
          f"the site menu holds {[i.name for i in items]}")
    log = next(i for i in items if i.name == "Activity Log")
    do_action(log, "Press")
    check_dialog("dialog", "Activity Log", [("table", "Activity log"), ("push button", "Export…")],
                 "Close")


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print("at_spi_test: FAILED: " + str(failure), file=sys.stderr)
        sys.exit(1)
