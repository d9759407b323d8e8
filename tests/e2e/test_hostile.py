"""Hostile servers, one table: each row is a server that misbehaves, the
address the user types, and what the user then sees (the message, or the
document as far as it is shown). After every row the program still takes
keys, nothing the server sent reached the terminal as a control, and "q"
leaves the terminal as the shell had it.

Rows that wait for a time-out (30 s without a byte, 10 s for a TLS
handshake) all run at once, while the quick rows run one after another."""

import collections
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from harness import FIXTURES, TIMEOUT, BrowserTestCase, ScriptedServer, status_kib
from test_gemini import ScriptedGemini

ROWS, COLS = 24, 80
MESSAGE_ROW, BAR_ROW = ROWS - 1, ROWS
CAP = 256 << 20           # the largest reply kept in memory
IDLE, HANDSHAKE = 30, 10  # seconds without a byte; for the TLS handshake
SLACK = 8                 # seconds a loaded machine may add to a time-out
MIB = 1 << 20

# What the program itself writes: text and CSI sequences (ESC "[" parameters
# and one final letter), carriage returns, line feeds and backspaces.
OWN_SEQUENCE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
STRAY_CONTROL = re.compile(r"[\x00-\x07\x0b\x0c\x0e-\x1f\x7f-\x9f]")

Row = collections.namedtuple("Row", "name serve path sees")
Row.__doc__ = """serve(test) starts the server and returns its root address,
"gopher://127.0.0.1:PORT" say; path is added to it for the visit; and
sees(test, session, root, address) checks what the user then sees."""


