"""End-to-end runs of the real program, driven from outside as a screen reader user would.

The program and the virtual reader run as their own processes; every control is found through
the desktop accessibility bus by its accessible name, never by screen position. Started by
desktop_session.sh, which provides the display, the buses and a private home.

Usage: e2e_program.py PROGRAM READER_SIMULATOR OUTPUT_DIR
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

from dogtail.config import config

# The private session has no desktop settings that would say accessibility is on; the
# program is told directly (QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
config.checkForA11y = False
config.logDebugToFile = False
config.logDebugToStdOut = False
config.actionDelay = 0.1
config.defaultDelay = 0.1

from dogtail import tree  # noqa: E402  (reads the configuration when imported)

PROGRAM, READER_SIMULATOR, OUTPUT_DIR = sys.argv[1:4]
MAIN_TITLE = "ZODUVAZirU v1.3.0"
READER = 95
IDENTIFICATION = "E2E reader 7"
# What a write sends for the virtual reader's settings after the gain went to 42 and the LED
# off: every setting in its fixed order, no connectivity record (none of it was touched).
EXPECTED_WRITE = ["AT+L0", "AT+Z0", "AT+G=42", "AT+T250", "AT+SCAN2", "AT+KAFFFFFFFFFFFF",
                  "AT+F=%U", "AT+P"]
# A card key typed in the console: never shown unless Show keys is ticked.
KEY = "A0A1A2A3A4A5"
KEY_HEX = KEY.encode().hex().upper()


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, condition, timeout=15.0):
    """Polls until condition() gives a true value and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except Failure:
            raise
        except Exception:  # a node can vanish or be half-built while the program works
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


def find(node, name=None, role=None, label=None):
    """The first descendant with that accessible name, role and labelling label, or None."""
    def matches(candidate):
        if name is not None and candidate.name != name:
            return False
        if role is not None and candidate.roleName != role:
            return False
        return label is None or (candidate.labeler is not None and candidate.labeler.name == label)
    return node.findChild(matches, retry=False, requireResult=False)


def control(node, name, role):
    found = find(node, name, role)
    check(found is not None, 'no %s named "%s" in "%s"' % (role, name, node.name))
    return found


def press(node):
    node.doActionNamed("Press")


class Reader:
    """The virtual reader as its own process, with the record of the commands it received."""

    def __init__(self, work, *arguments):
        self.link = os.path.join(work, "reader")
        self.record = os.path.join(work, "record")
        self.errors = open(os.path.join(work, "reader.log"), "w")
        self.process = subprocess.Popen(
            [READER_SIMULATOR, "--link", self.link, "--record", self.record, *arguments],
            stdout=subprocess.PIPE, stderr=self.errors, text=True)
        device = self.process.stdout.readline().strip()  # printed once it serves
        check(device.startswith("/dev/"), "the reader simulator did not start")

    def commands(self):
        """(address, command) for every command received so far, oldest first."""
        with open(self.record) as record:
            return [(int(address), command) for address, command in
                    (line.rstrip("\n").split("\t", 1) for line in record)]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process.stdout.close()
        self.errors.close()


class Program:
    """The program as its own process, and its application on the accessibility bus."""

    def __init__(self, work, *arguments):
        self.output_path = os.path.join(work, "program.log")
        self.output = open(self.output_path, "w")
        self.process = subprocess.Popen([PROGRAM, *arguments], stdout=self.output,
                                        stderr=subprocess.STDOUT)
        self.app = wait_for("the program on the accessibility bus", self._application, 30)

    def _application(self):
        for app in tree.root.children:
            if app.get_process_id() == self.process.pid:
                return app
        code = self.process.poll()
        check(code is None, "the program ended with %s before it could be driven" % code)
        return None

    def window(self, name):
        # The main window's title goes on with the port it uses.
        return next((w for w in self.app.children
                     if (w.name == name or w.name.startswith(name + " ")) and w.showing), None)

    def exit_code(self):
        try:
            return self.process.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self.output.close()


def screenshot(name):
    path = os.path.join(OUTPUT_DIR, name)
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    return path


