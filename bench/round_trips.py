#!/usr/bin/python3
"""Reads a capture taken on the client's side of a delayed link (pcap, as
tcpdump writes it, Ethernet and IPv4) and prints the time from the client's
first SYN to the server's port until the first 226 reply on that control
connection reaches the client, in round trips of RTT_MS, and the commands
the client sent in that time, each with the round trip it went out in.

    round_trips.py CAPTURE SERVER_PORT RTT_MS

First line: "ROUND_TRIPS SECONDS", the round trips to a tenth: the tenths
are the time both ends spent computing (a vsftpd session starts in a process
of its own, which can take half a round trip on a loaded machine).
"""
import struct
import sys


def packets(path):
    with open(path, "rb") as capture:
        header = capture.read(24)
        magic = struct.unpack("<I", header[:4])[0]
        order = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
        nanos = magic in (0xA1B23C4D, 0x4D3CB2A1)
        while record := capture.read(16):
            seconds, fraction, length, _ = struct.unpack(order + "IIII", record)
            frame = capture.read(length)
            yield seconds + fraction / (1e9 if nanos else 1e6), frame


def tcp_segments(path):
    """(time, source port, destination port, flags, payload) of each IPv4 TCP segment."""
    for when, frame in packets(path):
        if len(frame) < 14 or frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        if ip[9] != 6:
            continue
        ip_length = (ip[0] & 15) * 4
        total = struct.unpack(">H", ip[2:4])[0]
        tcp = ip[ip_length:total]
        source, destination = struct.unpack(">HH", tcp[:4])
        tcp_length = (tcp[12] >> 4) * 4
        yield when, source, destination, tcp[13], tcp[tcp_length:]


def main():
    path, server_port, rtt = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]) / 1000
    start = None
    client_port = None
    sent = []
    for when, source, destination, flags, payload in tcp_segments(path):
        syn, ack = flags & 2, flags & 16
        if start is None:
            if destination == server_port and syn and not ack:
                start, client_port = when, source
            continue
        if destination == server_port and source == client_port and payload:
            sent.append((when, payload.decode("latin-1").strip()))
        if source == server_port and destination == client_port and payload.startswith(b"226"):
            trips = (when - start) / rtt
            print(f"{trips:.1f} {when - start:.3f}")
            for at, line in sent:
                for command in line.splitlines():
                    if command.startswith("PASS "):
                        command = "PASS ..."
                    print(f"  {(at - start) / rtt:5.1f}  {command}")
            return
    sys.exit("round_trips: no 226 reply after the first SYN in the capture")


if __name__ == "__main__":
    main()
