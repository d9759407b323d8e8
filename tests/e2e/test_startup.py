"""Start-up and the ways out: program mode, quitting, the interrupt, the
window title, suspend and resume, and the flags that end the program before
the terminal is touched."""

import os
import re
import signal
import termios
import time
import unittest

from harness import TITLE, BrowserTestCase, ScriptedServer

VERSION = b"Marrowfern  - build \n"

FLAGS = ("  -dump\tWrite the document at the address as it is laid out, with a list of its "
         "links, to standard output, and exit. Needs no terminal.\n"
         "  -source\tWrite the bytes of the document at the address to standard output, and exit.\n"
         "  -t\tSet the window title to 'Marrowfern'. Can be used in a GUI environment, "
         "however not all terminals support this feature.\n"
         "  -v\tDisplay version information and exit\n"
         "  -width N\tLay out -dump's document for a terminal N columns wide, 2 to 4096 "
         "(default 80)\n")

SET_TITLE = b"\033]0;Marrowfern\a"
PUSH_TITLE = b"\033[22;0t"
POP_TITLE = b"\033[23;0t"
ENTER_ALTERNATE = b"\033[?1049h"


class ProgramModeTest(BrowserTestCase):
    def test_start_enters_program_mode_and_draws_the_title_bar(self):
        s = self.start()
        self.assertIn(TITLE, s.row(1))
        self.assertTrue(s.alternate, s.dump())
        self.assertFalse(s.cursor_visible, s.dump())
        self.assertFalse(s.autowrap, "automatic margins should be off\n" + s.dump())
        self.assertFalse(s.echo)
        self.assertFalse(s.canonical)

    def test_quit_keys_end_with_status_0_and_the_shell_screen_back(self):
        for key in "qQ":
            with self.subTest(key=key):
                s = self.start()
                s.key(key)
                self.assertEqual(s.wait_exit(), 0, s.dump())
                self.assertRestored(s)
                self.assertNotIn(TITLE, s.text(), "the program's screen is still shown")

    def test_interrupt_ends_with_status_130_and_restores_the_terminal(self):
        cases = [
            ("signal", lambda s: s.signal(signal.SIGINT)),
            ("ctrl-c key", lambda s: s.key(b"\x03")),
        ]
        for name, interrupt in cases:
            with self.subTest(name):
                s = self.start()
                interrupt(s)
                self.assertEqual(s.wait_exit(), 130, s.dump())
                self.assertRestored(s)

    def test_ending_signals_restore_the_terminal_and_end_with_128_plus_n(self):
        server = self.serve(ScriptedServer([None]))  # a page that never arrives

        def idle(s):
            pass

        def loading(s):
            seen = len(server.requests)
            s.command("gopher://127.0.0.1:%d/1/" % server.port)
            server.wait_requests(seen + 1)

        def prompting(s):
            s.key(":")
            s.wait_line_mode()

        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            for state in (idle, loading, prompting):
                with self.subTest(signal=sig.name, state=state.__name__):
                    s = self.start()
                    state(s)
                    s.signal(sig)
                    self.assertEqual(s.wait_exit(), 128 + sig, s.dump())
                    self.assertRestored(s)

    def test_a_closed_terminal_ends_the_program_with_the_hang_up_status(self):
        s = self.start()
        s.hang_up()
        self.assertEqual(s.wait_exit(), 128 + signal.SIGHUP)

    def test_suspend_restores_the_terminal_and_continue_repaints(self):
        s = self.start()
        s.key(b"\x1a")
        s.wait_stopped()
        self.assertRestored(s)
        self.assertEqual(s.proc_state(), "T")
        s.signal(signal.SIGCONT)
        s.wait_for(lambda: s.alternate and TITLE in s.row(1),
                   "the alternate screen with a repainted title bar")
        s.wait_char_mode()
        s.wait_for(lambda: not s.cursor_visible, "the cursor to be hidden again")
        s.key("q")
        self.assertEqual(s.wait_exit(), 0, s.dump())
        self.assertRestored(s)

    def test_suspend_at_a_prompt_resumes_with_the_prompt_in_line_mode(self):
        with open(os.path.join(self.local_dir, "target.txt"), "w") as f:
            f.write("the target\n")
        s = self.start()
        s.wait_text("target.txt")
        s.key(":")
        s.wait_line_mode()
        s.key(b"\x1a")
        s.wait_stopped()
        self.assertRestored(s)
        s.signal(signal.SIGCONT)
        s.wait_for(lambda: s.alternate and TITLE in s.row(1), "the repainted screen")
        s.wait_for(lambda: s.message().startswith(": "), "the prompt shown again")
        s.wait_line_mode()
        s.type_line("2")
        s.wait_text("the target", row=2)
        s.wait_char_mode()
        s.key("q")
        self.assertEqual(s.wait_exit(), 0, s.dump())
        self.assertRestored(s)


    def test_return_and_suspend_together_always_stop_in_line_mode(self):
        # Return ends the prompt's line and the stop key follows at once: in
        # the same write, or a fraction of a millisecond later, so that the
        # line reader's switch back to character mode and the suspend's switch
        # to line mode meet. (In one write the terminal usually throws the
        # line away as it delivers the stop, so the later ones matter too.)
        s = self.start()
        for i in range(30):
            gap = (i % 6) * 0.0003
            s.key(":")
            s.wait_line_mode()
            os.write(s.master, b"\r")
            if gap:
                began = time.perf_counter()
                while time.perf_counter() - began < gap:
                    pass
            os.write(s.master, b"\x1a")
            s.wait_stopped()
            lflag = termios.tcgetattr(s.slave)[3]
            self.assertTrue(lflag & termios.ICANON and lflag & termios.ECHO,
                            "round %d: stopped in character mode\n%s" % (i, s.dump()))
            s.signal(signal.SIGCONT)
            s.wait_for(lambda: s.proc_state() not in ("T", None) and TITLE in s.row(1),
                       "round %d: continued and repainted" % i)
            prompt = lambda: s.message().startswith(": ")
            s.wait_for(lambda: (s.canonical and s.echo and prompt())
                       or (not s.canonical and not s.echo and not prompt()),
                       "round %d: the prompt in line mode, or character mode without it" % i)
            if prompt():
                s.type_line("")
            s.wait_char_mode()
        s.key("q")
        self.assertEqual(s.wait_exit(), 0, s.dump())
        self.assertRestored(s)

