"""What a hostile server cannot do, and what a failure cannot hide, through the
real program on a pseudo-terminal: a saved file never gets a hidden,
control-laden or over-long name, from a gopher menu, a gemini page or a web
address; a failed stty mid-session ends the program with status 70 and says
so on standard error, with the terminal restored; the client certificate goes
only to a server that presents its pinned certificate; and an address holding
a right-to-left override is shown with it escaped."""

import http.server
import os
import shutil
import ssl
import stat
import threading
import unittest

from harness import TIMEOUT, BrowserTestCase, ScriptedServer, binary
from test_gemini import ScriptedGemini, make_certificate

ROWS, COLS = 24, 80
MESSAGE_ROW = ROWS - 1
RLO = "\u202e"
RLO_SHOWN = "%E2%80%AE"
BODY = b"\xff\xd8\xff\xe0 not a shell script\n"

# (why, last piece of the address as the server wrote it, the name it is saved as)
NAMES = [
    ("hidden file", b".bash_profile", "_bash_profile"),
    ("control bytes, C1 and a direction override",
     b"re\x1b[31md\x07\xc2\x9b" + RLO.encode() + b"gpj.exe", "re_[31md___gpj.exe"),
    ("longer than a file name may be", b"a" * 300 + b".jpg", "a" * 230 + ".jpg"),
]


class _AnyPath(http.server.BaseHTTPRequestHandler):
    """Every path is an image."""
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.send_response_only(200)
        self.send_header("Content-Type", "image/jpeg")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()

    def do_GET(self):
        self.do_HEAD()
        self.wfile.write(BODY)


class WebServer:
    def start(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _AnyPath)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class AskingGemini(ScriptedGemini):
    """ScriptedGemini that asks every client for a certificate (any one is
    accepted) and keeps each one it was given in self.offered."""

    def __init__(self, cert, key, replies, accepted):
        super().__init__(cert, key, replies)
        self.offered = []
        for context in self._contexts:
            context.verify_mode = ssl.CERT_OPTIONAL
            context.load_verify_locations(accepted)
            context.num_tickets = 0

    def _secure(self, conn, n):
        conn = super()._secure(conn, n)
        der = conn.getpeercert(binary_form=True)
        if der:
            self.offered.append(der)
        return conn


class SavedNameTest(BrowserTestCase):
    def setUp(self):
        super().setUp()
        self.certs = os.path.join(self.tmp, "certs")
        os.makedirs(self.certs)

    def saved(self, s, name):
        """The save directory holds exactly name, with the served bytes."""
        path = os.path.join(self.save_dir, name)
        s.wait_for(lambda: os.listdir(self.save_dir) == [name],
                   "only %r in the save directory (there: %r)" % (name, os.listdir(self.save_dir)))
        s.wait_message("File saved to: " + path[:COLS - len("File saved to: ")])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), BODY)
        self.assertFalse(s.cell(MESSAGE_ROW, 1).bold, "saved, not an error\n" + s.dump())
        os.unlink(path)

    def test_gopher_menu_item(self):
        for why, piece, name in NAMES:
            with self.subTest(why):
                server = ScriptedServer([b"", BODY])
                server.replies[0] = (b"9Holiday photo\t/photos/" + piece +
                                     b"\t127.0.0.1\t%d\r\n.\r\n" % server.port)
                self.serve(server)
                s = self.start("gopher://127.0.0.1:%d/1/" % server.port, rows=ROWS, cols=COLS)
                s.wait_text("Holiday photo")
                s.command("1")
                self.saved(s, name)
                self.assertEqual(server.wait_requests(2)[1], b"/photos/" + piece + b"\n")

    def test_gemini_link_answered_with_an_image(self):
        cert, key, _ = make_certificate(self.certs, "server")
        for why, piece, name in NAMES:
            with self.subTest(why):
                page = b"20 text/gemini\r\n=> /photos/" + piece + b" Holiday photo\n"
                server = self.serve(ScriptedGemini(cert, key, [page, b"20 image/jpeg\r\n" + BODY]))
                s = self.start(server.url("/"), rows=ROWS, cols=COLS)
                s.wait_text("Holiday photo")
                s.command("1")
                self.saved(s, name)
                self.assertTrue(server.wait_requests(2)[1].startswith(server.url("/photos/").encode()))

    def test_web_address_of_a_non_text_document(self):
        web = self.serve(WebServer())
        # The HTTP library takes no address with a C0 control or DEL in it,
        # so here the controls are a C1 one and the override, as UTF-8.
        names = [NAMES[0],
                 ("C1 control and a direction override",
                  b"re\xc2\x9b[31md" + RLO.encode() + b"gpj.exe", "re_[31md_gpj.exe"),
                 NAMES[2]]
        for why, piece, name in names:
            with self.subTest(why):
                address = ("http://127.0.0.1:%d/photos/" % web.port).encode() + piece
                s = self.start(os.fsdecode(address), settings={"webmode": "lynx"},
                               rows=ROWS, cols=COLS)
                self.saved(s, name)

    def test_write_with_a_typed_address(self):
        server = self.serve(ScriptedServer([BODY]))
        s = self.start(rows=ROWS, cols=COLS)
        s.command("write gopher://127.0.0.1:%d/9/.profile" % server.port)
        self.saved(s, "_profile")


