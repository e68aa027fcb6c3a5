#!/usr/bin/env python3
"""The real program signed in to ludaro-devserver's demo account: the demo
collection in the sidebar and on the cover grid, and one game opened with its
cover and its play log.

Whether a picture arrived is read off the screen: the development server
draws every cover in strong colours, while an empty slot shows the grey dice
on a plain card.
"""

import json
import re
import urllib.request

import desktop_session as ds
from desktop_session import check, step, wait_for


def api(server, path, token=None, body=None):
    request = urllib.request.Request(server + path)
    if token:
        request.add_header("Authorization", "Token " + token)
    if body is not None:
        request.add_header("Content-Type", "application/json")
        request.data = json.dumps(body).encode()
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.loads(answer.read())


def main_window(session):
    return next(
        (
            w
            for w in session.windows()
            if ds.find_outside_lists(w, "toggle button", "Main Menu") is not None
        ),
        None,
    )


def sign_in(session, server, deadline=ds.DEADLINE):
    window = session.window_with("button", "Sign In")
    api_url = ds._find(window, "text", "API URL")
    if api_url is None:
        session.control(window, "list item", "Server").click()
        api_url = session.control(window, "text", "API URL")
    api_url.text = server
    session.control(window, "text", "Username").text = "demo"
    session.control(window, "text", "Password").text = session.demo_password
    session.control(window, "button", "Sign In").doActionNamed("click")
    return wait_for(lambda: main_window(session), "the main window", deadline)


def colourful(session, node):
    """Whether most of the node's area on screen is in strong colours."""
    from Xlib import X, display

    x, y, width, height = node.extents
    connection = display.Display(session.env["DISPLAY"])
    try:
        image = connection.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
    finally:
        connection.close()
    data = image.data
    strong = total = 0
    for offset in range(0, len(data) - 3, 4 * 7):  # every 7th pixel is plenty
        blue, green, red = data[offset], data[offset + 1], data[offset + 2]
        high, low = max(red, green, blue), min(red, green, blue)
        total += 1
        strong += high > 0 and (high - low) / high > 0.25
    return total > 0 and strong > total / 2


def showing_image(node, minimum):
    """The first showing picture under `node` at least `minimum` pixels wide."""
    for image in node.findChildren(lambda n: n.roleName == "image"):
        if image.showing and image.extents[2] >= minimum:
            return image
    return None


def run(session):
    check(session.devserver_path, "needs --devserver")
    server = session.start_devserver()
    token = api(server, "/api/auth/login/", body={"username": "demo", "password": session.demo_password})["token"]
    collection = api(server, "/api/collection/", token)
    check(len(collection) > 20, f"the demo collection holds {len(collection)} games")
    # The sidebar's first order: titles case-folded, compared by code point, stable.
    titles = [entry["game"]["title"] for entry in sorted(collection, key=lambda e: e["game"]["title"].casefold())]

    step("sign in")
    program = session.start_ludaro()
    main = sign_in(session, server)

    step("the sidebar's controls say what they are")
    # A screen reader announces the search field and each drop-down by its label,
    # not by the drop-down's current choice.
    for role, name in (
        ("entry", "Filter"),
        ("combo box", "Filter By"),
        ("combo box", "Players"),
        ("combo box", "Sort"),
    ):
        session.control(main, role, name)

    step("the collection in the sidebar")

    def listed():
        return [row.name for row in main.findChildren(lambda n: n.roleName == "list item")]

    wait_for(lambda: listed() == titles, "every demo game listed in name order")

    step("the cover grid")
    grid = session.control(main, "table", "")
    cells = wait_for(
        lambda: grid.findChildren(lambda n: n.roleName == "table cell"), "the cover tiles"
    )
    check(len(cells) == len(titles), f"{len(cells)} tiles for {len(titles)} games")
    for cell, title in zip(cells[:8], titles):
        check(cell.name.startswith(title), f"the tile {cell.name!r} where {title!r} belongs")
    first_cover = wait_for(lambda: showing_image(cells[0], 140), "the first tile's picture")
    wait_for(lambda: colourful(session, first_cover), "the first tile's cover drawn")

    step("open a game")
    # A game near the top, with plays and a cover.
    played = {
        entry["game"]["title"]: entry
        for entry in collection
        if (entry.get("play_count") or 0) > 0 and entry["game"].get("image_url")
    }
    title = next((t for t in titles[:6] if t in played), None)
    check(title, "none of the first games has plays and a cover")
    plays = api(server, f"/api/games/{played[title]['game']['id']}/plays/", token)
    session.control(main, "list item", title).click()
    session.control(main, "label", "Play Log")
    log = session.control(main, "list", "Play Log")
    dates = [play["date_played"] for play in plays]
    wait_for(
        lambda: [row.name for row in log.findChildren(lambda n: n.roleName == "list item")] == dates,
        f"the {len(dates)} plays of {title!r} in the log",
    )
    check(all(re.fullmatch(r"\d{4}-\d\d-\d\d", date) for date in dates), "plays without dates")
    for label in ("Log Play", "Edit", "Remove"):
        session.control(main, "button", label)
    cover = wait_for(lambda: showing_image(main, 150), "the game's cover")
    wait_for(lambda: colourful(session, cover), "the game's cover drawn")

    step("a screen reader hears the game's values")
    check(cover.name == title, f"the cover is named {cover.name!r}, not after the game")
    status = session.control(main, "list item", "Status")
    shown_status = played[title].get("status_display") or ""
    check(status.description == shown_status, f"the Status row says {status.description!r}")
    rows = log.findChildren(lambda n: n.roleName == "list item")
    for row, play in zip(rows, plays):
        said = row.description
        winner = play.get("winner") or ""
        if winner:
            check(f"Winner: {winner}" in said, f"the play of {play['date_played']} says {said!r}")
        if play.get("num_players"):
            check(f"{play['num_players']} players" in said, f"the play of {play['date_played']} says {said!r}")
        which = play["date_played"] + (f", won by {winner}" if winner else "")
        for verb in ("Edit", "Delete"):
            button = ds._find(row, "button", f"{verb} play of {which}")
            check(button is not None, f"no button {verb!r} named after the play of {which}")

    check(session.close_all(program) == 0, "the program did not end with status 0")


if __name__ == "__main__":
    ds.main(run)
