"""Addresses as servers and people write them, through the real program on a
pseudo-terminal: a walk over two molly-brown servers by relative links
(dot segments, a query alone, a network path to the other server) and a
redirect; a gemini, gopher and finger server on ::1; an internationalised
host name that reaches its server by its A-label, in a private mount
namespace whose /etc/hosts names it; finger asked both ways; and links from
gopher, gemini and web pages to the user's own files, which are refused."""

import os
import shutil
import socket
import subprocess
import sys
import unittest

from harness import TIMEOUT, TITLE, BrowserTestCase, ScriptedServer, Session, binary
from test_gemini import MollyBrown, ScriptedGemini, make_certificate
from test_search_save_web import HttpFixture

ROWS, COLS = 24, 100
IDN_HOST = "b\u00fccher.example"
IDN_ASCII = "xn--bcher-kva.example"


def on_ipv6(server):
    """server, listening on a free port of ::1 instead of 127.0.0.1."""
    server._sock.close()
    sock = socket.socket(socket.AF_INET6)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("::1", 0))
    sock.listen(16)
    sock.settimeout(0.1)
    server._sock = sock
    server.port = sock.getsockname()[1]
    return server


class NamedGemini(ScriptedGemini):
    """ScriptedGemini that notes the server name each handshake asked for
    (None when the client sent none)."""

    def __init__(self, cert, key, replies):
        super().__init__(cert, key, replies)
        self.server_names = []
        for context in self._contexts:
            context.sni_callback = lambda sock, name, ctx: self.server_names.append(name)


def certificate_for(directory, name, san):
    cert = os.path.join(directory, name + ".pem")
    key = os.path.join(directory, name + ".key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "3650", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + san,
         "-keyout", key, "-out", cert],
        check=True, capture_output=True)
    return cert, key


def access_log(workdir):
    """The addresses molly-brown was asked for, in order."""
    with open(os.path.join(workdir, "access.log")) as f:
        return [line.rstrip("\n").split("\t")[-1] for line in f if line.strip()]


class RelativeWalkTest(BrowserTestCase):
    def test_six_pages_by_relative_links_and_a_redirect(self):
        docs = os.path.join(self.tmp, "docs")
        cert, key, _ = make_certificate(self.tmp, "walk")
        work_a, work_b = os.path.join(self.tmp, "a"), os.path.join(self.tmp, "b")
        for d in (work_a, work_b):
            os.makedirs(d)
        # Both serve the same documents with the same certificate: a pin is
        # the host's, whatever the port.
        b = self.serve(MollyBrown(work_b, docs, cert, key,
                                  redirects={"/old.gmi": "a/b/../e/five.gmi"}))
        a = self.serve(MollyBrown(work_a, docs, cert, key))
        pages = {
            "a/b/start.gmi": "# Start\n=> ../c/two.gmi Two\n",
            "a/c/two.gmi": "# Two\n=> ./three/three.gmi Three\n",
            "a/c/three/three.gmi": "# Three\n=> ?q=1 Query\n=> //127.0.0.1:%d/a/d/four.gmi Other server\n"
                                   % b.port,
            "a/d/four.gmi": "# Four\n=> ../../../old.gmi Moved\n",
            "a/e/five.gmi": "# Five\n=> six.gmi#end Six\n",
            "a/e/six.gmi": "# Six\nThe end of the walk.\n",
        }
        for path, body in pages.items():
            os.makedirs(os.path.dirname(os.path.join(docs, path)), exist_ok=True)
            with open(os.path.join(docs, path), "w") as f:
                f.write(body)

        s = self.start(a.url("/a/b/start.gmi"), rows=ROWS, cols=COLS)
        # (link followed, the page's heading, its address in the title bar)
        walk = [
            ("1", "# Two", a.url("/a/c/two.gmi")),
            ("1", "# Three", a.url("/a/c/three/three.gmi")),
            ("1", "# Three", a.url("/a/c/three/three.gmi?q=1")),
            ("2", "# Four", b.url("/a/d/four.gmi")),
        ]
        s.wait_text("# Start", row=2)
        for link, heading, address in walk:
            s.command(link)
            s.wait_text(address, row=1)
            s.wait_text(heading, row=2)
        s.command("1")
        s.wait_message("Follow redirect (y/n): %s?" % b.url("/a/e/five.gmi"))
        s.key("y")
        s.wait_text("# Five", row=2)
        s.command("1")
        s.wait_text("The end of the walk.")
        s.wait_text(b.url("/a/e/six.gmi"), row=1)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

        self.assertEqual(access_log(work_a), [a.url(p) for p in (
            "/a/b/start.gmi", "/a/c/two.gmi", "/a/c/three/three.gmi", "/a/c/three/three.gmi?q=1")])
        self.assertEqual(access_log(work_b), [b.url(p) for p in (
            "/a/d/four.gmi", "/old.gmi", "/a/e/five.gmi", "/a/e/six.gmi")])


