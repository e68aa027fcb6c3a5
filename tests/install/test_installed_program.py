#!/usr/bin/env python3
"""The installed program works from its installed tree alone.

`meson install --destdir` puts the built tree into a private folder; a
pseudo catalogue with marks unique to this run goes to the installed
<prefix>/share/locale/en_US. The program is then started the way a desktop
starts it, by the installed launcher entry's Exec line with PATH holding
only the installed <prefix>/bin in front, in a private desktop session under
LANG=en_US.UTF-8, and signed in to ludaro-devserver's demo account:

- the Exec line resolves to the installed binary, and the process that runs
  is that binary (/proc/<pid>/exe);
- its windows come up and the demo collection is listed: the templates are
  compiled into the binary;
- a text of the window reads in this run's marks, so the catalogue bound is
  the installed one, and /proc/<pid>/maps shows that catalogue mapped and
  no file of the build or source tree mapped at all;
- the program's icons are read from the installed share/icons (the files
  opened there are watched with inotify), and the launcher's Icon is a file
  of that name under the installed share/icons/hicolor.
"""

import ctypes
import json
import os
import pathlib
import secrets
import shlex
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "e2e"))

import desktop_session as ds  # noqa: E402
import pseudo_catalogue as pc  # noqa: E402
from desktop_session import check, step, wait_for  # noqa: E402
from test_main_window_flow import api  # noqa: E402

LANG = "en_US.UTF-8"
APP_ID = "app.ludaro.Ludaro"
FIELD_CODES = {"%f", "%F", "%u", "%U", "%d", "%D", "%n", "%N", "%i", "%c", "%k", "%v", "%m"}