def flood(total):
    """A reply of total bytes (None: without end), sent as fast as the
    browser takes it."""
    block = b"flood " * (MIB // 6)

    def send(conn):
        sent = 0
        while total is None or sent < total:
            conn.sendall(block)
            sent += len(block)
    return send


# ---- servers ------------------------------------------------------------------

def tcp(scheme, replies, **kw):
    """A plain TCP server (harness.ScriptedServer) under a scheme's name."""
    def serve(test):
        server = test.serve(ScriptedServer(replies, **kw))
        return "%s://127.0.0.1:%d" % (scheme, server.port)
    return serve


def gemini(replies, cert="good", later=()):
    """replies: bytes, or functions of the server's own address."""
    def serve(test):
        server = ScriptedGemini(*test.cert(cert), [], later=[test.cert(c) for c in later])
        root = "gemini://127.0.0.1:%d" % server.port
        server.replies = [r(root) if callable(r) else r for r in replies]
        test.gemini_servers.append(test.serve(server))
        return root
    return serve


# ---- what the user sees ----------------------------------------------------------

def message(text):
    """text on the message line in the error style, the bar below it intact."""
    def sees(test, s, root, address):
        s.wait_message(text)
        test.assertTrue(s.cell(MESSAGE_ROW, 1).bold, s.dump())
        test.assertTrue(s.row(BAR_ROW).rstrip().endswith("Read"), s.dump())
    return sees


def timed_out(text, seconds):
    """text once the server has been silent for the time-out, not before."""
    def sees(test, s, root, address):
        s.wait_message("Loading...")
        s.resize(ROWS, COLS + 10)  # drawn once the visit lets go of the screen
        start = test.visit_started[s]
        s.wait_message(text, timeout=seconds + SLACK)
        took = time.monotonic() - start
        test.assertGreater(took, seconds - 1, s.dump())
        test.assertLess(took, seconds + SLACK, s.dump())
        test.assertTrue(s.cell(MESSAGE_ROW, 1).bold, s.dump())
        s.wait_for(lambda: len(s.row(BAR_ROW).rstrip()) > COLS, "the bar at the new width")
    return sees


def page(*lines):
    """The document's first rows, row 2 on, as the screen shows them."""
    def sees(test, s, root, address):
        s.wait_text(lines[0], row=2)
        for i, line in enumerate(lines):
            test.assertEqual(s.row(2 + i).rstrip(), line, s.dump())
        test.assertIn(address, s.row(1))
    return sees


def capped(test, s, root, address):
    """The cap's message, after a peak of memory within 1.25 times the cap."""
    s.wait_message("read: reply larger than %d bytes" % CAP, timeout=60)
    test.assertTrue(s.cell(MESSAGE_ROW, 1).bold, s.dump())
    peak = status_kib(s.pid, "VmHWM") * 1024 - test.resident_before[s]
    test.peaks.append((address, peak))
    if os.environ.get("MF_SANITIZER") == "thread":
        return  # its shadow memory is several times the program's own
    test.assertLess(peak, CAP * 5 // 4, "peak %.0f MiB for a cap of %d MiB"
                    % (peak / MIB, CAP // MIB))


def wide_line(test, s, root, address):
    """A 5 MB line fills row after row; the end key reaches its end."""
    s.wait_text("x" * COLS, row=2)
    s.key("G")
    last = (5 * 1000 * 1000) % COLS or COLS
    s.wait_for(lambda: s.row(BAR_ROW - 2).rstrip() == "x" * last, "the line's last piece")
    s.wait_for(lambda: "100%" in s.row(BAR_ROW), "100% in the bar")


def menu_line(test, s, root, address):
    """The entry's text wraps under itself, after the entry's prefix."""
    prefix = "(TXT)  1   "
    s.wait_text(prefix + "y" * (COLS - len(prefix)), row=2)
    test.assertEqual(s.row(3), " " * len(prefix) + "y" * (COLS - len(prefix)))
    s.key("G")
    s.wait_text("(MAP)  2   After the long one")


def waited_out_in_the_background(test, s, root, address):
    """A search visits on a task of its own; the size poller and the signal
    watcher wait for it, and their resize and stop take effect once it ends."""
    s.wait_message("?? ")
    s.type_line("cats")
    s.wait_message("Loading...")
    s.resize(ROWS + 2, COLS)
    s.signal(signal.SIGTSTP)
    s.wait_stopped()
    test.assertRestored(s)
    s.signal(signal.SIGCONT)
    s.wait_text("(TXT)  1   Found it", row=2)
    s.wait_for(lambda: s.row(ROWS + 2).rstrip().endswith("Read"), "the bar on the new last row")
    s.wait_char_mode()


def asked_in_the_background(test, s, root, address):
    """The answer to an input request visits on a task of its own, and that
    task asks the redirect question; a resize meanwhile is drawn at once,
    the question still on the message line."""
    s.wait_message("Which one?")
    s.type_line("this")
    question = "Follow redirect (y/n): %s/found?" % root
    s.wait_message(question)
    s.resize(ROWS + 2, COLS)
    s.wait_for(lambda: s.row(ROWS + 2).rstrip().endswith("Read") and question in s.row(ROWS + 1),
               "the question above the bar on the new last row")
    s.key("y")
    s.wait_text("found it", row=2)
    test.assertEqual(test.gemini_servers[-1].requests[1], ("%s/ask?this\r\n" % root).encode())


def asks_again(times, target_path):
    """A loop: every step asks again for the same target; following it times
    times and then refusing ends it where it began."""
    def sees(test, s, root, address):
        target = root + target_path
        for _ in range(times):
            s.wait_message("Follow redirect (y/n): %s?" % target)
            mark = s.mark()
            s.key("y")
            s.wait_for(lambda: b"Follow redirect" in s.raw_since(mark), "the next question")
        s.wait_message("Follow redirect (y/n): %s?" % target)
        s.key("n")
        s.wait_message("Redirect aborted")
        test.assertIn(test.local_dir, s.row(1))  # no page was added
        test.assertEqual(len(test.gemini_servers[-1].requests), times + 1)
    return sees


def chain(steps):
    def sees(test, s, root, address):
        for i in range(1, steps + 1):
            s.wait_message("Follow redirect (y/n): %s/step/%d?" % (root, i))
            s.key("y")
        s.wait_text("end of the chain", row=2)
        test.assertIn("%s/step/%d" % (root, steps), s.row(1))
        test.assertEqual(len(test.gemini_servers[-1].requests), steps + 1)
    return sees


def pinned_then_refused(test, s, root, address):
    s.wait_text("first visit", row=2)
    s.command(address)
    s.wait_message('No matching certificate was found for host "127.0.0.1"')
    test.assertTrue(s.cell(MESSAGE_ROW, 1).bold, s.dump())
    test.assertEqual(s.row(2).rstrip(), "first visit")


# ---- the table ---------------------------------------------------------------------

SLOW = [
    Row("gopher: accepts and never answers", tcp("gopher", None), "/0/silent",
        timed_out("read: Connection timed out", IDLE)),
    Row("gopher: a few bytes then a stall (no cut document: a reply that never ends is not shown)",
        tcp("gopher", [b"the start of a"], keep_open=True), "/0/stall",
        timed_out("read: Connection timed out", IDLE)),
    Row("gemini: accepts and never starts the TLS handshake", tcp("gemini", None), "/silent",
        timed_out("TLS Dial Error: handshake: Connection timed out", HANDSHAKE)),
    Row("gemini: a handshake, then silence", gemini([None]), "/quiet",
        timed_out("read: Connection timed out", IDLE)),
]

QUICK = [
    Row("gopher: an endless stream ends at the cap", tcp("gopher", flood(None)), "/0/endless", capped),
    Row("gopher: a 1 GB reply ends at the cap", tcp("gopher", flood(1 << 30)), "/0/huge", capped),
    Row("gopher: NUL bytes are shown as control pictures",
        tcp("gopher", b"before\x00after\x00\x00end\r\n"), "/0/nul", page("before\u2400after\u2400\u2400end")),
    Row("gopher: invalid UTF-8 is shown as replacement characters, one per byte that begins no character",
        tcp("gopher", b"bad \xff end \xc3( lone \x80 cut \xe2\x82\r\nnext\r\n"), "/0/utf8",
        page("bad \ufffd end \ufffd( lone \ufffd cut \ufffd\ufffd", "next")),
    Row("gopher: a single 5 MB line", tcp("gopher", b"x" * (5 * 1000 * 1000)), "/0/wide", wide_line),
    Row("gopher: a 1 MB menu line",
        tcp("gopher", b"0" + b"y" * MIB + b"\t/long\t127.0.0.1\t70\r\n1After the long one\t/\t127.0.0.1\t70\r\n.\r\n"),
        "/1/", menu_line),
    Row("gopher: a menu's escape sequences are dropped, and one left open ends with its line",
        tcp("gopher", b"0Red \x1b[31mtext\x1b[0m\t/a\t127.0.0.1\t70\r\niInfo \x1b[\t\t\t\r\n1Next\t/b\t127.0.0.1\t70\r\n"
            + b"".join(b"iPadding line %d\t\t\t\r\n" % i for i in range(200)) + b".\r\n"),
        "/1/esc", page("(TXT)  1   Red text", "           Info", "(MAP)  2   Next", "           Padding line 0")),
    Row("gopher: CR-only line ends are no line ends (the CRs are dropped)",
        tcp("gopher", b"one\rtwo\rthree\r"), "/0/cr", page("onetwothree", "")),
    Row("gopher: mixed line ends",
        tcp("gopher", b"crlf\r\nlf\ncr\rjoined\r\n\r\nlast"), "/0/mixed", page("crlf", "lf", "crjoined", "", "last")),
    Row("gopher: a search answered after a pause, while the terminal is resized, stopped and continued",
        tcp("gopher", [[2.0, b"0Found it\t/f\t127.0.0.1\t70\r\n.\r\n"]]), "/7/find",
        waited_out_in_the_background),
    Row("gemini: an input request answered by a redirect, asked while the terminal is resized",
        gemini([b"10 Which one?\r\n", lambda root: ("30 %s/found\r\n" % root).encode(),
                b"20 text/plain\r\nfound it\r\n"]), "/ask", asked_in_the_background),
    Row("gemini: garbage instead of a TLS handshake",
        tcp("gemini", b"HTTP/1.0 400 Bad Request\r\n\r\n\x1b[2J\x00garbage", request_wait=0.2), "/garbage",
        message("TLS Dial Error: error:")),
    Row("gemini: a 2 KB header, its meta cut at the screen's width",
        gemini([b"51 " + b"m" * 2045 + b"\r\n"]), "/long-header",
        message("[5] Permanent Failure. " + "m" * (COLS - 24))),
    Row("gemini: a header ended by LF alone", gemini([b"20 text/plain\nhello\n"]), "/lf",
        message("Invalid response format from server")),
    Row("gemini: status 70, above the range", gemini([b"70 what\r\nbody"]), "/s70",
        message("Invalid response status from server")),
    Row("gemini: status 05, below the range", gemini([b"05 what\r\nbody"]), "/s05",
        message("Invalid response status from server")),
    Row("gemini: a redirect loop ends when the user refuses the next step",
        gemini([lambda root: ("30 %s/loop\r\n" % root).encode()]), "/loop", asks_again(3, "/loop")),
    Row("gemini: a 50-step redirect chain, each step confirmed",
        gemini([lambda root, i=i: ("30 %s/step/%d\r\n" % (root, i)).encode() for i in range(1, 51)]
               + [b"20 text/plain\r\nend of the chain\r\n"]), "/step/0", chain(50)),
    Row("gemini: a certificate that changes between two requests",
        gemini([b"20 text/plain\r\nfirst visit\r\n"], later=["other"]), "/changing",
        pinned_then_refused),
    Row("gemini: an expired certificate", gemini([b"20 text/plain\r\nnever\r\n"], cert="expired"),
        "/expired", message("Cert [1] is expired")),
    Row("gemini: a body cut in the middle of a character",
        gemini([b"20 text/plain\r\nwhole line\r\ncut caf\xc3"]), "/cut",
        page("whole line", "cut caf\ufffd")),
]


class HostileServerTest(BrowserTestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.mkdtemp(prefix="mf-hostile-certs-")
        subprocess.run(["sh", os.path.join(FIXTURES, "gemini_certs.sh"), cls.certs],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs, True)

    def cert(self, name):
        return os.path.join(self.certs, name + ".pem"), os.path.join(self.certs, name + ".key")

    def setUp(self):
        super().setUp()
        self.gemini_servers = []
        self.visit_started = {}
        self.resident_before = {}
        self.peaks = []

    def begin(self, row):
        """A fresh browser that has been asked for the row's address."""
        root = row.serve(self)
        address = root + row.path
        env = None
        if row.sees is capped:
            # The address sanitizer keeps freed blocks in a quarantine of its
            # own: that is its memory, not the program's.
            env = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"}
        # A configuration of its own: rows that run at the same time pin
        # certificates and write their files independently.
        self.config_dir = os.path.join(self.tmp, "config-%d" % len(self.sessions))
        s = self.start(rows=ROWS, cols=COLS, env=env)
        self.resident_before[s] = status_kib(s.pid, "VmRSS") * 1024
        s.key(":")
        s.wait_line_mode()
        mark = s.mark()
        s.type_line(address)
        self.visit_started[s] = time.monotonic()
        return s, root, address, mark

    def assertIntact(self, s, mark):
        """Only the program's own sequences reached the terminal; it still
        takes keys; "q" ends it with the terminal restored."""
        out = OWN_SEQUENCE.sub(b"", s.raw_since(mark))
        self.assertNotIn(b"\x1b", out, s.dump())
        stray = STRAY_CONTROL.findall(out.decode("utf-8"))  # strict: only whole characters
        self.assertEqual(stray, [], s.dump())
        self.assertEqual(s.screen.emulator_errors, [])
        s.command(self.local_dir)
        s.wait_text(self.local_dir, row=1)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0, s.dump())
        self.assertRestored(s)

    def check(self, row, s, root, address, mark):
        row.sees(self, s, root, address)
        self.assertIntact(s, mark)

    def test_hostile_servers(self):
        # The slow rows wait in threads of their own, so that each one's
        # time-out is measured when it happens.
        slow = []
        for row in SLOW:
            begun = self.begin(row)
            failure = []

            def watch(row=row, begun=begun, failure=failure):
                try:
                    self.check(row, *begun)
                except BaseException as e:
                    failure.append(e)
            thread = threading.Thread(target=watch, daemon=True)
            thread.start()
            slow.append((row, thread, failure))
        for row in QUICK:
            with self.subTest(row.name):
                self.check(row, *self.begin(row))
        for row, thread, failure in slow:
            with self.subTest(row.name):
                thread.join(IDLE + 3 * SLACK + TIMEOUT)
                self.assertFalse(thread.is_alive(), "still waiting")
                if failure:
                    raise failure[0]
        for address, peak in self.peaks:
            print("peak memory over the resident size before the visit: %.0f MiB (%s)"
                  % (peak / MIB, address))


if __name__ == "__main__":
    unittest.main()