class Ipv6Test(BrowserTestCase):
    def test_servers_on_ipv6_loopback(self):
        cert, key, _ = make_certificate(self.tmp, "six")
        gemini = on_ipv6(NamedGemini(cert, key, []))
        here = lambda path: "gemini://[::1]:%d%s" % (gemini.port, path)
        gemini.replies = [
            b"20 text/gemini\r\n# On six\n=> next.gmi Next\n",
            ("30 %s\r\n" % here("/final.gmi")).encode(),
            b"20 text/gemini\r\n# Final\n",
        ]
        self.serve(gemini)
        gopher = self.serve(on_ipv6(ScriptedServer([b"gopher over six\r\n"])))
        finger = self.serve(on_ipv6(ScriptedServer([b"Login: alice\r\n"])))

        s = self.start(rows=ROWS, cols=COLS)
        s.command(here("/"))
        s.wait_text("# On six", row=2)
        s.wait_text(here("/"), row=1)
        s.command("1")
        s.wait_message("Follow redirect (y/n): %s?" % here("/final.gmi"))
        s.key("y")
        s.wait_text("# Final", row=2)
        s.wait_text(here("/final.gmi"), row=1)
        self.assertEqual(gemini.requests, [(here(p) + "\r\n").encode() for p in ("/", "/next.gmi", "/final.gmi")])
        # An address is no server name.
        self.assertEqual(gemini.server_names, [None, None, None])
        s.wait_for(lambda: "::1=" in self.read_config(), "the pin of ::1")

        s.command("gopher://[::1]:%d/0/x.txt" % gopher.port)
        s.wait_text("gopher over six", row=2)
        self.assertEqual(gopher.wait_requests(1), [b"/x.txt\n"])
        s.command("finger://alice@[::1]:%d" % finger.port)
        s.wait_text("Login: alice", row=2)
        s.wait_text("finger://alice@[::1]:%d" % finger.port, row=1)
        self.assertEqual(finger.wait_requests(1), [b"alice\r\n"])
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)


class InternationalNameTest(BrowserTestCase):
    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root for a private mount namespace")
    def test_name_is_looked_up_sent_and_pinned_as_its_a_label(self):
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no private mount namespace here")
        hosts = os.path.join(self.tmp, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost\n127.0.0.1 %s\n" % IDN_ASCII)
        cert, key = certificate_for(self.tmp, "idn", "DNS:" + IDN_ASCII)
        gemini = NamedGemini(cert, key, [])
        url = lambda path: "gemini://%s:%d%s" % (IDN_HOST, gemini.port, path)
        sent = lambda path: "gemini://%s:%d%s\r\n" % (IDN_ASCII, gemini.port, path)
        finger = self.serve(ScriptedServer([b"Login: jos\xc3\xa9\r\n"]))
        gemini.replies = [
            ("20 text/gemini\r\n# Books\n=> %s Linked\n=> finger://alice@%s:%d Finger\n"
             "=> gemini://b\u00fc\u2603cher.example/ Bad\n" % (url("/linked.gmi"), IDN_HOST, finger.port)).encode(),
            b"20 text/gemini\r\n# Linked by its own name\n",
        ]
        self.serve(gemini)

        self.write_config()
        script = 'mount --bind "$1" /etc/hosts && shift && exec "$@"'
        s = Session([shutil.which("unshare"), "--mount", "--propagation", "private",
                     "/bin/sh", "-c", script, "sh", hosts, binary(), url("/")],
                    self.environment(), cwd=self.tmp, rows=ROWS, cols=COLS)
        self.sessions.append(s)
        s.wait_text(TITLE, row=1)
        s.wait_text("# Books", row=2)
        s.wait_text("gemini://%s:%d/" % (IDN_ASCII, gemini.port), row=1)
        s.command("1")
        s.wait_text("# Linked by its own name", row=2)
        self.assertEqual(gemini.requests, [sent("/").encode(), sent("/linked.gmi").encode()])
        self.assertEqual(gemini.server_names, [IDN_ASCII, IDN_ASCII])
        s.wait_for(lambda: "\n%s=" % IDN_ASCII in self.read_config(), "the pin of the A-label")

        s.key("b")
        s.wait_text("# Books", row=2)
        s.command("2")
        s.wait_text("Login: jos\u00e9", row=2)
        s.wait_text("finger://alice@%s:%d" % (IDN_ASCII, finger.port), row=1)
        self.assertEqual(finger.wait_requests(1), [b"alice\r\n"])

        # A name that has no A-label form is refused, never cut short.
        s.key("b")
        s.wait_text("# Books", row=2)
        s.command("3")
        s.wait_message('Invalid host name "b\u00fc\u2603cher.example"')
        self.assertEqual(len(gemini.requests), 2)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)


