#!/usr/bin/python3
"""The demo's FTP server with its data connections held to a few MiB/s, so a
transfer lasts long enough to watch its progress bar.

Usage: slow-ftp.py PORT FOLDER
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

RATE = 4 * 1024 * 1024  # bytes per second, each way


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(folder, perm="elradfmwMT")
    dtp = ThrottledDTPHandler
    dtp.read_limit = RATE
    dtp.write_limit = RATE
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.dtp_handler = dtp
    FTPServer(("127.0.0.1", port), handler).serve_forever()


if __name__ == "__main__":
    main()
