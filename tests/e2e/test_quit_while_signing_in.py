#!/usr/bin/env python3
"""Closing the program while a sign-in waits on a server that never answers:
the process ends at once, with the run's status, and does not crash.

The sign-in call may wait 10 seconds for data; the program must not wait for
it (nor meet a torn-down library while it is still inside the call).
"""

import socket
import threading
import time

import desktop_session as ds
from desktop_session import check, step, wait_for

CALL_TIME_LIMIT = 10.0  # seconds the client waits for a silent server


class SilentServer:
    """Accepts connections and reads requests, but never answers."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.request_seen_at = None
        self.connections = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)
            threading.Thread(target=self._read, args=(connection,), daemon=True).start()

    def _read(self, connection):
        try:
            while connection.recv(4096):
                if self.request_seen_at is None:
                    self.request_seen_at = time.monotonic()
        except OSError:
            pass


def run(session):
    silent = SilentServer()
    session.write_config({"api_url": f"http://127.0.0.1:{silent.port}"})
    program = session.start_ludaro()
    window = session.window_with("button", "Sign In")
    session.control(window, "text", "Username").text = "demo"
    session.control(window, "text", "Password").text = "a password"
    session.control(window, "button", "Sign In").doActionNamed("click")
    wait_for(lambda: silent.request_seen_at, "the sign-in request at the silent server")
    step("the sign-in waits; closing the window")

    status = session.close_all(program)
    waited = time.monotonic() - silent.request_seen_at
    step(f"ended with status {status}, {waited:.1f}s after the request went out")
    check(status == 0, f"the program ended with status {status}")
    check(
        waited < CALL_TIME_LIMIT,
        "the program waited for the sign-in call to run out instead of ending at once",
    )
    log = program.log_path.read_text(errors="replace")
    for sign in ("CRITICAL", "terminate called", "Segmentation", "AddressSanitizer"):
        check(sign not in log, f"the program's output says {sign!r}:\n{log}")


if __name__ == "__main__":
    ds.main(run)
