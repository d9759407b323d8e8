"""Two copies of the browser on one configuration directory, as in two
terminals: each save applies its one change to what the other saved, each
window then shows the file as written, and after both have quit the file
holds every change. A file that can no longer be parsed is left alone."""

import os
import time
import unittest

from harness import BrowserTestCase
from test_gemini import MollyBrown, make_certificate


class TwoWindowsTest(BrowserTestCase):
    def two_windows(self, bookmarks=()):
        a = self.start(bookmarks=bookmarks)
        b = self.start(config=self.read_config())
        return a, b

    def quit_both(self, a, b):
        for s in (a, b):
            s.key("q")
            self.assertEqual(s.wait_exit(), 0, s.dump())

    def bookmarks_in_file(self):
        text = self.read_config()
        if "[BOOKMARKS]" not in text:
            return []
        section = text.split("[BOOKMARKS]\n", 1)[1].split("[", 1)[0]
        return [line.split("=", 1)[0] for line in section.splitlines()]

    def test_both_add_bookmarks(self):
        a, b = self.two_windows()
        a.command("add . From A")
        a.wait_message("Bookmark added successfully")
        b.command("add . From B")
        b.wait_message("Bookmark added successfully")
        b.key("B")
        b.wait_text("[0] From A")  # the other window's bookmark shows here too
        b.wait_text("[1] From B")
        self.quit_both(a, b)
        self.assertEqual(self.bookmarks_in_file(), ["From A", "From B"])

    def test_both_change_different_settings(self):
        a, b = self.two_windows()
        a.command("set theme inverse")
        a.wait_message('theme is now set to "inverse"')
        b.command("set searchengine gopher://127.0.0.1/7/find")
        b.wait_message('searchengine is now set to "gopher://127.0.0.1/7/find"')
        rows = b.size[0]
        b.wait_for(lambda: b.cell(rows, 2).reverse, "the other window's theme taken here")
        self.quit_both(a, b)
        text = self.read_config()
        self.assertIn("\ntheme=inverse\n", text)
        self.assertIn("\nsearchengine=gopher://127.0.0.1/7/find\n", text)

    def test_one_deletes_while_the_other_adds(self):
        a, b = self.two_windows(bookmarks=[("Keep", "gopher://127.0.0.1/1/k"),
                                          ("Drop", "gopher://127.0.0.1/1/d")])
        a.command("add . Added")
        a.wait_message("Bookmark added successfully")
        b.command("delete 1")  # "Drop", as this window shows it
        b.wait_message("Bookmark deleted successfully")
        b.key("B")
        b.wait_text("[1] Added")
        self.assertIsNone(b.find("Drop"), b.dump())
        self.quit_both(a, b)
        self.assertEqual(self.bookmarks_in_file(), ["Keep", "Added"])

    def test_one_pins_a_gemini_host_while_the_other_adds_a_bookmark(self):
        docs = os.path.join(self.tmp, "docs")
        os.makedirs(docs)
        with open(os.path.join(docs, "index.gmi"), "w") as f:
            f.write("# Capsule\n")
        cert, key, fingerprint = make_certificate(self.tmp, "server")
        server = self.serve(MollyBrown(self.tmp, docs, cert, key))
        a, b = self.two_windows()
        b.command("add . Marked")
        b.wait_message("Bookmark added successfully")
        a.command(server.url("/"))
        a.wait_text("Capsule")
        pin = "[CERTS]\n127.0.0.1=%s\n" % fingerprint
        deadline = time.monotonic() + 10
        while pin not in self.read_config() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.quit_both(a, b)
        text = self.read_config()
        self.assertIn(pin, text)
        self.assertEqual(self.bookmarks_in_file(), ["Marked"])

    def test_a_file_made_unreadable_between_two_saves_is_left_alone(self):
        a, b = self.two_windows()
        a.command("add . First")
        a.wait_message("Bookmark added successfully")
        broken = self.read_config() + "# an edit the file cannot hold\n"
        with open(self.config_file, "w") as f:
            f.write(broken)
        for s, line in ((b, "add . Second"), (a, "set theme inverse")):
            s.command(line)
            s.wait_message("Error in config file %s: Error on row" % self.config_file)
            self.assertTrue(s.cell(s.size[0] - 1, 1).bold, s.dump())
        self.assertFalse(a.cell(a.size[0], 2).reverse, "the refused theme is not taken\n" + a.dump())
        self.quit_both(a, b)
        with open(self.config_file) as f:
            self.assertEqual(f.read(), broken)


if __name__ == "__main__":
    unittest.main()
