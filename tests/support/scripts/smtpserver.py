"""aiosmtpd handler for the tests: each letter received is written to the file
named on the command line, as the envelope sender, the recipients joined by
commas, each on a line of its own, and then the letter's bytes as received
(dot-stuffing already undone).

    /usr/bin/python3 -m aiosmtpd -n -l 127.0.0.1:PORT -c smtpserver.FileHandler OUTFILE

with this folder on PYTHONPATH. The file appears at once and whole (written
beside it, then renamed), so a test can poll for it.
"""

import os


class FileHandler:
    def __init__(self, path):
        self.path = path

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("FileHandler takes the output file name")
        return cls(args[0])

    async def handle_DATA(self, server, session, envelope):
        temporary = self.path + ".part"
        with open(temporary, "wb") as out:
            out.write((envelope.mail_from or "").encode() + b"\n")
            out.write(",".join(envelope.rcpt_tos).encode() + b"\n")
            out.write(envelope.original_content)
        os.replace(temporary, self.path)
        return "250 Message accepted for delivery"
