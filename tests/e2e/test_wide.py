"""Wide, zero-width and joined characters on a real terminal: every row holds
exactly the columns the screen composed for it, at 40 and 80 columns, with and
without the bookmark panel, checked against a wrap of the same text measured
by Python's own wcwidth (and, for one layout, against tmux's screen)."""

import os
import shutil
import subprocess
import time
import unittest

from wcwidth import wcswidth, wcwidth

from harness import TIMEOUT, TITLE, BrowserTestCase, binary

ROWS = 24
BODY = ROWS - 3

CJK = "日本語の文章は二つの列を使います。"
EMOJI = "emoji 😀🎉 family 👨\u200d👩\u200d👧 flag 🇯🇵 sparkles ✨ end "
ACCENTS = "combining: cafe\u0301 a\u0300 n\u0303 o\u0308 "
MIXED = "mixed ASCII と 日本語 text, 123 ＡＢＣ "
KINDS = [CJK * 3, EMOJI * 2, ACCENTS * 3, MIXED * 3]
LINES = ["%02d %s" % (i, KINDS[i % 4]) for i in range(24)]
BOOKMARK = "A 日本語のしおり 😀 cafe\u0301"

PANEL_COLS = 40
# The panel's edges, focused and not: top row, side walls, bottom row.
EDGES = {True: ("\u259e\u2580\u259c", "\u258c\u2590", "\u259a\u2584\u259f"),
         False: ("\u254e  ", "\u254e ", "\u254e  ")}
WALL_L = EDGES[True][1][0]


def wrap(line, cols):
    """The wrap rule measured with wcwidth: a character that would end past
    the last column starts the next line; a zero-width one stays."""
    out, cur, col = [], "", 0
    for ch in line:
        w = wcwidth(ch)
        if w > 0 and col + w > cols and not (w > 1 and col == 0):
            out.append(cur)
            cur, col = "", 0
        cur += ch
        col += max(w, 0)
    return out + [cur]


def wrapped(cols):
    """The lines of the test file as wrapped for a terminal cols wide."""
    lines = []
    for line in LINES:
        lines += wrap(line, cols)
    return lines + [""]


def fit(text, cols):
    """Cut to at most cols columns (a wide character is left out whole, with
    the zero-width ones after it kept) and pad with blanks to exactly cols."""
    out, col = "", 0
    for ch in text:
        w = wcwidth(ch)
        if col + w > cols:
            break
        out += ch
        col += w
    return out + " " * (cols - col)


def panel_rows(cols, focused):
    (tl, top, tr), (wl, wr), (bl, bottom, br) = EDGES[focused]
    inner = cols - 2
    entry = fit("[0] " + BOOKMARK, inner)
    rows = [tl + top * inner + tr, wl + entry + wr] + [wl + " " * inner + wr] * (BODY - 3)
    return rows + [bl + bottom * inner + br]


