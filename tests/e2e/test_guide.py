"""The user guide in docs/guide, served by gophernicus the way the project's
server publishes it, followed link by link in the browser.

As root the test runs in network and mount namespaces of its own: the help
server's host name points at 127.0.0.1 there and gophernicus listens on port
70, so the guide is reached through the help command itself. Otherwise the
guide's address is typed with a free port."""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import HERE, BrowserTestCase, Gophernicus

GUIDE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "docs", "guide")
HELP_HOST = "gopher.marrowfern.net"
IN_NAMESPACE = os.environ.get("MF_GUIDE_NAMESPACE") == "1"
# The guide's menu is served at /user-guide.map: gophernicus reads the file
# as the root's gophermap and the selector is rewritten to the root.
PUBLISH = "-g user-guide.map -R /user-guide.map=/"
ENTRY = re.compile(r"^\((\w{3})\)\s+(\d+)   (.*?)\s*$")


def enter_namespace():
    """Loopback up and the help host on 127.0.0.1, in this process's own
    namespaces (set up by the re-run below)."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    fd, hosts = tempfile.mkstemp(prefix="mf-guide-hosts-")
    atexit.register(os.unlink, hosts)
    with os.fdopen(fd, "w") as f:
        f.write("127.0.0.1 localhost %s\n" % HELP_HOST)
    os.chmod(hosts, 0o644)
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)


class UserGuideTest(BrowserTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "guide")
        shutil.copytree(GUIDE, self.root)
        for dirpath, _, files in os.walk(self.root):
            os.chmod(dirpath, 0o755)
            for name in files:
                os.chmod(os.path.join(dirpath, name), 0o644)
        self.gopher = self.serve(Gophernicus(self.root, PUBLISH, port=70 if IN_NAMESPACE else None))

    def open_guide(self):
        s = self.start(rows=40, cols=100)
        if IN_NAMESPACE:
            s.command("help")
            home = "gopher://%s:70/1/user-guide.map" % HELP_HOST
        else:
            home = self.gopher.url("/user-guide.map")
            s.command(home)
        s.wait_text(home, row=1)
        return s, home

    def page_rows(self, s):
        rows = s.rows()
        return rows[1:len(rows) - 2]

    def test_every_link_of_the_guide_loads(self):
        s, home = self.open_guide()
        linked = set()
        self.crawl(s, home, linked)
        # Every page in the folder is reachable from the menu.
        pages = {os.path.relpath(os.path.join(d, f), self.root)
                 for d, _, files in os.walk(self.root) for f in files} - {"user-guide.map"}
        self.assertEqual(pages, linked, "pages of docs/guide and the pages the guide links")

    def crawl(self, s, menu, linked):
        entries = [ENTRY.match(r) for r in self.page_rows(s)]
        entries = [m for m in entries if m]
        self.assertTrue(entries, "no entry in the menu at %s\n%s" % (menu, s.dump()))
        for m in entries:
            label, number, title = m.group(1), m.group(2), m.group(3)
            s.command("check " + number)
            s.wait_message("[%s] " % number)
            target = s.message().split("] ", 1)[1].strip()
            selector = re.match(r"^gopher://127\.0\.0\.1:%d/[01](/.*)$" % self.gopher.port, target)
            self.assertIsNotNone(selector, "link %s (%s) leaves the guide's server: %s"
                                 % (number, title, target))
            path = selector.group(1).lstrip("/")
            s.command(number)
            s.wait_text(target, row=1)
            self.assertNotIn("Error", s.message(), "following %s (%s)" % (number, title))
            if label == "MAP":
                self.crawl(s, target, linked)
            else:
                self.assertEqual(label, "TXT", "the guide links only text pages and menus")
                shown = self.page_rows(s)[0].rstrip()
                file = os.path.join(self.root, path)
                self.assertTrue(".." not in path.split("/") and os.path.isfile(file),
                                "link %s (%s) is dead: the server answered %r" % (number, title, shown))
                with open(file, encoding="ascii") as f:
                    first = f.readline().rstrip("\n")
                self.assertEqual(first, shown,
                                 "link %s (%s) shows another text than %s" % (number, title, path))
                linked.add(path)
            s.key("b")
            s.wait_text(menu, row=1)


if __name__ == "__main__":
    can_isolate = os.geteuid() == 0 and shutil.which("unshare") and shutil.which("ip")
    if IN_NAMESPACE:
        enter_namespace()
    elif can_isolate and not os.environ.get("MF_GUIDE_NO_NAMESPACE"):
        env = dict(os.environ, MF_GUIDE_NAMESPACE="1")
        argv = ["unshare", "--net", "--mount", "--propagation", "private",
                sys.executable] + sys.argv
        os.execvpe("unshare", argv, env)
    unittest.main()
