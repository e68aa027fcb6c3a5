"""A pseudo translation of the program's catalogue, and the rule that tells a
text the program translated from one it left in English.

Every message of the template becomes its own English wrapped in a pair of
brackets, "Sign In" -> "⟦Sign In⟧", singular and plural alike, so that a
window run under that catalogue shows every text of the program's own
inside brackets. Placeholders ("{title}", "%s") stay as they are inside the
brackets, so the program still fills them: "Remove {name}?" shows as
"⟦Remove Quinn?⟧".
"""

import gettext
import os
import pathlib
import re
import subprocess
import unicodedata

OPEN, CLOSE = "\u27e6", "\u27e7"  # ⟦ ⟧


# --- reading and writing PO files --------------------------------------------

_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def _unquote(literal):
    """The text of one PO string literal, without its quotes."""
    body = literal.strip()
    if not (body.startswith('"') and body.endswith('"')):
        raise ValueError(f"not a PO string: {literal!r}")
    body = body[1:-1]
    out, i = [], 0
    while i < len(body):
        char = body[i]
        if char == "\\" and i + 1 < len(body):
            nxt = body[i + 1]
            if nxt in _ESCAPES:
                out.append(_ESCAPES[nxt])
                i += 2
                continue
            octal = re.match(r"[0-7]{1,3}", body[i + 1 :])
            if octal:
                out.append(chr(int(octal.group(0), 8)))
                i += 1 + len(octal.group(0))
                continue
        out.append(char)
        i += 1
    return "".join(out)


