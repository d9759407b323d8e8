"""Gemini in a real terminal against molly-brown: a gemtext page with numbered
links, following a link by number, the pin written to the CERTS section,
a changed certificate refused on a later start, and redirects confirmed or
refused with one key, a non-text body saved under its last path piece. A
scripted TLS server asks for input and sends failure statuses, a
malformed header, a hostile redirect target and a chain of relative and
absolute redirects."""

import os
import signal
import socket
import ssl
import subprocess
import threading
import time
import unittest

from harness import TIMEOUT, BrowserTestCase, ScriptedServer, _listening, _stop_group, free_port

ROWS, COLS = 24, 80
MESSAGE_ROW = ROWS - 1

INDEX = "# Welcome\n=> sub.gmi Second page\n=> /deep/far.gmi Far away\nplain line\n"
SUB = "# Second\nYou followed it.\n"
# A gemtext introduction: its examples of link lines are preformatted.
INTRO = ("# Links\n"
         "A link line looks like this:\n"
         "```gemtext\n"
         "=> gemini://example.org/ An example of a link\n"
         "  =>indented, kept as written\n"
         "```\n"
         "=> sub.gmi Second page\n"
         "```\n"
         "=> /deep/far.gmi Not a link either\n"
         "```\n"
         "=> /deep/far.gmi Far away\n"
         "Text lines are broken at the last space that fits on the screen's width, never inside a word.\n")


def make_certificate(directory, name):
    """A self-signed certificate for localhost and 127.0.0.1; returns the
    certificate and key paths and the SHA-1 fingerprint as the browser writes it."""
    cert = os.path.join(directory, name + ".pem")
    key = os.path.join(directory, name + ".key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "3650", "-subj", "/CN=localhost",
         "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1",
         "-keyout", key, "-out", cert],
        check=True, capture_output=True)
    out = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha1"],
                         check=True, capture_output=True, text=True).stdout
    return cert, key, out.strip().split("=", 1)[1].upper()


class MollyBrown:
    """molly-brown serving docs on a free 127.0.0.1 port with the given
    certificate; redirects maps a path to its temporary-redirect target, media
    a path pattern to the media type its documents are sent with."""

    def __init__(self, workdir, docs, cert, key, port=None, redirects=None, media=None):
        self.workdir, self.docs, self.cert, self.key = workdir, docs, cert, key
        self.port = port
        self.redirects = redirects or {}
        self.media = media or {}
        self.proc = None

    def start(self):
        for _ in range(5):
            port = self.port or free_port()
            config = os.path.join(self.workdir, "molly-%d.toml" % port)
            lines = ['Port = %d' % port, 'Hostname = "127.0.0.1"',
                     'CertPath = "%s"' % self.cert, 'KeyPath = "%s"' % self.key,
                     'DocBase = "%s"' % self.docs,
                     'AccessLog = "%s"' % os.path.join(self.workdir, "access.log"),
                     'ErrorLog = "%s"' % os.path.join(self.workdir, "error.log")]
            if self.redirects:
                lines.append("[TempRedirects]")
                lines += ['"%s" = "%s"' % kv for kv in self.redirects.items()]
            if self.media:
                lines.append("[MimeOverrides]")
                lines += ['"%s" = "%s"' % kv for kv in self.media.items()]
            with open(config, "w") as f:
                f.write("\n".join(lines) + "\n")
            self.proc = subprocess.Popen(["timeout", "900", "molly-brown", "-c", config],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, start_new_session=True)
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline and self.proc.poll() is None:
                if _listening(port):
                    self.port = port
                    return self
                time.sleep(0.02)
            self.stop()
        raise RuntimeError("molly-brown did not start")

    def url(self, path="/"):
        return "gemini://127.0.0.1:%d%s" % (self.port, path)

    def stop(self):
        _stop_group(self.proc)
        self.proc = None


class ScriptedGemini(ScriptedServer):
    """ScriptedServer over TLS: each connection reads the request line and
    gets the next of replies. Connection n shows the certificate of later[n-1]
    (the last one repeats) instead of cert, when later is given; a connection
    whose handshake fails gets nothing and leaves no request."""

    def __init__(self, cert, key, replies, later=()):
        super().__init__(list(replies), request_wait=5.0)
        self._contexts = []
        for c, k in [(cert, key)] + list(later):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(c, k)
            self._contexts.append(context)

    def _secure(self, conn, n):
        conn.settimeout(5)
        context = self._contexts[min(n, len(self._contexts) - 1)]
        return context.wrap_socket(conn, server_side=True)

    def url(self, path="/"):
        return "gemini://127.0.0.1:%d%s" % (self.port, path)


