"""A private desktop session for driving the real ludaro program.

Each Session has its own X server (Xvfb), its own D-Bus session bus with the
accessibility bus on it, an unlocked gnome-keyring with an empty login
keyring, and a fresh HOME, so that tests running side by side never see each
other's windows, keyrings or configuration. The program is driven through the
accessibility tree (dogtail) and closed the way a window manager closes a
window (WM_DELETE_WINDOW).

Every wait polls a condition up to a generous deadline: the tests run on
loaded two-core machines, and none of them sleeps a fixed time to be safe.
"""

import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEADLINE = 60.0  # seconds; generous on purpose


class Failure(AssertionError):
    pass


def _bus_errors():
    """What a call over the accessibility bus raises while the program is busy
    or a node is gone (a time-out, an object that no longer exists)."""
    try:
        from gi.repository import GLib

        return (GLib.GError,)
    except ImportError:
        return ()


def wait_for(condition, what, deadline=DEADLINE, interval=0.1):
    """Polls `condition` until it gives a true value, which is returned.

    An error of the accessibility bus counts as "not yet": the tree changes
    while the program works. If the wait runs out, the last such error is
    part of the reason.
    """
    end = time.monotonic() + deadline
    bus_errors = _bus_errors()
    last_error = None
    while True:
        try:
            value = condition()
        except bus_errors as error:
            value, last_error = None, error
        if value:
            return value
        if time.monotonic() > end:
            said = f" (the accessibility bus last said: {last_error})" if last_error else ""
            raise Failure(f"timed out waiting for {what}{said}")
        time.sleep(interval)


def press(node):
    """Activates a control whose action does its work at once on the
    program's main loop (signing out stores, writes and swaps windows). On a
    busy machine the bus may give up waiting for the reply while the program
    is still at it; the caller then waits for the outcome as usual."""
    try:
        node.doActionNamed("click")
    except _bus_errors() as error:
        if "Timeout" not in str(error) and "Did not receive a reply" not in str(error):
            raise


_started = time.monotonic()


def step(what):
    """Says how far a test got, for the test log."""
    print(f"[{time.monotonic() - _started:6.1f}s] {what}", flush=True)


def check(value, message):
    if not value:
        raise Failure(message)


