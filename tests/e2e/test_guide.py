"""The user guide in docs/guide, followed link by link in the browser: served
by gophernicus as a gopher hole, and opened by the help command from the
files that come with the program."""

import os
import re
import shutil
import unittest

from harness import HERE, BrowserTestCase, Gophernicus

GUIDE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "docs", "guide")
ENTRY = re.compile(r"^\((\w{3})\)\s+(\d+)   (.*?)\s*$")


class UserGuideTest(BrowserTestCase):
    def serve_guide(self):
        self.root = os.path.join(self.tmp, "guide")
        shutil.copytree(GUIDE, self.root)
        for dirpath, _, files in os.walk(self.root):
            os.chmod(dirpath, 0o755)
            for name in files:
                os.chmod(os.path.join(dirpath, name), 0o644)
        return self.serve(Gophernicus(self.root))

    def page_rows(self, s):
        rows = s.rows()
        return rows[1:len(rows) - 2]

    def test_every_link_of_the_served_guide_loads(self):
        gopher = self.serve_guide()
        home = gopher.url("/")
        s = self.start(rows=40, cols=100)
        s.command(home)
        s.wait_text(home, row=1)
        served = re.compile(r"^gopher://127\.0\.0\.1:%d/[01](/.*)$" % gopher.port)
        self.crawl_all(s, home, lambda target: served.match(target))

    def test_every_link_of_the_guide_help_opens_loads(self):
        self.root = os.path.realpath(GUIDE)
        s = self.start(rows=40, cols=250)
        s.command("help")
        home = "local://" + os.path.join(self.root, "gophermap")
        s.wait_text(home, row=1)
        beside = re.compile(r"^(%s/.*)$" % re.escape(self.root))
        self.crawl_all(s, home, lambda target: beside.match(target), local=True)

    def crawl_all(self, s, home, inside, local=False):
        linked = set()
        self.crawl(s, home, linked, inside, local)
        # Every page in the folder is reachable from the menu.
        pages = {os.path.relpath(os.path.join(d, f), self.root)
                 for d, _, files in os.walk(self.root) for f in files} - {"gophermap"}
        self.assertEqual(pages, linked, "pages of docs/guide and the pages the guide links")

    def crawl(self, s, menu, linked, inside, local):
        entries = [ENTRY.match(r) for r in self.page_rows(s)]
        entries = [m for m in entries if m]
        self.assertTrue(entries, "no entry in the menu at %s\n%s" % (menu, s.dump()))
        for m in entries:
            label, number, title = m.group(1), m.group(2), m.group(3)
            s.command("check " + number)
            s.wait_message("[%s] " % number)
            target = s.message().split("] ", 1)[1].strip()
            selector = inside(target)
            self.assertIsNotNone(selector, "link %s (%s) leaves the guide: %s"
                                 % (number, title, target))
            path = os.path.relpath(selector.group(1), self.root) if local \
                else selector.group(1).lstrip("/")
            s.command(number)
            shown_at = "local://" + target if local else target
            s.wait_text(shown_at, row=1)
            self.assertNotIn("Error", s.message(), "following %s (%s)" % (number, title))
            if label == "MAP":
                self.crawl(s, shown_at, linked, inside, local)
            else:
                self.assertEqual(label, "TXT", "the guide links only text pages and menus")
                shown = self.page_rows(s)[0].rstrip()
                file = os.path.join(self.root, path)
                self.assertTrue(".." not in path.split("/") and os.path.isfile(file),
                                "link %s (%s) is dead: %r is shown" % (number, title, shown))
                with open(file, encoding="ascii") as f:
                    first = f.readline().rstrip("\n")
                self.assertEqual(first, shown,
                                 "link %s (%s) shows another text than %s" % (number, title, path))
                linked.add(path)
            s.key("b")
            s.wait_text(menu, row=1)


if __name__ == "__main__":
    unittest.main()
