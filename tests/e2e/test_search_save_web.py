"""Searching from a gopher search item, saving a menu's text link with the
write command, a web page rendered by lynx with its references as numbered
links and one rendered by w3m whose link numbers are those of its text, through the real program on a pseudo-terminal."""

import os
import signal
import subprocess
import sys
import unittest

from harness import BrowserTestCase, FIXTURES, ScriptedServer

ROWS, COLS = 24, 80
MESSAGE_ROW = ROWS - 1


def menu_line(kind, display, selector, port):
    return ("%s%s\t%s\t127.0.0.1\t%d\r\n" % (kind, display, selector, port)).encode()


class HttpFixture:
    """tests/fixtures/http_server.py on a free port, stopped by its pid."""

    def start(self):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(FIXTURES, "http_server.py")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.port = int(self.proc.stdout.readline())
        return self

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def stop(self):
        os.kill(self.proc.pid, signal.SIGTERM)
        self.proc.wait(10)
        self.proc.stdin.close()
        self.proc.stdout.close()


class SearchItemTest(BrowserTestCase):
    def test_query_is_sent_after_a_tab_and_the_result_menu_is_shown(self):
        server = ScriptedServer([b"", b""])
        port = server.port
        server.replies = [
            menu_line("7", "Search the cats", "sel", port) + b".\r\n",
            menu_line("0", "Cats found here", "/found.txt", port) + b".\r\n",
        ]
        self.serve(server)
        s = self.start("gopher://127.0.0.1:%d/1/" % port, rows=ROWS, cols=COLS)
        s.wait_text("Search the cats", row=2)

        s.command("1")
        s.wait_message("?? ")
        self.assertTrue(s.cell(MESSAGE_ROW, COLS).reverse, "the prompt bar spans the line\n" + s.dump())
        s.type_line("cats")

        s.wait_text("Cats found here", row=2)
        self.assertEqual(server.wait_requests(2)[1], b"sel\tcats\n")
        s.wait_text("gopher://127.0.0.1:%d/1sel%%09cats" % port, row=1)
        s.wait_for(lambda: s.message().strip() == "", "an empty message line")


class WriteCommandTest(BrowserTestCase):
    def test_text_link_is_saved_into_the_save_directory(self):
        server = ScriptedServer([b"", b""])
        port = server.port
        server.replies = [
            menu_line("i", "Some notes", "", port) + menu_line("0", "Notes", "/dir/notes.txt", port) + b".\r\n",
            b"first line\r\nsecond line\r\n",
        ]
        self.serve(server)
        s = self.start("gopher://127.0.0.1:%d/1/" % port, rows=ROWS, cols=COLS)
        s.wait_text("Notes", row=3)

        s.command("write 1")
        path = os.path.join(self.save_dir, "notes.txt")
        s.wait_message("File saved to: " + path)
        self.assertEqual(server.wait_requests(2)[1], b"/dir/notes.txt\n")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"first line\r\nsecond line\r\n")

        s.command("write 1")
        s.wait_message("File saved to: " + path + ".1")


class TextBrowserTest(BrowserTestCase):
    def test_page_rendered_with_numbered_links_that_can_be_followed(self):
        # (webmode, page, texts shown, link typed, where it leads, its text);
        # w3m numbers the form field on its page too, so link 3 is the one
        # the text marks [3], not the third reference.
        cases = [
            ("lynx", "/page.html", ["Welcome to the fixture page.", "[1]the first link"],
             "1", "/first.html", "The first page."),
            ("w3m", "/three.html", ["[1]Alpha", "[3]Beta and [4]Gamma"],
             "3", "/beta.html", "The beta page."),
        ]
        web = self.serve(HttpFixture())
        for mode, page, shown, link, target, text in cases:
            with self.subTest(mode):
                s = self.start(web.url(page), settings={"webmode": mode}, rows=ROWS, cols=COLS)
                for t in shown:
                    s.wait_text(t)
                self.assertIsNone(s.find("References"), s.dump())
                s.wait_text(web.url(page), row=1)

                s.command(link)
                s.wait_text(web.url(target), row=1)
                s.wait_text(text)
                s.key("q")
                self.assertEqual(s.wait_exit(), 0)

    def test_non_text_document_is_downloaded(self):
        web = self.serve(HttpFixture())
        s = self.start(settings={"webmode": "lynx"}, rows=ROWS, cols=COLS)
        s.command(web.url("/files/image.png"))
        path = os.path.join(self.save_dir, "image.png")
        s.wait_message("File saved to: " + path)
        with open(path, "rb") as f:
            self.assertTrue(f.read().startswith(b"\x89PNG"))


if __name__ == "__main__":
    unittest.main()
