#!/usr/bin/env python3
"""Every text the program shows comes from its catalogue.

The template of the current sources (build/po/ludaro.pot) is turned into a
pseudo translation in which every message reads as its English inside
brackets ("Sign In" -> "⟦Sign In⟧"), compiled and placed where the program in
the build tree looks for the pseudo language en_XA:
build/po/en_XA/LC_MESSAGES/ludaro.mo, removed again at the end. The real
program then runs under LANG=de_DE.UTF-8 and LANGUAGE=en_XA:de against
ludaro-devserver's demo account, so that its own texts show in brackets and
the toolkit's in German: an English text on screen is a mark missed. The
sign-in window, the account creation, the main window with a game open, its
menu and drop-downs, every dialog, the removal alerts, the toasts of a play
sync, the shortcuts window and the about dialog are read through the
accessibility tree: the name, the description (a tooltip lands there) and
the text of every showing node.

A text passes when:
- it has no letters (numbers, dates, symbols, punctuation);
- it equals a text read from the development server over its HTTP API
  (titles, names, designers, notes, month names, its answers to a wrong
  password and to a sign-up...) or typed in by this test (the server's
  address, user names);
- it equals a text the toolkit shows under that locale (the translations of
  its catalogues gtk40 and libadwaita, German and the few that gettext finds
  for en_XA under "en", and the English of the close button of libadwaita's
  dialogs, which it looks up outside its catalogue), such a text's
  placeholders filled with passing texts; a toolkit message that German
  leaves untranslated does not pass;
- it equals "ludaro" or the version (the program's name stays a name);
- or every letter in it lies inside brackets or in a whole word-bounded
  data text, where each bracketed part is a text of the program's catalogue
  (markup and a mnemonic's underscore aside) whose placeholders are filled
  with passing texts: "⟦Remove Quinn?⟧" passes through "Remove {name}?",
  "Catan (1995)" through the data text "Catan", while "Remove Quinn?",
  "⟦Remove ⟦Quinn⟧?⟧" and "⟦Winner: never⟧" do not.
Where the program or the toolkit shows a piece of something else, those
pieces pass as whole words in that place only: in the shortcuts window the
keys as GTK 4 names them in that locale ("Strg", "Q", "F5"), in the
statistics the chart's captions, the first characters of the server's month
names.
A server text that is also a message of the program's catalogue ("Own", a
status as the server words it) is not counted as data, except inside a row,
tile or page named after a game, where that game's record passes whole word
by word, as the server sent it; a text that is both the toolkit's and the
program's (a German word that reads as the English: "Name", "Status") passes
only as the name of a node whose description is the toolkit's alone. Editable
fields' contents are what a person typed (or the data being edited) and are
not judged; their names and descriptions are. Of a list or a table, the
first 40 rows are read: rows differ by data, not by kind. GTK 4.18 exposes
no text for a menu's items: that the main menu's items are messages of the
catalogue is checked instead, and the window test EveryTranslatedTextTest reads
the menu itself (an item whose English is also a shortcut's, "Keyboard
Shortcuts", passes here without its mark).

Every failing text is listed once per pattern (numbers and data blotted
out), with the kind of node, where it showed and the path to it.
"""

import json
import os
import pathlib
import secrets
import time
import urllib.error
import urllib.parse
import urllib.request

import desktop_session as ds
import pseudo_catalogue as pc
from desktop_session import check, step, wait_for
from test_main_window_flow import api

# The toolkit speaks German, whose catalogues of GTK and libadwaita are
# complete, and the program the pseudo language, which gettext tries first: a
# text of ours shows in brackets, the toolkit's in German, and any English left
# is a mark missed. en_XA is a language that no real translation takes.
LANG = "de_DE.UTF-8"
PSEUDO = "en_XA"
LANGUAGES = [PSEUDO, "de"]
ENVIRONMENT = {"LANG": LANG, "LANGUAGE": ":".join(LANGUAGES)}
QUERY = "haven"
LIST_ROWS = 40
NEWCOMER = ("newcomer", "newcomer@example.org", "New Comer")