class GeminiTest(BrowserTestCase):
    def setUp(self):
        super().setUp()
        self.docs = os.path.join(self.tmp, "docs")
        os.makedirs(os.path.join(self.docs, "deep"))
        for name, body in (("index.gmi", INDEX), ("sub.gmi", SUB), ("deep/far.gmi", "Far\n"),
                           ("intro.gmi", INTRO)):
            with open(os.path.join(self.docs, name), "w") as f:
                f.write(body)

    def molly(self, name="server", port=None, redirects=None, media=None):
        cert, key, fingerprint = make_certificate(self.tmp, name)
        server = self.serve(MollyBrown(self.tmp, self.docs, cert, key, port, redirects, media))
        return server, fingerprint

    def scripted(self, replies):
        cert, key, _ = make_certificate(self.tmp, "scripted")
        return self.serve(ScriptedGemini(cert, key, replies))

    def wait_pin(self, fingerprint):
        line = "127.0.0.1=" + fingerprint
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            text = self.read_config()
            if "[CERTS]" in text and line in text.split("[CERTS]", 1)[1].splitlines():
                return
            time.sleep(0.05)
        self.fail("no pin %r in the CERTS section:\n%s" % (line, self.read_config()))

    def assertErrorStyle(self, s):
        self.assertTrue(s.cell(MESSAGE_ROW, 1).bold, s.dump())

    def test_page_links_and_pin_then_changed_certificate_refused(self):
        server, fingerprint = self.molly()
        s = self.start(server.url("/"), rows=ROWS, cols=COLS)
        s.wait_text("[1]   Second page")
        s.wait_text("[2]   Far away")
        s.wait_text("plain line")
        self.assertIn(server.url("/"), s.row(1))
        self.wait_pin(fingerprint)

        s.command("1")
        s.wait_text("You followed it.")
        self.assertIn(server.url("/sub.gmi"), s.row(1))
        s.key("b")
        s.wait_text("[2]   Far away")
        s.command("2")
        s.wait_text(server.url("/deep/far.gmi"), row=1)
        self.assertEqual(s.row(2).strip(), "Far")
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

        port = server.port
        server.stop()
        other, other_fingerprint = self.molly("changed", port=port)
        self.assertNotEqual(other_fingerprint, fingerprint)
        s = self.start(other.url("/"), config=self.read_config(), rows=ROWS, cols=COLS)
        s.wait_message('No matching certificate was found for host "127.0.0.1"')
        self.assertErrorStyle(s)
        self.assertIsNone(s.find("Second page"))
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)
        self.wait_pin(fingerprint)

    def test_preformatted_examples_show_as_written_and_text_wraps_at_words(self):
        server, _ = self.molly()
        s = self.start(server.url("/intro.gmi"), rows=ROWS, cols=40)
        s.wait_text("[2]   Far away")
        rows = [r.rstrip() for r in s.rows()[1:12]]
        # The preformatted line breaks at any character, on the 40 columns.
        self.assertEqual(rows[:7], ["# Links", "A link line looks like this:",
                                    "=> gemini://example.org/ An example of a", " link",
                                    "  =>indented, kept as written", "[1]   Second page",
                                    "=> /deep/far.gmi Not a link either"], s.dump())
        self.assertEqual(rows[7], "[2]   Far away", s.dump())
        self.assertEqual(rows[8:11], ["Text lines are broken at the last space",
                                      "that fits on the screen's width, never",
                                      "inside a word."], s.dump())
        s.command("2")
        s.wait_for(lambda: s.row(2).rstrip() == "Far", "link 2 followed to the far page")
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_first_screen_before_the_end_then_the_same_page(self):
        """A gemtext page's first screen is drawn while the rest still
        arrives: its preformatted lines as written, its links numbered, no
        percentage yet; the page added at the end shows the same rows."""
        go = threading.Event()
        first = ("# Start\n```\n=> /not.gmi kept as written\n```\n=> /sub.gmi Second page\n" +
                 "".join("text line %d\n" % i for i in range(40)))
        rest = "".join("more %d\n" % i for i in range(200)) + "=> /last.gmi The end\n"
        server = self.scripted([[b"20 text/gemini\r\n" + first.encode(), lambda conn: go.wait(60),
                                 rest.encode()]])
        s = self.start(server.url("/long.gmi"), rows=ROWS, cols=COLS)
        s.wait_text("text line 17", row=ROWS - 2)
        ahead = [s.row(2 + i).rstrip() for i in range(ROWS - 3)]
        self.assertEqual(ahead, ["# Start", "=> /not.gmi kept as written", "[1]   Second page"] +
                         ["text line %d" % i for i in range(ROWS - 6)], s.dump())
        self.assertTrue(s.row(ROWS).rstrip().endswith("HST: (01) - - -  --- Read"), s.dump())
        self.assertIn(server.url("/long.gmi"), s.row(1))
        go.set()
        s.wait_for(lambda: s.row(ROWS).rstrip().endswith("HST: (01) - - -   8% Read"), "the page's percentage")
        self.assertEqual([s.row(2 + i).rstrip() for i in range(ROWS - 3)], ahead)
        s.key("G")
        s.wait_text("[2]   The end", row=ROWS - 3)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_reply_that_fails_after_its_first_screen_leaves_no_page(self):
        go = threading.Event()

        def corrupt(conn):
            # A record the client cannot decrypt, written past the TLS layer.
            go.wait(60)
            raw = socket.socket(fileno=os.dup(conn.fileno()))
            raw.sendall(b"\x17\x03\x03\x00\x20" + b"\x00" * 32)
            raw.close()

        first = "".join("text line %d\n" % i for i in range(40))
        server = self.scripted([[b"20 text/gemini\r\n" + first.encode(), corrupt]])
        s = self.start(server.url("/long.gmi"), rows=ROWS, cols=COLS)
        s.wait_text("text line 20", row=ROWS - 2)
        go.set()
        s.wait_for(lambda: s.cell(MESSAGE_ROW, 1).bold, "an error message")
        self.assertEqual([s.row(2 + i).rstrip() for i in range(ROWS - 3)], [""] * (ROWS - 3),
                         s.dump())
        self.assertNotIn(server.url("/long.gmi"), s.row(1), s.dump())
        self.assertTrue(s.row(ROWS).rstrip().endswith("HST: (00) - - -  --- Read"), s.dump())
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_redirect_followed_with_y_and_refused_with_another_key(self):
        server, _ = self.molly(redirects={"/old.gmi": "/sub.gmi"})
        s = self.start(rows=ROWS, cols=COLS)
        s.command(server.url("/old.gmi"))
        s.wait_message("Follow redirect (y/n): %s?" % server.url("/sub.gmi"))
        s.key("y")
        s.wait_text("You followed it.")
        self.assertIn(server.url("/sub.gmi"), s.row(1))

        s.command(server.url("/old.gmi"))
        s.wait_message("Follow redirect (y/n): %s?" % server.url("/sub.gmi"))
        s.key("n")
        s.wait_message("Redirect aborted")
        self.assertIn(server.url("/sub.gmi"), s.row(1))
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_redirect_chain_resolves_each_target_against_the_redirected_address(self):
        cert, key, _ = make_certificate(self.tmp, "scripted")
        gopher = self.serve(ScriptedServer([b"the end of the chain\r\n"]))
        gopher_url = "gopher://127.0.0.1:%d/0/end.txt" % gopher.port
        server = ScriptedGemini(cert, key, [])
        here = server.url
        # (what the server answers, the address the question shows and the
        # next request goes to)
        chain = [
            (b"30 next.gmi", here("/dir/next.gmi")),
            (b"31 /docs/", here("/docs/")),
            (b"30 ../up.gmi", here("/up.gmi")),
            (b"30 ?q=1", here("/up.gmi?q=1")),
            (("31 " + here("/final.gmi")).encode(), here("/final.gmi")),
            (("30 " + gopher_url).encode(), gopher_url),
        ]
        server.replies = [reply + b"\r\n" for reply, _ in chain]
        self.serve(server)
        s = self.start(rows=ROWS, cols=COLS)
        s.command(here("/dir/start.gmi"))
        for i, (_, address) in enumerate(chain):
            s.wait_message("Follow redirect (y/n): %s?" % address)
            self.assertEqual(len(server.requests), i + 1)
            s.key("y")
            if address.startswith("gemini:"):
                server_requests = lambda: len(server.requests) > i + 1
                s.wait_for(server_requests, "request %d" % (i + 2))
                self.assertEqual(server.requests[i + 1], (address + "\r\n").encode())
        s.wait_text("the end of the chain", row=2)
        self.assertEqual(gopher.wait_requests(1), [b"/end.txt\n"])
        s.wait_text(gopher_url, row=1)

        # An absolute address of the user's own files is refused unasked.
        server.replies = [b"30 local://%s\r\n" % self.local_dir.encode()]
        server.requests.clear()
        s.command(here("/to-local"))
        s.wait_message("Redirect to a local file refused: local://" + self.local_dir)
        self.assertErrorStyle(s)
        s.wait_text(gopher_url, row=1)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_failures_and_hostile_redirect_reach_the_message_line_harmlessly(self):
        cert, key, _ = make_certificate(self.tmp, "scripted")
        cases = [
            (b"51 Not found\r\n", "[5] Permanent Failure. Not found"),
            (b"44 slow down\r\n", "[4] Temporary Failure. slow down"),
            (b"61 who are you\r\n", "[6] Client Certificate Required: who are you"),
            (b"2 text/plain\r\nbody", "Invalid response format from server"),
            (b"20 text/plain", "Invalid response format from server"),
        ]
        hostile = b"31 \x1b[2J\x1b]0;pwned\x07\x9b31mgemini://127.0.0.1:1/x\r\n"
        server = self.serve(ScriptedGemini(cert, key, [c[0] for c in cases] + [hostile]))
        # Wide enough for the whole question: the target, beginning with no
        # scheme, is relative and resolves to an address on this server.
        s = self.start(rows=ROWS, cols=120)
        for _, message in cases:
            s.command(server.url("/"))
            s.wait_message(message)
            self.assertErrorStyle(s)
            s.command(self.local_dir)
            s.wait_for(lambda: message not in s.message(), "the message replaced")

        mark = s.mark()
        s.command(server.url("/"))
        s.wait_message("Follow redirect (y/n): " + server.url("/"))
        s.wait_message("gemini://127.0.0.1:1/x?")
        raw = s.raw_since(mark)
        self.assertNotIn(b"\x1b]0;pwned", raw)
        self.assertNotIn(b"\x1b[2J", raw)
        self.assertNotIn("pwned", s.title or "")
        s.key("n")
        s.wait_message("Redirect aborted")
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_non_text_body_is_saved_under_its_last_path_piece(self):
        picture = bytes(range(256)) * 4
        with open(os.path.join(self.docs, "deep", "pic.png"), "wb") as f:
            f.write(picture)
        server, _ = self.molly()
        s = self.start(rows=ROWS, cols=COLS)
        s.command(server.url("/deep/pic.png"))
        saved = os.path.join(self.save_dir, "pic.png")
        s.wait_message("File saved to: " + saved)
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), picture)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_input_request_asks_and_sends_the_answer(self):
        cert, key, _ = make_certificate(self.tmp, "scripted")
        server = self.serve(ScriptedGemini(cert, key, [b"10 Your name?\r\n", b"20 text/plain\r\nHello, Ann\r\n"]))
        s = self.start(rows=ROWS, cols=COLS)
        s.command(server.url("/ask"))
        s.wait_message("Your name?")
        s.type_line("Ann")
        s.wait_text("Hello, Ann", row=2)
        self.assertEqual(server.requests, [
            ("gemini://127.0.0.1:%d/ask\r\n" % server.port).encode(),
            ("gemini://127.0.0.1:%d/ask?Ann\r\n" % server.port).encode()])
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_each_answer_replaces_the_query_and_goes_out_encoded(self):
        server = self.scripted([b"10 Age?\r\n", b"10 Anything else?\r\n", b"20 text/plain\r\nThanks\r\n"])
        s = self.start(rows=ROWS, cols=COLS)
        s.command(server.url("/form"))
        s.wait_message("Age?")
        s.type_line("50")
        s.wait_message("Anything else?")
        s.type_line("1% + #x")
        s.wait_text("Thanks", row=2)
        self.assertEqual(server.requests, [
            ("gemini://127.0.0.1:%d/form\r\n" % server.port).encode(),
            ("gemini://127.0.0.1:%d/form?50\r\n" % server.port).encode(),
            ("gemini://127.0.0.1:%d/form?1%%25%%20%%2B%%20%%23x\r\n" % server.port).encode()])
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_sensitive_prompt_shows_nothing_of_what_is_typed(self):
        server = self.scripted([b"11 Password?\r\n", b"20 text/plain\r\nWelcome in\r\n"])
        s = self.start(rows=ROWS, cols=COLS)
        s.command(server.url("/login"))
        s.wait_message("Password?")
        hidden = lambda: s.canonical and not s.echo
        s.wait_for(hidden, "line mode without echo")
        mark = s.mark()
        for k in "hun":
            s.key(k, char_mode=False)
        # Stopped and continued half-way, the prompt is taken up without echo;
        # the prompt drawn again comes after any echo of what was typed.
        s.signal(signal.SIGTSTP)
        s.wait_stopped()
        s.signal(signal.SIGCONT)
        s.wait_for(hidden, "line mode without echo after the continue")
        s.wait_raw("Password?? ", since=mark)
        for k in "ter2":
            s.key(k, char_mode=False)
        later = s.mark()
        s.resize(ROWS, COLS + 1)
        s.wait_raw("Password?? ", since=later)
        typed = s.raw_since(mark)
        for piece in (b"hun", b"ter2"):
            self.assertNotIn(piece, typed)
        self.assertNotIn("hun", s.message())
        s.key("\r", char_mode=False)
        s.wait_text("Welcome in", row=2)
        self.assertEqual(server.requests[1],
                         ("gemini://127.0.0.1:%d/login?hunter2\r\n" % server.port).encode())
        # The page's address holds the answer: the title bar masks it.
        self.assertIn("/login?********", s.row(1))
        self.assertNotIn("hunter2", s.text())
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_latin1_capsule_is_shown_in_utf8_and_saved_as_sent(self):
        latin = "# Caf\xe9 cr\xe8me\n=> sub.gmi Men\xfc\n".encode("latin-1")
        with open(os.path.join(self.docs, "latin.gmi"), "wb") as f:
            f.write(latin)
        server, _ = self.molly(media={"latin": "text/gemini; charset=ISO-8859-1"})
        s = self.start(rows=ROWS, cols=COLS)
        s.command(server.url("/latin.gmi"))
        s.wait_text("# Caf\u00e9 cr\u00e8me", row=2)
        s.wait_text("[1]   Men\u00fc", row=3)
        s.command("1")
        s.wait_text("You followed it.")
        s.command("write " + server.url("/latin.gmi"))
        saved = os.path.join(self.save_dir, "latin.gmi")
        s.wait_message("File saved to: " + saved)
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), latin)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_unknown_charset_shows_the_body_and_names_the_charset(self):
        server = self.scripted([b"20 text/plain; charset=\"x-\x1b[2Jodd\"\r\nplain words\r\n"])
        s = self.start(rows=ROWS, cols=120)
        mark = s.mark()
        s.command(server.url("/odd"))
        s.wait_text("plain words", row=2)
        s.wait_message('The page is shown as sent: unknown character set "x-\\x1b[2Jodd"')
        self.assertNotIn(b"\x1b[2Jodd", s.raw_since(mark))
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_certificate_request_shows_the_servers_reason_harmlessly(self):
        server = self.scripted([b"60 Members only \x1b]0;pwned\x07 please\r\n"])
        s = self.start(rows=ROWS, cols=COLS)
        mark = s.mark()
        s.command(server.url("/club"))
        s.wait_message("[6] Client Certificate Required: Members only")
        s.wait_message("please")
        self.assertErrorStyle(s)
        self.assertNotIn(b"\x1b]0;pwned", s.raw_since(mark))
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_requests_longer_than_1024_bytes_are_not_sent(self):
        server = self.scripted([b"10 Say something\r\n"])
        engine = server.url("/search?old")
        s = self.start(rows=ROWS, cols=120, settings={"searchengine": engine})
        too_long = "The address is too long for a gemini request"

        # The search command goes the same way: the engine's query replaced.
        s.command("search two words")
        s.wait_message("Say something")
        self.assertEqual(server.requests, [("%s/search?two%%20words\r\n" % server.url("")).encode()])
        s.type_line("y" * 1000)
        s.wait_message(too_long)
        self.assertErrorStyle(s)

        prefix = server.url("/")
        s.command(prefix + "x" * (1024 - len(prefix)))
        s.wait_message("Say something")
        self.assertEqual(len(server.requests), 2)
        s.type_line("")
        s.command(prefix + "x" * (1025 - len(prefix)))
        s.wait_message(too_long + " (1025 bytes, at most 1024): nothing was sent")
        self.assertEqual(len(server.requests), 2)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_tls_library_that_cannot_be_opened_fails_each_visit_not_the_program(self):
        # The directory searched first holds a libcrypto.so.3 that is no library.
        libs = os.path.join(self.tmp, "libs")
        os.makedirs(libs)
        with open(os.path.join(libs, "libcrypto.so.3"), "w") as f:
            f.write("not a library\n")
        address = "gemini://127.0.0.1:1/"
        s = self.start(address, env={"LD_LIBRARY_PATH": libs}, rows=ROWS, cols=160)
        for _ in range(2):
            s.wait_message("TLS Dial Error: " + os.path.join(libs, "libcrypto.so.3"))
            self.assertErrorStyle(s)
            s.command(self.local_dir)
            s.wait_for(lambda: "TLS Dial Error" not in s.message(), "the message replaced")
            s.command(address)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
