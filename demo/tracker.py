#!/usr/bin/python3
"""A tiny tracker for the demo: answers "list" with the servers given on the command line.

Usage: tracker.py PORT "name|address|type|kbs|description" ...
"""
import socketserver
import sys


def quote(text):
    return '"' + text.replace('"', '""') + '"' if (" " in text or '"' in text) else text


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        request = self.rfile.readline().strip()
        if request != b"list":
            return
        lines = ["200 Quillfen demo tracker", "201 servers follow"]
        for server in self.server.servers:
            lines.append(" ".join(quote(field) for field in server.split("|")))
        lines.append("201 end of list")
        self.wfile.write(("\r\n".join(lines) + "\r\n").encode())


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    port = int(sys.argv[1])
    server = Server(("127.0.0.1", port), Handler)
    server.servers = sys.argv[2:]
    server.serve_forever()


if __name__ == "__main__":
    main()
