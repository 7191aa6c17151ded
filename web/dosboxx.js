// What the page and the DOSBox-X tests share: the machine's configuration,
// the names of keys, and (in Node) where the emulator's files are. Loaded as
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

    // Key codes of the emulator's keyboard interface, by the names xdotool
    // gives them (the DOSBox rig's key steps use the same names).
    const NAMED_KEYS = {
        Return: 257, Escape: 256, BackSpace: 259, Tab: 258, space: 32, minus: 45, period: 46,
        slash: 47, semicolon: 59, comma: 44, Shift_L: 340, Shift_R: 344, shift: 340,
        Control_L: 341, Alt_L: 342, Up: 265, Down: 264, Left: 263, Right: 262,
    };

    // Keys typed with Shift held, as the codes pressed in order.
    const SHIFTED = { colon: "semicolon", question: "slash" };

    function keyChord(name) {
        return name in SHIFTED ? [NAMED_KEYS.Shift_L, keyCode(SHIFTED[name])] : [keyCode(name)];
    }

    function keyCode(name) {
        if (name in NAMED_KEYS) return NAMED_KEYS[name];
        if (/^[0-9]$/.test(name)) return name.charCodeAt(0);
        if (/^[a-zA-Z]$/.test(name)) return name.toUpperCase().charCodeAt(0);
        const f = /^F([1-9]|1[0-2])$/.exec(name);
        if (f) return 289 + Number(f[1]);
        throw new Error("no key named " + name);
    }

    function loadEmulators() {
        const dist = require("path").join(__dirname, "..", "node_modules", "emulators", "dist") + "/";
        require(dist + "emulators.js");
        const emulators = global.emulators;
        emulators.pathPrefix = dist;
        return emulators;
    }

    Object.assign(exports, { END_MARK, KIT_FILES, WELCOME, dosboxConf, keyChord, keyCode, loadEmulators });
})(typeof module === "object" ? module.exports : (window.cfgkitMachine = {}));