def _quote(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t").replace("\n", "\\n")
    return f'"{escaped}"'


class Message:
    def __init__(self):
        self.context = None
        self.msgid = None
        self.plural = None
        self.flags = []
        self.strings = {}

    @property
    def key(self):
        return (self.context, self.msgid)


def read_po(path):
    """The messages of a PO file or template, in order (the header included)."""
    messages, current, field = [], Message(), None

    def finish():
        nonlocal current
        if current.msgid is not None:
            messages.append(current)
        current = Message()

    for raw in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        line = raw.strip()
        if not line:
            finish()
            field = None
            continue
        if line.startswith("#,"):
            if current.msgid is not None:
                finish()
            current.flags += [flag.strip() for flag in line[2:].split(",") if flag.strip()]
            continue
        if line.startswith("#"):
            if current.msgid is not None and not line.startswith("#~"):
                finish()
            continue
        keyword, _, rest = line.partition(" ")
        if line.startswith('"'):
            value = _unquote(line)
            if field == "msgctxt":
                current.context += value
            elif field == "msgid":
                current.msgid += value
            elif field == "msgid_plural":
                current.plural += value
            else:
                current.strings[field] += value
            continue
        if keyword == "msgctxt":
            if current.msgid is not None:
                finish()
            current.context, field = _unquote(rest), "msgctxt"
        elif keyword == "msgid":
            if current.msgid is not None:
                finish()
            current.msgid, field = _unquote(rest), "msgid"
        elif keyword == "msgid_plural":
            current.plural, field = _unquote(rest), "msgid_plural"
        elif keyword.startswith("msgstr"):
            index = re.fullmatch(r"msgstr(?:\[(\d+)\])?", keyword)
            if index is None:
                raise ValueError(f"{path}: cannot read {raw!r}")
            field = int(index.group(1) or 0)
            current.strings[field] = _unquote(rest)
        else:
            raise ValueError(f"{path}: cannot read {raw!r}")
    finish()
    return messages


def wrap(text, open_mark=OPEN, close_mark=CLOSE):
    """The text inside the brackets; a leading or trailing line break stays
    outside, as msgfmt wants a translation to begin and end as its original."""
    head = text[: len(text) - len(text.lstrip("\n"))]
    rest = text[len(head) :]
    tail = rest[len(rest.rstrip("\n")) :]
    core = rest[: len(rest) - len(tail)]
    return f"{head}{open_mark}{core}{close_mark}{tail}" if core else text


def write_pseudo_po(template, path, language, open_mark=OPEN, close_mark=CLOSE):
    """Writes the pseudo translation of `template` (a .pot) to `path`; its messages."""
    messages = [m for m in read_po(template) if m.msgid != ""]
    lines = [
        'msgid ""',
        'msgstr ""',
        _quote("Project-Id-Version: ludaro pseudo translation\n"),
        _quote(f"Language: {language}\n"),
        _quote("MIME-Version: 1.0\n"),
        _quote("Content-Type: text/plain; charset=UTF-8\n"),
        _quote("Content-Transfer-Encoding: 8bit\n"),
        _quote("Plural-Forms: nplurals=2; plural=(n != 1);\n"),
        "",
    ]
    for message in messages:
        flags = [flag for flag in message.flags if flag != "fuzzy"]
        if flags:
            lines.append("#, " + ", ".join(flags))
        if message.context is not None:
            lines.append("msgctxt " + _quote(message.context))
        lines.append("msgid " + _quote(message.msgid))
        if message.plural is not None:
            lines.append("msgid_plural " + _quote(message.plural))
            lines.append("msgstr[0] " + _quote(wrap(message.msgid, open_mark, close_mark)))
            lines.append("msgstr[1] " + _quote(wrap(message.plural, open_mark, close_mark)))
        else:
            lines.append("msgstr " + _quote(wrap(message.msgid, open_mark, close_mark)))
        lines.append("")
    pathlib.Path(path).write_text("\n".join(lines), encoding="utf-8")
    return messages


def compile_pseudo(template, mo_path, language, open_mark=OPEN, close_mark=CLOSE):
    """The pseudo translation of `template` compiled to `mo_path` (checked by
    msgfmt, formats included); the template's messages."""
    mo_path = pathlib.Path(mo_path)
    po_path = mo_path.with_suffix(".po")
    messages = write_pseudo_po(template, po_path, language, open_mark, close_mark)
    result = subprocess.run(
        ["msgfmt", "--check", "--output-file", str(mo_path), str(po_path)],
        capture_output=True,
        text=True,
    )
    if result.returncode != 0:
        raise RuntimeError(f"msgfmt refused the pseudo translation:\n{result.stderr}")
    po_path.unlink()
    return messages


# --- telling the texts apart ------------------------------------------------


def letters(text):
    return any(unicodedata.category(char).startswith("L") for char in text)


def _shown_form(msgid):
    """A message as a label shows it: markup tags and a mnemonic's underscore
    gone, entities read."""
    text = re.sub(r"</?[a-zA-Z][^<>]*>", "", msgid)
    text = re.sub(r"_(?=\w)", "", text)
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")


_PLACEHOLDER = re.compile(r"\{[A-Za-z_][A-Za-z0-9_]*\}|%(?:\d+\$)?[-+ #0]*\d*(?:\.\d+)?(?:l|ll|z|h)?[sdiufgcx]")


def pattern_of(message_text):
    """A regular expression for the shown forms of a message: each
    placeholder ("{title}", "%s", "%1$d") matches any filling, which is
    captured."""
    shown = _shown_form(message_text)
    parts, last = [], 0
    for match in _PLACEHOLDER.finditer(shown):
        parts.append(re.escape(shown[last : match.start()]))
        parts.append("(.*?)")
        last = match.end()
    parts.append(re.escape(shown[last:]))
    return "".join(parts), shown


class Patterns:
    """The texts of a catalogue as patterns: exact texts in a set, texts with
    placeholders as regular expressions."""

    def __init__(self, texts=()):
        self.exact = set()
        self.filled = []  # (compiled lazy pattern, compiled greedy pattern, text)
        for text in texts:
            self.add(text)

    def add(self, text):
        if not text or not text.strip():
            return
        regex, shown = pattern_of(text)
        self.exact.add(shown.strip())
        if "(.*?)" in regex:
            lazy = re.compile(regex, re.S)
            greedy = re.compile(regex.replace("(.*?)", "(.*)"), re.S)
            self.filled.append((lazy, greedy, text))

    def fillings(self, text):
        """For each way the text is a filled pattern, the values in the placeholders."""
        text = text.strip()
        if text in self.exact:
            yield []
        for lazy, greedy, _ in self.filled:
            for pattern in (lazy, greedy):
                match = pattern.fullmatch(text)
                if match:
                    yield list(match.groups())


def gettext_folders(languages):
    """The catalogue folders gettext tries, in order, for a LANGUAGE list:
    each language, then its language part alone ("en_XA" -> "en_XA", "en")."""
    folders = []
    for language in languages:
        name = language.split(".", 1)[0].split("@", 1)[0]
        for folder in (name, name.split("_", 1)[0]):
            if folder not in folders:
                folders.append(folder)
    return folders


class Toolkit:
    """The toolkit's catalogues (gtk40, libadwaita) as the program reads them
    under LANGUAGE=`languages`: for each message, the translation of the first
    folder that has one. Messages that none of them translates are not kept:
    the toolkit would show their English, and English is what a missed mark
    of the program's shows."""

    # Messages libadwaita looks up with a bare gettext(), in the program's
    # default domain rather than its own (the close button of its dialogs,
    # AdwSheetControls): no catalogue is bound there, so they show in English
    # under every language.
    DEFAULT_DOMAIN = ("Close", "Close the window")

    def __init__(self, languages, domains=("gtk40", "libadwaita"), folder="/usr/share/locale"):
        self.domains = {}
        for domain in domains:
            merged = {}
            for language in reversed(gettext_folders(languages)):
                path = pathlib.Path(folder, language, "LC_MESSAGES", f"{domain}.mo")
                try:
                    with open(path, "rb") as stream:
                        catalogue = gettext.GNUTranslations(stream)
                except (OSError, UnicodeDecodeError):
                    continue
                merged.update(catalogue._catalog)
            merged.pop("", None)  # the header
            self.domains[domain] = merged

    def texts(self):
        """Every text the toolkit shows: its translations, plural forms
        included, and what it looks up in the default domain."""
        translated = {value for merged in self.domains.values() for value in merged.values() if value}
        return translated | set(self.DEFAULT_DOMAIN)

    def says(self, msgid):
        """What the toolkit shows for one of its messages ("Close" -> "Schließen"),
        as a label shows it."""
        for merged in self.domains.values():
            if msgid in merged:
                return _shown_form(merged[msgid])
        return msgid


_KEY_LABELS = """
import json, gi
gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, Gtk
keys = list(range(0x21, 0x7F)) + [getattr(Gdk, f"KEY_F{n}") for n in range(1, 25)]
keys += [getattr(Gdk, "KEY_" + name) for name in (
    "Home", "End", "Page_Up", "Page_Down", "Left", "Right", "Up", "Down", "Return",
    "Escape", "Tab", "BackSpace", "Delete", "Insert", "space")]
labels = {Gtk.accelerator_get_label(key, 0) for key in keys}
every = (Gdk.ModifierType.CONTROL_MASK | Gdk.ModifierType.SHIFT_MASK
         | Gdk.ModifierType.ALT_MASK | Gdk.ModifierType.SUPER_MASK)
labels |= set(Gtk.accelerator_get_label(Gdk.KEY_a, every).split("+")[:-1])
print(json.dumps(sorted(label for label in labels if label)))
"""


def key_labels(environment):
    """What GTK 4 shows for keys and modifiers in a shortcut ("Strg", "Q",
    "F5", "?" under German), as gtk_accelerator_get_label() gives them in
    the locale of `environment` (LANG, LANGUAGE: the program's). Asked of a
    separate interpreter: this one has GTK 3 loaded for the accessibility
    tree."""
    import json
    import sys

    result = subprocess.run(
        [sys.executable, "-c", _KEY_LABELS],
        capture_output=True,
        text=True,
        check=True,
        env=dict(os.environ, **environment),
    )
    return set(json.loads(result.stdout))


class Judge:
    """Decides whether a text a window shows is acceptable under the pseudo
    translation; see `problem`."""

    def __init__(self, messages, data_texts, toolkit, exempt=(), open_mark=OPEN, close_mark=CLOSE):
        self.open, self.close = open_mark, close_mark
        self.program = Patterns()
        for message in messages:
            self.program.add(message.msgid)
            if message.plural is not None:
                self.program.add(message.plural)
        # A data text that is also a text of the program's catalogue would
        # hide an untranslated text: such a text is not counted as data.
        self.shadowing = {t for t in data_texts if t.strip() in self.program.exact}
        data = {t.strip() for t in data_texts if t and letters(t)} - self.shadowing
        self.data = data
        self.data_words = (
            re.compile("|".join(f"(?<!\\w){re.escape(t)}(?!\\w)" for t in sorted(data, key=len, reverse=True)))
            if data
            else None
        )
        # A text the toolkit shows that is also the program's ("Name" and
        # "Status" read the same in German) is not taken for the toolkit's by
        # itself: see `shared_text`.
        toolkit = set(toolkit)
        self.shared = {t for t in toolkit if _shown_form(t).strip() in self.program.exact}
        self.shared_shown = {_shown_form(t).strip() for t in self.shared}
        self.toolkit = Patterns(toolkit - self.shared)
        self.exempt = set(exempt)

    def toolkit_only(self, text):
        """Whether the text is the toolkit's and not also the program's."""
        return bool(text and text.strip()) and any(
            all(self.problem(value, 1) is None for value in values) for values in self.toolkit.fillings(text)
        )

    def shared_text(self, text):
        return bool(text) and text.strip() in self.shared_shown

    def _segments(self, text):
        """The outermost bracketed parts of the text and the text around them."""
        inside, outside, depth, start, last = [], [], 0, 0, 0
        for index, char in enumerate(text):
            if char == self.open:
                if depth == 0:
                    outside.append(text[last:index])
                    start = index + 1
                depth += 1
            elif char == self.close and depth > 0:
                depth -= 1
                if depth == 0:
                    inside.append(text[start:index])
                    last = index + 1
        outside.append(text[last:] if depth == 0 else text[last:])
        if depth > 0:  # an open bracket never closed: judge it as plain text
            return [], [text]
        return inside, outside

    def problem(self, text, depth=0, words=None):
        """None if the text is acceptable, else what is wrong with it.

        Acceptable: an empty text; a text equal to a data text (read from the
        server), to a text the toolkit shows (as a pattern whose fillings are
        acceptable too) or to an exempt text; and any text whose letters all
        lie inside brackets or in data texts, after each bracketed part has
        been found to be a text of the program's catalogue whose fillings are
        acceptable in turn.
        """
        if text is None:
            return None
        text = text.strip()
        if not text or not letters(text) or text in self.data or text in self.exempt:
            return None
        if depth > 6:
            return "nested too deeply"
        for values in self.toolkit.fillings(text):
            if all(self.problem(value, depth + 1, words) is None for value in values):
                return None
        inside, outside = self._segments(text)
        for part in inside:
            choices = list(self.program.fillings(part))
            if not choices:
                return f"{self.open}{part}{self.close} is not a text of the program's catalogue"
            if not any(all(self.problem(value, depth + 1, words) is None for value in values) for values in choices):
                return f"{self.open}{part}{self.close} holds an untranslated text"
        rest = " ".join(outside)
        if words is not None:
            rest = words.sub(" ", rest)
        for word in self.exempt:
            rest = re.sub(f"(?<!\\w){re.escape(word)}(?!\\w)", " ", rest)
        if self.data_words is not None:
            rest = self.data_words.sub(" ", rest)
        if letters(rest):
            return "untranslated"
        return None

    @staticmethod
    def words(texts):
        """A pattern of whole words for `problem`: these pass as data do."""
        return re.compile("|".join(f"(?<!\\w){re.escape(t)}(?!\\w)" for t in sorted(texts, key=len, reverse=True)))

    def shape(self, text):
        """The text with its data texts and numbers blotted out, so that one
        untranslated pattern is reported once."""
        text = text.strip()
        if self.data_words is not None:
            text = self.data_words.sub("…", text)
        return re.sub(r"\d+(?:[.,]\d+)*", "#", text)


def environment_language(lang):
    """The folder name gettext looks in first for a LANG value: "en_US.UTF-8" -> "en_US"."""
    return lang.split(".", 1)[0].split("@", 1)[0]


def remove_quietly(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
