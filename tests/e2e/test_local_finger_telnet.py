"""Local directories and files, finger replies and the telnet hand-off, driven
through the real program on a pseudo-terminal."""

import os
import unittest

from harness import BrowserTestCase, FIXTURES, ScriptedServer

RECORDER = os.path.join(FIXTURES, "telnet_record.sh")


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


class LocalFilesTest(BrowserTestCase):
    def make_tree(self):
        root = self.local_dir
        for name in ("b.txt", "A.txt"):
            with open(os.path.join(root, name), "w") as f:
                f.write("contents of %s\n" % name)
        os.mkdir(os.path.join(root, "c"))
        with open(os.path.join(root, "c", "inner.txt"), "w") as f:
            f.write("inside c\n")
        for p in (root, os.path.join(root, "c")):
            os.chmod(p, 0o755)
        for p in ("b.txt", "A.txt", "c/inner.txt"):
            os.chmod(os.path.join(root, p), 0o644)

    def follow(self, s, number):
        s.command(str(number))

    def test_listing_follow_an_entry_and_come_back(self):
        self.make_tree()
        s = self.start()
        s.wait_text("Current directory: " + self.local_dir)
        for line in ("[1]   drwxr-xr-x     ../",
                     "[2]   -rw-r--r--     A.txt",
                     "[3]   -rw-r--r--     b.txt",
                     "[4]   drwxr-xr-x     c/"):
            self.assertIsNotNone(s.find(line), s.dump())

        self.follow(s, 4)
        s.wait_text("Current directory: " + os.path.join(self.local_dir, "c"))
        s.wait_text("[2]   -rw-r--r--     inner.txt")

        s.key("b")
        s.wait_text("[3]   -rw-r--r--     b.txt")
        self.follow(s, 2)
        s.wait_text("contents of A.txt")
        s.wait_gone("Current directory:")

    def test_escape_sequences_in_a_file_are_shown_as_text(self):
        path = os.path.join(self.local_dir, "hostile.txt")
        with open(path, "wb") as f:
            f.write(b"before\x1b[2J\x1b]0;owned\x07after\n")
        s = self.start(path)
        s.wait_text("after")
        self.assertNotEqual(s.title, "owned")
        self.assertIsNotNone(s.find("before"), s.dump())

    def test_missing_path_is_reported(self):
        s = self.start()
        s.key(":")
        missing = os.path.join(self.local_dir, "nothing-here")
        s.type_line(missing)
        s.wait_text("Invalid system path: " + missing)


class FingerTest(BrowserTestCase):
    def test_reply_is_shown_and_request_ends_in_crlf(self):
        server = self.serve(ScriptedServer(b"Login: alice\r\nPlan: gardening\r\n"))
        s = self.start()
        s.command("finger://alice@127.0.0.1:%d" % server.port)
        s.wait_text("Plan: gardening")
        self.assertIsNotNone(s.find("Login: alice"), s.dump())
        self.assertEqual(server.wait_requests(1), [b"alice\r\n"])


class TelnetTest(BrowserTestCase):
    def setUp(self):
        super().setUp()
        self.record = os.path.join(self.tmp, "telnet-record")

    def start_with(self, program, **env):
        env = dict({"MF_TELNET_RECORD": self.record}, **env)
        s = self.start(settings={"telnetcommand": program}, env=env)
        s.wait_text("Current directory: " + self.local_dir)
        return s

    def recorded(self):
        with open(self.record) as f:
            return f.read().splitlines()

    def assert_page_back(self, s):
        s.wait_text("Current directory: " + self.local_dir)
        s.wait_char_mode()
        self.assertTrue(s.alternate, s.dump())
        self.assertFalse(s.cursor_visible, s.dump())

    def test_hand_off_runs_the_program_and_repaints(self):
        s = self.start_with(RECORDER, MF_TELNET_GROUPS="1")
        mark = s.mark()
        s.command("telnet://127.0.0.1:2323")
        s.wait_text("Telnet session terminated")
        self.assert_page_back(s)
        self.assertIn(b"\x1b[2J\x1b[0;0H", s.raw_since(mark))
        lines = self.recorded()
        self.assertEqual(lines[:2], ["arg=127.0.0.1", "arg=2323"])
        group, tpgid = [f.split("=")[1] for f in lines[2].split()]
        self.assertEqual(group, tpgid, "the program is the terminal's foreground job")
        self.assertNotEqual(group, str(s.pid))

    def test_missing_program_gives_the_platforms_text(self):
        s = self.start_with("mf-no-such-telnet")
        s.command("telnet://127.0.0.1")
        s.wait_text("Telnet error response: mf-no-such-telnet: No such file or directory")
        self.assert_page_back(s)

    def test_interrupt_key_reaches_the_program_not_the_browser(self):
        s = self.start_with(RECORDER, MF_TELNET_SLEEP="30")
        s.command("telnet://127.0.0.1")
        # The key must come while the program waits in its sleep: the shell
        # running it would otherwise hold a caught interrupt until it ends.
        s.wait_for(lambda: "sleep" in [comm(p) for p in s.session_members()],
                   "the telnet program to wait")
        s.key("\x03")
        s.wait_text("Telnet error response: ")
        self.assert_page_back(s)
        self.assertTrue(s.running, s.dump())
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertRestored(s)

    def test_nothing_is_drawn_while_the_program_owns_the_terminal(self):
        # The program's last word marks its end: the size poller runs some
        # six times between the resize and it.
        s = self.start_with(RECORDER, MF_TELNET_SLEEP="3", MF_TELNET_SAY="<telnet ends>")
        s.command("telnet://127.0.0.1")
        s.wait_for(lambda: "sleep" in [comm(p) for p in s.session_members()],
                   "the telnet program to wait")
        mark = s.mark()
        s.resize(30, 100)
        s.wait_text("Telnet session terminated")
        self.assertTrue(s.raw_since(mark).startswith(b"<telnet ends>"), s.raw_since(mark)[:200])
        self.assert_page_back(s)
        s.wait_for(lambda: s.find("Current directory: ")[0] == 2 and s.row(30).strip(),
                   "the page drawn for the new size")

    def test_option_like_host_runs_nothing(self):
        s = self.start_with(RECORDER)
        s.command("telnet://-l:23")
        s.wait_text("Telnet error response: ")
        self.assertFalse(os.path.exists(self.record))
        self.assert_page_back(s)


if __name__ == "__main__":
    unittest.main()