def shown(text):
    """How the program shows a text of its catalogue under the pseudo translation."""
    return pc.OPEN + text + pc.CLOSE


def forms(text):
    return (text, shown(text))


def find(node, role, text, showing=True):
    """The first node of `role` below `node` named `text`, translated or not."""
    names = forms(text)
    try:
        return node.findChild(
            lambda n: n.roleName == role and n.name in names and (not showing or n.showing),
            retry=False,
            requireResult=False,
        )
    except Exception:  # the tree changes while the program works
        return None


def control(node, role, text, deadline=ds.DEADLINE):
    return wait_for(lambda: find(node, role, text), f"the {role} {text!r}", deadline)


def click(node):
    """Clicks a button by its action, a row (which has none) with the pointer."""
    from dogtail.tree import ActionNotSupported

    try:
        node.doActionNamed("click")
    except ActionNotSupported:
        node.click()


def press(key):
    from dogtail import rawinput

    rawinput.pressKey(key)


def over(window, role, text):
    """The dialog or alert over the window with this role and title, or None."""
    names = forms(text)
    try:
        return next(
            (n for n in window.children[0].children if n.roleName == role and n.name in names),
            None,
        )
    except Exception:
        return None


def dialog(window, text, role="dialog"):
    return wait_for(lambda: over(window, role, text), f"the {role} {text!r}")


def gone(window, text, role="dialog"):
    wait_for(lambda: over(window, role, text) is None, f"the {role} {text!r} closed")


def list_names(node, role="list item"):
    try:
        return [n.name for n in node.findChildren(lambda n: n.roleName == role and n.showing)]
    except Exception:
        return []


# --- reading the windows ----------------------------------------------------


class Audit:
    """Reads what windows show and keeps every text the judge refuses."""

    LISTS = ("list", "table", "tree", "tree table", "list box")

    def __init__(self, judge, records=None):
        self.judge = judge
        # The texts of each game's record, by its title: a row, tile or page
        # named after the game shows them as the server words them.
        self.records = {title: pc.Judge.words(texts) for title, texts in (records or {}).items() if texts}
        self.problems = {}  # shape -> (places, example text, path, reason, kinds of node)
        self.places = []

    def read(self, node, where, words=None):
        """Judges every showing node under `node` (itself included); the whole
        words of `words` pass as data texts do."""
        import pyatspi

        self.places.append(where)
        started, count, skipped = time.monotonic(), 0, 0
        stack = [(node, (), words)]
        while stack:
            current, trail, context = stack.pop()
            try:
                states = current.getState()
                if not states.contains(pyatspi.STATE_SHOWING) and current is not node:
                    continue
                role = current.roleName
                name = current.name
                description = current.description
                texts = [("name", name), ("description", description)]
                # A row with a field in it gives the field's contents as its text.
                if not states.contains(pyatspi.STATE_EDITABLE) and role not in ("list item", "spin button"):
                    try:
                        text_iface = current.queryText()
                        content = text_iface.getText(0, text_iface.characterCount)
                        if content != name:
                            texts.append(("text", content))
                    except NotImplementedError:
                        pass
                count += 1
                if role in ("list item", "grouping", "table cell") and name:
                    context = self.record_words(name) or context
                here = trail + (f"{role} {name!r}" if name else role,)
                for kind, text in texts:
                    reason = self.judge.problem(text, words=context)
                    # A text both the toolkit's and the program's passes on a node
                    # the toolkit made: one whose description is the toolkit's own
                    # (the window's "Close" button, "Close the window").
                    if reason and kind == "name" and self.judge.shared_text(text) and self.judge.toolkit_only(description):
                        reason = None
                    if reason is not None:
                        shape = self.judge.shape(text)
                        places, _, _, _, roles = self.problems.setdefault(
                            shape, ([], text.strip(), " > ".join(here[-4:]), reason, [])
                        )
                        if where not in places:
                            places.append(where)
                        if f"{kind} of a {role}" not in roles:
                            roles.append(f"{kind} of a {role}")
                children = current.childCount
                if role in self.LISTS:
                    children = min(children, LIST_ROWS)
                for index in reversed(range(children)):
                    child = current.getChildAtIndex(index)
                    if child is not None:
                        stack.append((child, here, context))
            except Exception:  # a node gone while reading it
                skipped += 1
        step(f"  read {count} nodes of {where} in {time.monotonic() - started:.1f}s"
             + (f" ({skipped} gone while reading)" if skipped else ""))
        return count

    def record_words(self, name):
        """The words of the game record a node shows, from the node's name:
        the title, or the title and more after a non-letter (a tile's
        "Catan, 1995")."""
        if name in self.records:
            return self.records[name]
        for title, words in self.records.items():
            if name.startswith(title) and not pc.letters(name[len(title) : len(title) + 1]):
                return words
        return None

    def note(self, text, reason, role, where, path):
        self.places.append(where)
        self.problems.setdefault(text, ([where], text, path, reason, [f"name of a {role}"]))

    def report(self):
        lines = []
        for shape, (places, text, path, reason, roles) in sorted(
            self.problems.items(), key=lambda item: (self.places.index(item[1][0][0]), item[0])
        ):
            example = f" (e.g. {text!r})" if text != shape else ""
            lines.append(
                f"  {shape!r}{example}: {reason}; the {', '.join(roles)} in {'; '.join(places)}; at {path}"
            )
        return lines


