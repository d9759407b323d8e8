"""Drive Marrowfern in a pseudo-terminal for end-to-end tests.

Run the tests with /usr/bin/python3 (it has python3-pyte). CTest sets MF_BINARY
(the built program) and MF_FIXTURES (tests/fixtures) in the environment.

A test case derives from BrowserTestCase and starts the browser with a config:

    import unittest
    from harness import BrowserTestCase

    class ScrollTest(BrowserTestCase):
        def test_bottom_bar(self):
            s = self.start(settings={"theme": "inverse"}, rows=24, cols=80)
            s.wait_text("((( Marrowfern )))", row=1)   # poll until true
            s.key("j")                                  # one key, then wait until read
            s.command("3")                              # ":", then a typed line
            s.wait_for(lambda: "Read" in s.row(24), "the bottom bar")
            self.assertTrue(s.cell(24, 5).reverse)      # attributes of a cell
            s.resize(30, 100)                           # the program polls `stty size`
            s.key("q")
            self.assertEqual(s.wait_exit(), 0)
            self.assertRestored(s)                       # normal screen, cursor, echo

    if __name__ == "__main__":
        unittest.main()

Each test gets a fresh directory (self.tmp): XDG_CONFIG_HOME is self.config_dir,
`savelocation` is self.save_dir and `homeurl` is self.local_dir (a local
directory, so the first visit never reaches the network). start() takes:

    *args          the command line after the program name
    settings=dict  settings written over those defaults into .marrowfern.ini
    bookmarks=[(title, address)], certs=[(host, fingerprint)]
    config="text"  the file's exact text instead (nothing added to it)
    config=False   no file at all (first start)
    rows, cols     the terminal size before the program starts
    env=dict       extra environment; cwd= the working directory
    ready=True     wait for the title bar and for character mode first

The Session it returns (see its methods) reads everything the program writes
into a pyte screen that also knows the alternate screen (1047/1049), dim (SGR 2),
cursor visibility (mode 25) and the xterm title stack (CSI 22/23 t, OSC 0/2),
and lays out wide and zero-width characters as a terminal does (s.screen.overflows
counts characters drawn past the last column):

    s.rows(), s.row(n), s.text()          the screen text; rows count from 1
    s.cell(row, col)                      Cell: data fg bg bold dim reverse ...
    s.find(text)                          (row, col) of the first match or None
    s.raw(), s.mark(), s.raw_since(m)     the bytes received
    s.key(k), s.keys("jjk"), s.type_line(t), s.command("set theme color")
    s.message(), s.wait_message(t)         the row above the bottom bar
    s.wait_for(pred, what), s.wait_text(t, row=None), s.wait_gone(t)
    s.wait_exit() -> status (negative: killed by that signal)
    s.wait_stopped(), s.signal(sig), s.resize(rows, cols), s.hang_up()
    s.alternate, s.cursor_visible, s.echo, s.canonical, s.bells, s.title
    s.restore_problems() -> [] when the shell's terminal state is back

self.run_plain(*args) runs the browser with pipes and no terminal instead
(CompletedProcess with returncode, stdout, stderr as bytes).

Servers on 127.0.0.1, each on a free port, stopped in tearDown by self.serve:

    root = os.path.join(self.tmp, "gopher")    # self.tmp is mode 755 under /tmp,
    os.makedirs(root)                          # so user nobody can read below it
    gopher = self.serve(Gophernicus(root))     # gophernicus behind socat
    s = self.start(gopher.url("/"))            # gopher://127.0.0.1:PORT/1/
    fake = self.serve(ScriptedServer([b"first reply", None]))   # None: stay silent
    fake.port, fake.wait_requests(1), fake.requests

Keys are queued with TIOCSTI, so that FIONREAD on the slave tells at once
whether the program has read them; where that ioctl is refused (or with
MF_E2E_NO_TIOCSTI set) they are written to the master instead.

Every wait polls its condition up to TIMEOUT seconds (MF_E2E_TIMEOUT, default
10) and fails with the screen in the message; nothing sleeps a fixed time.
"""

import collections
import copy
import fcntl
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import pyte
from pyte.screens import StaticDefaultDict
from wcwidth import wcwidth

