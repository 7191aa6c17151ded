// What the page and the DOSBox-X tests share: the machine's configuration,
// the emulator's key codes, and (in Node) where the emulator's files are. Loaded as
// a plain script by the page and with require() by tests/dosboxx.
(function (exports) {
    "use strict";

    // The kit's programs by their DOS names. script/web writes them into the
    // page's copy of this file, from programs.list; the tests' sessions put
    // files of their own on C: and need none.
    const PROGRAMS = [];
    // The kit's files the page puts on C:.
    const KIT_FILES = [...PROGRAMS.map((name) => name + ".EXE"), "README.TXT"];

    // A line the tests' sessions echo after their last command.
    const END_MARK = "RIG-SESSION-END";
    // The page's one line above the prompt: once it is out, the prompt is
    // (the prompt itself is drawn, not sent to standard output).
    const WELCOME = PROGRAMS.join(", ") + " and README.TXT are on C:";

    // The machine the kit is shown and tested on: an AT-class SVGA machine
    // (enhanced keyboard, 80386 or later) at a steady speed, C: the folder
    // of the kit's files, the prompt at C:\. commands: DOS lines run after
    // that, for a test; the page runs none and leaves the prompt.
    function dosboxConf(commands) {
        const tail = commands ? [...commands, "echo " + END_MARK] : ["echo " + WELCOME, "echo on"];
        return {
            dosboxConf: [
                "[sdl]", "autolock=false",
                "[dosbox]", "machine=svga_s3", "memsize=16", "title=cfgkit",
                "[cpu]", "core=normal", "cputype=pentium", "cycles=fixed 20000",
                "[keyboard]", "controllertype=at",
                "[mixer]", "nosound=false",
                "[autoexec]", "@echo off", "mount c . > NUL", "c:", "cls",
                ...tail, "",
            ].join("\n"),
            jsdosConf: { version: "8" },
        };
    }

    // Key codes of the emulator's keyboard interface, by the browser's names
    // for key positions (KeyboardEvent.code): letters and digits as
    // KeyA and Digit1, the function keys as F1.
    const KEY_CODES = {
        Enter: 257, Escape: 256, Backspace: 259, Tab: 258, Space: 32, Minus: 45, Equal: 61,
        BracketLeft: 91, BracketRight: 93, Backslash: 92, Semicolon: 59, Quote: 39, Backquote: 96,
        Comma: 44, Period: 46, Slash: 47, ShiftLeft: 340, ShiftRight: 344, ControlLeft: 341,
        ControlRight: 345, AltLeft: 342, AltRight: 346, ArrowUp: 265, ArrowDown: 264, ArrowLeft: 263,
        ArrowRight: 262, Home: 268, End: 269, PageUp: 266, PageDown: 267, Insert: 260, Delete: 261,
        CapsLock: 280, NumLock: 282,
    };

    // The emulator's key code for a key position; null for one it has not.
    function positionCode(code) {
        if (code in KEY_CODES) return KEY_CODES[code];
        let match = /^Key([A-Z])$/.exec(code);
        if (match) return match[1].charCodeAt(0);
        match = /^Digit([0-9])$/.exec(code);
        if (match) return match[1].charCodeAt(0);
        match = /^F([1-9]|1[0-2])$/.exec(code);
        if (match) return 289 + Number(match[1]);
        return null;
    }

    // The names xdotool gives keys (the DOSBox rig's key steps use them, and
    // so the tests' sessions), as key positions.
    const XDOTOOL_NAMES = {
        Return: "Enter", Escape: "Escape", BackSpace: "Backspace", Tab: "Tab", space: "Space",
        minus: "Minus", period: "Period", slash: "Slash", semicolon: "Semicolon", comma: "Comma",
        Shift_L: "ShiftLeft", Shift_R: "ShiftRight", shift: "ShiftLeft", Control_L: "ControlLeft",
        Alt_L: "AltLeft", Up: "ArrowUp", Down: "ArrowDown", Left: "ArrowLeft", Right: "ArrowRight",
    };

    // Keys typed with Shift held, as the keys pressed in order.
    const SHIFTED = { colon: "semicolon", question: "slash" };

    function keyChord(name) {
        return name in SHIFTED ? [keyCode("Shift_L"), keyCode(SHIFTED[name])] : [keyCode(name)];
    }

    // The emulator's key code for a key by its xdotool name.
    function keyCode(name) {
        let position = XDOTOOL_NAMES[name];
        if (!position && /^[0-9]$/.test(name)) position = "Digit" + name;
        if (!position && /^[a-zA-Z]$/.test(name)) position = "Key" + name.toUpperCase();
        if (!position && /^F([1-9]|1[0-2])$/.test(name)) position = name;
        const code = position ? positionCode(position) : null;
        if (code === null) throw new Error("no key named " + name);
        return code;
    }

    // Whether C: holds this file in its root. A read of a file that is not
    // there never answers, so the tree is asked first.
    async function hasFile(ci, name) {
        const tree = await ci.fsTree();
        return (tree.nodes || []).some((node) => node.name === name && !node.nodes);
    }

    // The file's bytes, or null while it is not there.
    async function readIfThere(ci, name) {
        return (await hasFile(ci, name)) ? ci.fsReadFile(name) : null;
    }

    function loadEmulators() {
        const dist = require("path").join(__dirname, "..", "node_modules", "emulators", "dist") + "/";
        require(dist + "emulators.js");
        const emulators = global.emulators;
        emulators.pathPrefix = dist;
        return emulators;
    }

    Object.assign(exports, { END_MARK, KIT_FILES, WELCOME, dosboxConf, hasFile, keyChord, keyCode, loadEmulators,
        positionCode, readIfThere });
})(typeof module === "object" ? module.exports : (window.cfgkitMachine = {}));