def arrange_windows():
    """Without a window manager every window opens in the top left corner."""
    for title, x, y in (("^%s( |$)" % MAIN_TITLE, 0, 0), ("^Log$", 510, 0),
                        ("^Command Console$", 510, 500)):
        subprocess.run(["xdotool", "search", "--name", title, "windowmove", str(x), str(y)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
    time.sleep(0.3)  # the windows repaint where they are uncovered


def configuration_session(work):
    """Connect, change and write settings, use the console and the log, and exit."""
    reader = Reader(work, "--reader", str(READER), "--ident", IDENTIFICATION)
    program = Program(work, "--port", reader.link, "--address", str(READER), "--baud", "115200",
                      "--parity", "none", "--stop", "1")
    try:
        main = wait_for("the main window", lambda: program.window(MAIN_TITLE))
        status = control(main, None, "status bar")
        wait_for('"Config read" in the status bar', lambda: status.name == "Config read")
        wait_for("the read in the reader's record",
                 lambda: reader.commands()[-1:] == [(READER, "AT+F?")], 5)
        check(find(main, IDENTIFICATION, "label") is not None,
              "the reader's identification is not shown")
        # A combo box's accessible name is its current item; its buddy label is tied to it as
        # the label that labels it.
        check(find(main, role="combo box", label="Parity:") is not None,
              'the parity box is not labelled "Parity:"')

        gain = control(main, "Gain:", "spin button")
        check(gain.value == 30, "the gain read from the reader is %s, not 30" % gain.value)
        gain.value = 42
        wait_for("the gain to show 42", lambda: gain.text == "42")
        led = control(main, "LED", "check box")
        check(led.checked, "the LED read from the reader is not on")
        led.doActionNamed("Toggle")
        wait_for("the LED box to clear", lambda: not led.checked)

        already_sent = len(reader.commands())
        write = control(main, "Write", "push button")
        press(write)
        wait_for("the write to end", lambda: status.name == "Config written" and write.sensitive)
        wait_for('"AT+P" to reach the reader',
                 lambda: reader.commands()[-1:] == [(READER, "AT+P")], 5)
        written = reader.commands()[already_sent:]
        check(written == [(READER, c) for c in EXPECTED_WRITE],
              "the write sent %s" % written)

        press(control(main, "Command console", "push button"))
        console = wait_for("the console", lambda: program.window("Command Console"))
        command = control(console, "Command", "text")
        command.text = "ATI"
        wait_for("the command to be typed", lambda: command.text == "ATI")
        press(control(console, "Send", "push button"))
        output = control(console, "Console output", None)
        wait_for("the identification in the console",
                 lambda: IDENTIFICATION in output.text and "OK" in output.text, 5)
        check(command.text == "", "the command field was not emptied after sending")
        check(reader.commands()[-1] == (READER, "ATI"), "the console did not send ATI")
        command.text = "AT+KA" + KEY
        wait_for("the key command to be typed", lambda: command.text == "AT+KA" + KEY)
        press(control(console, "Send", "push button"))
        wait_for("the key command to reach the reader",
                 lambda: reader.commands()[-1] == (READER, "AT+KA" + KEY), 5)
        wait_for("the key command's echo", lambda: "> AT+KA************" in output.text, 5)
        check(KEY not in output.text, "the console shows the key")

        press(control(main, "Traffic log", "push button"))
        log = wait_for("the log window", lambda: program.window("Log"))
        table = control(log, "Requests and replies", "table").queryTable()
        rows = table.nRows
        check(rows >= 2 * len(reader.commands()),
              "the log has %d rows for %d commands" % (rows, len(reader.commands())))
        check(table.getAccessibleAt(0, 1).name == ">>", "the log does not start with a request")
        check(table.getAccessibleAt(rows - 1, 1).name == "<<", "the log does not end with a reply")
        check(table.getAccessibleAt(0, 2).name.startswith("%02X" % READER),
              "the first frame is not addressed to the reader")

        def key_shown():
            return any(KEY_HEX in table.getAccessibleAt(r, 2).name for r in range(table.nRows))
        check(not key_shown(), "the computed view shows the key")
        show_keys = control(log, "Show keys", "check box")
        show_keys.doActionNamed("Toggle")
        wait_for("the key in the computed view with Show keys", key_shown, 5)

        arrange_windows()
        print("screenshot:", screenshot("e2e_session.png"))

        file_menu = control(main, "File", "menu item")
        file_menu.doActionNamed("ShowMenu")
        exit_item = wait_for("the Exit entry", lambda: find(file_menu, "Exit", "menu item"))
        try:
            press(exit_item)
        except Exception:  # the program may be gone before the bus call returns
            pass
        code = program.exit_code()
        check(code == 0, "File > Exit ended the program with %s" % code)
    except Failure:
        report(program, reader, "e2e_session_failure.png")
        raise
    finally:
        program.stop()
        reader.stop()


def silent_reader_session(work):
    """No reader answers at the address given: the connection fails and the program ends 1."""
    reader = Reader(work, "--reader", str(READER))
    program = Program(work, "--port", reader.link, "--address", "17")
    try:
        def failure_box():
            for window in program.app.children:
                if window.showing and find(window, "Connection failed", "label") is not None:
                    return window
            return None
        box = wait_for('"Connection failed"', failure_box, 20)
        press(control(box, "OK", "push button"))
        code = program.exit_code()
        check(code == 1, "after a failed connection the program ended with %s" % code)
        check(all(address == 17 for address, _ in reader.commands()),
              "the program spoke to the reader at another address")
    except Failure:
        report(program, reader, "e2e_silent_failure.png")
        raise
    finally:
        program.stop()
        reader.stop()


def report(program, reader, picture):
    """What a developer needs to see why a run failed."""
    try:
        print("screenshot:", screenshot(picture))
    except Exception as error:
        print("no screenshot:", error)
    for title, path in (("program output", program.output_path), ("reader record", reader.record)):
        print("---- %s ----" % title)
        try:
            with open(path) as text:
                print(text.read())
        except OSError as error:
            print(error)
    print("---- accessible tree ----")
    try:
        dump(program.app)
    except Exception as error:
        print(error)


def dump(node, depth=0):
    print("%s%s [%s]" % ("  " * depth, node.name, node.roleName))
    if node.roleName != "table" and depth < 12:
        for child in node.children:
            dump(child, depth + 1)


def main():
    # A stopped test still ends the program and the reader it started (the finally clauses).
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    os.makedirs(OUTPUT_DIR, exist_ok=True)
    started = time.monotonic()
    try:
        for run in (configuration_session, silent_reader_session):
            with tempfile.TemporaryDirectory(prefix="zoduvaziru-e2e.") as work:
                run(work)
                print("PASS %s (%.1f s)" % (run.__name__, time.monotonic() - started))
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