# pyte reads a sequence's parameter with int() before it clamps it to 9999,
# and Python refuses to convert more than 4,300 digits: the exception would
# end the emulator's parser, and the screen would stop changing.
if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)

TIMEOUT = float(os.environ.get("MF_E2E_TIMEOUT", "10"))
TITLE = "((( Marrowfern )))"
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.environ.get("MF_FIXTURES", os.path.join(os.path.dirname(HERE), "fixtures"))


def binary():
    path = os.environ.get("MF_BINARY")
    if not path:
        raise unittest.SkipTest("MF_BINARY is not set (run the tests through ctest)")
    return path


# ---------------------------------------------------------------------------
# The terminal emulator
# ---------------------------------------------------------------------------

Cell = collections.namedtuple(
    "Cell", pyte.screens.Char._fields + ("dim",),
    defaults=("default", "default", False, False, False, False, False, False))


class TermScreen(pyte.Screen):
    """A pyte screen that also tracks what pyte leaves out: the alternate
    screen, dim, bells and the xterm title stack."""

    def __init__(self, columns, lines):
        self.alternate = False
        self.alt_entries = 0
        self.alt_exits = 0
        self.bells = 0
        self.title_stack = []
        self.title_underflows = 0
        self.title_events = []
        self._main_buffer = None
        self._alt_cursor = None
        self.emulator_errors = []
        self.overflows = 0
        super().__init__(columns, lines)

    @property
    def default_char(self):
        return Cell(data=" ", reverse=pyte.modes.DECSCNM in self.mode)

    def reset(self):
        super().reset()
        self.cursor.attrs = self.default_char
        if self.alternate:
            self.alternate = False
            self._main_buffer = None

    def _fresh_buffer(self):
        return collections.defaultdict(lambda: StaticDefaultDict(self.default_char))

    def _enter_alternate(self, save_cursor):
        if save_cursor:
            self._alt_cursor = copy.copy(self.cursor)
        if not self.alternate:
            self._main_buffer = self.buffer
            self.alternate = True
            self.alt_entries += 1
        self.buffer = self._fresh_buffer()
        self.dirty.update(range(self.lines))

    def _leave_alternate(self, restore_cursor):
        if self.alternate:
            self.buffer = self._main_buffer
            self._main_buffer = None
            self.alternate = False
            self.alt_exits += 1
            self.dirty.update(range(self.lines))
        if restore_cursor and self._alt_cursor is not None:
            saved = self._alt_cursor
            self.cursor.x, self.cursor.y, self.cursor.attrs = saved.x, saved.y, saved.attrs
            self.ensure_hbounds()
            self.ensure_vbounds()

    def set_mode(self, *modes, **kwargs):
        if kwargs.get("private"):
            for m in modes:
                if m in (47, 1047, 1049):
                    self._enter_alternate(save_cursor=(m == 1049))
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if kwargs.get("private"):
            for m in modes:
                if m in (47, 1047, 1049):
                    self._leave_alternate(restore_cursor=(m == 1049))
        super().reset_mode(*modes, **kwargs)

    def select_graphic_rendition(self, *attrs, **kwargs):
        if kwargs.get("private"):
            return
        dim = self.cursor.attrs.dim
        params = list(attrs) or [0]
        rest = []
        i = 0
        while i < len(params):
            a = params[i]
            if a in (38, 48):  # 38;5;n or 38;2;r;g;b: the numbers after it are not attributes
                n = 3 if i + 1 < len(params) and params[i + 1] == 5 else 5
                rest.extend(params[i:i + n])
                i += n
                continue
            if a == 2:
                dim = True
                i += 1
                continue
            if a in (0, 22):
                dim = False
            rest.append(a)
            i += 1
        if rest:
            super().select_graphic_rendition(*rest)
        self.cursor.attrs = self.cursor.attrs._replace(dim=dim)

    def draw(self, data):
        """Characters as a terminal lays them out, one code point at a time
        (wcwidth): a wide one in two cells, a zero-width one joined to the cell
        before it. pyte's own draw keeps only combining marks and drops the
        rest of the text at any other zero-width character (a zero width
        joiner, a variation selector). A character that does not fit before
        the right margin counts in self.overflows; with automatic margins off
        it overwrites the last cells, as xterm does."""
        data = data.translate(self.g1_charset if self.charset else self.g0_charset)
        for char in data:
            width = wcwidth(char)
            line = self.buffer[self.cursor.y]
            if width == 0:
                if self.cursor.x > 0:
                    x = self.cursor.x - 1
                    if line[x].data == "" and x > 0:
                        x -= 1  # the second half of a wide character
                    line[x] = line[x]._replace(data=line[x].data + char)
                continue
            width = max(width, 1)
            if self.cursor.x + width > self.columns:
                if pyte.modes.DECAWM in self.mode:
                    self.carriage_return()
                    self.linefeed()
                    line = self.buffer[self.cursor.y]
                else:
                    self.overflows += 1
                    self.cursor.x = max(self.columns - width, 0)
            if pyte.modes.IRM in self.mode:
                self.insert_characters(width)
            line[self.cursor.x] = self.cursor.attrs._replace(data=char)
            if width == 2 and self.cursor.x + 1 < self.columns:
                line[self.cursor.x + 1] = self.cursor.attrs._replace(data="")
            self.cursor.x = min(self.cursor.x + width, self.columns)
        self.dirty.add(self.cursor.y)

    def bell(self, *args):
        self.bells += 1

    def set_title(self, param):
        super().set_title(param)
        self.title_events.append(("set", param))

    def window_ops(self, *params, **kwargs):
        op = params[0] if params else 0
        if op == 22:
            self.title_stack.append(self.title)
            self.title_events.append(("push", self.title))
        elif op == 23:
            if self.title_stack:
                self.title = self.title_stack.pop()
            else:
                self.title_underflows += 1
            self.title_events.append(("pop", self.title))


