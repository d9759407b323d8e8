"""-dump and -source without a terminal: a gophernicus menu, a molly-brown
gemtext page, a local directory and a finger reply written as the browser's
own screen shows them (same lines, same numbers, no escape byte), with the
references after them; failures said on standard error alone with status 1;
the bytes of a menu and of a binary as the server sent them. And the browser
itself refuses, before touching it, a terminal it cannot drive."""

import os
import select
import ssl
import shutil
import subprocess
import time
import unittest

from harness import TIMEOUT, BrowserTestCase, Gophernicus, ScriptedServer, binary, free_port
from test_gemini import MollyBrown, ScriptedGemini, make_certificate
from test_search_save_web import HttpFixture

ROWS, COLS = 40, 72
WIDE = "A line that is longer than the terminal is wide, so that the screen and the dump " \
       "both have to break it somewhere, and at the same place."
MENU = (b"iA menu served by a script\tfake\t(NULL)\t0\r\n"
        b"0A text\t/a.txt\t127.0.0.1\t70\r\n"
        b"iwith\ta tab in it\t(NULL)\t0\r\n"
        b"9A binary\t/bin.dat\t127.0.0.1\t70\r\n"
        b".\r\n")
BINARY = bytes(range(256)) * 64 + b"\x00\r\n\x1b[2J.\r\n"


def tracing_works():
    path = shutil.which("strace")
    return bool(path) and subprocess.run([path, "-o", "/dev/null", "true"],
                                         capture_output=True).returncode == 0


