#!/usr/bin/python3
"""Sets one key of the client's settings file, keeping everything else (CR LF lines)."""
import os
import sys


def is_header(line):
    text = line.strip()
    return text.startswith("[") and text.endswith("]")


def main():
    path, section, key, value = sys.argv[1:5]
    lines = []
    if os.path.exists(path):
        with open(path, newline="") as f:
            lines = f.read().replace("\r\n", "\n").rstrip("\n").split("\n")
    headers = [i for i, l in enumerate(lines) if is_header(l)]
    start = next((i for i in headers if lines[i].strip()[1:-1].strip().lower() == section.lower()), None)
    if start is None:
        lines += [f"[{section}]", f"{key}={value}"]
    else:
        end = next((i for i in headers if i > start), len(lines))
        for i in range(start + 1, end):
            if lines[i].split("=", 1)[0].strip().lower() == key.lower():
                lines[i] = f"{key}={value}"
                break
        else:
            lines.insert(end, f"{key}={value}")
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


if __name__ == "__main__":
    main()
