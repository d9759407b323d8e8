"""Browsing in a real terminal: a gophernicus menu and its links, history keys
at both ends, scrolling a long text item with its limits and percentages,
reload, resize, an unreachable host, hostile display text, and the three
themes' attributes on the screen."""

import os
import re
import socket
import struct
import threading
import time
import unittest

from harness import BrowserTestCase, Gophernicus, ScriptedServer, free_port

ROWS, COLS = 24, 80
MESSAGE_ROW, BAR_ROW = ROWS - 1, ROWS


def text_item(n):
    """A gopher text item of n lines, "line 0" to "line n-1"."""
    return "\r\n".join("line %d" % i for i in range(n)).encode()


def menu_line(kind, display, selector, port):
    return ("%s%s\t%s\t127.0.0.1\t%d\r\n" % (kind, display, selector, port)).encode()


class Browse(BrowserTestCase):
    def link_of(self, s, name):
        """The link number shown before name in a menu or listing."""
        for line in s.rows():
            m = (re.search(r"^\(\w+\)\s+(\d+)\s+" + re.escape(name), line)
                 or re.search(r"^\[(\d+)\]\s+\S+\s+" + re.escape(name), line))
            if m:
                return m.group(1)
        self.fail("no link %r on the screen\n%s" % (name, s.dump()))

    def bar(self, s):
        return s.row(BAR_ROW).rstrip()

    def wait_bar(self, s, text):
        s.wait_for(lambda: self.bar(s).endswith(text), "bottom bar ending in %r" % text)

    def wait_no_message(self, s):
        s.wait_for(lambda: s.message().strip() == "", "an empty message line")

    def assertPlainMessage(self, s, text, theme="normal"):
        s.wait_message(text)
        cell = s.cell(MESSAGE_ROW, 1)
        self.assertEqual(cell.reverse, theme != "inverse", s.dump())
        self.assertEqual(cell.bg, "default", s.dump())

    def assertErrorMessage(self, s, theme="normal"):
        cell = s.cell(MESSAGE_ROW, 1)
        self.assertTrue(cell.bold, s.dump())
        if theme == "inverse":
            self.assertEqual((cell.fg, cell.reverse), ("red", False), s.dump())
        else:
            self.assertEqual((cell.bg, cell.reverse), ("red", True), s.dump())


