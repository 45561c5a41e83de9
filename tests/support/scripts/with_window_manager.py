#!/usr/bin/python3
"""Runs a command on a display of its own: Debian's Xvfb at the size given,
with the openbox window manager, both started here and ended afterwards.

Usage: with_window_manager.py WIDTHxHEIGHT COMMAND [ARGUMENT...]

The command gets DISPLAY and QUILLFEN_TEST_PLATFORM=xcb (the Qt tests then
use that display instead of the offscreen platform); its exit code is ours.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time


def start_display(size):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                server.kill()
                raise SystemExit("Xvfb did not start")
            number += chunk
    return server, ":" + number.decode().strip()


def start_window_manager(display, folder):
    ready = os.path.join(folder, "ready")
    env = dict(os.environ, DISPLAY=display, HOME=folder, XDG_CONFIG_HOME=folder)
    manager = subprocess.Popen(
        ["openbox", "--sm-disable", "--startup", "touch " + ready],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while not os.path.exists(ready):
        if manager.poll() is not None or time.monotonic() > deadline:
            manager.kill()
            raise SystemExit("openbox did not start")
        time.sleep(0.05)
    return manager


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    size, command = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory(prefix="quillfen-display-") as folder:
        server, display = start_display(size)
        manager = None
        try:
            manager = start_window_manager(display, folder)
            env = dict(os.environ, DISPLAY=display, QUILLFEN_TEST_PLATFORM="xcb")
            env.pop("WAYLAND_DISPLAY", None)
            child = subprocess.Popen(command, env=env)
            # A stopped run must not leave the display and its manager behind.
            signal.signal(signal.SIGTERM, lambda *_: child.terminate())
            return child.wait()
        finally:
            if manager:
                stop(manager)
            stop(server)


if __name__ == "__main__":
    sys.exit(main())
