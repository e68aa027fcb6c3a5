#!/usr/bin/env python3
"""The real program against a development server whose collection answer
holds a few hundred stored games with ten odd entries mixed in
(--odd-entries): every usable entry is listed in the sidebar, in name order,
and tiled on the grid. (The toast that follows the load, and the same at
3,000 games, are checked by the window tests.)

The collection is longer than a screenful, so its rows and tiles come over
several frames and the list may be replaced while they do: the list and the
grid are looked up afresh at every poll, and controls outside them are looked
for without walking into them.
"""

import desktop_session as ds
from desktop_session import check, step, wait_for
from test_main_window_flow import api, sign_in

GAMES = 400
# Filling the rows and tiles keeps the program from answering the
# accessibility bus for a while on a loaded machine.
BUSY = 180.0


def usable(item):
    """What the program can use as an entry: integer ids for it and its game."""

    def integer(value):
        return isinstance(value, int) and not isinstance(value, bool)

    return (
        isinstance(item, dict)
        and integer(item.get("id"))
        and isinstance(item.get("game"), dict)
        and integer(item["game"].get("id"))
    )


def title(entry):
    value = entry["game"].get("title")
    return value if isinstance(value, str) else ""


def run(session):
    check(session.devserver_path, "needs --devserver")
    server = session.start_devserver("--demo-games", str(GAMES), "--odd-entries")
    token = api(server, "/api/auth/login/", body={"username": "demo", "password": session.demo_password})["token"]
    answer = api(server, "/api/collection/", token)
    entries = [item for item in answer if usable(item)]
    check(len(answer) == GAMES + 3, f"the answer holds {len(answer)} items")
    check(len(entries) == GAMES, f"{len(entries)} of the items are usable")
    check(any("status" not in e for e in entries), "no entry without a status")
    check(any(e["game"].get("title") is None for e in entries), "no entry without a title")
    check(any(isinstance(e["game"].get("year_published"), str) for e in entries), "no year as text")
    # The sidebar's first order: titles case-folded, compared by code point, stable.
    titles = [title(e) for e in sorted(entries, key=lambda e: title(e).casefold())]

    step("sign in")
    program = session.start_ludaro()
    main = sign_in(session, server, BUSY)

    step("every usable entry in the sidebar")
    listed = []

    def all_listed():
        sidebar = ds.find_outside_lists(main, "list", "Games")
        if sidebar is None or sidebar.childCount != len(titles):
            return False
        # The bus gives no node for a row it has not exported yet.
        rows = [sidebar.getChildAtIndex(i) for i in range(len(titles))]
        if any(row is None for row in rows):
            return False
        listed[:] = [row.name for row in rows]
        return listed == titles

    try:
        wait_for(all_listed, f"{len(titles)} rows in the sidebar", BUSY)
    except ds.Failure:
        if listed:
            first = next(i for i, (a, b) in enumerate(zip(listed, titles)) if a != b)
            raise ds.Failure(
                f"the rows are not the usable entries in name order: row {first} "
                f"is {listed[first]!r}, not {titles[first]!r}"
            ) from None
        raise

    step("every usable entry on the grid")

    def all_tiled():
        grid = ds.find_outside_lists(main, "table")
        return grid is not None and grid.childCount == len(titles)

    wait_for(all_tiled, f"{len(titles)} tiles on the grid", BUSY)

    check(session.close_all(program) == 0, "the program did not end with status 0")


if __name__ == "__main__":
    ds.main(run)
