// The DOS text screen read back from the page's own canvas, so that a test
// waits on what the visitor sees. The emulator's font is learnt from the
// canvas itself: a file of every printable character, typed at the prompt
// under a row of full blocks that marks where it starts, gives each
// character's picture.
"use strict";

const ROWS = 25;
const MARK_CELLS = 40;              // full blocks above the characters
const FIRST = 0x20;                 // code page 437 from the blank up: below it, DOS's console acts on the bytes
const PER_LINE = 56;
const LINES = (0x100 - FIRST) / PER_LINE;
const FULL = "#";                   // a cell of one colour other than black
const BLANK = "";

// The file whose typing teaches the font: the mark, then the characters.
function glyphFile() {
    const bytes = [...Array(MARK_CELLS).fill(0xdb), 13, 10];
    for (let line = 0; line < LINES; ++line) {
        for (let at = 0; at < PER_LINE; ++at) bytes.push(FIRST + line * PER_LINE + at);
        bytes.push(13, 10);
    }
    return Buffer.from(bytes);
}

// In the page: frames counted as the emulator sends them (only when the
// screen changed), so that a reading can tell that it saw a later one.
function countFrames() {
    if (window.screenReaderFrames !== undefined) return;
    window.screenReaderFrames = 0;
    window.cfgkitPage.ci.events().onFrame(() => { window.screenReaderFrames += 1; });
}

// In the page: the frame's number and the canvas as rows of cells, each
// cell the pattern of its ink (the pixels unlike its background: black, or
// in a cell with no black the colour of its top right pixel, which only
// block shapes ink), FULL or BLANK for a cell of one colour. No rows while
// the canvas is no text screen.
function canvasCells() {
    const canvas = document.getElementById("screen");
    const cellWidth = canvas.width / 80, cellHeight = canvas.height / 25;
    const frame = window.screenReaderFrames;
    if (!Number.isInteger(cellWidth) || !Number.isInteger(cellHeight)) return { frame, rows: null };
    const pixels = new Uint32Array(canvas.getContext("2d", { willReadFrequently: true })
        .getImageData(0, 0, canvas.width, canvas.height).data.buffer);
    const BLACK = 0xff000000;   // opaque black, read as a little-endian word
    const rows = [];
    for (let row = 0; row < 25; ++row) {
        const cells = [];
        for (let column = 0; column < 80; ++column) {
            const at = (x, y) => pixels[(row * cellHeight + y) * canvas.width + column * cellWidth + x];
            let background = at(cellWidth - 1, 0);
            for (let y = 0; y < cellHeight && background !== BLACK; ++y) {
                for (let x = 0; x < cellWidth; ++x) if (at(x, y) === BLACK) { background = BLACK; break; }
            }
            let pattern = "", inked = false;
            for (let y = 0; y < cellHeight; ++y) {
                let bits = 0;
                for (let x = 0; x < cellWidth; ++x) if (at(x, y) !== background) bits |= 1 << x;
                inked ||= bits !== 0;
                pattern += bits.toString(16).padStart(4, "0");
            }
            cells.push(inked ? pattern : background === BLACK ? "" : "#");
        }
        rows.push(cells);
    }
    return { frame, rows };
}

// The font from a canvas that shows the glyph file, with the cells it came
// from, or null while the canvas does not show all of it. Two characters of
// one picture (a block shape and its inverse) read as the first of them.
function glyphsFrom(rows) {
    if (!rows) return null;
    const mark = rows.findIndex((cells) => cells.slice(0, MARK_CELLS).every((cell) => cell === FULL) &&
        cells[MARK_CELLS] === BLANK);
    if (mark < 0 || mark + LINES >= ROWS) return null;
    const glyphs = new Map([[BLANK, 0x20], [FULL, 0xdb]]);
    let inked = 0;
    for (let line = 0; line < LINES; ++line) {
        for (let at = 0; at < PER_LINE; ++at) {
            const cell = rows[mark + 1 + line][at];
            if (cell === BLANK || cell === FULL) continue;
            inked += 1;
            if (!glyphs.has(cell)) glyphs.set(cell, FIRST + line * PER_LINE + at);
        }
    }
    // The blank, the full block and the two blanks at the end of the code
    // page are all that may show no ink.
    return inked >= 0x100 - FIRST - 3 ? { glyphs, cells: rows.slice(mark, mark + 1 + LINES).join("|") } : null;
}

// The screen as text: 25 lines of code page 437 bytes (as Latin-1
// characters, so that a pattern names them as \xc9), "?" for a cell of no
// known character (the cursor's, while it blinks over one).
function textOf(rows, glyphs) {
    if (!rows) return "";
    return rows.map((cells) => cells.map((cell) => {
        const code = glyphs.get(cell);
        return code === undefined ? "?" : String.fromCharCode(code);
    }).join("").trimEnd()).join("\n");
}

module.exports = { canvasCells, countFrames, glyphFile, glyphsFrom, textOf };
