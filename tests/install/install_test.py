#!/usr/bin/python3
"""Installs the build into scratch folders and checks the result.

1. DESTDIR install: the tree holds exactly the expected files, the desktop
   entry passes desktop-file-validate, the MIME package xmllint and
   update-mime-database; the uninstall leaves no file.
2. Install under a scratch prefix, then start the installed program offscreen
   against a local tracker, with HOME and every XDG folder in scratch space:
   it reads and writes its settings under $XDG_CONFIG_HOME/quillfen-client/,
   makes the user's download folder, writes the per-user desktop entry equal
   to the installed one and closes cleanly on SIGTERM. The uninstall then
   leaves nothing under the prefix.

Usage: install_test.py BUILD_DIR SOURCE_DIR
"""
import importlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BUILD, SOURCE = (os.path.abspath(p) for p in sys.argv[1:3])
del sys.argv[1:3]

ENTRY = "share/applications/quillfen.shortcut.2.desktop"
MIME = "share/mime/packages/quillfen.shortcut.2.xml"
METAINFO = "share/metainfo/net.quillfen.client.metainfo.xml"
EXPECTED = {
    "bin/quillfen-client",
    ENTRY,
    MIME,
    "share/icons/hicolor/scalable/apps/quillfen-client.svg",
    METAINFO,
    "share/doc/quillfen-client/README.md",
    "share/doc/quillfen-client/copyright",
    "share/doc/quillfen-client/changelog.gz",
    "share/man/man1/quillfen-client.1.gz",
}


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise AssertionError("no project version in the build's cache")


def load_demo_tracker():
    sys.path.insert(0, os.path.join(SOURCE, "demo"))
    try:
        return importlib.import_module("tracker")
    finally:
        sys.path.pop(0)


