"""Settings, bookmarks and the configuration file, driven through the real
program on a pseudo-terminal: what the commands change shows on the screen
and lands in the file, and a file the program cannot read is never touched."""

import os
import random
import shutil
import signal
import subprocess
import time
import unittest

from harness import TITLE, BrowserTestCase, binary


def tracing_works():
    path = shutil.which("strace")
    return bool(path) and subprocess.run([path, "-o", "/dev/null", "true"],
                                         capture_output=True).returncode == 0


FOCUSED_WALL = "\u258C"
UNFOCUSED_WALL = "\u254E"


class SettingsCommandsTest(BrowserTestCase):
    def test_set_theme_inverse_redraws_the_screen_and_is_saved(self):
        s = self.start()
        rows = s.size[0]
        self.assertFalse(s.cell(rows, 2).reverse, "normal theme: plain bottom bar\n" + s.dump())
        s.command("set theme inverse")
        s.wait_message('theme is now set to "inverse"')
        s.wait_for(lambda: s.cell(rows, 2).reverse, "a reverse-video bottom bar")
        self.assertTrue(s.cell(5, 70).reverse, "reverse-video body\n" + s.dump())
        self.assertTrue(s.cell(1, 5).reverse, "reverse-video title\n" + s.dump())
        self.assertIn("\ntheme=inverse\n", self.read_config())

    def test_check_shows_a_setting_in_the_plain_style(self):
        s = self.start()
        s.command("check homeurl")
        s.wait_message('homeurl is set to: "%s"' % self.local_dir)
        row = s.size[0] - 1
        cell = s.cell(row, 1)
        self.assertTrue(cell.reverse, s.dump())
        self.assertNotEqual(cell.bg, "red", s.dump())

    def test_errors_show_in_the_error_style(self):
        cases = [
            ("a line that does not parse", "gopher://127.0.0.1/ extra",
             'Found "extra", expected EOF'),
            ("a setting that does not exist", "set Theme inverse",
             "Unable to set Theme, it does not exist"),
        ]
        s = self.start()
        before = self.read_config()
        for name, line, message in cases:
            with self.subTest(name):
                s.command(line)
                s.wait_message(message)
                cell = s.cell(s.size[0] - 1, 1)
                self.assertEqual(cell.bg, "red", s.dump())
                self.assertTrue(cell.bold, s.dump())
        self.assertEqual(self.read_config(), before)

    def test_a_bookmark_outlives_a_restart_and_shows_in_the_panel(self):
        s = self.start()
        s.command("add . My page")
        s.wait_message("Bookmark added successfully")
        # The message is drawn before the file is written.
        s.wait_for(lambda: "[BOOKMARKS]" in self.read_config(), "the bookmark in the file")
        self.assertIn("\n[BOOKMARKS]\nMy page=local://%s\n" % self.local_dir, self.read_config())
        s.key("q")
        self.assertEqual(s.wait_exit(), 0, s.dump())

        s = self.start(config=self.read_config())
        s.key("B")
        s.wait_text("[0] My page")
        row, col = s.find("[0] My page")
        self.assertEqual(s.cell(row, col - 1).data, FOCUSED_WALL, s.dump())
        s.key("\t")
        s.wait_for(lambda: s.cell(row, col - 1).data == UNFOCUSED_WALL, "the unfocused frame")
        self.assertTrue(s.cell(row, col).dim, s.dump())

        s.command("delete 0")
        s.wait_message("Bookmark deleted successfully")
        s.wait_gone("[0] My page")
        s.wait_for(lambda: "[BOOKMARKS]" not in self.read_config(), "the bookmark gone from the file")

    def test_a_refused_value_changes_nothing(self):
        s = self.start()
        before = self.read_config()
        s.command("add . a=b")
        s.wait_message("The title cannot contain '='")
        s.command("set homeurl gopher://127.0.0.1/1/[x]")
        s.wait_message("The value cannot contain '[' or ']'")
        self.assertEqual(self.read_config(), before)
        s.command("check homeurl")
        s.wait_message('homeurl is set to: "%s"' % self.local_dir)