class GopherMenuTest(Browse):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "gopher")
        os.makedirs(os.path.join(self.root, "Docs"))
        with open(os.path.join(self.root, "long.txt"), "w") as f:
            f.write("\n".join("text line %d" % i for i in range(100)))
        with open(os.path.join(self.root, "Docs", "readme.txt"), "w") as f:
            f.write("inside docs\n")
        self.gopher = self.serve(Gophernicus(self.root))

    def start_menu(self, **kw):
        s = self.start(self.gopher.url("/"), **kw)
        s.wait_text("(MAP)  1   Docs", row=2)
        return s

    def test_menu_link_and_history_ends(self):
        s = self.start_menu()
        self.assertTrue(s.row(2).startswith("(MAP)  1   Docs"), s.dump())
        self.assertTrue(s.row(3).startswith("(TXT)  2   long.txt"), s.dump())
        self.assertIn(self.gopher.url("/"), s.row(1))
        self.assertTrue(self.bar(s).endswith("HST: (01) - - - 100% Read"), s.dump())

        s.command("2")
        s.wait_text("text line 0", row=2)
        self.assertIn(self.gopher.url("/long.txt", item="0"), s.row(1))
        self.wait_bar(s, "HST: (02) - - -  20% Read")
        self.assertEqual(s.message().strip(), "")

        s.key("b")
        s.wait_text("(MAP)  1   Docs", row=2)
        self.wait_bar(s, "HST: (01) - - - 100% Read")
        s.key("b")
        self.assertPlainMessage(s, "You are already at the beginning of history")
        self.assertTrue(s.row(2).startswith("(MAP)  1   Docs"))

        s.key("f")
        s.wait_text("text line 0", row=2)
        self.wait_no_message(s)
        s.key("f")
        self.assertPlainMessage(s, "Your way is blocked by void, there is nothing forward")
        self.assertIn("text line 0", s.row(2))

    def test_reload_shows_a_fresh_copy_and_keeps_forward_pages(self):
        s = self.start_menu()
        s.command("1")
        s.wait_text("readme.txt")
        s.command(self.link_of(s, "readme.txt"))
        s.wait_text("inside docs", row=2)
        s.key("b")
        s.wait_text("readme.txt")
        with open(os.path.join(self.root, "Docs", "added.txt"), "w") as f:
            f.write("new\n")
        s.key("R")
        s.wait_text("added.txt")
        self.wait_bar(s, "HST: (02) - - - 100% Read")
        s.key("f")
        s.wait_text("inside docs", row=2)
        self.wait_bar(s, "HST: (03) - - - 100% Read")

    def test_resize_is_redrawn_within_a_second(self):
        s = self.start_menu()
        s.resize(30, 100)
        started = time.monotonic()
        s.wait_for(lambda: s.row(30).rstrip().endswith("HST: (01) - - - 100% Read")
                   and s.cell(30, 99).data == " " and s.cell(30, 98).data == "d",
                   "the bottom bar on row 30, against column 100", timeout=3)
        self.assertLess(time.monotonic() - started, 1.5)
        self.assertTrue(s.row(2).startswith("(MAP)  1   Docs"), s.dump())
        self.assertIn(self.gopher.url("/"), s.row(1))

    def test_unreachable_host_shows_an_error_and_keeps_the_page(self):
        s = self.start_menu()
        closed = free_port()
        s.command("gopher://127.0.0.1:%d/1/" % closed)
        s.wait_message("refused")
        self.assertErrorMessage(s)
        self.assertTrue(s.row(2).startswith("(MAP)  1   Docs"), s.dump())
        self.assertIn(self.gopher.url("/"), s.row(1))
        self.assertTrue(self.bar(s).endswith("HST: (01) - - - 100% Read"), s.dump())

    def test_link_numbers_out_of_range_are_refused(self):
        s = self.start_menu()
        for typed in ("0", "3", "99999999999999999999"):
            with self.subTest(typed):
                s.command(typed)
                s.wait_message("Invalid link id: " + typed)
                self.assertErrorMessage(s)
        s.command("ftp://h/x")
        s.wait_message('"ftp" is not a supported protocol')
        self.assertErrorMessage(s)


class PromptTest(Browse):
    def test_resize_while_a_prompt_waits_shows_the_prompt_again(self):
        with open(os.path.join(self.local_dir, "target.txt"), "w") as f:
            f.write("the target\n")
        s = self.start()
        s.wait_text("target.txt")
        s.key(":")
        s.wait_line_mode()
        s.wait_for(lambda: s.message().startswith(": "), "the prompt")
        s.resize(30, 100)
        s.wait_for(lambda: s.row(30).rstrip().endswith("HST: (01) - - - 100% Read"),
                   "the frame at the new size")
        s.wait_for(lambda: s.row(29).startswith(": ") and s.cell(29, 100).reverse,
                   "the prompt and its full-width bar on the new message row")
        self.assertEqual(s.cursor(), (29, 3), s.dump())
        s.type_line("2")
        s.wait_text("the target", row=2)
        s.wait_char_mode()


