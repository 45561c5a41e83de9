#!/usr/bin/python3
"""The floor of a batch of small downloads: the fewest commands a client can
send for it in passive mode, on CONNECTIONS sessions at once that share one
list of files. Each session logs in anonymously, sends TYPE I once, then per
file EPSV, opens the data connection and sends RETR without waiting for the
connect, reads the data to its end and then the 226. Nothing is listed: the
names are given.

    ftp_floor.py HOST PORT REMOTE_DIR LOCAL_DIR CONNECTIONS NAME...

Prints "N files, C connections, S s"; fails on any reply it did not expect.
"""
import socket
import sys
import threading
import time


class Session:
    def __init__(self, host, port):
        self.host = host
        self.control = socket.create_connection((host, port))
        self.control.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.replies = self.control.makefile("rb")
        self.expect("220")

    def reply(self):
        line = self.replies.readline().decode("latin-1")
        text = line
        if len(line) > 3 and line[3] == "-":  # a reply of several lines ends with "CODE "
            while not (line[:3] == text[:3] and line[3:4] == " "):
                line = self.replies.readline().decode("latin-1")
                if not line:
                    break
        return text

    def expect(self, codes):
        text = self.reply()
        if not text[:3] in codes.split():
            raise RuntimeError(f"expected {codes}, got {text.strip()!r}")
        return text

    def command(self, line, codes):
        self.control.sendall(line.encode("latin-1") + b"\r\n")
        return self.expect(codes)

    def login(self):
        if self.command("USER anonymous", "230 331").startswith("331"):
            self.command("PASS bench@example.com", "230")
        self.command("TYPE I", "200")

    def retrieve(self, remote, local):
        text = self.command("EPSV", "229")
        data_port = int(text.split("(")[1].split("|")[3])
        data = socket.socket()
        data.setblocking(False)
        data.connect_ex((self.host, data_port))  # the RETR goes out before the connect ends
        self.control.sendall(f"RETR {remote}\r\n".encode("latin-1"))
        data.setblocking(True)
        with open(local, "wb") as out:
            while chunk := data.recv(1 << 20):
                out.write(chunk)
        data.close()
        self.expect("150 125")
        self.expect("226")

    def quit(self):
        self.command("QUIT", "221")
        self.control.close()


def main():
    host, port, remote_dir, local_dir = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    connections, names = int(sys.argv[5]), sys.argv[6:]
    pending = list(reversed(names))
    lock = threading.Lock()
    errors = []

    def work():
        try:
            session = Session(host, port)
            session.login()
            while True:
                with lock:
                    if not pending:
                        break
                    name = pending.pop()
                session.retrieve(f"{remote_dir}/{name}", f"{local_dir}/{name}")
            session.quit()
        except Exception as error:  # reported once all sessions have ended
            errors.append(error)

    start = time.monotonic()
    threads = [threading.Thread(target=work) for _ in range(connections)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    seconds = time.monotonic() - start
    if errors:
        sys.exit(f"ftp_floor: {errors[0]}")
    print(f"{len(names)} files, {connections} connections, {seconds:.3f} s")


if __name__ == "__main__":
    main()
