#!/usr/bin/env python3
"""The real program against ludaro-devserver, driven through the accessibility
tree: sign in, restart into the main window, a second start, sign out, and
the next start on the same server.

Finding every control here by its role and accessible name also proves that
each one has a name.
"""

import desktop_session as ds
from desktop_session import check, step, wait_for

PUBLIC_SERVER = "https://api.ludaro.app"


def sign_in_window(session):
    return session.window_with("button", "Sign In")


def main_windows(session):
    return [w for w in session.windows() if ds._find(w, "toggle button", "Main Menu") is not None]


def sign_in_windows(session):
    return [w for w in session.windows() if ds._find(w, "button", "Sign In") is not None]


def open_server_row(session, window):
    """The "API URL" row, after opening the "Server" expander with a click."""
    api_url = ds._find(window, "text", "API URL")
    if api_url is None:
        session.control(window, "list item", "Server").click()
        api_url = session.control(window, "text", "API URL")
    return api_url


def run(session):
    check(session.devserver_path, "needs --devserver")
    server = session.start_devserver()

    step("first start")
    # First start: nothing stored, so the sign-in window asks, on the public server.
    program = session.start_ludaro()
    window = sign_in_window(session)
    for role, name in [
        ("label", "Tabletop Ledger"),
        ("text", "Username"),
        ("text", "Password"),
        ("button", "New here? Create an account"),
        ("list item", "Server"),
    ]:
        session.control(window, role, name)
    api_url = open_server_row(session, window)
    check(api_url.text == PUBLIC_SERVER, f"the API URL row shows {api_url.text!r}")

    step("create an account")
    # An account made on the server typed in the row; the dialog signs nobody in.
    api_url.text = server + "/"
    session.control(window, "button", "New here? Create an account").doActionNamed("click")
    dialog = session.window_with("button", "Create Account")
    for name, value in [
        ("Username", "newcomer"),
        ("Email", "newcomer@example.org"),
        ("Full Name (optional)", "New Comer"),
        ("Password", "a good password"),
        ("Confirm Password", "a good password"),
    ]:
        session.control(dialog, "text", name).text = value
    session.control(dialog, "label", "At least 8 characters, and not all numbers.")
    session.control(dialog, "button", "Create Account").doActionNamed("click")
    session.control(dialog, "label", "Almost there")
    check(not session.config_path.exists(), "creating an account wrote the configuration")
    session.control(dialog, "button", "Close").doActionNamed("click")
    wait_for(lambda: ds._find(dialog, "label", "Almost there") is None or not dialog.showing,
             "the dialog to close")

    step("a wrong password")
    # A wrong password is explained and the form stays.
    session.control(window, "text", "Username").text = "demo"
    session.control(window, "text", "Password").text = "not the password"
    session.control(window, "button", "Sign In").doActionNamed("click")
    session.control(window, "label", "Incorrect username or password.")

    session.control(window, "text", "Password").text = session.demo_password
    session.control(window, "button", "Sign In").doActionNamed("click")
    wait_for(lambda: main_windows(session) and not sign_in_windows(session),
             "the main window in place of the sign-in window")

    step("signed in")
    # The file names the server (as typed, without the slash) and the user; the
    # token lives only in the keyring.
    config = session.config()
    check(config.get("api_url") == server, f"api_url is {config.get('api_url')!r}")
    check("token" in config and config["token"] is None, f"token is {config.get('token')!r}")
    check(config.get("username") == "demo", f"username is {config.get('username')!r}")
    token = session.stored_token(server, "demo")
    check(token, "the keyring holds no token after the sign-in")

    check(session.close_all(program) == 0, "the program did not end with status 0")

    step("restart")
    # A restart opens the main window without asking.
    program = session.start_ludaro()
    wait_for(lambda: main_windows(session), "the main window at start")
    check(not sign_in_windows(session), "a sign-in window opened although a token is stored")
    check(session.stored_token(server, "demo") == token, "the stored token changed")

    step("sign out")
    # Signing out leaves the address and forgets the user and the token.
    main = main_windows(session)[0]
    session.control(main, "toggle button", "Main Menu").doActionNamed("click")
    log_out = wait_for(lambda: ds.main_menu_item(main, "Log Out"), "the Log Out menu item")
    ds.press(log_out)
    window = wait_for(lambda: not main_windows(session) and sign_in_window(session),
                      "the sign-in window in place of the main window")
    config = session.config()
    check(config.get("api_url") == server, f"api_url after sign-out is {config.get('api_url')!r}")
    check(config.get("token", "absent") is None, "token after sign-out is not null")
    check(config.get("username", "absent") is None, "username after sign-out is not null")
    check(session.stored_token(server, "demo") is None, "the keyring still holds the token")
    check(open_server_row(session, window).text == server, "the sign-in window forgot the server")

    check(session.close_all(program) == 0, "the program did not end with status 0")

    step("next start and a second one")
    # The next start asks again, on the server last used; a second start of the
    # program opens one more window in the running one and ends at once.
    program = session.start_ludaro()
    window = sign_in_window(session)
    check(open_server_row(session, window).text == server, "the next start forgot the server")
    second = session.start_ludaro()
    check(session.wait_exit(second) == 0, "the second start did not end with status 0")
    wait_for(lambda: len(sign_in_windows(session)) == 2, "a second sign-in window")
    check(program.poll() is None, "the first program ended")

    check(session.close_all(program) == 0, "the program did not end with status 0")


if __name__ == "__main__":
    ds.main(run)