# --- the server's own texts -------------------------------------------------


def strings_in(value, into):
    """Every text in a JSON answer, but the status keys (own, wish...) that the
    program shows in words of its own."""
    if isinstance(value, str):
        into.add(value)
    elif isinstance(value, list):
        for item in value:
            strings_in(item, into)
    elif isinstance(value, dict):
        for key, item in value.items():
            if key != "status":
                strings_in(item, into)
    return into


def answered(server, path, body):
    """The strings of the server's answer to a POST, whether it accepts it or not."""
    request = urllib.request.Request(server + path, data=json.dumps(body).encode())
    request.add_header("Content-Type", "application/json")
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            raw = answer.read()
    except urllib.error.HTTPError as error:
        raw = error.read()
    try:
        return strings_in(json.loads(raw), set())
    except ValueError:
        return set()


def server_texts(session, server):
    token = api(server, "/api/auth/login/", body={"username": "demo", "password": session.demo_password})["token"]
    answers = {}
    answers["collection"] = api(server, "/api/collection/", token)
    answers["players"] = api(server, "/api/players/", token)
    answers["records"] = [api(server, f"/api/players/{p['id']}/", token) for p in answers["players"]]
    answers["stats"] = api(server, "/api/stats/", token)
    answers["hits"] = api(server, "/api/bgg/search/?q=" + urllib.parse.quote(QUERY), token)
    answers["plays"] = {
        entry["game"]["title"]: api(server, f"/api/games/{entry['game']['id']}/plays/", token)
        for entry in answers["collection"]
        if (entry.get("play_count") or 0) > 0
    }
    texts = strings_in(answers, set())
    # What the server says to a wrong password and to a sign-up, which the
    # program shows in the server's words.
    texts |= answered(server, "/api/auth/login/", {"username": "demo", "password": "not the password"})
    probe = "probe" + secrets.token_hex(4)
    texts |= answered(
        server,
        "/api/auth/register/",
        {"username": probe, "email": probe + "@example.org", "password": "a good password", "first_name": ""},
    )
    texts |= {server, server + "/", "demo", *NEWCOMER}
    return token, answers, texts


# --- the catalogue in the build tree ----------------------------------------


def installed(lang):
    """Whether the C library has the locale `lang`."""
    import locale

    saved = locale.setlocale(locale.LC_ALL)
    try:
        locale.setlocale(locale.LC_ALL, lang)
        return True
    except locale.Error:
        return False
    finally:
        locale.setlocale(locale.LC_ALL, saved)