class Session:
    def __init__(self, ludaro, devserver=None):
        self.ludaro = ludaro
        self.devserver_path = devserver
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="ludaro-e2e-"))
        self.home = self.root / "home"
        self.runtime = self.root / "runtime"
        self.home.mkdir()
        self.runtime.mkdir(mode=0o700)
        self.processes = []  # (name, Popen) to stop at the end, newest last
        self.env = {}
        self.server_url = None
        self.demo_password = None
        self._display = None
        self._desktop = None

    # --- the session's services ------------------------------------------

    def start(self):
        base = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": str(self.home),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "GSETTINGS_BACKEND": "memory",
            "GDK_DEBUG": "no-portals",
            # The program is driven through the accessibility bus.
            "GTK_A11Y": "atspi",
        }
        self._start_xvfb(base)
        self._start_dbus(base)
        self._start_keyring()
        # dogtail reads the bus and the display from this process's environment.
        os.environ.pop("NO_AT_BRIDGE", None)
        os.environ.update(
            {k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_RUNTIME_DIR")}
        )
        return self

    def _start_xvfb(self, base):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write_end)
        self.processes.append(("Xvfb", xvfb))
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise Failure("Xvfb did not start")
                number += chunk
        self.env = dict(base, DISPLAY=":" + number.decode().strip())

    def _start_dbus(self, base):
        out = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            env=self.env,
            capture_output=True,
            text=True,
            check=True,
        ).stdout.split("\n")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0].strip()
        self._dbus_pid = int(out[1].strip())

    def _start_keyring(self):
        # A newline is the empty password of a fresh login keyring, unlocked at once.
        out = subprocess.run(
            ["gnome-keyring-daemon", "--unlock", "--components=secrets"],
            input="\n",
            env=self.env,
            capture_output=True,
            text=True,
            check=True,
        ).stdout
        for line in out.splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                self.env[key] = value

    def stop(self):
        for _name, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for key in ("GNOME_KEYRING_PID",):
            if key in self.env:
                _kill(int(self.env[key]))
        if getattr(self, "_dbus_pid", None):
            _kill(self._dbus_pid)
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # --- the development server -------------------------------------------

    def start_devserver(self, *options):
        """Starts ludaro-devserver with the demo account and `options`; its address."""
        import secrets

        self.demo_password = "demo-" + secrets.token_hex(8)
        server = subprocess.Popen(
            [
                self.devserver_path,
                "--port", "0",
                "--seed-demo",
                "--auto-verify",
                "--demo-password", self.demo_password,
                *options,
            ],
            env=self.env,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        self.processes.append(("ludaro-devserver", server))
        for line in server.stdout:
            match = re.match(r"ludaro-devserver listening on (\S+)", line)
            if match:
                self.server_url = match.group(1)
                break
        else:
            raise Failure("ludaro-devserver ended before it listened")
        return self.server_url

    # --- the program --------------------------------------------------------

    def start_ludaro(self, lang=None, command=None, path=None, language=None):
        """Starts the program (or `command`) in the session; under the locale
        `lang` in place of C.UTF-8 and with LANGUAGE=`language`, with `path`
        in front of PATH."""
        self._runs = getattr(self, "_runs", 0) + 1
        log = open(self.root / f"ludaro-{self._runs}.log", "w")
        env = dict(self.env)
        if lang:
            env["LANG"] = lang
        if language:
            env["LANGUAGE"] = language
        if path:
            env["PATH"] = path + os.pathsep + env["PATH"]
        program = subprocess.Popen(
            command or [self.ludaro], env=env, stdout=log, stderr=subprocess.STDOUT
        )
        log.close()
        program.log_path = self.root / f"ludaro-{self._runs}.log"
        self.processes.append(("ludaro", program))
        return program

    def report_programs(self, lines=40):
        """Says, after a failure, how each run of the program ended, with the end of its output."""
        for name, process in self.processes:
            if name != "ludaro":
                continue
            status = process.poll()
            state = "still running" if status is None else f"ended with status {status}"
            print(f"ludaro ({process.log_path.name}) {state}; its last output:")
            try:
                output = process.log_path.read_text(errors="replace").splitlines()[-lines:]
            except OSError as error:
                output = [f"(unreadable: {error})"]
            for line in output:
                print(f"  | {line}")

    def write_config(self, values):
        self.config_path.parent.mkdir(parents=True, exist_ok=True)
        self.config_path.write_text(json.dumps(values, indent=2), encoding="ascii")

    def wait_exit(self, program, deadline=DEADLINE):
        try:
            return program.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            raise Failure("ludaro did not end") from None

    @property
    def config_path(self):
        return self.home / ".config" / "ludaro-desktop" / "config.json"

    def config(self):
        return json.loads(self.config_path.read_text(encoding="ascii"))

    def stored_token(self, api_url, username):
        """The token the keyring holds for the pair, or None."""
        result = subprocess.run(
            ["secret-tool", "lookup", "api_url", api_url, "username", username],
            env=self.env,
            capture_output=True,
            text=True,
        )
        return result.stdout if result.returncode == 0 and result.stdout else None

    # --- the accessibility tree ---------------------------------------------

    def desktop(self):
        if self._desktop is None:
            from dogtail.config import config

            config.checkForA11y = False  # the private session has no settings daemon
            config.logDebugToFile = False
            config.logDebugToStdOut = False
            config.searchShowingOnly = True
            from dogtail import tree

            self._desktop = tree.root
        return self._desktop

    def app_node(self):
        """The running program in the accessibility tree."""
        return wait_for(
            lambda: next(
                (a for a in self.desktop().children if a.name == "ludaro"),
                None,
            ),
            "the program on the accessibility bus",
        )

    def windows(self):
        try:
            return [w for w in self.app_node().children if w.showing]
        except Exception:  # the tree changes under us while windows come and go
            return []

    def window_with(self, role, name):
        """The showing window that holds a control with this role and name."""

        def find():
            for window in self.windows():
                try:
                    if _find(window, role, name) is not None:
                        return window
                except Exception:
                    pass
            return None

        return wait_for(find, f"a window with the {role} {name!r}")

    def control(self, window, role, name):
        return wait_for(lambda: _find(window, role, name), f"the {role} {name!r}")

    # --- X windows ---------------------------------------------------------

    def close_all(self, program, deadline=DEADLINE):
        """Closes every window as a user would, until the program ends; its status."""
        end = time.monotonic() + deadline
        while True:
            self.close_windows()
            try:
                return program.wait(timeout=1.0)
            except subprocess.TimeoutExpired:
                # A window may have been about to map when asked; ask again.
                if time.monotonic() > end:
                    raise Failure("ludaro did not end after its windows were closed") from None

    def close_windows(self):
        """Asks every top-level window to close, as a window manager does."""
        from Xlib import X, display, protocol

        connection = display.Display(self.env["DISPLAY"])
        try:
            wm_protocols = connection.intern_atom("WM_PROTOCOLS")
            wm_delete = connection.intern_atom("WM_DELETE_WINDOW")
            root = connection.screen().root
            for window in root.query_tree().children:
                attributes = window.get_attributes()
                if attributes.map_state != X.IsViewable:
                    continue
                protocols = window.get_wm_protocols() or []
                if wm_delete not in protocols:
                    continue
                event = protocol.event.ClientMessage(
                    window=window,
                    client_type=wm_protocols,
                    data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]),
                )
                window.send_event(event)
            # A round trip before the connection closes: a busy X server now
            # and then drops a request whose connection has already closed.
            connection.sync()
        finally:
            connection.close()