class WindowTitleTest(BrowserTestCase):
    def test_title_flag_saves_sets_and_restores_the_title(self):
        s = self.start("-t")
        raw = s.raw()
        push, title = raw.find(PUSH_TITLE), raw.find(SET_TITLE)
        self.assertTrue(0 <= raw.find(ENTER_ALTERNATE) < push < title, repr(raw[:300]))
        self.assertEqual(s.title, "Marrowfern")
        mark = s.mark()
        s.key("q")
        self.assertEqual(s.wait_exit(), 0, s.dump())
        self.assertIn(POP_TITLE, s.raw_since(mark))
        self.assertEqual(s.title, "")
        self.assertEqual(s.screen.title_stack, [], "title stack left unbalanced")
        self.assertEqual(s.screen.title_underflows, 0)

    def test_title_untouched_without_the_flag_and_after_an_address(self):
        cases = [
            ("no flag", ()),
            ("flag after the address is an ignored argument", ("LOCAL", "-t")),
        ]
        for name, args in cases:
            with self.subTest(name):
                args = [self.local_dir if a == "LOCAL" else a for a in args]
                s = self.start(*args)
                mark = s.mark()
                s.key("q")
                self.assertEqual(s.wait_exit(), 0, s.dump())
                raw = s.raw()
                self.assertNotIn(SET_TITLE[:4], raw)
                self.assertNotIn(PUSH_TITLE, raw)
                self.assertIn(POP_TITLE, s.raw_since(mark), "the exit restores the title anyway")


class FlagsTest(BrowserTestCase):
    def test_version_line_alone_on_standard_output(self):
        for args in (["-v"], ["--v"], ["-v=true"], ["-t", "-v"]):
            with self.subTest(args=args):
                r = self.run_plain(*args)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, VERSION, b""))

    def test_rejected_command_lines_print_help_and_end_with_status_2(self):
        cases = [  # (arguments, pattern of the diagnostic line, or None)
            (["-x"], re.escape("flag provided but not defined: -x")),
            (["-v=maybe"], re.escape('invalid boolean value "maybe" for -v: ') + ".+"),
            (["---v"], re.escape("bad flag syntax: ---v")),
            (["-h"], None),
            (["-help"], None),
        ]
        for args, diagnostic in cases:
            with self.subTest(args=args):
                r = self.run_plain(*args)
                self.assertEqual(r.returncode, 2)
                self.assertHelp(r.stdout.decode())
                stderr = r.stderr.decode()
                self.assertTrue(stderr.endswith(FLAGS), repr(stderr))
                first = stderr[:-len(FLAGS)]
                if diagnostic is None:
                    self.assertEqual(first, "")
                else:
                    self.assertRegex(first, "^" + diagnostic + "\n$")

    def assertHelp(self, stdout):
        self.assertNotIn("\033", stdout)
        lines = stdout.split("\n")
        self.assertEqual(lines[-1], "", "the help ends with a line feed")
        lines = lines[:-1]
        self.assertEqual(len(lines), 9, stdout)
        self.assertRegex(lines[4], r"^Examples: marrowfern gopher://[A-Za-z0-9.-]+$")
        lines[4] = "EXAMPLE"
        self.assertEqual(lines, [
            "Marrowfern - a non-web browser",
            "",
            "Syntax:   marrowfern [options] [url] ",
            "",
            "EXAMPLE",
            "          marrowfern -t ",
            "          marrowfern -v",
            "",
            "Options: ",
        ])


if __name__ == "__main__":
    unittest.main()