class BuildTreeCatalogue:
    """The pseudo catalogue in <build>/po/<language>/LC_MESSAGES, there only
    while the test runs."""

    def __init__(self, ludaro, template):
        self.folder = pathlib.Path(ludaro).resolve().parent.parent / "po"
        self.language = PSEUDO
        self.template = template
        self.created = []
        self.path = self.folder / self.language / "LC_MESSAGES" / "ludaro.mo"

    def __enter__(self):
        check(self.folder.is_dir(), f"no catalogue folder {self.folder} beside the program")
        for folder in (self.folder / self.language, self.folder / self.language / "LC_MESSAGES"):
            if not folder.exists():
                folder.mkdir()
                self.created.append(folder)
        staging = self.path.with_name(f".ludaro-{os.getpid()}.mo")
        self.messages = pc.compile_pseudo(self.template, staging, self.language)
        os.replace(staging, self.path)
        return self

    def __exit__(self, *exc):
        pc.remove_quietly(self.path)
        for folder in reversed(self.created):
            try:
                folder.rmdir()
            except OSError:
                pass


# --- the flow -----------------------------------------------------------------


def main_window(session):
    for window in session.windows():
        if find(window, "toggle button", "Main Menu") is not None:
            return window
    return None


def window_with(session, role, text):
    def found():
        for window in session.windows():
            if find(window, role, text) is not None:
                return window
        return None

    return wait_for(found, f"a window with the {role} {text!r}")


def open_menu(session, main):
    click(control(main, "toggle button", "Main Menu"))
    return wait_for(lambda: find(main, "menu", "Main Menu"), "the main menu")


def menu_item(session, main, item):
    open_menu(session, main)
    click(wait_for(lambda: ds.main_menu_item(main, item, shown), f"the {item} menu item"))


def showing_count(node):
    try:
        return len(node.findChildren(lambda n: n.showing))
    except Exception:
        return -1


def read_drop_downs(audit, node, where):
    """Opens each drop-down under `node`, reads its choices and closes it again:
    the choices show below the drop-down while it is open."""
    combos = [c for c in node.findChildren(lambda n: n.roleName == "combo box" and n.showing)]
    for combo in combos:
        label = combo.name
        toggle = combo.findChild(lambda n: n.roleName == "toggle button", retry=False, requireResult=False)
        # A drop-down's choices open below it; a combo row's beside it, in the dialog.
        holder = combo if toggle is not None else node
        closed = showing_count(holder)
        click(toggle or combo)
        wait_for(lambda: showing_count(holder) > closed, f"the choices of the drop-down {label!r}")
        audit.read(holder, f"{where}, the drop-down {label!r} open")
        press("Escape")
        wait_for(lambda: 0 <= showing_count(holder) <= closed, f"the drop-down {label!r} closed")


def run(session):
    check(session.devserver_path, "needs --devserver")
    template = pathlib.Path(session.options.template)
    check(template.is_file(), f"no template {template}")

    server = session.start_devserver()
    token, answers, data = server_texts(session, server)
    check(installed(LANG), f"the locale {LANG} is not installed")
    toolkit = pc.Toolkit(LANGUAGES)
    for domain, messages in toolkit.domains.items():
        check(messages, f"no German catalogue {domain}.mo under /usr/share/locale/de/LC_MESSAGES")
    keys = pc.key_labels(ENVIRONMENT)

    with BuildTreeCatalogue(session.ludaro, template) as catalogue:
        toolkit_texts = toolkit.texts()
        judge = pc.Judge(catalogue.messages, data, toolkit_texts, exempt={"ludaro", session.options.program_version})
        step(f"{len(catalogue.messages)} messages in the catalogue, {len(judge.data)} data texts, "
             f"{len(toolkit_texts)} toolkit texts")
        step(f"texts both the toolkit's and the program's: {sorted(judge.shared_shown)}")
        if judge.shadowing:
            step(f"server texts that are also the program's, not counted as data: {sorted(judge.shadowing)}")
        records = {
            entry["game"]["title"]: {t.strip() for t in strings_in(entry, set()) if pc.letters(t)}
            for entry in answers["collection"]
            if entry.get("game", {}).get("title")
        }
        audit = Audit(judge, records)
        try:
            flow(session, server, token, answers, audit, keys, toolkit)
        except BaseException:
            # What was read before the flow broke off is worth seeing too.
            for line in audit.report():
                print(line)
            raise
        problems = audit.report()
        if problems:
            raise ds.Failure(
                f"{len(problems)} texts shown untranslated under the pseudo translation "
                f"(read in {len(audit.places)} places):\n" + "\n".join(problems)
            )
        step(f"every text translated in {len(audit.places)} places")