class WideCharactersTest(BrowserTestCase):
    def setUp(self):
        super().setUp()
        self.path = os.path.join(self.local_dir, "日本語.txt")
        with open(self.path, "w", encoding="utf-8") as f:
            f.write("\n".join(LINES) + "\n")

    def wrapped(self, cols):
        return wrapped(cols)

    def expected_body(self, cols, panel, scroll=0, focused=True):
        lines = self.wrapped(cols)[scroll:scroll + BODY]
        lines += [""] * (BODY - len(lines))
        if not panel:
            return [fit(l, cols) for l in lines]
        if cols <= PANEL_COLS:
            return panel_rows(cols, focused)
        return [fit(l, cols - PANEL_COLS) + p
                for l, p in zip(lines, panel_rows(PANEL_COLS, focused))]

    def start_wide(self, cols):
        s = self.start(self.path, rows=ROWS, cols=cols,
                       bookmarks=[(BOOKMARK, "gopher://127.0.0.1:1/")])
        s.wait_text(LINES[0][:8], row=2)
        return s

    def assert_rows(self, s, cols, panel, scroll=0, focused=True):
        want = self.expected_body(cols, panel, scroll, focused)
        s.wait_for(lambda: s.rows()[1:1 + BODY] == want, "the body rows as composed")
        rows = s.rows()
        self.assertTrue(rows[0].startswith("  %s  \u259f " % TITLE), s.dump())
        self.assertEqual(wcswidth(rows[0]), cols, "the top bar fills row 1")
        self.assertIn("HST: (01)", rows[-1], "the bottom bar on the last row")
        self.assertTrue(rows[-1].endswith(" Read  "), rows[-1])
        self.assertEqual(len(rows[-1]), cols)
        self.assertEqual(s.screen.overflows, 0, "a character was drawn past the last column")

    def percent(self, s):
        return s.row(ROWS).split("Read")[0].split()[-1]

    def test_rows_hold_what_was_composed_at_40_and_80_columns(self):
        for cols in (40, 80):
            for panel in (False, True):
                with self.subTest(cols=cols, panel=panel):
                    s = self.start_wide(cols)
                    if panel:
                        s.key("B")
                    self.assert_rows(s, cols, panel)
                    n = len(self.wrapped(cols))
                    self.assertEqual(self.percent(s), "%d%%" % int(BODY / n * 100))
                    # G goes to the last line as wrapped for this width (with
                    # the panel open, once the page has the focus).
                    if panel:
                        s.key("\t")
                    s.key("G")
                    self.assert_rows(s, cols, panel, scroll=n - BODY, focused=False)
                    s.wait_for(lambda: self.percent(s) == "100%", "100% read")
                    s.key("q")
                    self.assertEqual(s.wait_exit(), 0)

    def test_find_marks_wide_text_and_messages_are_fitted(self):
        for cols in (40, 80):
            with self.subTest(cols=cols):
                s = self.start_wide(cols)
                s.command("文章", prompt="/")
                row, col = s.find("文章")
                # find gives a character index; a wide character before it
                # takes two cells.
                cell = wcswidth(s.row(row)[:col - 1]) + 1
                s.wait_for(lambda: s.cell(row, cell).reverse, "the mark on the first hit")
                self.assert_rows(s, cols, False)
                self.assertTrue(s.cell(row, cell + 3).reverse, "both halves of the second")
                self.assertFalse(s.cell(row, cell + 4).reverse)
                s.command("見つからない言葉", prompt="/")
                s.wait_message("No text matching")
                self.assertEqual(s.message(), fit('No text matching "見つからない言葉" was found', cols))
                self.assert_rows(s, cols, False)
                s.key("q")
                self.assertEqual(s.wait_exit(), 0)

    def test_resize_keeps_the_reading_place_on_the_new_lines(self):
        s = self.start_wide(80)
        s.key("G")
        self.assert_rows(s, 80, False, scroll=len(self.wrapped(80)) - BODY)
        s.resize(ROWS, 40)
        # More lines now: the place moves down by as many, at most to the
        # height from the end.
        n80, n40 = len(self.wrapped(80)), len(self.wrapped(40))
        self.assert_rows(s, 40, False, scroll=min(n80 - BODY + n40 - n80, n40 - ROWS))


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TmuxAgreesTest(BrowserTestCase):
    """The same screen drawn by tmux: pyte's layout of wide characters is a
    real terminal's. tmux draws a joined emoji sequence as one glyph, narrower
    than its parts: such a row holds the same text, ends early, and keeps
    nothing of the frame before."""

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, timeout=TIMEOUT)

    def capture(self):
        return self.tmux("capture-pane", "-p").stdout.split("\n")[:ROWS]

    @staticmethod
    def differences(ours, shown):
        """The rows where tmux shows other text than pyte."""
        if len(shown) != ROWS:
            return ["%d rows: %r" % (len(shown), shown)]
        out = []
        for n, (mine, theirs) in enumerate(zip(ours, shown), 1):
            if "\u200d" in mine:
                # The same text, with blanks wherever the glyph ended early.
                mine, theirs = "".join(mine.split()), "".join(theirs.split())
            else:
                mine, theirs = mine.rstrip(), theirs.rstrip()
            if mine != theirs:
                out.append("row %d: %r != %r" % (n, theirs, mine))
        return out

    def compare(self, s, ready):
        # tmux may show a frame in pieces: wait until the whole of it agrees.
        deadline = time.monotonic() + TIMEOUT
        while True:
            shown = self.capture()
            problems = self.differences(s.rows(), shown) if ready(shown) else ["not ready"]
            if not problems or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(problems, [])

    def both(self, s, key):
        s.key(key)
        self.tmux("send-keys", key)

    def test_tmux_shows_the_same_rows(self):
        path = os.path.join(self.local_dir, "日本語.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(LINES) + "\n")
        self.socket = "mf-wide-%d" % os.getpid()
        s = self.start(path, rows=ROWS, cols=80, bookmarks=[(BOOKMARK, "gopher://127.0.0.1:1/")])
        s.wait_text(LINES[0][:8], row=2)
        command = ["env", "-i"] + ["%s=%s" % kv for kv in self.environment().items()]
        self.tmux("new-session", "-d", "-x", "80", "-y", str(ROWS), "-c", self.tmp,
                  subprocess.list2cmdline(command + [binary(), path]))
        self.addCleanup(self.tmux, "kill-server")
        self.compare(s, lambda shown: len(shown) > 1 and LINES[0][:8] in shown[1])
        # Lines move up under rows that held other text.
        lines = wrapped(80)
        for top in (1, 2, 3):
            self.both(s, "j")
            s.wait_for(lambda: s.row(2).startswith(lines[top]), "line %d at the top" % top)
            # tmux leaves out the blanks that end a row.
            self.compare(s, lambda shown: len(shown) > 1 and
                         shown[1].startswith(lines[top].rstrip()))
        # The panel, focused and not; each key once its frame is on both
        # screens, since the program reads one key at a time.
        for key, edge in (("B", WALL_L), ("\t", "\u254e")):
            self.both(s, key)
            s.wait_text(edge, row=3)
            self.compare(s, lambda shown: len(shown) > 2 and edge in shown[2])
        self.both(s, "j")
        s.wait_for(lambda: s.row(2).startswith(lines[4][:10]), "line 4 at the top")
        self.compare(s, lambda shown: len(shown) > 1 and shown[1].startswith(lines[4][:10]))


if __name__ == "__main__":
    unittest.main()
