#!/usr/bin/env python3
"""The real program against ludaro-devserver's demo account: one game edited
to "Own" with a rating of 8, a play of it logged with a roster player as the
winner, a score and a new name, the new name on the roster of the next log,
and that play edited. Every control is found by its role and name in the
accessibility tree, as a screen reader finds it.
"""

import datetime

import desktop_session as ds
from desktop_session import check, step, wait_for
from test_main_window_flow import api, sign_in

NEWCOMER = "Robin Newcomer"


def labels(node):
    return [n.name for n in node.findChildren(lambda n: n.roleName == "label")]


def named_like(node, role, prefix):
    """The first control of `role` whose name starts with `prefix`: a spin
    row's name goes on with its subtitle."""
    return wait_for(
        lambda: node.findChild(
            lambda n: n.roleName == role and n.name.startswith(prefix),
            retry=False,
            requireResult=False,
        ),
        f"the {role} {prefix!r}",
    )


def closed(main, name):
    wait_for(lambda: ds._find(main, "dialog", name) is None, f"the dialog {name!r} to close")


def play_row(main, text):
    """The play log's row whose lines hold `text`."""
    log = main.findChild(
        lambda n: n.roleName == "list" and n.name == "Play Log", retry=False, requireResult=False
    )
    if log is None:
        return None
    for row in log.findChildren(lambda n: n.roleName == "list item"):
        if any(text in name for name in labels(row)):
            return row
    return None


def run(session):
    check(session.devserver_path, "needs --devserver")
    server = session.start_devserver()
    token = api(server, "/api/auth/login/", body={"username": "demo", "password": session.demo_password})["token"]
    collection = api(server, "/api/collection/", token)
    titles = sorted((entry["game"]["title"] for entry in collection), key=str.casefold)
    by_title = {entry["game"]["title"]: entry for entry in collection}
    # A game near the top of the sidebar that is not owned yet.
    title = next((t for t in titles[:10] if by_title[t]["status"] != "own"), None)
    check(title, "every game near the top is owned already")
    entry = by_title[title]
    roster = api(server, "/api/players/", token)
    check(roster, "the demo roster is empty")
    winner = roster[0]["name"]
    check(all(player["name"] != NEWCOMER for player in roster), "the new name is on the roster already")

    step("sign in and open the game")
    program = session.start_ludaro()
    main = sign_in(session, server)
    session.control(main, "list item", title).click()
    session.control(main, "label", "Play Log")

    step("edit it to Own with a rating of 8")
    session.control(main, "button", "Edit").doActionNamed("click")
    edit = session.control(main, "dialog", "Edit Entry")
    status = session.control(edit, "combo box", "Status")
    status.click()
    session.control(edit, "label", "Own").click()
    wait_for(lambda: "Own" in labels(status), "Own chosen")
    named_like(edit, "spin button", "My Rating").text = "8"
    session.control(edit, "button", "Save Changes").doActionNamed("click")
    closed(main, "Edit Entry")
    row = session.control(main, "list item", title)
    wait_for(lambda: any(name.endswith("Own") for name in labels(row)), "the row saying Own")
    session.control(main, "label", "8 / 10")
    saved = next(e for e in api(server, "/api/collection/", token) if e["id"] == entry["id"])
    check(saved["status"] == "own" and saved["personal_rating"] == 8, f"the entry saved as {saved}")

    step("log a play with a winner, a score and a new name")
    session.control(main, "button", "Log Play").doActionNamed("click")
    log = session.control(main, "dialog", "Log a Play")
    today = datetime.date.today().isoformat()
    check(session.control(log, "text", "Date").text == today, "the date is not today")
    session.control(log, "check box", f"{winner} played").click()
    won = session.control(log, "check box", f"{winner} won")
    wait_for(lambda: won.sensitive, "the winner box usable")
    won.click()
    session.control(log, "text", f"Score for {winner}").text = "42"
    session.control(log, "text", "Add players").text = NEWCOMER
    session.control(log, "button", "Save Play").doActionNamed("click")
    closed(main, "Log a Play")
    row = wait_for(lambda: play_row(main, NEWCOMER), "the new play in the play log")
    check(row.name == today, f"the new play is dated {row.name!r}")
    check(any(f"Winner: {winner}" in name for name in labels(row)), f"the play row says {labels(row)}")

    plays = api(server, f"/api/games/{entry['game']['id']}/plays/", token)
    logged = [p for p in plays if any(s["name"] == NEWCOMER for s in p.get("participants") or [])]
    check(len(logged) == 1, f"{len(logged)} plays with the new name")
    seats = {s["name"]: s for s in logged[0]["participants"]}
    check(seats[winner]["won"] and str(seats[winner]["score"]) == "42", f"the winner's seat {seats[winner]}")
    check(not seats[NEWCOMER].get("won"), "the new name won")

    step("the new name is on the roster of the next log")
    session.control(main, "button", "Log Play").doActionNamed("click")
    log = session.control(main, "dialog", "Log a Play")
    session.control(log, "check box", f"{NEWCOMER} played")
    session.control(log, "button", "Close").doActionNamed("click")
    closed(main, "Log a Play")

    step("edit that play")
    which = f"Edit play of {today}, won by {winner}"
    session.control(play_row(main, NEWCOMER), "button", which).doActionNamed("click")
    edit_play = session.control(main, "dialog", "Edit Play")
    for name in (winner, NEWCOMER):
        played = session.control(edit_play, "check box", f"{name} played")
        wait_for(lambda: played.checked, f"{name} ticked as a player")
    check(session.control(edit_play, "check box", f"{winner} won").checked, "the winner not ticked")
    check(session.control(edit_play, "text", f"Score for {winner}").text == "42", "the score is gone")
    session.control(edit_play, "text", "Notes").text = "Rematch soon"
    named_like(edit_play, "spin button", "# Players").text = "3"
    session.control(edit_play, "button", "Save Changes").doActionNamed("click")
    closed(main, "Edit Play")
    wait_for(
        lambda: any(n.startswith("3 players") for n in labels(play_row(main, NEWCOMER) or main)),
        "the edited play's player count in the log",
    )
    edited = next(
        p for p in api(server, f"/api/games/{entry['game']['id']}/plays/", token) if p["id"] == logged[0]["id"]
    )
    check(edited["notes"] == "Rematch soon" and edited["num_players"] == 3, f"the play saved as {edited}")
    check(
        sorted(s["name"] for s in edited["participants"]) == sorted([winner, NEWCOMER]),
        f"the edit changed who played: {edited['participants']}",
    )

    check(session.close_all(program) == 0, "the program did not end with status 0")


if __name__ == "__main__":
    ds.main(run)
