"""Gopher items of the kinds real servers list, followed from a gophernicus
listing and from a scripted menu, and command lines as people type them:
titles in any script, numeric hosts, a host and port without a scheme."""

import os
import re
import unittest

from harness import BrowserTestCase, Gophernicus, ScriptedServer


def entry(s, name):
    """The label and link number shown before name in a menu."""
    for line in s.rows():
        m = re.search(r"^\((\S{3})\)\s+(\d+)\s+" + re.escape(name), line)
        if m:
            return m.group(1), m.group(2)
    raise AssertionError("no entry %r on the screen\n%s" % (name, s.dump()))


class ListedItems(BrowserTestCase):
    def setUp(self):
        super().setUp()
        root = os.path.join(self.tmp, "gopher")
        os.makedirs(os.path.join(root, "samples"))
        # Bytes a text fetch would mangle: line ends of both kinds, a NUL, a
        # lone "." line, high bytes.
        self.files = {
            "a.pdf": b"%PDF-1.4\r\n\x00\xff\xfe\n.\r\n" + bytes(range(256)) * 40,
            "clip.mp4": b"\x00\x00\x00\x18ftypmp42" + bytes(range(255, -1, -1)) * 30,
        }
        for name, data in self.files.items():
            with open(os.path.join(root, "samples", name), "wb") as f:
                f.write(data)
        self.gopher = self.serve(Gophernicus(root))

    def test_a_document_and_a_video_are_saved_byte_for_byte(self):
        s = self.start(self.gopher.url("/samples"))
        s.wait_text("clip.mp4")
        for name, kind in (("a.pdf", "d"), ("clip.mp4", ";")):
            label, n = entry(s, name)
            self.assertEqual(label, "???", s.dump())
            s.command("check " + n)
            s.wait_message("[%s] %s" % (n, self.gopher.url("/samples/" + name, item=kind)))
            s.command(n)
            s.wait_message("File saved to: " + os.path.join(self.save_dir, name))
            with open(os.path.join(self.save_dir, name), "rb") as f:
                self.assertEqual(f.read(), self.files[name], name)
        # The listing is still the page shown: nothing was added to the history.
        self.assertIn(self.gopher.url("/samples"), s.row(1))

    def test_a_host_and_port_typed_without_a_scheme_is_visited(self):
        s = self.start()
        s.command("127.0.0.1:%d" % self.gopher.port)
        s.wait_text("(MAP)  1   samples", row=2)
        self.assertIn("gopher://127.0.0.1:%d/1" % self.gopher.port, s.row(1))


class LinesThatAreNoItems(BrowserTestCase):
    def test_error_lines_alternative_servers_and_phone_books_send_nothing(self):
        server = ScriptedServer([None])
        menu = "".join("%s\t%s\t127.0.0.1\t%d\r\n" % (display, sel, server.port) for display, sel in (
            ("3Gone", "/gone"),
            ("+Mirror of the entry above", "/mirror"),
            ("2Phone book", "/cso"),
            ("0Plain text", "/text"),
        )) + ".\r\n"
        server.replies = [menu.encode(), b"the text item\r\n"]
        self.serve(server)
        s = self.start("gopher://127.0.0.1:%d/1/" % server.port)
        s.wait_text("Plain text")
        for name, message in (
                ("Gone", "An error line (type 3) has nothing to fetch"),
                ("Mirror", "An alternative server line (type +) has nothing to fetch"),
                ("Phone book", "CSO phone books (type 2) are not supported")):
            s.command(entry(s, name)[1])
            s.wait_message(message)
        s.command("w " + entry(s, "Gone")[1])
        s.wait_message("An error line (type 3) has nothing to fetch")
        # A request that had been sent would be among these, before the text's.
        s.command(entry(s, "Plain text")[1])
        s.wait_text("the text item", row=2)
        self.assertEqual(server.wait_requests(2), [b"/\n", b"/text\n"])
        self.assertEqual(os.listdir(self.save_dir), [])


class TypedCommands(BrowserTestCase):
    def test_a_title_keeps_its_accents_in_the_file_and_the_panel(self):
        s = self.start()
        s.command("add . Café crème")
        s.wait_message("Bookmark added successfully")
        s.wait_for(lambda: "[BOOKMARKS]" in self.read_config(), "the bookmark in the file")
        self.assertIn("\nCafé crème=local://%s\n" % self.local_dir, self.read_config())
        s.key("B")
        s.wait_text("[0] Café crème")

    def test_purge_of_a_numeric_host_forgets_its_pin_only(self):
        s = self.start(certs=[("127.0.0.1", "AB" * 20), ("other.example", "CD" * 20)])
        s.command("purge 127.0.0.1")
        s.wait_message('The certificate for "127.0.0.1" has been purged')
        s.wait_for(lambda: "127.0.0.1=" not in self.read_config(), "the pin gone from the file")
        self.assertIn("\nother.example=" + "CD" * 20 + "\n", self.read_config())


if __name__ == "__main__":
    unittest.main()
