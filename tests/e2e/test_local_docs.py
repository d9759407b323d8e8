"""Local documents: capsules and gopher holes read from disk as their servers
would show them, the user guide that help and the first start open without
a network, and local files too large to read.

As root the file runs in a network namespace of its own, with no interface
but a loopback that is down: nothing it does can reach a network, and the
help and first-start rows show that the guide needs none."""

import os
import shutil
import socket
import subprocess
import sys
import unittest

from harness import HERE, BrowserTestCase, status_kib

IN_NAMESPACE = os.environ.get("MF_LOCAL_DOCS_NAMESPACE") == "1"
SOURCE_GUIDE = os.path.realpath(os.path.join(os.path.dirname(os.path.dirname(HERE)), "docs", "guide"))
FORMER_HOME = "gopher://gopher.marrowfern.net:70/1/user-guide.map"
MIB = 1 << 20


def offline():
    return IN_NAMESPACE and [name for _, name in socket.if_nameindex()] == ["lo"]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


class LocalDocumentsTest(BrowserTestCase):
    def follow(self, s, number, address, first_row):
        """Follows link number; the title shows address, row 2 first_row."""
        s.command(str(number))
        s.wait_text("local://" + address, row=1)
        s.wait_text(first_row, row=2)

    def test_a_capsule_of_three_pages_is_walked_by_link_number(self):
        cap = os.path.join(self.tmp, "capsule")
        index = write(os.path.join(cap, "index.gmi"),
                      "# Welcome\n=> second.gmi The second page\n=> gemini://example.org/ Elsewhere\n")
        second = write(os.path.join(cap, "second.gmi"), "# Second\n=> /log/ The log\n")
        third = write(os.path.join(cap, "log", "index.gmi"), "# Log\n=> ../index.gmi Back home\n")
        s = self.start(index, cols=120)
        s.wait_text("local://" + index, row=1)
        self.assertEqual(s.row(3).rstrip(), "[1]   The second page")
        s.command("check 2")
        s.wait_message("[2] gemini://example.org/")
        self.follow(s, 1, second, "# Second")
        self.follow(s, 1, third, "# Log")
        self.follow(s, 1, index, "# Welcome")

    def test_a_gopher_hole_links_its_files_beside_the_map_and_in_folders(self):
        hole = os.path.join(self.tmp, "hole")
        top = write(os.path.join(hole, "gophermap"),
                    "!My hole\nWritten before it is published.\n"
                    "0Notes\tnotes.txt\n1The folder\tfolder\n0From the root\t/folder/deep.txt\n")
        notes = write(os.path.join(hole, "notes.txt"), "notes beside the map\n")
        folder = write(os.path.join(hole, "folder", "gophermap"), "In the folder\n0Deep\tdeep.txt\n")
        deep = write(os.path.join(hole, "folder", "deep.txt"), "deep in the folder\n")
        s = self.start(top, cols=120)
        s.wait_text("local://" + top, row=1)
        self.assertEqual([r.rstrip() for r in s.rows()[1:6]],
                         ["           My hole",
                          "           Written before it is published.",
                          "(TXT)  1   Notes",
                          "(MAP)  2   The folder",
                          "(TXT)  3   From the root"])
        self.follow(s, 1, notes, "notes beside the map")
        s.key("b")
        s.wait_text("local://" + top, row=1)
        self.follow(s, 2, folder, "           In the folder")
        self.follow(s, 1, deep, "deep in the folder")
        s.key("b")
        s.key("b")
        s.wait_text("local://" + top, row=1)
        self.follow(s, 3, deep, "deep in the folder")

    # ---- the guide, with no network ------------------------------------------

    def guide_shown(self, s, map_path):
        s.wait_text("local://" + map_path, row=1)
        s.wait_text("Marrowfern user guide", row=2)
        self.assertNotIn("lookup", s.message())
        s.command("1")
        s.wait_text("GETTING STARTED", row=2)
        s.wait_text("local://" + os.path.join(os.path.dirname(map_path), "getting-started.txt"), row=1)

    def test_help_and_the_first_start_show_the_guide_offline(self):
        if not offline():
            self.skipTest("needs root, for a network namespace of its own")
        guide = os.path.join(SOURCE_GUIDE, "gophermap")
        cases = [
            ("help command", {}, "help"),
            ("its alias", {}, "?"),
            ("first start", False, None),
            ("a file holding the former home", {"homeurl": FORMER_HOME}, None),
        ]
        for why, settings, command in cases:
            with self.subTest(why):
                if settings is False:
                    s = self.start(config=False, cols=160)
                else:
                    s = self.start(settings=settings, cols=160)
                if command:
                    s.wait_text("local://" + self.local_dir, row=1)
                    s.command(command)
                self.guide_shown(s, guide)
                s.key("q")
                self.assertEqual(s.wait_exit(), 0)
                if settings is False:
                    self.assertIn("\nhomeurl=local://%s\n" % guide, self.read_config())
                shutil.rmtree(self.config_dir)

    def test_an_installed_copy_opens_its_own_guide(self):
        if not offline():
            self.skipTest("needs root, for a network namespace of its own")
        build = os.path.dirname(os.path.dirname(os.path.realpath(os.environ["MF_BINARY"])))
        prefix = os.path.join(self.tmp, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                       check=True, stdout=subprocess.DEVNULL)
        self.write_config()
        s = self.start_program([os.path.join(prefix, "bin", "marrowfern")], cols=160)
        s.wait_text("local://" + self.local_dir, row=1)
        s.command("help")
        self.guide_shown(s, os.path.join(prefix, "share", "marrowfern", "guide", "gophermap"))

    # ---- files too large to read --------------------------------------------

    def test_files_past_the_cap_are_refused_in_bounded_memory(self):
        sparse = os.path.join(self.tmp, "sparse")
        with open(sparse, "wb") as f:
            f.truncate(1 << 30)
        for address in ("/proc/self/pagemap", sparse):
            with self.subTest(address):
                s = self.start(cols=120)
                s.wait_text("local://" + self.local_dir, row=1)
                s.command("local://" + address)
                s.wait_message("The file is larger than 256 MiB: " + address, timeout=60)
                self.assertTrue(s.cell(23, 1).bold, s.dump())
                peak = status_kib(s.pid, "VmHWM") * 1024
                if os.environ.get("MF_SANITIZER") != "thread":
                    self.assertLess(peak, 600 * MIB, "peak %.0f MiB" % (peak / MIB))
                # Still answering: the page stays and the next visit works.
                s.wait_text("local://" + self.local_dir, row=1)
                s.command(self.tmp)
                s.wait_text("Current directory: " + self.tmp, row=2)
                s.key("q")
                self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    if not IN_NAMESPACE and os.geteuid() == 0 and shutil.which("unshare"):
        env = dict(os.environ, MF_LOCAL_DOCS_NAMESPACE="1")
        os.execvpe("unshare", ["unshare", "--net", sys.executable] + sys.argv, env)
    unittest.main()