class Tracker:
    """The demo's tracker on a free port of 127.0.0.1, recording each request."""

    def __init__(self, servers):
        demo = load_demo_tracker()
        requests = self.requests = []

        class Recording(demo.Handler):
            def handle(self):
                requests.append(self.rfile.peek().split(b"\n")[0].strip())
                super().handle()

        self.server = demo.Server(("127.0.0.1", 0), Recording)
        self.server.servers = servers
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def run(command, env=None, **kwargs):
    merged = dict(os.environ)
    merged.pop("DESTDIR", None)
    merged.update(env or {})
    return subprocess.run(command, env=merged, capture_output=True, text=True, timeout=120, **kwargs)


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Our installs must not replace the manifest of a real one.
        cls.manifest = os.path.join(BUILD, "install_manifest.txt")
        cls.saved = read(cls.manifest) if os.path.exists(cls.manifest) else None

    @classmethod
    def tearDownClass(cls):
        if cls.saved is not None:
            write(cls.manifest, cls.saved)
        elif os.path.exists(cls.manifest):
            os.remove(cls.manifest)

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="quillfen-install-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def install(self, prefix, destdir=None):
        env = {"DESTDIR": destdir} if destdir else {}
        result = run(["cmake", "--install", BUILD, "--prefix", prefix], env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def uninstall(self, prefix, destdir=None):
        env = {"DESTDIR": destdir} if destdir else {}
        script = os.path.join(SOURCE, "desktop", "Uninstall.cmake")
        result = run(["cmake", f"-DBUILD_DIR={BUILD}", f"-DPREFIX={prefix}", "-P", script], env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_staged_tree_validates_and_uninstalls(self):
        stage = os.path.join(self.scratch, "stage")
        self.install("/usr", stage)
        root = os.path.join(stage, "usr")
        self.assertEqual(files_under(stage), {"usr/" + f for f in EXPECTED})
        self.assertTrue(os.access(os.path.join(root, "bin/quillfen-client"), os.X_OK))

        entry = os.path.join(root, ENTRY)
        result = run(["desktop-file-validate", entry])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        # The software centres' metadata names that entry and the release built.
        metainfo = os.path.join(root, METAINFO)
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        text = read(metainfo)
        self.assertIn("<launchable type=\"desktop-id\">%s</launchable>" % os.path.basename(ENTRY), text)
        self.assertIn('<release version="%s"' % project_version(), text)
        lines = read(entry).splitlines()
        for line in ('Exec="/usr/bin/quillfen-client" %f', "TryExec=/usr/bin/quillfen-client",
                     "Icon=quillfen-client", "Categories=Network;FileTransfer;",
                     "StartupWMClass=quillfen-client",
                     "MimeType=application/x-quillfen.shortcut.2;"):
            self.assertIn(line, lines)
        self.assertFalse([line for line in lines if line.startswith("NoDisplay")])

        mime = os.path.join(root, MIME)
        for document in (mime, os.path.join(root, "share/icons/hicolor/scalable/apps/quillfen-client.svg")):
            result = run(["xmllint", "--noout", document])
            self.assertEqual((result.returncode, result.stderr), (0, ""), document)
        database = os.path.join(self.scratch, "mime")
        os.makedirs(os.path.join(database, "packages"))
        shutil.copy(mime, os.path.join(database, "packages"))
        result = run(["update-mime-database", database])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("application/x-quillfen.shortcut.2:*.qvl", read(os.path.join(database, "globs2")))
        self.assertIn("application/x-quillfen.shortcut.2:quillfen-client", read(os.path.join(database, "icons")))

        self.uninstall("/usr", stage)
        self.assertEqual(files_under(stage), set())
        self.assertFalse(os.path.exists(os.path.join(root, "share/doc/quillfen-client")))

    def test_installed_program_keeps_its_files_in_the_user_folders(self):
        prefix = os.path.join(self.scratch, "prefix")
        self.install(prefix)
        # Without DESTDIR the install registers the MIME type itself.
        self.assertIn("application/x-quillfen.shortcut.2:*.qvl",
                      read(os.path.join(prefix, "share/mime/globs2")))

        home = os.path.join(self.scratch, "home")
        config = os.path.join(self.scratch, "config")
        data = os.path.join(self.scratch, "data")
        runtime = os.path.join(self.scratch, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        write(os.path.join(config, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Incoming"\n')

        tracker = Tracker(["Local|127.0.0.1:1|anon|10|Listed for the test"])
        self.addCleanup(tracker.close)
        # A settings file beside the executable must not be the one read.
        decoy = Tracker([])
        self.addCleanup(decoy.close)
        beside = os.path.join(prefix, "bin", "quillfen-client.ini")
        write(beside, f"[Options]\r\nTracker=127.0.0.1:{decoy.port}\r\n")
        settings = os.path.join(config, "quillfen-client", "quillfen-client.ini")
        write(settings, f"[Options]\r\nEMail=someone@example.org\r\nTracker=127.0.0.1:{tracker.port}\r\n")

        env = dict(os.environ)
        env.update({"QT_QPA_PLATFORM": "offscreen", "HOME": home, "XDG_CONFIG_HOME": config,
                    "XDG_DATA_HOME": data, "XDG_CACHE_HOME": os.path.join(self.scratch, "cache"),
                    "XDG_RUNTIME_DIR": runtime})
        env.pop("XDG_DATA_DIRS", None)
        program = subprocess.Popen([os.path.join(prefix, "bin", "quillfen-client")], env=env,
                                   cwd=self.scratch, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        def stop():
            if program.poll() is None:
                program.kill()
                program.wait()
        self.addCleanup(stop)

        written_entry = os.path.join(data, "applications", "quillfen.shortcut.2.desktop")
        started = wait_for(lambda: tracker.requests and os.path.exists(written_entry), 30)
        self.assertTrue(started, "no tracker request or per-user entry; output:\n"
                        + (program.stdout.read1().decode(errors="replace") if program.poll() is not None else ""))
        program.send_signal(signal.SIGTERM)
        try:
            output = program.communicate(timeout=30)[0].decode(errors="replace")
        except subprocess.TimeoutExpired:
            self.fail("the program did not close on SIGTERM")
        self.assertEqual(program.returncode, 0, output)

        self.assertEqual(tracker.requests, [b"list"])
        self.assertEqual(decoy.requests, [])
        saved = read(settings)
        self.assertIn("[Window]", saved)
        self.assertIn("EMail=someone@example.org", saved)
        # Written at exit: the address whose list was fetched.
        self.assertIn(f"Tracker=127.0.0.1:{tracker.port}", saved)
        self.assertEqual(read(beside), f"[Options]\r\nTracker=127.0.0.1:{decoy.port}\r\n")
        self.assertTrue(os.path.isdir(os.path.join(home, "Incoming")))
        self.assertFalse(os.path.exists(os.path.join(prefix, "bin", "Downloads")))
        # Same name and same contents: the per-user entry hides nothing.
        self.assertEqual(read(written_entry), read(os.path.join(prefix, ENTRY)))

        os.remove(beside)
        self.uninstall(prefix)
        self.assertEqual(files_under(prefix), set())


if __name__ == "__main__":
    unittest.main(verbosity=2)