class LongTextTest(Browse):
    def test_scroll_keys_positions_percentages_and_limits(self):
        server = self.serve(ScriptedServer([text_item(100)]))
        s = self.start("gopher://127.0.0.1:%d/0/long" % server.port)
        s.wait_text("line 0", row=2)
        steps = [
            ("j", "line 1", "22%"),
            ("d", "line 19", "40%"),
            ("u", "line 1", "22%"),
            ("G", "line 79", "100%"),
            ("g", "line 0", "21%"),
            ("d", "line 18", "39%"),
            ("J", "line 19", "40%"),
            ("K", "line 18", "39%"),
        ]
        for key, top, percent in steps:
            with self.subTest(key=key, top=top):
                s.key(key)
                s.wait_for(lambda: s.row(2).rstrip() == top, "%r on row 2" % top)
                self.wait_bar(s, " %s Read" % percent)
                self.assertEqual(s.message().strip(), "")

        s.key("G")
        s.wait_text("line 79", row=2)
        bells = s.bells
        s.key("j")
        self.assertPlainMessage(s, "You are already at the bottom")
        s.wait_for(lambda: s.bells == bells + 1, "a bell")
        self.assertEqual(s.row(2).rstrip(), "line 79")

        s.key("g")
        s.wait_text("line 0", row=2)
        self.wait_no_message(s)
        s.key("k")
        self.assertPlainMessage(s, "You are already at the top")
        s.wait_for(lambda: s.bells == bells + 2, "a second bell")

    def test_short_page_answers_bottom_and_reads_100(self):
        server = self.serve(ScriptedServer([text_item(10)]))
        s = self.start("gopher://127.0.0.1:%d/0/short" % server.port)
        s.wait_text("line 9", row=11)
        s.key("j")
        self.assertPlainMessage(s, "You are already at the bottom")
        self.wait_bar(s, "HST: (01) - - - 100% Read")


class AheadOfTheEndTest(Browse):
    """A text's first screen is drawn while the rest still arrives, as soon
    as its rows are in; the bar shows no percentage until the page has one."""

    FIRST = "".join("line %d\r\n" % i for i in range(60)).encode()
    REST = "".join("line %d\r\n" % i for i in range(60, 3100)).encode()
    # A menu's first screen comes ahead as well: info lines, shown indented.
    MENU_FIRST = "".join("iline %d\tfake\t(NULL)\t0\r\n" % i for i in range(60)).encode()

    def first_screen(self, s):
        return [s.row(2 + i).rstrip() for i in range(ROWS - 3)]

    def test_first_screen_before_the_end_then_the_same_page(self):
        for typed in (False, True):  # the start address, or one typed later
            with self.subTest(typed=typed):
                go = threading.Event()
                server = self.serve(ScriptedServer(
                    [[self.FIRST, lambda conn: go.wait(60), self.REST]]))
                address = "gopher://127.0.0.1:%d/0/long" % server.port
                if typed:
                    s = self.start()
                    s.command(address)
                else:
                    s = self.start(address)
                slot = "(02)" if typed else "(01)"
                s.wait_text("line 20", row=22)
                self.assertEqual(self.first_screen(s), ["line %d" % i for i in range(ROWS - 3)])
                self.assertIn(address, s.row(1))
                self.assertEqual(s.message().strip(), "", s.dump())
                self.assertTrue(self.bar(s).endswith("HST: %s - - -  --- Read" % slot), s.dump())
                go.set()
                s.key("G")
                s.wait_text("line 3099", row=ROWS - 3)  # the last line feed ends an empty line
                self.wait_bar(s, "HST: %s - - - 100%% Read" % slot)

    def test_a_reply_that_fails_after_its_first_screen_leaves_no_page(self):
        go = threading.Event()

        def reset(conn):
            go.wait(60)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

        # The start address, one typed later, and a reload of a page that
        # came whole the first time (the reload moves the history's cursor
        # while it visits); a text, and a menu.
        for how, kind in (("start", "0"), ("typed", "0"), ("reload", "0"), ("start", "1"),
                          ("typed", "1")):
            with self.subTest(how=how, kind=kind):
                go.clear()
                replies = [[self.FIRST if kind == "0" else self.MENU_FIRST, reset]]
                if how == "reload":
                    replies.insert(0, self.FIRST + self.REST)
                server = self.serve(ScriptedServer(replies))
                address = "gopher://127.0.0.1:%d/%s/long" % (server.port, kind)
                before = None  # the frame before the visit: a blank body
                if how == "start":
                    s = self.start(address)
                else:
                    s = self.start()
                    s.wait_for(lambda: "HST: (01)" in self.bar(s), "the home page")
                    if how == "reload":
                        s.command(address)
                        s.wait_text("line 0", row=2)
                        s.key("d")  # the page shown is not the frame drawn ahead
                        s.wait_text("line 18", row=2)
                    before = s.rows()
                    if how == "reload":
                        s.key("R")
                    else:
                        s.command(address)
                s.wait_text("line 20", row=22)
                go.set()
                s.wait_for(lambda: s.cell(MESSAGE_ROW, 1).bold, "an error message")
                self.assertErrorMessage(s)
                if before:
                    self.assertEqual(s.rows()[:ROWS - 2], before[:ROWS - 2])
                else:
                    self.assertEqual(self.first_screen(s), [""] * (ROWS - 3))
                if how != "reload":
                    self.assertNotIn(address, s.row(1))
                if how == "start":
                    self.assertTrue(self.bar(s).endswith("HST: (00) - - -  --- Read"), s.dump())