def find_outside_lists(node, role, name=None):
    """The first showing node of `role` (and `name`) below `node`, breadth
    first, without descending into lists and tables: a collection of
    thousands makes a full walk of the tree take minutes."""
    queue = [node]
    while queue:
        current = queue.pop(0)
        try:
            children = current.children
        except Exception:  # the tree changes while the program works
            continue
        for child in children:
            try:
                if child.roleName == role and (name is None or child.name == name) and child.showing:
                    return child
                if child.roleName not in ("list", "table"):
                    queue.append(child)
            except Exception:
                pass
    return None


def _find(node, role, name):
    from dogtail.predicate import GenericPredicate

    try:
        return node.findChild(
            GenericPredicate(name=name, roleName=role), retry=False, requireResult=False
        )
    except Exception:
        return None


# The plain items of the main menu, top to bottom, after its "View" section:
# its commands, then Keyboard Shortcuts and About.
MAIN_MENU_ITEMS = ["Stats", "Players", "Sync BGG Plays", "Log Out", "Keyboard Shortcuts", "About ludaro"]


def main_menu_item(window, name, shown=None):
    """An item of the open main menu of `window`, or None.

    GTK 4.18 gives the items of a popover menu no accessible name (their
    labelled-by label reads empty), so the item is found by name when the
    toolkit provides one, else by its place among the menu's plain items.
    Under a translation, `shown` gives the text shown for an English one.
    """
    named = _find(window, "menu item", name)
    if named is None and shown is not None:
        named = _find(window, "menu item", shown(name))
    if named is not None:
        return named
    menu = _find(window, "menu", "Main Menu")
    if menu is None and shown is not None:
        menu = _find(window, "menu", shown("Main Menu"))
    if menu is None:
        return None
    items = menu.findChildren(lambda node: node.roleName == "menu item")
    if len(items) != len(MAIN_MENU_ITEMS):
        return None
    return items[MAIN_MENU_ITEMS.index(name)]


def _kill(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass


class Ended(BaseException):
    """A signal that ends the test: raised so that the report and the clean-up still run."""


def _end_on_signal(number, _frame):
    raise Ended(f"ended by signal {signal.Signals(number).name}")


def main(run, options=()):
    """Runs `run(session)` with the paths from the command line; exit status 0 on success.

    Each of `options` ("--name") is one more option of the command line, read
    by the test as session.options.name.

    Whatever ends a test that fails, a failed check, an exception of any type,
    a signal, or the program under test dying, the output says why (with the
    traceback for an exception and the program's own output when it ended),
    flushed before the process exits.
    """
    import argparse
    import faulthandler
    import traceback

    sys.stdout.reconfigure(line_buffering=True)
    sys.stderr.reconfigure(line_buffering=True)
    # A crash of the interpreter itself (in a C library) still shows where it was.
    faulthandler.enable(file=sys.stdout)
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, _end_on_signal)

    parser = argparse.ArgumentParser()
    parser.add_argument("--ludaro", required=True)
    parser.add_argument("--devserver")
    for option in options:
        parser.add_argument(option)
    args = parser.parse_args()
    for tool in ("Xvfb", "dbus-daemon", "gnome-keyring-daemon", "secret-tool"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            sys.exit(77)
    session = Session(args.ludaro, args.devserver)
    session.options = args
    failed = True
    try:
        session.start()
        run(session)
        failed = False
    except Failure as failure:
        print(f"FAILED: {failure}")
    except Ended as ended:
        print(f"FAILED: {ended}")
        traceback.print_exc(file=sys.stdout)
    except BaseException as error:  # noqa: B036 - every way out must say why
        print(f"FAILED: {type(error).__name__}: {error}")
        traceback.print_exc(file=sys.stdout)
    finally:
        if failed:
            session.report_programs()
        try:
            session.stop()
        except BaseException as error:  # noqa: B036
            print(f"(stopping the session failed: {type(error).__name__}: {error})")
        sys.stdout.flush()
    if failed:
        sys.exit(1)
    print("passed")
