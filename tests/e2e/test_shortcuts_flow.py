#!/usr/bin/env python3
"""The keyboard shortcuts, pressed on the keyboard of the real program: the
search field, add games, nothing behind a dialog, the Keyboard Shortcuts
window, and Quit ending the program from there.
"""

import desktop_session as ds
from desktop_session import check, step, wait_for
from test_main_window_flow import sign_in


def run(session):
    from dogtail import rawinput

    check(session.devserver_path, "needs --devserver")
    server = session.start_devserver()
    step("sign in")
    program = session.start_ludaro()
    main = sign_in(session, server)
    search = session.control(main, "entry", "Filter")

    step("Ctrl+F moves to the search field: what is typed next filters")
    rawinput.keyCombo("<Control>f")
    rawinput.typeText("zq")
    wait_for(lambda: search.text == "zq", "'zq' typed into the search field")
    rawinput.pressKey("BackSpace")
    rawinput.pressKey("BackSpace")
    wait_for(lambda: search.text == "", "the search field emptied")

    step("Ctrl+N opens Add Games; under it Ctrl+W, Ctrl+N and Ctrl+F do nothing")
    rawinput.keyCombo("<Control>n")
    add = wait_for(lambda: ds._find(main, "dialog", "Add Games"), "the dialog 'Add Games'")
    query = session.control(add, "entry", "Search BoardGameGeek")
    rawinput.typeText("a")
    wait_for(lambda: query.text == "a", "'a' typed into the dialog's search field")
    for keys in ("<Control>w", "<Control>n", "<Control>f"):
        rawinput.keyCombo(keys)
    # The keys were left to the dialog: still one dialog, the typing still goes
    # to its field (not to the search field behind), the window open.
    rawinput.typeText("b")
    wait_for(lambda: query.text == "ab", "'b' typed into the dialog's search field")
    check(search.text == "", "the typing went to the search field behind the dialog")
    check(program.poll() is None, "Ctrl+W under a dialog ended the program")
    dialogs = main.findChildren(lambda n: n.roleName == "dialog" and n.name == "Add Games")
    check(len(dialogs) == 1, f"{len(dialogs)} add-games dialogs")
    rawinput.pressKey("Escape")
    wait_for(lambda: ds._find(main, "dialog", "Add Games") is None, "the dialog closed")

    # Last: without a window manager, a closed window leaves the keyboard to no one.
    step("Ctrl+? opens the Keyboard Shortcuts window; Ctrl+Q there ends the program")
    count = len(session.windows())
    rawinput.keyCombo("<Control><Shift>question")
    wait_for(lambda: len(session.windows()) == count + 1, "the Keyboard Shortcuts window")
    rawinput.keyCombo("<Control>q")
    status = session.wait_exit(program)
    check(status == 0, f"the program ended with status {status}")


if __name__ == "__main__":
    ds.main(run)