class FingerFormsTest(BrowserTestCase):
    def test_host_then_user_and_user_at_host_ask_the_same_question(self):
        finger = self.serve(ScriptedServer([b"Login: alice\r\n", b"Login: bob\r\n"]))
        s = self.start(rows=ROWS, cols=COLS)
        s.command("finger://127.0.0.1:%d/alice" % finger.port)
        s.wait_text("Login: alice", row=2)
        s.wait_text("finger://alice@127.0.0.1:%d" % finger.port, row=1)
        s.command("finger://bob@127.0.0.1:%d" % finger.port)
        s.wait_text("Login: bob", row=2)
        self.assertEqual(finger.wait_requests(2), [b"alice\r\n", b"bob\r\n"])
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)


class HostAndPortTest(BrowserTestCase):
    def test_a_name_and_port_without_a_scheme_take_the_default_scheme(self):
        gopher = self.serve(ScriptedServer([b"iThe menu\t\t127.0.0.1\t70\r\n.\r\n", b"a text item\r\n"]))
        for address, page, request in [("127.0.0.1:%d" % gopher.port, "The menu", b"\n"),
                                       ("localhost:%d/0/x.txt" % gopher.port, "a text item", b"/x.txt\n")]:
            with self.subTest(address):
                gopher.requests.clear()
                s = self.start(address, rows=ROWS, cols=COLS)
                s.wait_text(page, row=2)
                self.assertEqual(gopher.wait_requests(1), [request])
                s.key("q")
                self.assertEqual(s.wait_exit(), 0)


class LocalLinkTest(BrowserTestCase):
    """A page from the network never opens the user's files; the user may."""

    def secret(self):
        path = os.path.join(self.tmp, "secret.txt")
        with open(path, "w") as f:
            f.write("the user's own words\n")
        return path

    def assertRefused(self, s, link, target, page_address):
        s.command(link)
        s.wait_message("Link to a local file refused: " + target)
        self.assertTrue(s.cell(ROWS - 1, 1).bold, s.dump())
        self.assertIn(page_address, s.row(1))
        self.assertIsNone(s.find("the user's own words"), s.dump())

    def test_gopher_and_gemini_links_to_local_files_are_refused(self):
        secret = self.secret()
        gopher = ScriptedServer([b""])
        gopher.replies = [("hSecret file\tURL:file://%s\t127.0.0.1\t%d\r\n"
                           "hSecret path\tURL:local://%s\t127.0.0.1\t%d\r\n.\r\n"
                           % (secret, gopher.port, secret, gopher.port)).encode()]
        self.serve(gopher)
        cert, key, _ = make_certificate(self.tmp, "local")
        gemini = self.serve(ScriptedGemini(cert, key, [
            ("20 text/gemini\r\n=> file://%s File\n=> local://%s Path\n=> mailto:x@y.example Mail\n"
             % (secret, secret)).encode()]))

        menu = "gopher://127.0.0.1:%d/1/" % gopher.port
        s = self.start(menu, rows=ROWS, cols=COLS)
        s.wait_text("Secret path")
        self.assertRefused(s, "1", "file://" + secret, menu)
        self.assertRefused(s, "2", "local://" + secret, menu)
        self.assertEqual(len(gopher.requests), 1)

        s.command(gemini.url("/"))
        s.wait_text("[3]   Mail")
        self.assertRefused(s, "1", "file://" + secret, gemini.url("/"))
        self.assertRefused(s, "2", "local://" + secret, gemini.url("/"))
        s.command("3")
        s.wait_message('"mailto" is not a supported protocol')
        self.assertEqual(len(gemini.requests), 1)

        # Typed, the same address opens the file.
        s.command("file://" + secret)
        s.wait_text("the user's own words", row=2)
        s.wait_text("local://" + secret, row=1)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    @unittest.skipUnless(shutil.which("lynx"), "needs lynx")
    def test_web_page_link_to_a_local_file_is_refused(self):
        web = self.serve(HttpFixture())
        s = self.start(web.url("/local.html"), settings={"webmode": "lynx"}, rows=ROWS, cols=COLS)
        s.wait_text("a local file")
        self.assertRefused(s, "1", "file:///etc/passwd", web.url("/local.html"))
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