class _Guarded:
    """The screen as the stream's listener, with every event guarded: pyte
    raises on some malformed sequences, which would end its parser for good.
    A terminal ignores such a sequence, and so does this one."""

    def __init__(self, screen):
        self._screen = screen

    def __getattr__(self, name):
        method = getattr(self._screen, name)
        screen = self._screen

        def guarded(*args, **kwargs):
            try:
                return method(*args, **kwargs)
            except Exception as e:
                screen.emulator_errors.append("%s%r: %s" % (name, args, e))
        return guarded


class TermStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, t="window_ops")
    events = pyte.ByteStream.events | {"window_ops"}

    def __init__(self, screen):
        super().__init__(_Guarded(screen))


# ---------------------------------------------------------------------------
# A program in a pseudo-terminal
# ---------------------------------------------------------------------------

def _set_size(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


SIGNAL_KEYS = {b"\x03", b"\x1a", b"\x1c"}  # ^C ^Z ^\ : taken by the line discipline


class Session:
    """One program running on its own pseudo-terminal (TERM=xterm) as the
    leader of a new session with the terminal as its controlling terminal."""

    def __init__(self, argv, env, cwd=None, rows=24, cols=80):
        self.argv = list(argv)
        self.pid = None
        self.status = None
        self.stopped = False
        self._lock = threading.RLock()
        self._data = threading.Condition(self._lock)
        self._raw = bytearray()
        self._last_read = time.monotonic()
        self._closing = False
        self._sti = os.environ.get("MF_E2E_NO_TIOCSTI") is None
        self.screen = TermScreen(cols, rows)
        self.stream = TermStream(self.screen)
        self.master, self.slave = os.openpty()
        _set_size(self.slave, rows, cols)
        self.pid = self._spawn(env, cwd)
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()

    def _spawn(self, env, cwd):
        pid = os.fork()
        if pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                for sig in (signal.SIGPIPE, signal.SIGXFSZ):
                    signal.signal(sig, signal.SIG_DFL)
                if cwd:
                    os.chdir(cwd)
                os.execve(self.argv[0], self.argv, env)
            except BaseException as e:  # the child must never return into the test
                os.write(2, ("cannot start %r: %s\n" % (self.argv, e)).encode())
            os._exit(127)
        return pid

    def _read_loop(self):
        while not self._closing:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.05)
                if not ready:
                    continue
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            if not chunk:
                break
            with self._data:
                self._raw += chunk
                self._last_read = time.monotonic()
                try:
                    self.stream.feed(chunk)
                except Exception as e:
                    # A parser that raised is finished: a new one reads on, and
                    # the dump shows what the emulator could not read.
                    self.screen.emulator_errors.append("parser: %s" % e)
                    self.stream = TermStream(self.screen)
                self._data.notify_all()

    # ---- process state -------------------------------------------------------

    def _reap(self):
        if self.status is not None:
            return
        while True:
            try:
                pid, st = os.waitpid(self.pid, os.WNOHANG | os.WUNTRACED | os.WCONTINUED)
            except ChildProcessError:
                return
            if pid == 0:
                return
            if os.WIFSTOPPED(st):
                self.stopped = True
            elif os.WIFCONTINUED(st):
                self.stopped = False
            else:
                self.status = os.waitstatus_to_exitcode(st)
                self.stopped = False
                return

    def running(self):
        self._reap()
        return self.status is None

    def proc_state(self):
        """The state letter of /proc/PID/stat ('S', 'T', 'Z', ...), or None."""
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            return None

    def session_members(self):
        """PIDs of the processes in the program's session other than itself
        (outside programs it started, in whatever process group)."""
        members = []
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) == self.pid:
                continue
            try:
                with open("/proc/%s/stat" % name) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == self.pid:
                members.append(int(name))
        return members

    def signal(self, sig):
        os.kill(self.pid, sig)

    # ---- waiting ----------------------------------------------------------------

    def wait_for(self, pred, what="the condition", timeout=None):
        """Poll pred() until it is true; fail with the screen after timeout.
        Fails early when the program has ended and its output has settled."""
        deadline = time.monotonic() + (timeout or TIMEOUT)
        while True:
            # A frame is one write, but the pty may hand it over in pieces: once
            # the condition holds, let the output pause briefly so the rest of
            # the frame is on the grid before the test reads it.
            if pred() and self._quiet(0.05, 0.5) and pred():
                return
            exited = not self.running()
            if exited and self._settled():
                if pred():
                    return
                raise AssertionError("the program ended (status %r) before %s\n%s"
                                     % (self.status, what, self.dump()))
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s\n%s" % (what, self.dump()))
            with self._data:
                self._data.wait(0.05)

    def _quiet(self, gap, limit):
        """Wait until no output has arrived for gap seconds (at most limit)."""
        end = time.monotonic() + limit
        while True:
            with self._lock:
                idle = time.monotonic() - self._last_read
            if idle >= gap or time.monotonic() >= end:
                return True
            time.sleep(min(gap - idle, 0.01) if idle < gap else 0.01)

    def _settled(self):
        with self._lock:
            return time.monotonic() - self._last_read > 0.3

    def wait_text(self, text, row=None, timeout=None):
        where = "row %d" % row if row else "the screen"
        self.wait_for(lambda: self.contains(text, row), "%r on %s" % (text, where), timeout)

    def wait_gone(self, text, row=None, timeout=None):
        where = "row %d" % row if row else "the screen"
        self.wait_for(lambda: not self.contains(text, row),
                      "%r to leave %s" % (text, where), timeout)

    def wait_raw(self, data, since=0, timeout=None):
        data = data.encode() if isinstance(data, str) else data
        self.wait_for(lambda: data in self.raw_since(since), "the bytes %r" % data, timeout)

    def wait_exit(self, timeout=None):
        """Wait for the end of the program and return its status (the exit
        code, or minus the signal that killed it)."""
        deadline = time.monotonic() + (timeout or TIMEOUT)
        while self.running():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for the program to end\n" + self.dump())
            time.sleep(0.02)
        self.wait_for(self._settled, "the output to settle")
        return self.status

    def wait_stopped(self, timeout=None):
        self.wait_for(lambda: (self.running() and self.stopped) or self.proc_state() == "T",
                      "the program to stop", timeout)

    # ---- input ------------------------------------------------------------------

    def unread_input(self):
        buf = fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0")
        return struct.unpack("i", buf)[0]

    def wait_input_read(self, timeout=None):
        self.wait_for(lambda: self.unread_input() == 0, "the program to read its input", timeout)

    def wait_char_mode(self, timeout=None):
        self.wait_for(lambda: not self.canonical and not self.echo,
                      "character mode (stty cbreak -echo)", timeout)

    def wait_line_mode(self, timeout=None):
        self.wait_for(lambda: self.canonical and self.echo,
                      "line mode (stty -cbreak echo)", timeout)

    def key(self, k, timeout=None, char_mode=True):
        """Send one key and wait until the program has read it. The program
        keeps only the first key of each read, so keys go one at a time. Unless
        char_mode is false (or the key is ^C, ^Z or ^\\) it first waits for the
        terminal to be in character mode."""
        data = k.encode() if isinstance(k, str) else bytes(k)
        if char_mode and data not in SIGNAL_KEYS:
            self.wait_char_mode(timeout)
        if len(data) > 1:
            self._write_master(data)  # one key, one read
        else:
            self._inject(data)
        self.wait_input_read(timeout)

    def _inject(self, data):
        """Put bytes into the terminal's input queue as if typed. Bytes written
        to the master reach the line discipline a moment later, which an
        immediate FIONREAD cannot tell from bytes already read; TIOCSTI (root
        may use it on any terminal) queues them at once, but a byte at a time,
        so a program may read between two bytes: key sends a key of several
        bytes (a cursor key) through the master in one write instead, as a
        terminal sends it."""
        for i in range(len(data)):
            if not self._sti:
                self._write_master(data[i:])
                return
            try:
                fcntl.ioctl(self.slave, termios.TIOCSTI, data[i:i + 1])
            except OSError:
                self._sti = False
                self._write_master(data[i:])
                return

    def _write_master(self, data):
        os.write(self.master, data)
        deadline = time.monotonic() + 0.2
        while self.unread_input() == 0 and time.monotonic() < deadline:
            time.sleep(0.001)

    def keys(self, ks, timeout=None):
        for k in ks:
            self.key(k, timeout)

    def type_line(self, text, timeout=None):
        """Type a line at a prompt and press Return: waits for line mode (the
        prompt's `stty -cbreak echo`), then for the line to be read."""
        self.wait_line_mode(timeout)
        self._inject(text.encode() + b"\r")
        self.wait_input_read(timeout)

    def command(self, line, prompt=":", timeout=None):
        """Open a prompt with its key (":" or "/") and type the line there.
        The prompt's text is written after the switch to line mode, so the line
        is typed only once it shows: typed earlier, the terminal would echo it
        before the prompt and the prompt would land on the row below."""
        self.key(prompt, timeout)
        prefix = ": " if prompt == ":" else prompt
        self.wait_line_mode(timeout)
        self.wait_for(lambda: self._before_cursor(len(prefix)) == prefix,
                      "the prompt %r" % prefix, timeout)
        self.type_line(line, timeout)

    def _before_cursor(self, n):
        row, col = self.cursor()
        return self.row(row)[max(col - 1 - n, 0):col - 1]

    def resize(self, rows, cols):
        with self._lock:
            _set_size(self.master, rows, cols)
            self.screen.resize(lines=rows, columns=cols)

    # ---- the terminal's state ---------------------------------------------------

    def _lflag(self):
        return termios.tcgetattr(self.slave)[3]

    @property
    def echo(self):
        return bool(self._lflag() & termios.ECHO)

    @property
    def canonical(self):
        return bool(self._lflag() & termios.ICANON)

    @property
    def alternate(self):
        with self._lock:
            return self.screen.alternate

    @property
    def cursor_visible(self):
        with self._lock:
            return not self.screen.cursor.hidden

    @property
    def autowrap(self):
        with self._lock:
            return pyte.modes.DECAWM in self.screen.mode

    @property
    def bells(self):
        with self._lock:
            return self.screen.bells

    @property
    def title(self):
        with self._lock:
            return self.screen.title

    @property
    def size(self):
        with self._lock:
            return self.screen.lines, self.screen.columns

    def restore_problems(self):
        """What is left of program mode: [] when the terminal is back in the
        state a shell expects."""
        problems = []
        if self.alternate:
            problems.append("still on the alternate screen")
        if not self.cursor_visible:
            problems.append("cursor hidden")
        if not self.autowrap:
            problems.append("automatic margins off")
        if not self.echo:
            problems.append("echo off")
        if not self.canonical:
            problems.append("line mode off (cbreak)")
        return problems

    # ---- the screen ---------------------------------------------------------------

    def rows(self):
        with self._lock:
            return list(self.screen.display)

    def row(self, n):
        """Row n of the screen, counted from 1, as text."""
        return self.rows()[n - 1]

    def text(self):
        return "\n".join(self.rows())

    def message(self):
        """The message line: the row above the bottom bar."""
        return self.row(self.size[0] - 1)

    def wait_message(self, text, timeout=None):
        self.wait_for(lambda: text in self.message(), "%r on the message line" % text, timeout)

    def contains(self, text, row=None):
        return text in (self.row(row) if row else self.text())

    def find(self, text):
        """(row, col) counted from 1 of the first occurrence of text, or None."""
        for i, line in enumerate(self.rows(), 1):
            col = line.find(text)
            if col >= 0:
                return i, col + 1
        return None

    def cell(self, row, col):
        """The Cell at row, col (from 1): data, fg, bg, bold, dim, reverse, ..."""
        with self._lock:
            return self.screen.buffer[row - 1][col - 1]

    def cells(self, row):
        with self._lock:
            line = self.screen.buffer[row - 1]
            return [line[x] for x in range(self.screen.columns)]

    def cursor(self):
        """(row, col) of the cursor, counted from 1."""
        with self._lock:
            return self.screen.cursor.y + 1, self.screen.cursor.x + 1

    def raw(self):
        with self._lock:
            return bytes(self._raw)

    def mark(self):
        """An offset into raw() for raw_since()."""
        with self._lock:
            return len(self._raw)

    def raw_since(self, mark):
        with self._lock:
            return bytes(self._raw[mark:])

    def dump(self):
        rows = self.rows()
        width = len(rows[0]) if rows else 0
        lines = ["--- screen %dx%d, %s screen, cursor %s%s, status %r%s ---" % (
            len(rows), width, "alternate" if self.alternate else "normal",
            self.cursor(), "" if self.cursor_visible else " hidden", self.status,
            ", stopped" if self.stopped else "")]
        lines += ["%3d|%s|" % (i, r) for i, r in enumerate(rows, 1)]
        errors = self.screen.emulator_errors
        if errors:
            lines.append("--- %d sequences the emulator ignored, last: %s" % (len(errors), errors[-1]))
        lines.append("--- last bytes: %r" % self.raw()[-400:])
        return "\n".join(lines)

    # ---- the end ------------------------------------------------------------------

    def hang_up(self):
        """Close the terminal as closing its window does: the master side goes
        away and the program, the session leader, gets the hang-up. Nothing it
        writes afterwards is read."""
        self._closing = True
        self._reader.join(2)
        os.close(self.master)
        self.master = None

    def close(self):
        """Kill the program and what is left of its session, and release the
        terminal. Returns the last screen dump."""
        running = self.running()
        for pid in ([self.pid] if running else []) + self.session_members():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if running:
            try:
                _, st = os.waitpid(self.pid, 0)
                self.status = os.waitstatus_to_exitcode(st)
            except ChildProcessError:
                pass
        final = self.dump()
        self._closing = True
        self._reader.join(2)
        for fd in (self.master, self.slave):
            try:
                if fd is not None:
                    os.close(fd)
            except OSError:
                pass
        return final