class HostileTextTest(Browse):
    def test_escape_sequences_in_menu_text_are_shown_harmlessly(self):
        server = self.serve(ScriptedServer([None]))
        port = server.port
        evil = ("iBefore\x1b[2J\x1b[H\x1b]0;pwned\x07\x1b]52;c;SGVsbG8=\x07after\tfake\t(NULL)\t0\r\n"
                "1Evil\x1b[5;5Hlink\t/sel\x1b]0;pwned\x07\x1b[2J\t127.0.0.1\t%d\r\n"
                "0Plain\t/plain\t127.0.0.1\t%d\r\n" % (port, port)).encode()
        server.replies = [evil]
        s = self.start("gopher://127.0.0.1:%d/1/" % port)
        s.wait_text("Plain")
        self.assertIn("Before", s.row(2))
        self.assertIn("after", s.row(2))
        self.assertIn("Evil", s.row(3))
        self.assertIn("link", s.row(3))
        self.assertTrue(s.row(4).startswith("(TXT)  2   Plain"), s.dump())
        self.assertNotEqual(s.title, "pwned")
        self.assertIn("((( Marrowfern )))", s.row(1))

        # The link's address, escapes and all, reaches the title bar.
        s.command("1")
        s.wait_for(lambda: "/sel" in s.row(1), "the hostile address in the title bar")
        self.assertNotEqual(s.title, "pwned")
        self.assertIn("((( Marrowfern )))", s.row(1))
        self.assertNotIn("\x1b", s.row(1))
        self.assertTrue(s.row(BAR_ROW).rstrip().endswith("Read"), s.dump())

    def test_error_text_carrying_escapes_cannot_steer_the_terminal(self):
        # Following a dangling link gives an error that quotes its path.
        name = "x\x1b]0;pwned\x07\x1b[2J\x1b[1;1Hy"
        os.symlink(os.path.join(self.tmp, "gone"), os.path.join(self.local_dir, name))
        s = self.start()
        s.wait_text("y", row=2)
        s.command(self.link_of(s, "x"))
        s.wait_message("Invalid system path")
        self.assertNotEqual(s.title, "pwned")
        self.assertIn("((( Marrowfern )))", s.row(1))
        self.assertIn("y", s.message())
        self.assertErrorMessage(s)
        self.assertTrue(self.bar(s).endswith("HST: (01) - - - 100% Read"), s.dump())