class DumpTest(BrowserTestCase):
    def setUp(self):
        super().setUp()
        self.gopher_root = os.path.join(self.tmp, "gopher")
        os.makedirs(os.path.join(self.gopher_root, "holes"))
        self.write(self.gopher_root, "a.txt", "Alpha text\n" + WIDE + "\n")
        self.write(self.gopher_root, "colour.txt", "\033[31mred\033[0m and \033[1mbold\033[0m\n")
        with open(os.path.join(self.gopher_root, "bin.dat"), "wb") as f:
            f.write(BINARY)

    def write(self, directory, name, text):
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)

    def dump(self, *args, settings=None, certs=(), env=None):
        """The browser with pipes and no terminal; the configuration written first."""
        self.write_config(settings=settings, certs=certs)
        return subprocess.run([binary()] + list(args), stdin=subprocess.DEVNULL,
                              capture_output=True, env=self.environment(env), cwd=self.tmp,
                              timeout=TIMEOUT * 3, start_new_session=True)

    def screen_lines(self, address, settings=None):
        """The page's rows as the browser shows them, up to its last line."""
        s = self.start(address, settings=settings, rows=ROWS, cols=COLS)
        s.wait_for(lambda: "Read" in s.row(ROWS) or "100%" in s.row(ROWS), "the page")
        s.wait_for(lambda: s.message().strip() == "", "the loading message gone")
        body = [r.rstrip() for r in s.rows()[1:ROWS - 2]]
        while body and body[-1] == "":
            body.pop()
        s.key("q")
        self.assertEqual(s.wait_exit(), 0, s.dump())
        return body

    def assertSameAsScreen(self, address, references, settings=None):
        r = self.dump("-dump", "-width", str(COLS), address, settings=settings)
        self.assertEqual((r.returncode, r.stderr), (0, b""), r)
        self.assertNotIn(b"\033", r.stdout)
        text = r.stdout.decode()
        lines, refs = text, ""
        if references:
            lines, refs = text.split("\n\nReferences\n\n")
        shown = self.screen_lines(address, settings)
        self.assertEqual([l.rstrip() for l in lines.rstrip("\n").split("\n")], shown, text)
        self.assertEqual(refs.splitlines(),
                         ["%d. %s" % (n, a) for n, a in enumerate(references, 1)])
        return lines

    def test_a_gophernicus_menu_and_text_as_the_screen_shows_them(self):
        gopher = self.serve(Gophernicus(self.gopher_root))
        port = gopher.port
        lines = self.assertSameAsScreen(gopher.url("/"), [
            "gopher://127.0.0.1:%d/1/holes/" % port,
            "gopher://127.0.0.1:%d/0/a.txt" % port,
            "gopher://127.0.0.1:%d/9/bin.dat" % port,
            "gopher://127.0.0.1:%d/0/colour.txt" % port,
        ])
        self.assertIn("a.txt", lines)
        # A text broken where the screen breaks it, without references.
        self.assertSameAsScreen(gopher.url("/a.txt", "0"), [])
        # The colour theme keeps a page's colours on the screen, never in a dump.
        r = self.dump("-dump", gopher.url("/colour.txt", "0"), settings={"theme": "color"})
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"red and bold\n", b""))

    def test_a_molly_brown_page_and_its_pin_taken_on_first_use(self):
        docs = os.path.join(self.tmp, "docs")
        os.makedirs(docs)
        self.write(docs, "index.gmi", "# Welcome\n=> sub.gmi Second page\n=> gopher://127.0.0.1:70/1/ Elsewhere\n"
                   + WIDE + "\n")
        cert, key, fingerprint = make_certificate(self.tmp, "molly")
        molly = self.serve(MollyBrown(self.tmp, docs, cert, key))
        self.assertSameAsScreen(molly.url("/"), [molly.url("/sub.gmi"), "gopher://127.0.0.1:70/1/"])
        # The dump ran first and took the pin; the browser's visit found it.
        self.assertIn("127.0.0.1=" + fingerprint, self.read_config().split("[CERTS]", 1)[1])

        # A first dump with no configuration file saves the pin, and makes
        # nothing else: the file holds the defaults and the pin.
        shutil.rmtree(self.config_dir)
        r = subprocess.run([binary(), "-dump", molly.url("/")], stdin=subprocess.DEVNULL,
                           capture_output=True, env=self.environment(), cwd=self.tmp, timeout=TIMEOUT * 3)
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(os.listdir(self.config_dir), [".marrowfern.ini"])
        self.assertIn("127.0.0.1=" + fingerprint, self.read_config())

        # Source: the gemtext as it was served.
        r = self.dump("-source", molly.url("/index.gmi"))
        with open(os.path.join(docs, "index.gmi"), "rb") as f:
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, f.read(), b""))

    def test_a_local_directory_and_a_finger_reply_as_the_screen_shows_them(self):
        for name in ("notes.txt", "b file.txt"):
            self.write(self.local_dir, name, "x\n")
        os.makedirs(os.path.join(self.local_dir, "sub"))
        self.assertSameAsScreen(self.local_dir, [
            os.path.dirname(self.local_dir),
            os.path.join(self.local_dir, "b file.txt"),
            os.path.join(self.local_dir, "notes.txt"),
            os.path.join(self.local_dir, "sub"),
        ])
        # A capsule and a gopher hole being written, as their servers will show them.
        self.write(self.local_dir, "index.gmi", "# Capsule\n=> notes.txt My notes\n=> gemini://example.org/ Away\n")
        self.assertSameAsScreen(os.path.join(self.local_dir, "index.gmi"),
                                [os.path.join(self.local_dir, "notes.txt"), "gemini://example.org/"])
        self.write(self.local_dir, "gophermap", "iA hole\tfake\t(NULL)\t0\n0Notes\tnotes.txt\n1Below\t/sub\n")
        self.assertSameAsScreen(os.path.join(self.local_dir, "gophermap"),
                                [os.path.join(self.local_dir, "notes.txt"), os.path.join(self.local_dir, "sub")])
        reply = ("Login: alice\r\nPlan:\r\n\tTabs, \x1b[31mcolour\x1b[0m and " + WIDE + "\r\n").encode()
        finger = self.serve(ScriptedServer(reply))
        self.assertSameAsScreen("finger://alice@127.0.0.1:%d" % finger.port, [])
        self.assertEqual(finger.requests[0], b"alice\r\n")

    def test_a_web_page_through_the_text_browser_as_the_screen_shows_it(self):
        web = self.serve(HttpFixture())
        self.assertSameAsScreen(web.url("/page.html"),
                                [web.url("/first.html"), "http://127.0.0.1/second.txt"],
                                settings={"webmode": "lynx"})

    def test_the_client_certificate_is_offered_as_configured(self):
        cert, key, _ = make_certificate(self.tmp, "server")
        mine, my_key, _ = make_certificate(self.tmp, "client")

        def answer(conn):
            offered = conn.getpeercert() is not None
            conn.sendall(b"20 text/gemini\r\n" + (b"with" if offered else b"without") + b" a certificate\n")

        server = ScriptedGemini(cert, key, [answer])
        server._contexts[0].verify_mode = ssl.CERT_OPTIONAL
        server._contexts[0].load_verify_locations(mine)
        self.serve(server)
        cases = [({}, b"without a certificate\n"),
                 ({"tlscertificate": mine, "tlskey": my_key}, b"with a certificate\n")]
        for settings, said in cases:
            with self.subTest(settings=settings):
                r = self.dump("-dump", server.url("/"), settings=settings)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, said, b""))

    def test_a_notice_shown_beside_a_page_goes_to_standard_error(self):
        cert, key, _ = make_certificate(self.tmp, "server")
        server = self.serve(ScriptedGemini(cert, key, [b"20 text/gemini; charset=x-no-such\r\nhello\n"]))
        r = self.dump("-dump", server.url("/"))
        self.assertEqual((r.returncode, r.stdout), (0, b"hello\n"), r)
        self.assertRegex(r.stderr.decode(), r"^marrowfern: The page is shown as sent: .+\n$")

    def test_source_of_a_menu_and_a_binary_byte_for_byte(self):
        menu = self.serve(ScriptedServer(MENU))
        r = self.dump("-source", "gopher://127.0.0.1:%d/1/" % menu.port)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, MENU, b""))
        gopher = self.serve(Gophernicus(self.gopher_root))
        r = self.dump("-source", gopher.url("/bin.dat", "9"))
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertTrue(r.stdout == BINARY, "%d bytes, not the file's %d" % (len(r.stdout), len(BINARY)))

    def test_failures_are_said_on_standard_error_alone(self):
        cert, key, _ = make_certificate(self.tmp, "scripted")
        gemini = self.serve(ScriptedGemini(cert, key, [
            b"10 Your name?\r\n",
            b"31 gemini://127.0.0.1:1/elsewhere\r\n",
            b"51 Not here\r\n",
            b"20 image/png\r\n\x89PNG\r\n\x1a\n",
        ]))
        gopher = self.serve(Gophernicus(self.gopher_root))
        fifo = os.path.join(self.tmp, "pipe")
        os.mkfifo(fifo)  # opened for reading, it would wait for a writer for ever
        cases = [  # (arguments, what standard error says)
            (["-dump", "gopher://127.0.0.1:%d/1/" % free_port()], "Connection refused"),
            (["-dump", gemini.url("/ask")], "The server asks for input: Your name?"),
            (["-dump", gemini.url("/moved")], "Redirect to: gemini://127.0.0.1:1/elsewhere"),
            (["-dump", gemini.url("/gone")], "[5] Permanent Failure."),
            (["-dump", gemini.url("/picture")], "The file is non-text; -source writes its bytes"),
            (["-dump", gopher.url("/bin.dat", "9")], "The file is non-text; -source writes its bytes"),
            (["-dump", gopher.url("/search", "7")], "asks for a search query"),
            (["-dump", "http://127.0.0.1:1/"], "Current 'webmode' setting does not allow http/https"),
            (["-dump", os.path.join(self.tmp, "missing.txt")], "missing.txt"),
            (["-source", self.local_dir], "is a directory"),
            (["-dump", fifo], "Not a file or directory: " + fifo),
            (["-source", fifo], "Not a file or directory: " + fifo),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                r = self.dump(*args)
                self.assertEqual((r.returncode, r.stdout), (1, b""), r)
                err = r.stderr.decode()
                self.assertTrue(err.startswith("marrowfern: ") and err.endswith("\n"), err)
                self.assertIn(said, err)
                self.assertNotIn("\033", err)

        # A pinned certificate that has changed is refused, and the pin kept.
        wrong = "AB:" * 19 + "CD"
        r = self.dump("-dump", gemini.url("/"), certs=[("127.0.0.1", wrong)])
        self.assertEqual((r.returncode, r.stdout), (1, b""), r)
        self.assertIn(b"No matching certificate was found for host", r.stderr)
        self.assertIn("127.0.0.1=" + wrong, self.read_config())

    @unittest.skipUnless(tracing_works(), "needs strace (and ptrace)")
    def test_a_dump_runs_no_other_program_and_needs_no_terminal(self):
        self.write(self.local_dir, "notes.txt", "Hello\n")
        log = os.path.join(self.tmp, "trace")
        self.write_config()
        # The leak checker cannot run under ptrace.
        env = self.environment({"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"})
        r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=execve", "-o", log,
                            binary(), "-dump", self.local_dir],
                           stdin=subprocess.DEVNULL, capture_output=True, env=env,
                           cwd=self.tmp, timeout=TIMEOUT * 3, start_new_session=True)
        self.assertEqual((r.returncode, r.stderr), (0, b""), r)
        self.assertIn(b"notes.txt", r.stdout)
        with open(log) as f:
            programs = [line for line in f if "execve(" in line]
        self.assertEqual(len(programs), 1, programs)


