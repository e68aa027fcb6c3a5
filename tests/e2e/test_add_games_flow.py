#!/usr/bin/env python3
"""The real program against ludaro-devserver's demo account: three games
found in the catalogue, ticked and added to the wishlist, then listed in the
sidebar and on the cover grid; and a game picked for a night of two players,
opened in the content pane.

Everything is found by role and name in the accessibility tree, and the
drop-down and Escape are worked from the keyboard.
"""

import urllib.parse

import desktop_session as ds
from desktop_session import check, step, wait_for
from test_main_window_flow import api, sign_in

# Finds three games that the demo collection lacks, few enough hits to show
# without scrolling.
QUERY = "haven"
VISIBLE_ROWS = 5


def listed(window):
    return [row.name for row in window.findChildren(lambda n: n.roleName == "list item")]


def dialog(session, main, title, present=True):
    found = lambda: ds._find(main, "dialog", title)
    if present:
        return wait_for(found, f"the dialog {title!r}")
    return wait_for(lambda: found() is None, f"the dialog {title!r} closed")


def run(session):
    from dogtail import rawinput

    check(session.devserver_path, "needs --devserver")
    server = session.start_devserver()
    token = api(server, "/api/auth/login/", body={"username": "demo", "password": session.demo_password})["token"]
    owned_before = {entry["game"]["title"] for entry in api(server, "/api/collection/", token)}
    hits = api(server, "/api/bgg/search/?q=" + urllib.parse.quote(QUERY), token)
    new_titles = [hit["title"] for hit in hits if hit["title"] not in owned_before][:3]
    check(len(new_titles) == 3 and len(hits) <= VISIBLE_ROWS, f"{QUERY!r} finds {hits}")

    step("sign in")
    program = session.start_ludaro()
    main = sign_in(session, server)
    wait_for(lambda: len(listed(main)) == len(owned_before), "the demo collection listed")

    step("Escape closes the add-games dialog")
    session.control(main, "button", "Add game").doActionNamed("click")
    add = dialog(session, main, "Add Games")
    session.control(add, "entry", "Search BoardGameGeek")
    rawinput.pressKey("Escape")
    dialog(session, main, "Add Games", present=False)

    step("search the catalogue")
    session.control(main, "button", "Add game").doActionNamed("click")
    add = dialog(session, main, "Add Games")
    session.control(add, "entry", "Search BoardGameGeek").text = f"  {QUERY} "
    session.control(add, "button", "Search").doActionNamed("click")
    results = session.control(add, "list", "Search results")
    wait_for(lambda: listed(results) == [hit["title"] for hit in hits], f"the {len(hits)} hits listed")

    step("tick three games and add them to the wishlist")
    for title in new_titles:
        session.control(add, "check box", "Select " + title).click()
    session.control(add, "label", f"3 of {len(hits)} selected")
    # The drop-down from the keyboard: open it, two down from "Own", Enter.
    session.control(add, "toggle button", "Add as:").doActionNamed("click")
    wait_for(lambda: ds._find(add, "label", "Wishlist"), "the status list open")
    for key in ("Down", "Down", "Return"):
        rawinput.pressKey(key)
    combo = session.control(add, "combo box", "Add as:")
    wait_for(lambda: ds._find(combo, "label", "Wishlist"), "Wishlist chosen")
    session.control(add, "button", "Add 3 Games").doActionNamed("click")
    dialog(session, main, "Add Games", present=False)

    step("the new games in the sidebar, on the grid and on the server")
    wait_for(lambda: set(new_titles) <= set(listed(main)), "the three games listed in the sidebar")
    grid = session.control(main, "table", "")
    wait_for(
        lambda: all(
            any(cell.name.startswith(title) for cell in grid.findChildren(lambda n: n.roleName == "table cell"))
            for title in new_titles
        ),
        "the three games on the cover grid",
    )
    added = {e["game"]["title"]: e["status"] for e in api(server, "/api/collection/", token)}
    check(all(added.get(title) == "wish" for title in new_titles), f"statuses on the server: {added}")

    step("pick a game for two players")
    session.control(main, "button", "Game night picker").doActionNamed("click")
    night = dialog(session, main, "Game Night")
    players = wait_for(
        lambda: next(iter(night.findChildren(lambda n: n.roleName == "spin button" and n.name.startswith("Players"))), None),
        "the players filter",
    )
    players.value = 2
    for_two = {
        entry["game"]["title"]
        for entry in api(server, "/api/collection/", token)
        if entry["status"] == "own"
        and entry["game"].get("min_players") is not None
        and entry["game"].get("max_players") is not None
        and entry["game"]["min_players"] <= 2 <= entry["game"]["max_players"]
    }
    check(for_two, "the demo owns no game for two")
    matches = session.control(night, "list", "Matching games")
    wait_for(lambda: set(listed(matches)) == for_two, "the owned games for two listed")
    session.control(night, "label", f"{len(for_two)} games match")
    session.control(night, "button", "\U0001f3b2 Pick For Me").doActionNamed("click")
    dialog(session, main, "Game Night", present=False)
    # The content pane is a page named after the game it shows.
    opened = wait_for(
        lambda: main.findChildren(lambda n: n.roleName == "grouping" and n.name in for_two),
        "the picked game in the content pane",
    )
    step(f"picked {opened[0].name!r}")
    session.control(main, "list", "Play Log")

    check(session.close_all(program) == 0, "the program did not end with status 0")


if __name__ == "__main__":
    ds.main(run)
