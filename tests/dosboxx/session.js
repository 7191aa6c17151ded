#!/usr/bin/env node
// Runs one DOSBox-X session (the emulators package's WebAssembly build, no
// browser) over a folder that becomes C:, and puts the files the session
// left back into that folder: the DOSBox-X counterpart of the DOSBox rig's
// run, driven by tests/dosboxx/dosboxx_rig.py.
//
//   node tests/dosboxx/session.js REQUEST.json
//
// REQUEST: {"folder": DIR, "commands": [DOS lines], "keys": [steps],
//           "timeout": seconds}. A step is {"wait": "T0.TXT"} (until the
// session made that file), {"screen": row, "text": T, "timeout": s}
// (until that row of the text screen, counted from 0, begins with T: code
// page 437 bytes as Latin-1 characters), {"sleep": seconds} or {"key": "5"}
// (one key pressed and let go; names as xdotool spells them),
// {"down"/"up": name}. A session with screen steps first types a file of
// every character at the prompt, to learn the emulator's font from it.
// Prints the session's DOS output; exits 0 when the commands ran to their
// end, 3 when the session overran its time, 4 when the emulator itself
// faulted (its WebAssembly trapped: about one session in ten here, more
// often when a program's output goes to a file, but with a lone ECHO too),
// 1 on any other failure.
"use strict";
const fs = require("fs");
const path = require("path");
const { loadEmulators, dosboxConf, hasFile, keyChord, keyCode, END_MARK } = require("../../web/dosboxx.js");
const { frameCells, glyphFile, glyphsFrom, textOf } = require("../web/screen_reader.js");

const POLL_MS = 50;
const KEY_GAP_MS = 120;   // a key held this long, and as long between keys
const MAX_FILES = 512;    // what a session may leave: bounded, as its files are the guest's
const MAX_BYTES = 16 << 20;
const OUTPUT_KEPT = 64 * 1024;
const STEADY_MS = 300;    // the typed font holds when no later frame came in this time
const FONT_TIMEOUT_MS = 15000;
// Shown and held until the font is learnt; cleared before the session's own commands.
const FONT_COMMANDS = ["TYPE GLYPHS.TXT", "PAUSE > NUL", "CLS"];

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// The files of C: as the guest left them, walked from the emulator's tree.
// A name is taken only as one plain path part, so nothing lands outside
// the folder whatever the guest named its files.
async function collect(ci, node, prefix, out) {
    for (const child of node.nodes || []) {
        const name = child.name;
        if (name === ".jsdos" || !/^[^/\\]+$/.test(name) || name === "." || name === "..") continue;
        const relative = prefix ? `${prefix}/${name}` : name;
        if (child.nodes) {
            out.push({ relative, directory: true });
            await collect(ci, child, relative, out);
        } else {
            out.push({ relative, contents: await ci.fsReadFile(relative) });
        }
        if (out.length > MAX_FILES) throw new Error(`the session left more than ${MAX_FILES} files`);
    }
    return out;
}

function writeBack(folder, entries) {
    let total = 0;
    const staging = fs.mkdtempSync(path.join(path.dirname(folder), ".c-"));
    for (const entry of entries) {
        const target = path.join(staging, entry.relative);
        if (entry.directory) {
            fs.mkdirSync(target, { recursive: true });
            continue;
        }
        total += entry.contents.length;
        if (total > MAX_BYTES) throw new Error(`the session left more than ${MAX_BYTES} bytes`);
        fs.writeFileSync(target, entry.contents);
    }
    // The folder's first contents stay until the whole new copy is written.
    fs.renameSync(folder, `${folder}.before`);
    fs.renameSync(staging, folder);
    fs.rmSync(`${folder}.before`, { recursive: true, force: true });
}


// The text screen as the emulator's frames show it. The frames come only
// when the picture changed, so a reading is made again only then.
function watchScreen(ci) {
    const screen = { frames: 0, rgb: null, glyphs: null, read: -1, rows: null };
    ci.events().onFrame((rgb) => {
        screen.rgb = rgb;
        screen.frames += 1;
    });
    screen.cells = () => {
        if (screen.read !== screen.frames) {
            screen.read = screen.frames;
            screen.rows = frameCells(screen.rgb, ci.width(), ci.height());
        }
        return screen.rows;
    };
    screen.text = () => textOf(screen.cells(), screen.glyphs);
    return screen;
}

// Polls until() returns true, for at most ms and never past the session's
// deadline; then throws with what was waited for and what the screen showed.
async function within(ms, deadline, until, what, screen) {
    const start = Date.now();
    const end = Math.min(start + ms, deadline);
    while (!until()) {
        if (Date.now() > end) {
            const shown = screen.glyphs ? `the screen showed:\n${screen.text()}`
                : `no font learnt to read the screen with (${screen.frames} frames came)`;
            throw new Error(`${what} within ${((Date.now() - start) / 1000).toFixed(1)} s; ${shown}`);
        }
        await sleep(POLL_MS);
    }
}