def read_until(fd, end):
    """What the pty's master has to read, up to end or TIMEOUT."""
    got = b""
    deadline = time.monotonic() + TIMEOUT
    while end not in got and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            got += os.read(fd, 4096)
    return got


class TerminalCheckTest(BrowserTestCase):
    def test_a_terminal_that_cannot_show_the_program_is_left_as_it_was(self):
        for term in (None, "dumb", "no-such-terminal"):
            with self.subTest(term=term):
                env = self.environment()
                if term is None:
                    del env["TERM"]
                else:
                    env["TERM"] = term
                self.write_config()
                master, slave = os.openpty()
                try:
                    before = subprocess.run(["stty", "-g"], stdin=slave, capture_output=True).stdout
                    proc = subprocess.run([binary(), self.local_dir], stdin=slave, stdout=slave,
                                          stderr=slave, env=env, cwd=self.tmp, timeout=TIMEOUT * 3)
                    after = subprocess.run(["stty", "-g"], stdin=slave, capture_output=True).stdout
                    written = read_until(master, b"without a terminal.")
                finally:
                    os.close(slave)
                    os.close(master)
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(before, after)
                self.assertNotIn(b"\033", written)
                self.assertIn(b"-dump", written)
                self.assertIn(b"cannot run on this terminal", written)


if __name__ == "__main__":
    unittest.main()
