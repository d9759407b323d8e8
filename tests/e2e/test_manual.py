"""The settings as the man page and the user guide describe them, against
the program: the settings they list are the ones a first start writes, and
each default they state is the value written."""

import os
import pwd
import re
import shlex
import unittest

from harness import HERE, BrowserTestCase

DOCS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "docs")
MAN_PAGE = os.path.join(DOCS, "marrowfern.1")
GUIDE_SETTINGS = os.path.join(DOCS, "guide", "settings.txt")


def plain(line):
    """One roff line as text: a font macro's words run together, the way
    .B and .BR print them."""
    if line.startswith((".B ", ".BR ", ".I ", ".IR ", ".BI ")):
        line = "".join(shlex.split(line.split(" ", 1)[1]))
    return line.replace("\\-", "-").replace("\\&", "").replace("\\e", "\\")


def stated_default(text):
    """"Default: the user guide, ADDRESS." gives ADDRESS; "a (default), b"
    gives a; None when the text states none."""
    stated = re.search(r"Default: (.*?)(?:\.(?: |$)|$)", text)
    if stated:
        return stated.group(1).split(", ")[-1]
    listed = re.search(r"(\S+) \(default\)", text)
    return listed.group(1) if listed else None


def man_page_settings():
    """{setting: stated default} from the man page's SETTINGS section: one
    .TP entry per setting (or pair of settings)."""
    with open(MAN_PAGE) as f:
        section = f.read().split("\n.SH SETTINGS\n", 1)[1].split("\n.SH ", 1)[0]
    settings = {}
    for entry in section.split("\n.TP\n")[1:]:
        head, *body = entry.split("\n")
        default = stated_default(" ".join(plain(line) for line in body))
        for name in plain(head).split(", "):
            settings[name] = default
    return settings


def guide_settings():
    """The same from the guide's page: blocks of "  name   text" lines with
    their continuation lines, before the part on the configuration file."""
    with open(GUIDE_SETTINGS) as f:
        table = f.read().split("\nThe configuration file\n", 1)[0]
    settings = {}
    for block in table.split("\n\n"):
        names = re.findall(r"^  ([a-z]+)  +", block, re.M)
        if not names:
            continue
        text = " ".join(line[18:].strip() for line in block.splitlines())
        for name in names:
            settings[name] = stated_default(text)
    return settings


class ManualTest(BrowserTestCase):
    def test_settings_and_defaults_are_the_programs(self):
        # A first start writes every setting with its default; the address
        # keeps the first visit off the network.
        s = self.start(self.local_dir, config=False)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)
        section = self.read_config().split("[SETTINGS]\n", 1)[1].split("\n[", 1)[0]
        written = dict(line.split("=", 1) for line in section.splitlines() if line)

        home = pwd.getpwuid(os.getuid()).pw_dir
        # A program run from its build tree opens the source tree's guide.
        guide = os.path.realpath(os.path.join(DOCS, "guide", "gophermap"))
        if written["homeurl"].startswith("local://"):
            written["homeurl"] = "local://" + os.path.realpath(written["homeurl"][len("local://"):])
        words = {"empty": "", "the home directory": home, "your home directory": home,
                 "the user guide that came with the program (see FILES)": "local://" + guide,
                 "the copy that came with the program": "local://" + guide}
        for where, documented in (("man page", man_page_settings()), ("guide", guide_settings())):
            self.assertEqual(sorted(documented), sorted(written), "the settings in the " + where)
            for name, default in documented.items():
                if default is None:
                    continue
                with self.subTest(doc=where, setting=name):
                    self.assertEqual(words.get(default, default), written[name])


if __name__ == "__main__":
    unittest.main()