class FailureTest(BrowserTestCase):
    def test_failed_stty_mid_session_ends_with_status_70_and_says_why(self):
        # An stty that fails once, the next time a line is to be read; the
        # restore after it works again.
        fake = os.path.join(self.tmp, "bin")
        os.makedirs(fake)
        trigger = os.path.join(self.tmp, "fail-next-line-mode")
        with open(os.path.join(fake, "stty"), "w") as f:
            f.write('#!/bin/sh\n'
                    'if [ "$1" = -cbreak ] && [ -e "%s" ]; then rm -f "%s"; exit 1; fi\n'
                    'exec %s "$@"\n' % (trigger, trigger, shutil.which("stty")))
        os.chmod(os.path.join(fake, "stty"), stat.S_IRWXU)
        errors = os.path.join(self.tmp, "stderr")
        self.write_config()
        env = {"PATH": fake + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
        s = self.start_program(["/bin/sh", "-c", 'exec "$0" 2>"%s"' % errors, binary()],
                               rows=ROWS, cols=COLS, env=env)
        s.wait_text("((( Marrowfern )))", row=1)
        s.wait_char_mode()
        open(trigger, "w").close()

        s.key(":")
        self.assertEqual(s.wait_exit(), 70)
        self.assertRestored(s)
        with open(errors) as f:
            self.assertEqual(f.read(), "marrowfern: stty -cbreak echo: exit status 1\n")


class ClientCertificateTest(BrowserTestCase):
    def setUp(self):
        super().setUp()
        self.certs = os.path.join(self.tmp, "certs")
        os.makedirs(self.certs)
        self.server_cert, self.server_key, self.pin = make_certificate(self.certs, "server")
        self.client_cert, self.client_key, _ = make_certificate(self.certs, "client")
        _, _, self.other_pin = make_certificate(self.certs, "other")

    def test_offered_only_to_the_server_with_the_pinned_certificate(self):
        with open(self.client_cert) as f:
            identity = ssl.PEM_cert_to_DER_cert(f.read())
        settings = {"tlscertificate": self.client_cert, "tlskey": self.client_key}
        # (why, the pin the browser holds, what the user sees, certificates the server got)
        cases = [
            ("changed certificate", self.other_pin,
             'No matching certificate was found for host "127.0.0.1"', []),
            ("pinned certificate", self.pin, "A private page", [identity]),
        ]
        for why, pin, shown, offered in cases:
            with self.subTest(why):
                server = self.serve(AskingGemini(self.server_cert, self.server_key,
                                                 [b"20 text/gemini\r\nA private page\n"],
                                                 self.client_cert))
                s = self.start(server.url("/"), settings=settings, certs=[("127.0.0.1", pin)],
                               rows=ROWS, cols=COLS)
                s.wait_text(shown)
                self.assertEqual(server.offered, offered)
                self.assertEqual(len(server.requests), len(offered), "a request only where trusted")
                s.key("q")
                self.assertEqual(s.wait_exit(), 0)


class AddressShownTest(BrowserTestCase):
    def test_redirect_with_a_right_to_left_override_is_shown_escaped(self):
        cert, key, _ = make_certificate(self.tmp, "server")
        server = ScriptedGemini(cert, key, [])
        target = server.url("/ab" + RLO + "cd.gmi")
        link = server.url("/next" + RLO + "txt.exe")
        server.replies = [("30 %s\r\n" % target).encode(),
                          ("20 text/gemini\r\n=> %s Next\n" % link).encode()]
        self.serve(server)
        s = self.start(server.url("/"), rows=ROWS, cols=COLS, ready=False)
        shown = server.url("/ab" + RLO_SHOWN + "cd.gmi")
        s.wait_message("Follow redirect (y/n): %s?" % shown)
        s.key("y")
        s.wait_text(shown, row=1)
        s.wait_text("Next")
        s.command("check 1")
        s.wait_message("[1] " + server.url("/next" + RLO_SHOWN + "txt.exe"))
        self.assertNotIn(RLO, s.text())
        self.assertEqual(server.wait_requests(2)[1], target.encode() + b"\r\n")


if __name__ == "__main__":
    unittest.main()
