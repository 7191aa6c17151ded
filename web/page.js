// The kit on C: of DOSBox-X in a worker: frames drawn to the canvas, keys
// from the canvas sent on, CONF.SAV given to and taken from the visitor.
"use strict";
(function () {
    const CONF = "CONF.SAV";
    const SERVICE_WORKER_WAIT_MS = 3000;
    const CONF_MAX_BYTES = 64 * 1024;   // a CONF.SAV is 64 short lines; anything far larger is no CONF.SAV
    const STALL_MS = 20000;             // the emulator is 8 MB: on a slow line it takes a while
    const KEY_HOLD_MS = 40;             // each key of the keys and the line is held this long, and let go as long
    const RUNNING_POLL_MS = 200;        // how often the emulator is asked what runs
    const SHELL = "COMMAND";            // what runs while C:\> waits for a line
    if (window.cfgkitPage && window.cfgkitPage.state === "problem") return;   // a script of the page did not load
    const canvas = document.getElementById("screen");
    const status = document.getElementById("status");
    const download = document.getElementById("download");
    const upload = document.getElementById("upload");
    const line = document.getElementById("line");
    const controls = [...document.querySelectorAll("#keys button, #command input, #command button")];

    // What the page tells a test: its state ("loading"; "prompt" while the
    // shell has C:, "running" while page.program does; "problem" once the
    // visitor was told that something went wrong, for good), and the
    // machine once it runs.
    const page = (window.cfgkitPage = { state: "loading", program: null, ci: null, promptAt: null });

    function say(text, problem) {
        status.textContent = text;
        status.className = problem ? "problem" : "";
        if (problem) page.state = "problem";
    }

    // What the status line says once a program of the kit is typed at the prompt.
    const PROGRAMS = {
        CFGVAULT: "its menu: 2 saves the CMOS RAM to CONF.SAV, 3 writes it back, 4 sets the clock, 5 ends.",
        CFGWATCH: "it checks the CMOS RAM against C:\\CONF.SAV; a report waits for a key (Enter).",
        RATESET: "it sets the typematic delay (0–3) and rate (0–31): RATESET 1 11.",
        KEYSHOW: "it shows each key's BIOS word; Esc ends it.",
    };

    // Characters of the command line as the keys that type them; Shift
    // first where the US keyboard needs it.
    const CHARACTER_KEYS = { " ": "Space", ".": "Period", "/": "Slash", "\\": "Backslash", "-": "Minus",
        "=": "Equal", ",": "Comma", ";": "Semicolon", ":": "+Semicolon", "?": "+Slash", "_": "+Minus",
        "*": "+Digit8" };

    function characterKeys(character) {
        const upper = character.toUpperCase();
        if (/^[A-Z]$/.test(upper)) return ["Key" + upper];
        if (/^[0-9]$/.test(upper)) return ["Digit" + upper];
        const named = CHARACTER_KEYS[character];
        if (!named) return null;
        return named.startsWith("+") ? ["ShiftLeft", named.slice(1)] : [named];
    }

    // Looked up when a key comes: the page tells of a missing script itself.
    function keyCode(code) {
        return cfgkitMachine.positionCode(code);
    }

    function draw(context, width, height, rgb, rgba) {
        const image = context.createImageData(width, height);
        if (rgba) {
            image.data.set(rgba.subarray(0, image.data.length));
        } else if (rgb) {
            for (let from = 0, to = 0; to < image.data.length && from + 2 < rgb.length; from += 3, to += 4) {
                image.data[to] = rgb[from];
                image.data[to + 1] = rgb[from + 1];
                image.data[to + 2] = rgb[from + 2];
                image.data[to + 3] = 255;
            }
        }
        context.putImageData(image, 0, 0);
    }

    async function fetchFile(name) {
        const response = await fetch(name);
        if (!response.ok) throw new Error(`${name}: ${response.status}`);
        return { path: name, contents: new Uint8Array(await response.arrayBuffer()) };
    }

    async function start() {
        if (typeof WebAssembly !== "object" || typeof Worker !== "function") {
            const missing = [typeof WebAssembly !== "object" && "WebAssembly",
                typeof Worker !== "function" && "Web Workers"].filter(Boolean).join(" and ");
            say(`This browser has no ${missing}: the emulator cannot run here. ` +
                "The programs themselves are in cfgkit.zip and cfgkit.img, linked beside.", true);
            return;
        }
        const stall = setTimeout(() => {
            if (page.state === "loading") {
                say(`The emulator has not started in ${STALL_MS / 1000} s. It may still be on its way (8 MB); ` +
                    "if nothing changes, reload the page.");
            }
        }, STALL_MS);
        const files = await Promise.all(cfgkitMachine.KIT_FILES.map(fetchFile));
        emulators.pathPrefix = new URL(".", location.href).href;
        const ci = await emulators.dosboxXWorker([cfgkitMachine.dosboxConf(null), ...files]);
        page.ci = ci;
        const context = canvas.getContext("2d");
        let width = ci.width(), height = ci.height();
        const events = ci.events();
        events.onFrameSize((w, h) => {
            width = canvas.width = w;
            height = canvas.height = h;
        });
        canvas.width = width;
        canvas.height = height;
        events.onFrame((rgb, rgba) => draw(context, width, height, rgb, rgba));
        let output = "";
        events.onStdout((text) => {
            if (page.promptAt !== null) return;
            output += text;
            if (output.includes(cfgkitMachine.WELCOME)) {
                page.promptAt = performance.now();
                page.state = "prompt";
                clearTimeout(stall);
                for (const control of controls) control.disabled = false;
                say("C:\\> is ready: click the screen and type CFGVAULT, or type it in the line under the screen.");
                followRunning(ci).catch(() => {});   // a question that fails leaves the state as it was
            }
        });
        events.onMessage((type, ...words) => {
            if (type === "error" && words.join(" ").includes("[panic]")) stopped(words.join(" "));
        });
        // The line typed at the prompt so far, for the status line: once a
        // program of the kit is entered, the status says what it asks for.
        let commandLine = "";
        function heard(code, key) {
            if (code === "Enter") {
                const word = commandLine.trim().split(/\s+/)[0].toUpperCase();
                if (Object.hasOwn(PROGRAMS, word)) say(`C:\\> ${commandLine.trim().toUpperCase()}: ${PROGRAMS[word]}`);
                commandLine = "";
            } else if (code === "Backspace") {
                commandLine = commandLine.slice(0, -1);
            } else if (code === "Escape") {
                commandLine = "";
            } else if (key && key.length === 1) {
                commandLine += key;
            }
        }
        for (const [type, pressed] of [["keydown", true], ["keyup", false]]) {
            canvas.addEventListener(type, (event) => {
                const code = keyCode(event.code);
                if (code === null) return;
                event.preventDefault();
                ci.sendKeyEvent(code, pressed);
                if (pressed) heard(event.code, event.key);
            });
        }
        // The keys under the screen, one at a time and in order.
        let keysDone = Promise.resolve();
        const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
        function press(codes) {
            keysDone = keysDone.then(async () => {
                for (const code of codes) {
                    ci.sendKeyEvent(keyCode(code), true);
                    await sleep(KEY_HOLD_MS);
                }
                for (const code of [...codes].reverse()) {
                    ci.sendKeyEvent(keyCode(code), false);
                    await sleep(KEY_HOLD_MS);
                }
            });
            return keysDone;
        }
        for (const button of document.querySelectorAll("#keys button")) {
            button.addEventListener("click", () => {
                press([button.dataset.key]);
                heard(button.dataset.key, button.textContent);
                canvas.focus({ preventScroll: true });
            });
        }
        document.getElementById("command").addEventListener("submit", (event) => {
            event.preventDefault();
            const typed = line.value;
            const keys = [...typed].map(characterKeys);
            if (keys.includes(null)) {
                say(`"${typed}" holds a character that the line cannot type; the screen's own keyboard can.`);
                return;
            }
            for (const chord of keys) press(chord);
            press(["Enter"]);
            commandLine = typed;
            heard("Enter");
            line.value = "";
        });
        canvas.focus();
        download.disabled = false;
        upload.disabled = false;
        download.addEventListener("click", async () => {
            let contents;
            try {
                contents = await readConf(ci);
            } catch {
                say("There is no CONF.SAV on C: yet: run CFGVAULT and save with key 2.", false);
                return;
            }
            const link = document.createElement("a");
            link.href = URL.createObjectURL(new Blob([contents], { type: "application/octet-stream" }));
            link.download = CONF;
            link.click();
            say("C:\\CONF.SAV downloaded: keep it with the machine it came from.");
            setTimeout(() => URL.revokeObjectURL(link.href), 10000);
        });
        upload.addEventListener("change", async () => {
            const file = upload.files[0];
            upload.value = "";
            if (!file) return;
            if (file.size > CONF_MAX_BYTES) {
                say(`${file.name} is ${file.size} bytes: too large for a CONF.SAV, not copied.`, false);
                return;
            }
            await ci.fsWriteFile(CONF, new Uint8Array(await file.arrayBuffer()));
            say(`${file.name} is now C:\\CONF.SAV: run CFGWATCH to check it against this machine.`);
            canvas.focus();
        });
    }

    // The emulator says what runs only when asked. A program that ends
    // within one poll is not seen at all.
    async function followRunning(ci) {
        while (page.state !== "problem") {
            const program = await ci.getRunningProgram();
            if (page.state === "problem") return;
            page.program = program;
            page.state = program === SHELL ? "prompt" : "running";
            await new Promise((resolve) => setTimeout(resolve, RUNNING_POLL_MS));
        }
    }

    async function readConf(ci) {
        const bytes = await cfgkitMachine.readIfThere(ci, CONF);
        if (!bytes) throw new Error("no " + CONF);
        return bytes;
    }
    page.readConf = () => readConf(page.ci);

    // The files are kept for a visit without a network by a service worker,
    // which must control the page before they are fetched. A browser
    // without one (or a page opened from a file) loads from the server only.
    async function offlineCopy() {
        if (!("serviceWorker" in navigator) || !window.isSecureContext) return;
        await navigator.serviceWorker.register("offline.js");
        if (navigator.serviceWorker.controller) return;
        await new Promise((resolve) => {
            navigator.serviceWorker.addEventListener("controllerchange", resolve, { once: true });
            setTimeout(resolve, SERVICE_WORKER_WAIT_MS);
        });
    }

    // The emulator's WebAssembly can trap (rarely, on a busy machine): the
    // screen then stands still, and the visitor is told to reload.
    const stopped = (what) => say(`The emulator stopped (${what}): reload the page to start it again.`, true);
    window.addEventListener("error", (event) => stopped(event.message));
    window.addEventListener("unhandledrejection", (event) => stopped(String(event.reason)));

    offlineCopy().catch(() => {}).then(start)
        .catch((error) => say("The emulator could not start: " + error.message, true));
})();
