"""Long loads on a slow link: the message line says how much has arrived while
a text loads or a download is saved, and the message at the end is the one a
quick load leaves."""

import os
import re
import time
import unittest

from harness import BrowserTestCase, ScriptedServer
import test_gemini as gemini_tests
import test_search_save_web as web_tests

ROWS, COLS = 24, 80

UNITS = {"B": 1, "KB": 1000, "MB": 1000 * 1000}
PROGRESS = re.compile(r"^(?P<lead>.*?) (?P<amount>\d+(?:\.\d)?) (?P<unit>B|KB|MB)"
                      r"(?: of (?P<total>\d+\.\d) (?P<tunit>KB|MB) \((?P<percent>\d+)%\))?$")


def slowly(data, piece, pause):
    """The pieces of a ScriptedServer reply that sends data at piece/pause
    bytes a second."""
    out = []
    for i in range(0, len(data), piece):
        out += [data[i:i + piece], pause]
    return out


class Watcher:
    """Collects every progress message the message line shows while a test
    waits on the screen."""

    def __init__(self, session, lead):
        self.s, self.lead, self.seen = session, lead, []

    def look(self):
        m = PROGRESS.match(self.s.message().strip())
        if m and m.group("lead") == self.lead:
            if not self.seen or self.seen[-1][0] != m.group(0):
                self.seen.append((m.group(0), float(m.group("amount")) * UNITS[m.group("unit")], m))
        return self.seen

    def wait_beyond(self, bytes_):
        self.s.wait_for(lambda: self.look() and self.seen[-1][1] > bytes_,
                        "a progress message past %d bytes" % bytes_)
        return self.seen[-1]


class ProgressTest(BrowserTestCase):
    def assertGrows(self, seen, limit):
        amounts = [a for _, a, _ in seen]
        self.assertEqual(amounts, sorted(amounts), [t for t, _, _ in seen])
        self.assertLessEqual(amounts[-1], limit)

    def assertAtMostFourASecond(self, raw, lead, since):
        # Every line the program drew, not only those the test saw.
        shown = raw.count((lead + " ").encode())
        self.assertLessEqual(shown, 4 * (time.monotonic() - since) + 2, shown)

    def test_slow_text_shows_how_much_has_arrived(self):
        text = b"".join(b"line %05d of a long text on a slow link\n" % i for i in range(25_000))
        server = self.serve(ScriptedServer([slowly(text, 10_000, 0.1)]))
        began = time.monotonic()
        s = self.start("gopher://127.0.0.1:%d/0/long.txt" % server.port, rows=ROWS, cols=COLS)
        watch = Watcher(s, "Loading...")

        # The first screen comes while the rest arrives, and the line below it
        # tells how much has come.
        s.wait_text("line 00000", row=2)
        first = watch.wait_beyond(0)
        later = watch.wait_beyond(first[1] + 100_000)
        self.assertIsNone(later[2].group("total"), "gopher announces no length")
        self.assertIn("line 00000", s.row(2), "the first screen stays")

        # The end leaves what a quick load leaves: no message, the page whole.
        s.wait_for(lambda: watch.look() and s.message().strip() == "",
                   "the message line cleared at the end", timeout=60)
        self.assertGrows(watch.seen, len(text))
        self.assertAtMostFourASecond(s.raw(), "Loading...", began)
        s.key("G")
        s.wait_text("line 24999")
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_slow_gemini_page_shows_how_much_has_arrived(self):
        # As a gopher text's: the first screen while the rest arrives, the
        # amount below it, and at the end the message line cleared.
        body = b"".join(b"gemtext line %05d\n" % i for i in range(16_000))
        cert, key, _ = gemini_tests.make_certificate(self.tmp, "slow")
        server = self.serve(gemini_tests.ScriptedGemini(
            cert, key, [[b"20 text/gemini\r\n"] + slowly(body, 10_000, 0.1)]))
        s = self.start(rows=ROWS, cols=COLS)
        s.command(server.url("/long.gmi"))
        watch = Watcher(s, "Loading...")
        s.wait_text("gemtext line 00000", row=2)
        first = watch.wait_beyond(0)
        watch.wait_beyond(first[1] + 50_000)
        self.assertIn("gemtext line 00000", s.row(2), "the first screen stays")
        s.wait_for(lambda: watch.look() and s.message().strip() == "",
                   "the message line cleared at the end", timeout=60)
        self.assertGrows(watch.seen, len(body) + 100)
        s.key("G")
        s.wait_text("gemtext line 15999")

    def test_slow_download_shows_how_much_is_saved(self):
        data = bytes(i % 253 for i in range(400_000))
        server = self.serve(ScriptedServer([slowly(data, 10_000, 0.1)]))
        s = self.start(rows=ROWS, cols=COLS)
        began = time.monotonic()
        s.command("gopher://127.0.0.1:%d/9/files/slow.bin" % server.port)
        watch = Watcher(s, "Saving slow.bin ...")
        first = watch.wait_beyond(0)
        watch.wait_beyond(first[1] + 50_000)

        path = os.path.join(self.save_dir, "slow.bin")
        s.wait_message("File saved to: " + path, timeout=60)
        self.assertGrows(watch.seen, len(data))
        self.assertAtMostFourASecond(s.raw(), "Saving slow.bin ...", began)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_web_download_shows_the_announced_length(self):
        web = self.serve(web_tests.HttpFixture())
        s = self.start(settings={"webmode": "lynx"}, rows=ROWS, cols=COLS)
        s.command(web.url("/files/slow.bin"))
        watch = Watcher(s, "Saving slow.bin ...")
        first = watch.wait_beyond(0)
        later = watch.wait_beyond(first[1] + 50_000)
        self.assertEqual((later[2].group("total"), later[2].group("tunit")), ("400.0", "KB"))
        # The amount is cut to a tenth of a kilobyte: the bytes behind it lie
        # within the next hundred.
        shown, percent = int(later[1]), int(later[2].group("percent"))
        self.assertTrue(shown * 100 // 400_000 <= percent <= (shown + 99) * 100 // 400_000,
                        later[0])

        path = os.path.join(self.save_dir, "slow.bin")
        s.wait_message("File saved to: " + path, timeout=60)
        self.assertEqual(os.path.getsize(path), 400_000)


if __name__ == "__main__":
    unittest.main()
