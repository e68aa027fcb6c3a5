#!/usr/bin/env python3
"""The roster, a player's record and the statistics of ludaro-devserver's demo
account, in the real program: add a player and remove them again, open a
player's record from the roster, compare the statistics with the server's own
figures and open a player from the leaderboard.

Everything is found by role and accessible name, as a screen reader finds it,
and the dialogs are worked from the keyboard where a person would.
"""

import desktop_session as ds
from desktop_session import check, step, wait_for
from test_main_window_flow import api, sign_in

NEW_PLAYER = "Quinn O’Hara & Co"


def press(key):
    from dogtail import rawinput

    rawinput.pressKey(key)


def open_from_menu(session, main, item):
    session.control(main, "toggle button", "Main Menu").doActionNamed("click")
    wait_for(lambda: ds.main_menu_item(main, item), f"the {item} menu item").doActionNamed("click")


def names(node, role):
    try:
        return [n.name for n in node.findChildren(lambda n: n.roleName == role and n.showing)]
    except Exception:  # the tree changes under us while rows come and go
        return []


def listed(node, among):
    """The list items under `node` whose names are in `among`, in order."""
    return [name for name in names(node, "list item") if name in among]


def tile(node, caption):
    """The figure over the caption, and the caption, as a screen reader reads them."""
    label = ds._find(node, "label", caption)
    return [child.name for child in label.parent.children] if label is not None else []


def over(window, role, name):
    """The dialog (or alert) over the window with this role and title, or None.

    Dialogs sit beside the window's content, at the top of its tree, which is
    far quicker to look through than the whole window with its long list.
    """
    try:
        return next((n for n in window.children[0].children if n.roleName == role and n.name == name), None)
    except Exception:  # the tree changes under us while dialogs come and go
        return None


def dialog(window, name):
    return wait_for(lambda: over(window, "dialog", name), f"the dialog {name!r}")


def closed(window, name):
    return lambda: over(window, "dialog", name) is None


def on_screen(node, within):
    x, y, width, height = node.extents
    left, top, outer_width, outer_height = within.extents
    return left <= x and top <= y and x + width <= left + outer_width and y + height <= top + outer_height


def run(session):
    check(session.devserver_path, "needs --devserver")
    server = session.start_devserver()
    token = api(server, "/api/auth/login/", body={"username": "demo", "password": session.demo_password})["token"]
    roster = api(server, "/api/players/", token)
    roster_names = [player["name"] for player in roster]
    check(len(roster) >= 3, f"the demo roster holds {len(roster)} players")

    step("sign in")
    program = session.start_ludaro()
    main = sign_in(session, server)

    step("the roster in the server's order")
    open_from_menu(session, main, "Players")
    players = dialog(main, "Players")
    wait_for(lambda: listed(players, roster_names) == roster_names, "the demo roster, best record first")

    step("add a player from the keyboard")
    name_field = session.control(players, "text", "Name")
    name_field.click()
    name_field.text = "  " + NEW_PLAYER + " "
    press("Return")
    everyone = roster_names + [NEW_PLAYER]
    wait_for(lambda: NEW_PLAYER in listed(players, everyone), "the new player listed")
    check(name_field.text == "", f"the Name field still reads {name_field.text!r}")
    added = [p for p in api(server, "/api/players/", token) if p["name"] == NEW_PLAYER]
    check(len(added) == 1, "the server does not know the new player")
    session.control(session.control(players, "list item", NEW_PLAYER), "label", "No plays recorded yet")

    step("remove them after the alert")
    remove = session.control(players, "button", "Remove " + NEW_PLAYER)
    heading = f"Remove {NEW_PLAYER}?"
    remove.doActionNamed("click")
    alert = wait_for(lambda: over(main, "alert", heading), "the alert")
    session.control(alert, "button", "Cancel")
    press("Escape")
    wait_for(lambda: over(main, "alert", heading) is None, "the alert closed by Escape")
    check(any(p["name"] == NEW_PLAYER for p in api(server, "/api/players/", token)), "Escape removed the player")
    remove.doActionNamed("click")
    alert = wait_for(lambda: over(main, "alert", heading), "the alert")
    session.control(alert, "button", "Remove").doActionNamed("click")
    wait_for(lambda: NEW_PLAYER not in listed(players, everyone), "the new player gone from the roster")
    check(not any(p["name"] == NEW_PLAYER for p in api(server, "/api/players/", token)), "the server still has the new player")

    step("a player's record from the roster")
    # Someone on screen who has shared plays with others and has recent plays.
    chosen = record = None
    for player in roster:
        record = api(server, f"/api/players/{player['id']}/", token)
        row = session.control(players, "list item", player["name"])
        if record["head_to_head"] and record["recent"] and on_screen(row, players):
            chosen = player
            break
    check(chosen, "nobody in view on the roster has head-to-head records and recent plays")
    row.click()
    wait_for(closed(main, "Players"), "the roster closed")
    detail = dialog(main, chosen["name"])
    check(tile(detail, "Plays") == [str(record["plays"]), "Plays"], "the player's plays")
    opponents = [item["opponent"]["name"] for item in record["head_to_head"]]
    wait_for(lambda: listed(detail, opponents) == opponents, "the head-to-head opponents in order")
    first = record["head_to_head"][0]
    session.control(detail, "label", f"{first['my_wins']}\u2013{first['their_wins']}")
    games = {item["game_title"] for item in record["recent"]}
    wait_for(lambda: set(listed(detail, games)) == games, "the recent plays")
    press("Escape")
    wait_for(closed(main, chosen["name"]), "the record closed by Escape")

    step("the statistics against the server's own figures")
    stats = api(server, "/api/stats/", token)
    open_from_menu(session, main, "Stats")
    figures = dialog(main, "Stats")
    session.control(figures, "label", "Leaderboard")
    for key, caption in [
        ("total_games", "Games"),
        ("total_plays", "Plays"),
        ("unique_played", "Played"),
        ("unplayed_owned", "Unplayed"),
    ]:
        shown = tile(figures, caption)
        check(shown == [str(stats[key]), caption], f"the tile {shown} where {stats[key]} {caption} belongs")
    # Each month's bar tells a screen reader what its height shows.
    bars = [f"{month['label']}: {month['count']}" for month in stats["monthly"]]
    check(len(bars) == 12, f"{len(bars)} months")
    wait_for(lambda: [n for n in names(figures, "image") if n in bars] == bars, "a named bar per month, oldest first")

    step("a player from the leaderboard")
    leaders = [player["name"] for player in stats["leaderboard"]]
    wait_for(lambda: listed(figures, leaders) == leaders, "the leaderboard in rank order")
    # The lowest-ranked leader in view.
    leader = row = None
    for player in stats["leaderboard"]:
        candidate = session.control(figures, "list item", player["name"])
        if on_screen(candidate, figures):
            leader, row = player, candidate
    check(leader, "no leaderboard row in view")
    leader_record = api(server, f"/api/players/{leader['id']}/", token)
    row.click()
    wait_for(closed(main, "Stats"), "the statistics closed")
    detail = dialog(main, leader["name"])
    check(tile(detail, "Plays") == [str(leader_record["plays"]), "Plays"], "the leader's plays")
    press("Escape")
    wait_for(closed(main, leader["name"]), "the record closed by Escape")

    check(session.close_all(program) == 0, "the program did not end with status 0")


if __name__ == "__main__":
    ds.main(run)