class ConfigFileTest(BrowserTestCase):
    def test_a_file_with_a_bad_line_ends_the_program_and_stays_untouched(self):
        text = ("\n[SETTINGS]\nhomeurl=%s\ntheme=inverse\n# note\n"
                "[BOOKMARKS]\nKeep me=gopher://127.0.0.1/1/\n" % self.local_dir)
        s = self.start(config=text, ready=False)
        self.assertEqual(s.wait_exit(), 4, s.dump())
        self.assertRestored(s)
        shown = "".join(s.rows())  # the message wraps at the right edge
        self.assertIn("Error in config file %s" % self.config_file, shown)
        self.assertIn("Error on row 5: No value assigned to key", shown)
        with open(self.config_file, "rb") as f:
            self.assertEqual(f.read(), text.encode())
        self.assertEqual(os.listdir(self.config_dir), [".marrowfern.ini"])

    def test_first_start_writes_the_defaults_into_xdg_config_home(self):
        nested = os.path.join(self.config_dir, "deeper")
        s = self.start(self.local_dir, config=False, env={"XDG_CONFIG_HOME": nested})
        path = os.path.join(nested, ".marrowfern.ini")
        s.wait_for(lambda: os.path.exists(path), "the new file")
        with open(path) as f:
            text = f.read()
        self.assertTrue(text.startswith("\n[SETTINGS]\n"), text)
        self.assertIn("\nconfiglocation=%s\n" % nested, text)
        self.assertIn("\ntheme=normal\n", text)
        self.assertNotIn("[BOOKMARKS]", text)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)

    def test_a_dangling_link_is_written_through_and_stays_a_link(self):
        managed = os.path.join(self.tmp, "dotfiles", "marrowfern.ini")
        os.makedirs(os.path.dirname(managed))
        os.makedirs(self.config_dir)
        os.symlink(managed, self.config_file)
        s = self.start(self.local_dir, config=False)
        s.wait_for(lambda: os.path.exists(managed), "the managed file")
        s.command("set theme inverse")
        s.wait_message('theme is now set to "inverse"')
        self.assertEqual(os.readlink(self.config_file), managed)
        with open(managed) as f:
            self.assertIn("\ntheme=inverse\n", f.read())
        self.assertEqual(os.stat(managed).st_mode & 0o777, 0o644)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0)

        gone = os.path.join(self.tmp, "gone", "marrowfern.ini")
        os.remove(self.config_file)
        os.symlink(gone, self.config_file)
        s = self.start(self.local_dir, config=False, ready=False)
        self.assertEqual(s.wait_exit(), 4)
        self.assertIn("whose directory does not exist", "".join(s.rows()))
        self.assertEqual(os.readlink(self.config_file), gone)
        self.assertFalse(os.path.exists(os.path.dirname(gone)))

    def test_a_kill_during_saves_never_leaves_an_unreadable_file(self):
        marks = [("Mark %d" % i, "gopher://127.0.0.1/1/%d" % i) for i in range(3000)]
        s = self.start(bookmarks=marks)
        s.command("set theme inverse")
        began = time.monotonic()
        s.wait_message('theme is now set to "inverse"')
        # Kills are spread over the time one save takes, writing included.
        save_time = time.monotonic() - began
        inverse = self.read_config()
        normal = inverse.replace("\ntheme=inverse\n", "\ntheme=normal\n")
        self.assertNotEqual(inverse, normal)
        s.key("q")
        self.assertEqual(s.wait_exit(), 0, s.dump())

        rng = random.Random(20261220)
        for round in range(10):
            with self.subTest(round=round):
                s = self.start(config=False)
                for i in range(rng.randint(1, 4)):
                    s.command("set theme %s" % ("normal" if i % 2 == 0 else "inverse"))
                time.sleep(rng.uniform(0, 1.5 * save_time))
                s.signal(signal.SIGKILL)
                self.assertEqual(s.wait_exit(), -signal.SIGKILL)
                self.assertIn(self.read_config(), (inverse, normal))
                stray = [n for n in os.listdir(self.config_dir)
                         if n != ".marrowfern.ini" and not n.startswith(".marrowfern.ini.")]
                self.assertEqual(stray, [])

        s = self.start(config=False)
        s.command("check theme")
        s.wait_for(lambda: s.message().startswith("theme is set to: "), "the theme shown")
        s.key("q")
        self.assertEqual(s.wait_exit(), 0, s.dump())

    @unittest.skipUnless(tracing_works(), "needs strace (and ptrace) to hold a save half-way")
    def test_a_terminating_signal_lets_the_save_in_progress_finish(self):
        # strace holds every fsync for a moment, so the signal arrives while
        # the new text sits in its temporary file, not yet renamed.
        self.write_config()
        s = self.start_program([shutil.which("strace"), "-f", "-o", "/dev/null", "-e", "trace=fsync",
                                "-e", "inject=fsync:delay_enter=500000", binary()])
        s.wait_text(TITLE, row=1)
        s.wait_char_mode()
        with open("/proc/%d/task/%d/children" % (s.pid, s.pid)) as f:
            browser = int(f.read().split()[0])
        s.command("set theme inverse")
        s.wait_for(lambda: any(n.startswith(".marrowfern.ini.") for n in os.listdir(self.config_dir)),
                   "the save's temporary file")
        os.kill(browser, signal.SIGTERM)
        self.assertEqual(s.wait_exit(), 128 + signal.SIGTERM, s.dump())
        self.assertRestored(s)
        self.assertEqual(os.listdir(self.config_dir), [".marrowfern.ini"], "a save was cut short")
        self.assertIn("\ntheme=inverse\n", self.read_config())

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root for a private mount namespace")
    def test_without_xdg_config_home_the_file_is_under_the_home_directory(self):
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        passwd = os.path.join(self.tmp, "passwd")
        with open("/etc/passwd") as src, open(passwd, "w") as dst:
            for line in src:
                fields = line.rstrip("\n").split(":")
                if len(fields) >= 7 and fields[2] == str(os.geteuid()):
                    fields[5] = home
                dst.write(":".join(fields) + "\n")
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no private mount namespace here")
        script = 'mount --bind "$1" /etc/passwd && shift && exec "$@"'
        env = self.environment({"XDG_CONFIG_HOME": ""})
        from harness import Session, binary
        s = Session([shutil.which("unshare"), "--mount", "--propagation", "private",
                     "/bin/sh", "-c", script,
                     "sh", passwd, binary(), self.local_dir], env, cwd=self.tmp)
        self.sessions.append(s)
        s.wait_text(TITLE, row=1)
        path = os.path.join(home, ".config", ".marrowfern.ini")
        s.wait_for(lambda: os.path.exists(path), "the file under ~/.config")
        with open(path) as f:
            self.assertIn("\nsavelocation=%s\n" % home, f.read())
        s.key("q")
        self.assertEqual(s.wait_exit(), 0, s.dump())


if __name__ == "__main__":
    unittest.main()