def flow(session, server, token, answers, audit, keys, toolkit):
    collection = answers["collection"]
    program = session.start_ludaro(lang=LANG, language=ENVIRONMENT["LANGUAGE"])

    step("the sign-in window")
    window = window_with(session, "button", "Sign In")
    api_url = find(window, "text", "API URL")
    if api_url is None:
        click(control(window, "list item", "Server"))
        api_url = control(window, "text", "API URL")
    audit.read(window, "the sign-in window")
    api_url.text = server + "/"

    step("account creation")
    click(control(window, "button", "New here? Create an account"))
    register = window_with(session, "button", "Create Account")
    audit.read(register, "the account creation window")
    for name, value in zip(("Username", "Email", "Full Name (optional)"), NEWCOMER):
        control(register, "text", name).text = value
    for name in ("Password", "Confirm Password"):
        control(register, "text", name).text = "a good password"
    click(control(register, "button", "Create Account"))
    control(register, "label", "Almost there")
    audit.read(register, "the account creation window, the account made")
    click(control(register, "button", toolkit.says("Close")))
    wait_for(lambda: find(register, "label", "Almost there") is None or not register.showing, "the window closed")

    step("a wrong password")
    control(window, "text", "Username").text = "demo"
    control(window, "text", "Password").text = "not the password"
    click(control(window, "button", "Sign In"))
    error = wait_for(
        lambda: next(
            (
                label
                for label in window.findChildren(lambda n: n.roleName == "label" and n.showing)
                if "password" in label.name.lower() and label.name.strip() not in forms("Password")
            ),
            None,
        ),
        "the sign-in window's error",
    )
    step(f"  it says {error.name!r}")
    audit.read(window, "the sign-in window after a wrong password")

    step("sign in")
    control(window, "text", "Password").text = session.demo_password
    click(control(window, "button", "Sign In"))
    main = wait_for(lambda: main_window(session), "the main window")
    titles = sorted((entry["game"]["title"] for entry in collection), key=str.casefold)
    wait_for(lambda: len(list_names(main)) >= len(titles), "the demo collection listed")

    step("a game opened")
    played = {
        entry["game"]["title"]: entry
        for entry in collection
        if (entry.get("play_count") or 0) > 0 and entry["game"].get("image_url")
    }
    title = next((t for t in titles[:8] if t in played), None)
    check(title, "none of the first games has plays and a cover")
    entry = played[title]
    plays = answers["plays"][title]
    click(control(main, "list item", title))
    log = control(main, "list", "Play Log")
    wait_for(lambda: len(list_names(log)) == len(plays), f"the {len(plays)} plays of {title!r}")
    audit.read(main, "the main window with a game open")
    read_drop_downs(audit, main, "the main window")

    step("the main menu")
    # GTK 4.18 gives the menu's items no accessible text; that each item's
    # English is a message of the catalogue is the next best check (their
    # marks: EveryTranslatedTextTest).
    for item in ds.MAIN_MENU_ITEMS:
        if item not in audit.judge.program.exact:
            audit.note(item, "no message of the catalogue", "menu item", "the main menu", "(by its place)")
    menu = open_menu(session, main)
    audit.read(menu, "the main menu")
    press("Escape")
    wait_for(lambda: find(main, "menu", "Main Menu") is None, "the main menu closed")

    step("add games, a search done")
    hits = answers["hits"]
    owned = {e["game"]["title"] for e in collection}
    click(control(main, "button", "Add game"))
    add = dialog(main, "Add Games")
    control(add, "entry", "Search BoardGameGeek").text = QUERY
    click(control(add, "button", "Search"))
    results = control(add, "list", "Search results")
    wait_for(lambda: list_names(results) == [hit["title"] for hit in hits], f"the {len(hits)} hits listed")
    new = next(hit["title"] for hit in hits if hit["title"] not in owned)
    click(control(add, "check box", "Select " + new))
    wait_for(lambda: find(add, "button", "Add 1 Game"), "the add button counting one game")
    audit.read(add, "the add-games dialog")
    read_drop_downs(audit, add, "the add-games dialog")
    press("Escape")
    gone(main, "Add Games")

    step("edit entry")
    click(control(main, "button", "Edit"))
    edit = dialog(main, "Edit Entry")
    audit.read(edit, "the edit-entry dialog")
    read_drop_downs(audit, edit, "the edit-entry dialog")
    press("Escape")
    gone(main, "Edit Entry")

    step("log a play, the roster shown")
    roster = answers["players"]
    click(control(main, "button", "Log Play"))
    log_play = dialog(main, "Log a Play")
    control(log_play, "check box", f"{roster[0]['name']} played")
    audit.read(log_play, "the log-play dialog")
    read_drop_downs(audit, log_play, "the log-play dialog")
    press("Escape")
    gone(main, "Log a Play")

    step("edit a play")
    row = log.findChildren(lambda n: n.roleName == "list item")[0]
    # Named after its play; its tooltip says what it does.
    click(wait_for(lambda: row.findChild(
        lambda n: n.roleName == "button" and n.description in forms("Edit play"),
        retry=False, requireResult=False), "the play's edit button"))
    edit_play = dialog(main, "Edit Play")
    wait_for(lambda: edit_play.findChild(
        lambda n: n.roleName == "check box" and n.checked, retry=False, requireResult=False),
        "the play's players ticked")
    audit.read(edit_play, "the edit-play dialog")
    read_drop_downs(audit, edit_play, "the edit-play dialog")
    press("Escape")
    gone(main, "Edit Play")

    step("the game removal alert")
    click(control(main, "button", "Remove"))
    alert = wait_for(lambda: next((n for n in main.children[0].children if n.roleName == "alert"), None),
                     "the removal alert")
    audit.read(alert, "the game removal alert")
    press("Escape")
    wait_for(lambda: not any(n.roleName == "alert" for n in main.children[0].children), "the alert closed")

    step("game night")
    click(control(main, "button", "Game night picker"))
    night = dialog(main, "Game Night")
    matches = control(night, "list", "Matching games")
    wait_for(lambda: list_names(matches), "the matching games listed")
    audit.read(night, "the game-night dialog")
    read_drop_downs(audit, night, "the game-night dialog")
    press("Escape")
    gone(main, "Game Night")

    step("players, a removal alert")
    menu_item(session, main, "Players")
    players = dialog(main, "Players")
    names = [p["name"] for p in roster]
    wait_for(lambda: [n for n in list_names(players) if n in names] == names, "the roster listed")
    audit.read(players, "the players dialog")
    read_drop_downs(audit, players, "the players dialog")
    victim = roster[-1]["name"]
    click(control(players, "button", "Remove " + victim))
    alert = wait_for(lambda: next((n for n in main.children[0].children if n.roleName == "alert"), None),
                     "the player removal alert")
    audit.read(alert, "the player removal alert")
    press("Escape")
    wait_for(lambda: not any(n.roleName == "alert" for n in main.children[0].children), "the alert closed")

    step("a player's record")
    person, record = next(
        ((p, r) for p, r in zip(roster, answers["records"]) if r["head_to_head"] and r["recent"]), (None, None)
    )
    check(person, "nobody on the demo roster has head-to-head records and recent plays")
    click(control(players, "list item", person["name"]))
    gone(main, "Players")
    detail = dialog(main, person["name"])
    opponents = [item["opponent"]["name"] for item in record["head_to_head"]]
    wait_for(lambda: [n for n in list_names(detail) if n in opponents] == opponents, "the head-to-head records")
    audit.read(detail, "a player's record")
    read_drop_downs(audit, detail, "a player's record")
    press("Escape")
    gone(main, person["name"])

    step("statistics")
    menu_item(session, main, "Stats")
    stats = dialog(main, "Stats")
    leaders = [p["name"] for p in answers["stats"]["leaderboard"]]
    wait_for(lambda: [n for n in list_names(stats) if n in leaders] == leaders, "the leaderboard")
    # The chart's captions are the first characters of the server's month names.
    initials = {month["label"][:1] for month in answers["stats"]["monthly"] if month["label"]}
    audit.read(stats, "the statistics dialog", words=pc.Judge.words(initials))
    read_drop_downs(audit, stats, "the statistics dialog")
    press("Escape")
    gone(main, "Stats")

    step("the toasts of a play sync")
    before = toast_texts(main)
    menu_item(session, main, "Sync BGG Plays")
    seen = []

    def toasts():
        for text, node in toast_texts(main).items():
            if text not in before and text not in seen:
                seen.append(text)
                audit.read(node, f"toast {len(seen)} of the play sync")
        return len(seen) >= 2

    wait_for(toasts, "the sync's toasts: the start and the outcome")
    step(f"  the toasts said {seen}")

    if "Keyboard Shortcuts" in ds.MAIN_MENU_ITEMS:
        step("keyboard shortcuts")
        shortcut_windows = lambda: [w for w in session.windows() if find(w, "toggle button", "Main Menu") is None]
        menu_item(session, main, "Keyboard Shortcuts")
        shortcuts = wait_for(lambda: next(iter(shortcut_windows()), None), "the shortcuts window")
        wait_for(lambda: shortcuts.findChildren(lambda n: n.roleName == "label" and n.showing), "its shortcuts")
        # The keys of each shortcut are the toolkit's names for them.
        audit.read(shortcuts, "the keyboard shortcuts window", words=pc.Judge.words(keys))
        press("Escape")
        wait_for(lambda: not shortcut_windows(), "the shortcuts window closed")

    if "About ludaro" in ds.MAIN_MENU_ITEMS:
        step("about")
        menu_item(session, main, "About ludaro")
        about = wait_for(
            lambda: next((n for n in main.children[0].children if n.roleName == "dialog"), None),
            "the about dialog",
        )
        wait_for(lambda: about.findChildren(lambda n: n.roleName == "label" and n.showing), "its texts")
        audit.read(about, "the about dialog")
        back = toolkit.says("Back")
        for page in (toolkit.says("Credits"), toolkit.says("Legal")):
            row = find(about, "list item", page) or find(about, "button", page)
            if row is None:
                continue
            click(row)
            back_button = control(about, "button", back)
            audit.read(about, f"the about dialog's {page} page")
            click(back_button)
            wait_for(lambda: find(about, "button", back) is None, f"the about dialog's {page} page left")
        press("Escape")
        wait_for(lambda: not any(n.roleName == "dialog" for n in main.children[0].children), "the about dialog closed")

    check(session.close_all(program) == 0, "the program did not end with status 0")


def toast_texts(main):
    """The texts of the toasts on the main window, each with its toast: a toast
    is an alert holding its text and the toolkit's dismiss button."""
    found = {}
    try:
        # Toasts sit over the content near the top of the window's tree; a
        # shallow look is quick enough not to miss one that shows for seconds.
        toasts, level = [], [main]
        for _depth in range(7):
            level = [c for n in level if n.roleName not in ("list", "table") for c in n.children if c.showing]
            toasts += [n for n in level if n.roleName == "alert"]
        for toast in toasts:
            if toast.findChild(lambda n: n.roleName == "button", retry=False, requireResult=False) is None:
                continue
            for label in toast.findChildren(lambda n: n.roleName == "label" and n.showing):
                found[label.name] = toast
    except Exception:  # the tree changes as toasts come and go
        pass
    return found


if __name__ == "__main__":
    ds.main(run, options=["--template", "--program-version"])