// The font from FONT_COMMANDS' typed file once a reading of it holds (one
// frame can show a screen half drawn), then a key for their PAUSE.
async function learnFont(ci, screen, deadline) {
    let first = null;
    await within(FONT_TIMEOUT_MS, deadline, () => {
        const font = glyphsFrom(screen.cells());
        if (!font) {
            first = null;
        } else if (first && first.cells === font.cells && (screen.frames > first.frame || Date.now() - first.at >= STEADY_MS)) {
            screen.glyphs = font.glyphs;
            return true;
        } else if (!first || first.cells !== font.cells) {
            first = { cells: font.cells, frame: screen.frames, at: Date.now() };
        }
        return false;
    }, "the typed glyph file did not show", screen);
    await press(ci, "space");
}

async function press(ci, name) {
    const chord = keyChord(name);
    for (const code of chord) ci.sendKeyEvent(code, true);
    await sleep(KEY_GAP_MS);
    for (const code of chord.reverse()) ci.sendKeyEvent(code, false);
    await sleep(KEY_GAP_MS);
}

async function play(ci, keys, deadline, screen) {
    if (screen) await learnFont(ci, screen, deadline);
    for (const step of keys) {
        if (Date.now() > deadline) return;
        if ("wait" in step) {
            while (!(await hasFile(ci, step.wait))) {
                if (Date.now() > deadline) throw new Error(`${step.wait} did not appear`);
                await sleep(POLL_MS);
            }
        } else if ("screen" in step) {
            // Blanks at a row's end are read as nothing.
            const text = step.text.trimEnd();
            await within(step.timeout * 1000, deadline,
                () => (screen.text().split("\n")[step.screen] ?? "").startsWith(text),
                `row ${step.screen} of the screen did not begin with ${JSON.stringify(step.text)}`, screen);
        } else if ("sleep" in step) {
            await sleep(step.sleep * 1000);
        } else if ("key" in step) {
            await press(ci, step.key);
        } else if ("down" in step || "up" in step) {
            ci.sendKeyEvent(keyCode(step.down ?? step.up), "down" in step);
            await sleep(KEY_GAP_MS);
        } else {
            throw new Error(`unknown key step ${JSON.stringify(step)}`);
        }
    }
}

let phase = "starting";   // named in a report of the emulator's own fault

async function main() {
    const request = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
    const folder = path.resolve(request.folder);
    const deadline = Date.now() + (request.timeout ?? 30) * 1000;
    const files = fs.readdirSync(folder).map((name) => ({
        path: name,
        // A copy: a small file read by Node shares a larger pool buffer,
        // and the emulator takes the whole buffer under the view.
        contents: new Uint8Array(fs.readFileSync(path.join(folder, name))),
    }));
    const keys = request.keys || [];
    const watched = keys.some((step) => "screen" in step);
    let commands = request.commands;
    if (watched) {
        files.push({ path: "GLYPHS.TXT", contents: new Uint8Array(glyphFile()) });
        commands = [...FONT_COMMANDS, ...commands];
    }
    const emulators = loadEmulators();
    const ci = await emulators.dosboxXNode([dosboxConf(commands), ...files]);
    const screen = watched ? watchScreen(ci) : null;
    let output = "";
    // Only the tail is kept: the guest may write without end.
    ci.events().onStdout((text) => { output = (output + text).slice(-OUTPUT_KEPT); });
    let crashed = null;
    ci.events().onMessage((type, ...words) => {
        if (type === "error" && words.join(" ").includes("[panic]")) crashed = words.join(" ");
    });
    let status = 3;
    try {
        phase = "running";
        await play(ci, keys, deadline, screen);
        while (Date.now() < deadline && crashed === null) {
            if (output.includes(END_MARK)) {
                status = 0;
                break;
            }
            await sleep(POLL_MS);
        }
        if (crashed !== null) emulatorFault(crashed);
        phase = "reading C:";
        writeBack(folder, await collect(ci, await ci.fsTree(), "", []));
    } finally {
        // Written at once: process.exit() does not wait for a pipe to drain.
        fs.writeSync(1, output.replace(/\x1b\[[0-9;]*[A-Za-z]/g, ""));
    }
    return status;
}

// The emulator's own faults come as exceptions outside main's promise; Node
// would print them with a line of its whole minified source.
function emulatorFault(what) {
    fs.writeSync(2, `session.js: DOSBox-X faulted while ${phase}: ${String(what).slice(0, 2000)}\n`);
    process.exit(4);
}
process.on("uncaughtException", (error) => emulatorFault(error.stack || error));

main().then(
    (status) => process.exit(status),
    (error) => {
        fs.writeSync(2, `session.js: ${error.message}\n`);
        process.exit(1);
    },
);
