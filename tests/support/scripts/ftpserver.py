"""A local FTP server (Debian's pyftpdlib) for the tests, the benchmarks and
the demo:

    /usr/bin/python3 ftpserver.py ROOT PORT [--host 127.0.0.1 | --host ::1]
        [--user NAME --password PASS [--home DIR]] [--permit-foreign]
        [--port-file FILE] [--max-cons-per-ip N] [--max-send-rate BYTES]
        [--without COMMAND]...

Anonymous users get ROOT read-only. The named user, when given, gets HOME
(ROOT by default) with every right, uploads included. Passive mode (EPSV,
PASV) and active mode (PORT, EPRT) are on, as in every pyftpdlib server. --permit-foreign lets the server connect to
a data address other than the client's own, so a test can act the intruder on
a second loopback address. With PORT 0 the system picks a free port; --port-file
names a file that then receives the port once the server listens (written
beside it and renamed, so it appears whole). --max-cons-per-ip refuses a
client address more sessions than N at once (421 at the greeting).
--max-send-rate holds each file's data to about that many bytes a second once
twice that has gone in a first burst (then it pauses), so a test can stop a
download half way. --without COMMAND makes the server answer that command
with 500 as one that does not know it (FEAT: a server of the old kind). The
server runs until it is terminated.
"""

import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root")
    parser.add_argument("port", type=int)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--home")
    parser.add_argument("--permit-foreign", action="store_true")
    parser.add_argument("--port-file")
    parser.add_argument("--max-cons-per-ip", type=int, default=0)
    parser.add_argument("--max-send-rate", type=int, default=0)
    parser.add_argument("--without", action="append", default=[], metavar="COMMAND")
    args = parser.parse_args()
    if args.user and not args.password:
        parser.error("--user needs --password")

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root, perm="elr")
    if args.user:
        authorizer.add_user(args.user, args.password, args.home or args.root, perm="elradfmwMT")

    # Large receive buffers, so uploads are not held back by the server's
    # 64 KiB default reads.
    dtp = DTPHandler
    if args.max_send_rate:
        dtp = ThrottledDTPHandler
        dtp.write_limit = args.max_send_rate
        # sendfile() would pass the limit by.
        FTPHandler.use_sendfile = False
    dtp.ac_in_buffer_size = 1 << 20
    FTPHandler.authorizer = authorizer
    FTPHandler.dtp_handler = dtp
    FTPHandler.proto_cmds = {
        word: about for word, about in FTPHandler.proto_cmds.items() if word not in args.without
    }
    FTPHandler.permit_foreign_addresses = args.permit_foreign
    FTPHandler.banner = "Quillfen test server ready"
    # Tests wait a second or two for a reply, not the default 3 s penalty.
    FTPHandler.auth_failed_timeout = 0.1

    logging.basicConfig(level=logging.WARNING)
    server = FTPServer((args.host, args.port), FTPHandler)
    server.max_cons_per_ip = args.max_cons_per_ip
    if args.port_file:
        temporary = args.port_file + ".part"
        with open(temporary, "w") as out:
            out.write(str(server.socket.getsockname()[1]))
        os.replace(temporary, args.port_file)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