class EscapeSequenceTest(Browse):
    def serve_texts(self, texts):
        root = os.path.join(self.tmp, "gopher")
        os.makedirs(root)
        for name, body in texts.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(body)
        return self.serve(Gophernicus(root))

    def test_ansi_art_hyperlinks_leave_nothing_behind(self):
        link = b"\x1b]8;;http://example.org/a/long/path\x07"
        art = (b"\x1b[1;33m*** Welcome ***\x1b[0m\r\n"
               + b"Visit " + link + b"the hole\x1b]8;;\x07 or "
               + b"\x1b]8;;gopher://h/1/\x1b\\the other\x1b]8;;\x1b\\ now\r\n"
               + b"Open title \x1b]0;pwned\r\n"
               + b"next line\r\n")
        gopher = self.serve_texts({"art.txt": art})
        for theme in ("normal", "color"):
            with self.subTest(theme=theme):
                s = self.start(gopher.url("/art.txt", item="0"), settings={"theme": theme})
                s.wait_text("next line")
                self.assertEqual(s.row(2).rstrip(), "*** Welcome ***", s.dump())
                self.assertEqual(s.row(3).rstrip(), "Visit the hole or the other now", s.dump())
                # A control string left open ends with its line.
                self.assertEqual(s.row(4).rstrip(), "Open title", s.dump())
                self.assertEqual(s.row(5).rstrip(), "next line", s.dump())
                self.assertNotIn("ttp", s.text())
                self.assertNotEqual(s.title, "pwned")
                self.assertEqual(s.cell(2, 1).fg, "brown" if theme == "color" else "default", s.dump())
                s.key("q")
                self.assertEqual(s.wait_exit(), 0)

    def test_a_long_colour_sequence_loads_and_is_found_in(self):
        digits = 20000
        long_sgr = b"\x1b[" + b"1" * digits + b"m" + b"after the long one\r\nsecond line 1\r\n"
        # gophernicus breaks a text's long lines, so the reply is scripted.
        server = self.serve(ScriptedServer([long_sgr]))
        s = self.start("gopher://127.0.0.1:%d/0/long.txt" % server.port, settings={"theme": "color"})
        s.wait_text("after the long one", row=2)
        self.wait_no_message(s)
        self.assertTrue(s.row(2).startswith("after the long one"), s.dump())
        s.key("/")
        s.type_line("1")
        s.wait_for(lambda: s.cell(3, 13).reverse, "the hit after the sequence marked")
        self.assertFalse(s.cell(2, 1).reverse, s.dump())
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)


class ThemeTest(Browse):
    def menu(self):
        server = self.serve(ScriptedServer([None]))
        server.replies = [menu_line("1", "\x1b[31mRed\x1b[0m entry", "/a", server.port)
                          + menu_line("0", "Second", "/b", server.port)]
        return server

    def test_each_theme_gives_its_attributes(self):
        for theme in ("normal", "inverse", "color"):
            with self.subTest(theme=theme):
                server = self.menu()
                s = self.start("gopher://127.0.0.1:%d/1/" % server.port, settings={"theme": theme},
                               bookmarks=[("My site", "gopher://127.0.0.1:%d/1/" % server.port)])
                s.wait_text("Second", row=3)
                inverse = theme == "inverse"
                self.assertEqual(s.cell(1, 1).reverse, inverse, s.dump())     # title
                self.assertEqual(s.cell(1, 25).reverse, not inverse, s.dump())  # address
                red = s.find("Red")
                self.assertEqual(s.cell(2, red[1]).reverse, inverse, s.dump())
                self.assertEqual(s.cell(2, red[1]).fg, "red" if theme == "color" else "default")
                self.assertEqual(s.cell(BAR_ROW, COLS - 2).reverse, inverse, s.dump())

                s.key("b")
                self.assertPlainMessage(s, "You are already at the beginning of history", theme)
                s.command("0")
                s.wait_message("Invalid link id: 0")
                self.assertErrorMessage(s, theme)

                s.key("B")
                s.wait_text("[0] My site")
                row, col = s.find("[0] My site")
                self.assertEqual(s.cell(row, col).dim, False, s.dump())
                self.assertEqual(s.cell(row, col).reverse, inverse, s.dump())
                self.assertEqual(col, COLS - 40 + 2)
                s.key("\t")
                s.wait_for(lambda: s.cell(row, col).dim == (theme != "color"), "the panel dimmed")
                self.assertEqual(s.cell(row, col).reverse, inverse, s.dump())
                self.assertFalse(s.cell(2, 1).dim, "the page beside the panel is not dimmed")

                s.key("q")
                self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
