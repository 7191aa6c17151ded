"""The text screen of a running DOSBox, read from the emulator's own memory.

DOSBox keeps the adapter's text memory as one run of character and
attribute bytes (B800h in the colour modes, B000h on the Hercules card) in
an anonymous mapping or its heap. Nothing tells where, so the session
first shows a marker word at the top left of a cleared screen, and the
page is the one place that holds it, one character every other byte.
Later reads go to that address, 4000 bytes at a time.

Reading another process's memory needs the right to trace it: the rig
starts DOSBox itself, as the same user."""

import re
import time

COLUMNS = 80
ROWS = 25
PAGE_BYTES = COLUMNS * ROWS * 2
POLL_S = 0.03


class ScreenError(RuntimeError):
    pass


def _interleaved(text):
    """A pattern for the text as the page holds it: each character followed
    by its attribute, whatever that is."""
    return re.compile(b"".join(re.escape(bytes([c])) + b"." for c in text.encode("cp437")), re.DOTALL)


def _until(condition, timeout, running, missed):
    """Polls condition() until it holds; past the bound, or once running()
    is false, raises ScreenError(missed(still running))."""
    deadline = time.monotonic() + timeout
    while True:
        alive = running()
        try:
            if condition():
                return
        except OSError as error:
            if alive:
                raise ScreenError(f"DOSBox's memory could not be read ({error}): a wait on the screen needs it")
        if not alive or time.monotonic() > deadline:
            raise ScreenError(missed(alive))
        time.sleep(POLL_S)


class LiveScreen:
    def __init__(self, pid):
        self.pid = pid
        self.base = None   # the address of row 0, column 0, once found

    def _regions(self):
        """Writable private memory without a file behind it: where DOSBox
        allocates its adapter memory."""
        with open(f"/proc/{self.pid}/maps") as maps:
            for line in maps:
                fields = line.split()
                if fields[1].startswith("rw") and (len(fields) < 6 or fields[5] == "[heap]"):
                    low, high = (int(part, 16) for part in fields[0].split("-"))
                    yield low, high

    def _read(self, memory, address, size):
        try:
            memory.seek(address)
            return memory.read(size)
        except OSError:
            return b""   # a guard page, or a mapping gone since maps was read

    def _places(self, marker):
        pattern = _interleaved(marker)
        places = set()
        with open(f"/proc/{self.pid}/mem", "rb", buffering=0) as memory:
            for low, high in self._regions():
                places.update(low + found.start() for found in pattern.finditer(self._read(memory, low, high - low))
                              if found.start() % 2 == 0)
        return places

    def find(self, marker, timeout, running):
        """Waits until the marker stands at one place only, and takes that
        place for row 0, column 0."""
        def found():
            places = self._places(marker)
            if len(places) == 1:
                (self.base,) = places
            return self.base is not None

        _until(found, timeout, running,
               lambda alive: f"the marker {marker!r} did not show at one place in DOSBox's memory"
                             + (f" within {timeout:g} s" if alive else " before DOSBox ended"))

    def rows(self):
        """The 25 rows as bytes (code page 437)."""
        if self.base is None:
            raise ScreenError("the text page has not been found")
        with open(f"/proc/{self.pid}/mem", "rb", buffering=0) as memory:
            page = self._read(memory, self.base, PAGE_BYTES)
        if len(page) != PAGE_BYTES:
            raise ScreenError(f"DOSBox's text page at {self.base:#x} could not be read")
        characters = page[0::2]
        return [characters[row * COLUMNS:(row + 1) * COLUMNS] for row in range(ROWS)]

    def shows(self, row, text):
        """Whether the row begins with the text now."""
        return self.rows()[row].startswith(text.encode("cp437"))

    def wait(self, row, text, timeout, running, shown=True):
        """Until the row begins with the text (shown=False: until it does not);
        running() false or the bound passed ends the wait with a ScreenError
        naming what was awaited and what the screen showed."""
        _until(lambda: self.shows(row, text) == shown, timeout, running,
               lambda alive: (f"row {row} did not begin with {text!r}" if shown else f"row {row} still began with {text!r}")
                             + (f" within {timeout:g} s" if alive else " before DOSBox ended")
                             + f"; {self.shown()}")

    def shown(self):
        """What the screen shows, as words for a message."""
        try:
            rows = self.rows()
        except (OSError, ScreenError) as error:
            return f"the screen could not be read ({error})"
        return "the screen showed (rows from 0):\n" + "\n".join(
            f"{number:2} |{line.decode('cp437')}|" for number, line in enumerate(rows))