class OpenedFiles:
    """Every file opened in a folder tree from now on, as inotify reports it."""

    IN_OPEN = 0x20
    IN_ISDIR = 0x40000000

    def __init__(self, top):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        check(self.fd >= 0, f"inotify_init1 failed: {os.strerror(ctypes.get_errno())}")
        self.folders = {}
        self.opened = set()
        for folder, _dirs, _files in os.walk(top):
            wd = self.libc.inotify_add_watch(self.fd, os.fsencode(folder), self.IN_OPEN)
            check(wd >= 0, f"cannot watch {folder}: {os.strerror(ctypes.get_errno())}")
            self.folders[wd] = pathlib.Path(folder)

    def read(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.opened
            offset = 0
            while offset < len(data):
                wd, mask, _cookie, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16 : offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                if mask & self.IN_OPEN and not mask & self.IN_ISDIR and name:
                    self.opened.add(self.folders[wd] / os.fsdecode(name))

    def close(self):
        os.close(self.fd)


def install(session):
    options = session.options
    destdir = session.root / "installed"
    result = subprocess.run(
        [options.meson, "install", "-C", options.build_root, "--destdir", str(destdir), "--no-rebuild", "--quiet"],
        capture_output=True,
        text=True,
    )
    check(result.returncode == 0, f"meson install failed:\n{result.stdout}\n{result.stderr}")
    introspected = subprocess.run(
        [options.meson, "introspect", options.build_root, "--installed"],
        capture_output=True,
        text=True,
        check=True,
    )
    installed = json.loads(introspected.stdout)  # built file -> its place under the prefix

    def placed(built):
        built = os.path.realpath(built)
        target = next((to for source, to in installed.items() if os.path.realpath(source) == built), None)
        check(target, f"{built} is not installed")
        return destdir / target.lstrip("/")

    return destdir, placed


def maps_of(pid):
    """The files mapped into the process."""
    files = set()
    with open(f"/proc/{pid}/maps", encoding="utf-8", errors="replace") as maps:
        for line in maps:
            parts = line.split(None, 5)
            if len(parts) == 6 and parts[5].startswith("/"):
                files.add(parts[5].strip().removesuffix(" (deleted)"))
    return files


def under(path, folder):
    try:
        pathlib.Path(path).resolve().relative_to(pathlib.Path(folder).resolve())
        return True
    except ValueError:
        return False


def marked_texts(node, mark):
    """Names of showing nodes under `node`, outside long lists, that carry `mark`."""
    found, queue = [], [node]
    while queue:
        current = queue.pop(0)
        try:
            if mark in (current.name or ""):
                found.append(current.name)
            if current.roleName not in ("list", "table"):
                queue.extend(c for c in current.children if c.showing)
        except Exception:  # the tree changes while the program works
            pass
    return found


def run(session):
    options = session.options
    check(session.devserver_path, "needs --devserver")
    source_root = pathlib.Path(__file__).resolve().parent.parent.parent
    build_root = pathlib.Path(options.build_root).resolve()

    step("install into a private folder")
    destdir, placed = install(session)
    binary = placed(options.ludaro)
    prefix = binary.parent.parent
    check(binary.is_file() and os.access(binary, os.X_OK), f"no installed program at {binary}")
    check(under(binary, destdir), f"{binary} lies outside the installed tree")

    step("a pseudo catalogue for this run in the installed share/locale")
    tag = secrets.token_hex(3)
    open_mark, close_mark = f"\u27ea{tag}:", "\u27eb"
    language = pc.environment_language(LANG)
    catalogue = prefix / "share" / "locale" / language / "LC_MESSAGES" / "ludaro.mo"
    catalogue.parent.mkdir(parents=True, exist_ok=True)
    pc.compile_pseudo(options.template, catalogue, language, open_mark, close_mark)

    step("the launcher entry")
    desktop_file = placed(pathlib.Path(options.build_root) / "data" / f"{APP_ID}.desktop")
    entry = {}
    section = None
    for line in desktop_file.read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            section = line.strip()
        elif section == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
    command = [word for word in shlex.split(entry.get("Exec", "")) if word not in FIELD_CODES]
    check(command, f"the launcher entry has no Exec line: {entry}")
    bin_dir = str(prefix / "bin")
    found = shutil.which(command[0], path=bin_dir + os.pathsep + os.environ.get("PATH", ""))
    check(found and os.path.samefile(found, binary), f"Exec={entry['Exec']} runs {found}, not {binary}")
    if "TryExec" in entry:
        tried = shutil.which(entry["TryExec"], path=bin_dir)
        check(tried and os.path.samefile(tried, binary), f"TryExec={entry['TryExec']} finds {tried}")
    icon = entry.get("Icon", "")
    icons = [
        path
        for path in (prefix / "share" / "icons" / "hicolor").glob("*/apps/*")
        if path.stem == icon and path.suffix in (".png", ".svg")
    ]
    check(icons, f"no icon {icon!r} under {prefix}/share/icons/hicolor")
    for path in icons:
        head = path.read_bytes()[:8]
        check(head.startswith(b"\x89PNG") or b"<" in head, f"{path} is not an image")

    opened = OpenedFiles(prefix / "share")
    try:
        step("start it by the launcher's Exec line and sign in")
        server = session.start_devserver()
        token = api(server, "/api/auth/login/", body={"username": "demo", "password": session.demo_password})["token"]
        titles = {entry["game"]["title"] for entry in api(server, "/api/collection/", token)}
        program = session.start_ludaro(lang=LANG, command=command, path=bin_dir)
        running = pathlib.Path(os.readlink(f"/proc/{program.pid}/exe"))
        check(os.path.samefile(running, binary), f"the process runs {running}, not {binary}")

        def window_with(role, names):
            def found():
                for window in session.windows():
                    for node in window.findChildren(lambda n: n.roleName == role and n.showing):
                        if node.name in names:
                            return window, node
                return None

            return wait_for(found, f"a window with the {role} {names[0]!r}")

        shown = lambda text: (text, open_mark + text + close_mark)
        window, _ = window_with("button", shown("Sign In"))
        api_url = next(iter(window.findChildren(lambda n: n.roleName == "text" and n.name in shown("API URL"))), None)
        if api_url is None:
            window.findChild(lambda n: n.roleName == "list item" and n.name in shown("Server")).click()
            api_url = wait_for(
                lambda: next(iter(window.findChildren(lambda n: n.roleName == "text" and n.name in shown("API URL"))), None),
                "the API URL field",
            )
        api_url.text = server
        for name, value in (("Username", "demo"), ("Password", session.demo_password)):
            field = wait_for(
                lambda: next(iter(window.findChildren(lambda n: n.roleName == "text" and n.name in shown(name))), None),
                f"the {name} field",
            )
            field.text = value
        sign_in_texts = marked_texts(window, open_mark)
        window.findChild(lambda n: n.roleName == "button" and n.name in shown("Sign In")).doActionNamed("click")
        main, _ = window_with("toggle button", shown("Main Menu"))
        wait_for(
            lambda: titles <= {row.name for row in main.findChildren(lambda n: n.roleName == "list item")},
            "the demo collection listed",
        )

        step("the installed catalogue is the one bound")
        texts = wait_for(lambda: sign_in_texts + marked_texts(main, open_mark), "a text of the installed catalogue")
        step(f"  e.g. {texts[:3]}")
        mapped = maps_of(program.pid)
        check(str(catalogue.resolve()) in {str(pathlib.Path(p).resolve()) for p in mapped},
              f"{catalogue} is not mapped; mapped: {sorted(mapped)}")
        strays = sorted(p for p in mapped if under(p, build_root) or under(p, source_root))
        check(not strays, f"files of the build or source tree mapped: {strays}")

        step("the icons come from the installed share/icons")
        icons_dir = prefix / "share" / "icons"
        read = wait_for(
            lambda: {p for p in opened.read() if under(p, icons_dir) and p.stem == APP_ID},
            "the application icon read from the installed tree",
        )
        step(f"  read {sorted(str(p.relative_to(prefix)) for p in read)}")

        check(session.close_all(program) == 0, "the program did not end with status 0")
    finally:
        opened.close()


if __name__ == "__main__":
    ds.main(run, options=["--template", "--meson", "--build-root"])