# ---------------------------------------------------------------------------
# Configuration files
# ---------------------------------------------------------------------------

def config_text(settings, bookmarks=(), certs=()):
    """The text of a .marrowfern.ini in the layout the program writes."""
    out = ["", "[SETTINGS]"]
    out += ["%s=%s" % kv for kv in settings.items()]
    if bookmarks:
        out.append("[BOOKMARKS]")
        out += ["%s=%s" % tb for tb in bookmarks]
    if certs:
        out.append("[CERTS]")
        out += ["%s=%s" % hf for hf in certs]
    return "\n".join(out) + "\n"


def make_public_dir(prefix="mf-e2e-"):
    """A new directory under /tmp with mode 755, readable by user nobody."""
    path = tempfile.mkdtemp(prefix=prefix, dir="/tmp")
    os.chmod(path, 0o755)
    return path


# ---------------------------------------------------------------------------
# Servers on loopback
# ---------------------------------------------------------------------------

def status_kib(pid, field):
    """A figure of /proc/PID/status in KiB, such as VmHWM (the peak)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for %d" % (field, pid))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def loopback_listener(backlog=16):
    """A socket listening on a free 127.0.0.1 port; accept() wakes every 0.1 s
    so a serving thread can notice that it should stop."""
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(backlog)
    sock.settimeout(0.1)
    return sock


def _listening(port):
    """Whether something listens on 127.0.0.1:port (read from /proc, so that no
    probe connection reaches the server)."""
    want = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[1].endswith(want) and fields[3] == "0A":
                        return True
        except OSError:
            pass
    return False


class Gophernicus:
    """gophernicus behind socat on a free 127.0.0.1 port, one copy per
    connection, running as nobody. root must be readable by nobody (see
    make_public_dir). Addresses look like gopher://127.0.0.1:PORT/1/.
    options: more gophernicus options; port: a fixed port instead of a free one
    (in a network namespace of the test's own)."""

    def __init__(self, root, options="", port=None):
        self.root = os.path.abspath(root)
        self.options = options
        self.fixed_port = port
        self.port = None
        self.proc = None

    def start(self):
        for _ in range(5):
            self.port = self.fixed_port or free_port()
            command = ("/usr/sbin/gophernicus -h 127.0.0.1 -p %d -r %s -nv -nf -nh %s"
                       % (self.port, self.root, self.options)).rstrip()
            self.proc = subprocess.Popen(
                ["timeout", "900", "socat",
                 "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % self.port,
                 "EXEC:%s,su=nobody" % command],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline and self.proc.poll() is None:
                if _listening(self.port):
                    return self
                time.sleep(0.02)
            self.stop()
        raise RuntimeError("gophernicus behind socat did not start")

    def url(self, path="/", item="1"):
        return "gopher://127.0.0.1:%d/%s%s" % (self.port, item, path)

    def stop(self):
        _stop_group(self.proc)
        self.proc = None


def _stop_group(proc):
    if proc is None or proc.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(3)
            return
        except subprocess.TimeoutExpired:
            pass


class ScriptedServer:
    """A TCP server on a free 127.0.0.1 port, in a thread of the test.

    replies: what each connection gets, in order (the last one repeats).
    A reply is bytes; None (stay silent, keep the connection open until
    stop()); a list of bytes and float items, the floats being pauses in
    seconds between the pieces; or a function that is handed the connection
    and sends what it likes. After its reply the server closes the
    connection, unless keep_open is set.

    Every request (the bytes read up to and including the first line feed, or
    until the client stops sending for request_wait seconds) is appended to
    self.requests."""

    def __init__(self, replies, keep_open=False, request_wait=2.0):
        self.replies = list(replies) if isinstance(replies, list) else [replies]
        self.keep_open = keep_open
        self.request_wait = request_wait
        self.requests = []
        self._open = []
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._sock = loopback_listener()
        self.port = self._sock.getsockname()[1]
        self._thread = None

    def start(self):
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        return self

    def _serve(self):
        n = 0
        while not self._stop.is_set():
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            reply = self.replies[min(n, len(self.replies) - 1)]
            threading.Thread(target=self._answer, args=(conn, reply, n), daemon=True).start()
            n += 1

    def _secure(self, conn, n):
        """The connection the reply goes over: conn itself here; a subclass
        may wrap it (n counts the connections from 0)."""
        return conn

    def _read_request(self, conn):
        conn.settimeout(self.request_wait)
        data = b""
        try:
            while b"\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        with self._lock:
            self.requests.append(data)

    def _answer(self, conn, reply, n):
        try:
            conn = self._secure(conn, n)
        except OSError:
            conn.close()
            return
        with self._lock:
            self._open.append(conn)
        self._read_request(conn)
        try:
            if reply is None:
                self._stop.wait()
                return
            for piece in reply if isinstance(reply, list) else [reply]:
                if callable(piece):
                    piece(conn)
                elif isinstance(piece, (int, float)):
                    if self._stop.wait(piece):
                        return
                else:
                    conn.sendall(piece)
            if self.keep_open:
                self._stop.wait()
        except OSError:
            pass
        finally:
            conn.close()

    def wait_requests(self, n=1, timeout=None):
        deadline = time.monotonic() + (timeout or TIMEOUT)
        while len(self.requests) < n:
            if time.monotonic() > deadline:
                raise AssertionError("expected %d requests, got %r" % (n, self.requests))
            time.sleep(0.02)
        return list(self.requests)

    def stop(self):
        self._stop.set()
        self._sock.close()
        with self._lock:
            for conn in self._open:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        if self._thread:
            self._thread.join(2)


# ---------------------------------------------------------------------------
# The test case
# ---------------------------------------------------------------------------

class BrowserTestCase(unittest.TestCase):
    """Fresh temporary setup per test; sessions and servers are stopped in
    tearDown, and the screens of a failed test are printed."""

    def setUp(self):
        self.tmp = make_public_dir()
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.config_dir = os.path.join(self.tmp, "config")
        self.save_dir = os.path.join(self.tmp, "saves")
        self.local_dir = os.path.join(self.tmp, "local")
        for d in (self.save_dir, self.local_dir):
            os.makedirs(d)
        self.sessions = []
        self._dumps = []
        self.addCleanup(self._close_sessions)

    @property
    def config_file(self):
        return os.path.join(self.config_dir, ".marrowfern.ini")

    def default_settings(self):
        return {"homeurl": self.local_dir, "savelocation": self.save_dir}

    def write_config(self, config=None, settings=None, bookmarks=(), certs=()):
        if config is False:
            return
        os.makedirs(self.config_dir, exist_ok=True)
        if config is None:
            config = config_text(dict(self.default_settings(), **(settings or {})),
                                 bookmarks, certs)
        with open(self.config_file, "w") as f:
            f.write(config)

    def read_config(self):
        with open(self.config_file) as f:
            return f.read()

    def environment(self, extra=None):
        env = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "TERM": "xterm",
            "LANG": "C.UTF-8",
            "HOME": self.tmp,
            "XDG_CONFIG_HOME": self.config_dir,
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra or {})
        return env

    def start(self, *args, config=None, settings=None, bookmarks=(), certs=(),
              rows=24, cols=80, env=None, cwd=None, ready=True):
        """Start the browser in a new pty; see the module's docstring."""
        self.write_config(config, settings, bookmarks, certs)
        s = self.start_program([binary()] + list(args), rows=rows, cols=cols,
                               env=env, cwd=cwd or self.tmp)
        if ready:
            s.wait_text(TITLE, row=1)
            s.wait_char_mode()
        return s

    def start_program(self, argv, rows=24, cols=80, env=None, cwd=None):
        s = Session(argv, self.environment(env), cwd=cwd or self.tmp, rows=rows, cols=cols)
        self.sessions.append(s)
        return s

    def run_plain(self, *args, env=None, timeout=None):
        """Run the browser with pipes for its standard streams and no
        controlling terminal; returns the CompletedProcess (bytes)."""
        self.write_config()
        return subprocess.run([binary()] + list(args), stdin=subprocess.DEVNULL,
                              capture_output=True, env=self.environment(env),
                              cwd=self.tmp, timeout=(timeout or TIMEOUT) * 3,
                              start_new_session=True)

    def serve(self, server):
        """Start a Gophernicus or ScriptedServer and stop it in tearDown."""
        server.start()
        self.addCleanup(server.stop)
        return server

    def assertRestored(self, session, timeout=None):
        """The terminal is back in the shell's state (polls, since the last
        bytes may still be on their way)."""
        deadline = time.monotonic() + (timeout or TIMEOUT)
        while session.restore_problems() and time.monotonic() < deadline:
            time.sleep(0.02)
        problems = session.restore_problems()
        if problems:
            self.fail("terminal not restored: %s\n%s" % (", ".join(problems), session.dump()))

    def _close_sessions(self):
        for s in self.sessions:
            self._dumps.append("%s\n%s" % (" ".join(s.argv), s.close()))
        self.sessions = []

    def run(self, result=None):
        before = len(result.failures) + len(result.errors) if result else 0
        out = super().run(result)
        if result and len(result.failures) + len(result.errors) > before:
            for d in self._dumps:
                sys.stderr.write("\n" + d + "\n")
        return out
