"""The end-to-end harness against a stand-in program and its own servers, so
that a fault in the harness is not mistaken for one in the browser."""

import os
import signal
import socket
import sys
import unittest

from harness import (BrowserTestCase, FIXTURES, Gophernicus, ScriptedServer,
                     make_public_dir)

STANDIN = os.path.join(FIXTURES, "e2e_standin.py")


class StandinTest(BrowserTestCase):
    def standin(self, *args, rows=24, cols=80):
        s = self.start_program([sys.executable, STANDIN] + list(args), rows=rows, cols=cols)
        s.wait_text("STANDIN rows=%d cols=%d" % (rows, cols), row=1)
        s.wait_char_mode()
        return s

    def test_keys_arrive_one_read_each(self):
        s = self.standin()
        s.keys("abc")
        s.key(b"\033[A")  # a cursor key: one read, of which only the escape counts
        s.key("d")
        s.wait_text("keys: abc^[d", row=2)

    def test_program_mode_and_attributes(self):
        s = self.standin("-t")
        self.assertTrue(s.alternate)
        self.assertFalse(s.cursor_visible)
        self.assertFalse(s.autowrap)
        self.assertFalse(s.echo)
        self.assertFalse(s.canonical)
        self.assertEqual(s.title, "Standin")
        row = s.row(3)
        cases = [  # (text, dim, reverse, bold, fg, bg)
            ("DIM", True, False, False, "default", "default"),
            ("REV", False, True, False, "default", "default"),
            ("BOLD", False, False, True, "default", "default"),
            ("RED", False, False, False, "red", "red"),
            ("DIMREV", True, True, False, "default", "default"),
            ("REVONLY", False, True, False, "default", "default"),
        ]
        for text, dim, reverse, bold, fg, bg in cases:
            with self.subTest(text):
                c = s.cell(3, row.index(text) + 1)
                self.assertEqual((c.dim, c.reverse, c.bold, c.fg, c.bg),
                                 (dim, reverse, bold, fg, bg), s.dump())

    def test_quit_restores_terminal_and_title(self):
        s = self.standin("-t")
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertRestored(s)
        self.assertEqual(s.title, "")
        self.assertEqual(s.screen.title_stack, [])
        self.assertEqual(s.screen.title_underflows, 0)

    def test_exit_without_restoring_is_reported(self):
        s = self.standin()
        s.key("x")
        self.assertEqual(s.wait_exit(), 3)
        self.assertEqual(set(s.restore_problems()),
                         {"still on the alternate screen", "cursor hidden",
                          "automatic margins off", "echo off", "line mode off (cbreak)"})

    def test_typed_line_and_resize(self):
        s = self.standin()
        s.key("l")
        s.type_line("hello world")
        s.wait_text("line: hello world", row=4)
        s.resize(30, 100)
        s.wait_text("STANDIN rows=30 cols=100", row=1)
        self.assertEqual(s.size, (30, 100))

    def test_suspend_and_continue(self):
        s = self.standin()
        s.key(b"\x1a")
        s.wait_stopped()
        self.assertRestored(s)
        s.signal(signal.SIGCONT)
        s.wait_for(lambda: s.alternate and "STANDIN" in s.row(1), "the repaint")
        s.wait_char_mode()
        self.assertEqual(s.screen.alt_entries, 2)

    def test_killed_session_reports_signal(self):
        s = self.standin()
        s.signal(signal.SIGTERM)
        self.assertEqual(s.wait_exit(), -signal.SIGTERM)


class ServersTest(unittest.TestCase):
    def exchange(self, port, request):
        with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
            c.sendall(request)
            data = b""
            while True:
                chunk = c.recv(4096)
                if not chunk:
                    return data
                data += chunk

    def test_scripted_server_replies_in_order_and_records(self):
        server = ScriptedServer([[b"one", 0.05, b"-two"], b"three"]).start()
        self.addCleanup(server.stop)
        self.assertEqual(self.exchange(server.port, b"first\r\n"), b"one-two")
        self.assertEqual(self.exchange(server.port, b"second\n"), b"three")
        self.assertEqual(self.exchange(server.port, b"third\n"), b"three")
        self.assertEqual(server.requests, [b"first\r\n", b"second\n", b"third\n"])

    def test_scripted_server_can_stay_silent(self):
        server = ScriptedServer(None).start()
        self.addCleanup(server.stop)
        with socket.create_connection(("127.0.0.1", server.port), timeout=10) as c:
            c.sendall(b"hello\n")
            server.wait_requests(1)
            c.settimeout(0.3)
            with self.assertRaises(socket.timeout):
                c.recv(10)

    def test_gophernicus_serves_a_directory(self):
        root = make_public_dir()
        self.addCleanup(__import__("shutil").rmtree, root, True)
        with open(os.path.join(root, "hello.txt"), "w") as f:
            f.write("hello gopher\n")
        os.chmod(os.path.join(root, "hello.txt"), 0o644)
        server = Gophernicus(root).start()
        self.addCleanup(server.stop)
        self.assertIn(b"hello gopher", self.exchange(server.port, b"/hello.txt\r\n"))
        menu = self.exchange(server.port, b"\r\n")
        self.assertIn(b"hello.txt", menu)
        self.assertIn(b"\t127.0.0.1\t%d" % server.port, menu)


if __name__ == "__main__":
    unittest.main()
