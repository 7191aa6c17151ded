#!/usr/bin/env node
// The page in headless Chromium, as independent cases in one browser, each
// in a browser context of its own (its own service worker and cache) with
// its own server, so that one failure hides no other check. Every request
// must be answered from 127.0.0.1: the pages' own are watched, and every
// other host is reached only through a proxy here that refuses and records
// it. A case waits on the page's state (window.cfgkitPage.state and
// .program), on C:'s files, or on the DOS screen read from the page's
// canvas (screen_reader.js), each wait bounded; never on a fixed sleep.
// The visitor is on a phone (390x844, by touch alone: the keys and the
// command line under the screen), and the rehearsal runs with the server
// gone. Prints each case, what the page ships (raw and gzip), the time to
// the C:\ prompt, and leaves a picture for the README.
//
//   node tests/web/page_test.js BUILD_WEB_FOLDER SCREENSHOT.png
// Chromium: $CHROMIUM, else chromium on PATH.
"use strict";
const assert = require("assert/strict");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { execFileSync } = require("child_process");
const puppeteer = require("puppeteer-core");
const { serve } = require("../../web/serve.js");
const { countFrames, glyphFile, glyphsFrom, pageCells, textOf } = require("./screen_reader.js");

const ROOT = path.resolve(__dirname, "..", "..");
const PROMPT_TIMEOUT_MS = 20000;   // the first visit on a busy machine
const SCREEN_TIMEOUT_MS = 15000;   // a DOS screen after the key that brings it (the title alone is 3 s)
const FILE_TIMEOUT_MS = 10000;
const CASE_TIMEOUT_MS = 90000;
const POLL_MS = 100;
const STEADY_MS = 300;             // a reading of the screen holds when no later frame came in this time
const PHONE = { width: 390, height: 844, hasTouch: true };
const DESKTOP = { width: 1180, height: 640, hasTouch: true };   // the same touch, so that no reload follows

// Chromium's own calls home, made whatever the page does and despite the
// flags below; nothing of the page goes to these hosts.
const BROWSER_OWN = new Set(["clients2.google.com", "accounts.google.com", "update.googleapis.com"]);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function chromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

// check() polled until it gives something; on timeout, the error says what
// was awaited and, from describe(), what there was instead.
async function until(what, check, timeout, describe = async () => "") {
    const deadline = Date.now() + timeout;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > deadline) {
            const seen = await describe().catch((error) => `(${error.message})`);
            throw new Error(`timed out after ${timeout / 1000} s waiting for ${what}${seen ? "; " + seen : ""}`);
        }
        await sleep(POLL_MS);
    }
}

async function pageState(page) {
    return page.evaluate(() => ({ state: window.cfgkitPage?.state, program: window.cfgkitPage?.program,
        status: document.getElementById("status")?.textContent, title: document.title }));
}

// Until the page is in that state; a problem it tells ends the wait at once.
async function untilState(page, wanted, what, timeout = PROMPT_TIMEOUT_MS) {
    const now = await until(what, async () => {
        const now = await pageState(page);
        return (now.state === wanted || now.state === "problem") && now;
    }, timeout, async () => `the page is ${JSON.stringify(await pageState(page))}`);
    if (now.state !== wanted) throw new Error(`the page told of a problem instead of ${what}: ${now.status}`);
    return now;
}

// A file of C: as bytes, or null while it is not there.
async function dosFile(page, name) {
    const bytes = await page.evaluate(async (name) => {
        const bytes = await window.cfgkitMachine.readIfThere(window.cfgkitPage.ci, name);
        return bytes && Array.from(bytes);
    }, name);
    return bytes && Buffer.from(bytes);
}

// The on-screen controls, as a visitor on a phone uses them; the page
// types the keys one after another, and the waits that follow see them.
async function tapKey(page, code) {
    await page.tap(`#keys button[data-key="${code}"]`);
}

async function typeLine(page, text) {
    await page.tap("#line");
    await page.type("#line", text);
    await page.tap("#send");
}

async function status(page) {
    return page.evaluate(() => document.getElementById("status").textContent);
}

// A reading of the screen that holds: what accept() makes of the canvas's
// cells, made again (with the same key) from a later frame or STEADY_MS
// later. One frame can show the top of a new screen over the bottom of the
// old, as the program wrote it while the emulator drew; the next frame
// completes it.
async function steadyRead(page, what, accept, describe) {
    let first = null;
    return until(what, async () => {
        const { frame, rows } = await page.evaluate(pageCells);
        const now = accept(rows);
        if (!now) {
            first = null;
        } else if (first && first.key === now.key && (frame > first.frame || Date.now() - first.at >= STEADY_MS)) {
            return now;
        } else if (!first || first.key !== now.key) {
            first = { frame, at: Date.now(), key: now.key };
        }
        return null;
    }, SCREEN_TIMEOUT_MS, describe);
}

// The DOS screen as the page draws it, read with the font that the page's
// emulator shows: learnt once per page, from a file typed at the prompt.
async function screenReader(page) {
    const bytes = Array.from(glyphFile());
    await page.evaluate(countFrames);
    await page.evaluate((bytes) => window.cfgkitPage.ci.fsWriteFile("GLYPHS.TXT", new Uint8Array(bytes)), bytes);
    await typeLine(page, "type glyphs.txt");
    const { glyphs } = await steadyRead(page, "the font from the typed glyph file", (rows) => {
        const font = glyphsFrom(rows);
        return font && { key: font.cells, glyphs: font.glyphs };
    });
    const read = async () => textOf((await page.evaluate(pageCells)).rows, glyphs);
    // Until the screen shows what shows() accepts (a pattern or a test of
    // the text); the screen's text then.
    return async function untilScreen(what, shows) {
        const test = shows instanceof RegExp ? (text) => shows.test(text) : shows;
        const { text } = await steadyRead(page, what, (rows) => {
            const text = textOf(rows, glyphs);
            return test(text) && { key: "shown", text };
        }, async () => `the screen shows:\n${await read()}`);
        return text;
    };
}

// What a phone's screen shows of the page: the DOS screen as wide as the
// viewport with its aspect kept, nothing wider than the viewport, and every
// button in one box.
async function checkLayout(page, where) {
    const layout = await page.evaluate(() => {
        const screen = document.getElementById("screen").getBoundingClientRect();
        const buttons = [...document.querySelectorAll("#machine button, #machine label.button")].map((element) => ({
            name: element.textContent.trim() || element.getAttribute("aria-label"),
            boxes: element.getClientRects().length,
            right: element.getBoundingClientRect().right,
        }));
        return { width: document.documentElement.clientWidth, scrollWidth: document.documentElement.scrollWidth,
            screen: { width: screen.width, height: screen.height }, buttons };
    });
    assert.ok(layout.screen.width >= layout.width - 1, `${where}: the DOS screen is ${layout.screen.width} px wide of ${layout.width}`);
    assert.ok(Math.abs(layout.screen.height / layout.screen.width - 0.75) < 0.01, `${where}: the DOS screen's aspect is not 4:3`);
    assert.ok(layout.scrollWidth <= layout.width, `${where}: the page is ${layout.scrollWidth} px wide`);
    for (const button of layout.buttons) {
        assert.equal(button.boxes, 1, `${where}: the button "${button.name}" breaks into ${button.boxes} boxes`);
        assert.ok(button.right <= layout.width, `${where}: the button "${button.name}" ends past the viewport`);
    }
}

// Every request of the browser for another host than 127.0.0.1 comes here,
// from the pages, their workers and their service workers alike, and is
// refused.
async function refusingProxy(heard) {
    const proxy = http.createServer((request, response) => {
        heard.push(new URL(request.url).host);
        response.writeHead(403).end();
    });
    proxy.on("connect", (request, socket) => {
        heard.push(request.url);
        // The browser may reset the tunnel it asked for before the refusal
        // is written: that is no failure of the page.
        socket.on("error", () => {});
        socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
    });
    proxy.on("clientError", (error, socket) => socket.destroy());
    await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
    return proxy;
}

// What one case has to itself: its servers, its browser context (with a
// download folder), its pages; all gone when the case ends, however.
class Fixture {
    constructor(run) {
        this.run = run;
        this.cleanups = [];
    }

    async site() {
        const served = new Map();
        const server = await serve(this.run.folder, 0, (name) => served.set(name, (served.get(name) || 0) + 1));
        const site = {
            origin: `http://127.0.0.1:${server.address().port}`,
            served,
            close() {
                server.close();
                server.closeAllConnections();
            },
        };
        this.cleanups.push(() => site.close());
        return site;
    }

    async context() {
        this.downloads = fs.mkdtempSync(path.join(os.tmpdir(), "cfgkit-downloads-"));
        const context = await this.run.browser.createBrowserContext({
            downloadBehavior: { policy: "allow", downloadPath: this.downloads },
        });
        this.cleanups.push(() => context.close(), () => fs.rmSync(this.downloads, { recursive: true, force: true }));
        return context;
    }

    // A page at phone size whose requests for anything but its site are
    // refused and recorded.
    async page(context, origin, { before } = {}) {
        const page = await context.newPage();
        this.pages = [...(this.pages || []), page];
        await page.setViewport(PHONE);
        if (before) await before(page);
        await page.setRequestInterception(true);
        page.on("request", (request) => {
            const url = request.url();
            if (url.startsWith(origin + "/") || url.startsWith("blob:") || url.startsWith("data:")) {
                request.continue();
            } else {
                this.run.strangers.push(url);
                request.abort();
            }
        });
        page.on("pageerror", (error) => console.error("page test: page error:", error.message));
        return page;
    }

    // A page at the prompt of a first visit, its server then gone: what
    // follows runs without a network.
    async offlineAtPrompt() {
        const site = await this.site();
        const page = await this.page(await this.context(), site.origin);
        await page.goto(site.origin + "/", { waitUntil: "load" });
        await untilState(page, "prompt", "the C:\\ prompt");
        site.close();
        return page;
    }

    // Whether a page of this case tells of a trap of the emulator itself.
    async emulatorFaulted() {
        const told = await Promise.all((this.pages || []).map((page) => status(page).catch(() => "")));
        return told.some((text) => text.startsWith("The emulator stopped"));
    }

    async close() {
        for (const cleanup of this.cleanups.reverse()) await Promise.resolve().then(cleanup).catch(() => {});
    }
}

// CFGVAULT by touch: its menu, key 2, its save screen, Enter, key 5; back
// at the prompt with C:\CONF.SAV written. A key typed ahead ends the
// title's three seconds, and the menu reads it: N, no menu key, leaves the
// menu showing for atMenu(), when given; without it, key 2 comes at once.
async function saveWithCfgvault(page, untilScreen, atMenu) {
    await typeLine(page, "cfgvault");
    if (atMenu) {
        await tapKey(page, "KeyN");
        const menu = await untilScreen("the CFGVAULT menu", /5: Exit/);
        assert.match(menu, /CMOS RAM Save\/Restore Program/, "the menu has no title box:\n" + menu);
        await atMenu();
    }
    await tapKey(page, "Digit2");
    const saved = await untilScreen("the end of the save", /Press any key to continue/);
    assert.match(saved, /The CMOS RAM has been saved to the file CONF\.SAV/, "the save did not say it saved:\n" + saved);
    await tapKey(page, "Enter");
    await untilScreen("the menu again after the save", (text) => /5: Exit/.test(text) && !/Press any key/.test(text));
    await tapKey(page, "Digit5");
    await untilState(page, "prompt", "the C:\\ prompt after CFGVAULT", SCREEN_TIMEOUT_MS);
    const file = await dosFile(page, "CONF.SAV");
    assert.ok(file, "CFGVAULT left no CONF.SAV on C:");
    assert.match(file.toString("latin1"), /^((0|[1-9][0-9]*)\r\n){64}$/, "CONF.SAV is not 64 lines");
    return file;
}

// Each case: what it checks, and the check.
const CASES = [
    {
        name: "the first visit at phone size reaches the prompt, fits the screen and fetches each file once",
        alone: true,   // its time to the prompt is the page's, not that of other pages loading
        async run(t, run) {
            const site = await t.site();
            const page = await t.page(await t.context(), site.origin);
            const opened = Date.now();
            await page.goto(site.origin + "/", { waitUntil: "load" });
            await untilState(page, "prompt", "the C:\\ prompt");
            run.toPrompt = Date.now() - opened;
            run.measured();
            await checkLayout(page, "at 390x844");
            // The service worker keeps its copy at its install, before it
            // takes the page: once it has, nothing more is fetched.
            await until("the service worker in control", () => page.evaluate(() => !!navigator.serviceWorker.controller),
                FILE_TIMEOUT_MS);
            assert.ok(site.served.has("wdosbox-x.wasm"), "the emulator was not loaded from this server");
            assert.ok(!site.served.has("favicon.ico"), "the browser looked for a favicon of its own");
            const twice = [...site.served].filter(([, count]) => count > 1).map(([name]) => name);
            assert.deepEqual(twice, [], "files fetched more than once");
            run.served = [...site.served.keys()];
        },
    },
    {
        name: "the page opens again with its server gone and the kit's files on drive C as built",
        async run(t, run) {
            const site = await t.site();
            const page = await t.page(await t.context(), site.origin);
            await page.goto(site.origin + "/", { waitUntil: "load" });
            await untilState(page, "prompt", "the C:\\ prompt of the first visit");
            site.close();
            await page.reload({ waitUntil: "load" });
            await untilState(page, "prompt", "the C:\\ prompt offline");
            const kit = await page.evaluate(() => window.cfgkitMachine.KIT_FILES);
            assert.ok(kit.length > 1, "the page names no files of the kit");
            for (const name of kit) {
                const onC = await dosFile(page, name);
                assert.ok(onC, `${name} is not on C: offline`);
                assert.ok(onC.equals(fs.readFileSync(path.join(run.folder, name))), `${name} on C: offline is not as built`);
            }
        },
    },
    {
        // As from a link saved earlier: offline but for the page's HTML.
        name: "a visitor whose browser never kept the page is told at once that its scripts did not come",
        async run(t, run) {
            const context = await t.context();
            const page = await context.newPage();
            const origin = "http://127.0.0.1:9";
            await page.setRequestInterception(true);
            page.on("request", (request) => {
                if (request.url() === origin + "/") {
                    request.respond({ status: 200, contentType: "text/html",
                        body: fs.readFileSync(path.join(run.folder, "index.html")) });
                } else {
                    request.abort("internetdisconnected");
                }
            });
            const opened = Date.now();
            await page.goto(origin + "/", { waitUntil: "load" });
            await untilState(page, "problem", "the word of the failed load", FILE_TIMEOUT_MS);
            const ms = Date.now() - opened;
            assert.match(await status(page), /could not be loaded/, "the page did not say that it could not load");
            assert.ok(ms < 5000, `the page told its scripts' failure after ${ms} ms`);
        },
    },
    ...[["WebAssembly", /no WebAssembly:/], ["Worker", /no Web Workers:/]].map(([missing, named]) => ({
        name: `a browser without ${missing} is told so and its controls look disabled`,
        async run(t) {
            const site = await t.site();
            const page = await t.page(await t.context(), site.origin, {
                before: (page) => page.evaluateOnNewDocument((name) => { delete window[name]; }, missing),
            });
            await page.goto(site.origin + "/", { waitUntil: "load" });
            await untilState(page, "problem", `the word of the missing ${missing}`, FILE_TIMEOUT_MS);
            assert.match(await status(page), named);
            const looks = await page.evaluate(() => ["#download", "#upload-label", "#keys button", "#send"].map(
                (selector) => [selector, Number(getComputedStyle(document.querySelector(selector)).opacity)]));
            for (const [selector, opacity] of looks) assert.ok(opacity < 0.6, `${selector} does not look disabled`);
        },
    })),
    {
        name: "offline by touch CFGVAULT shows its menu and saves and the download is that CONF.SAV",
        async run(t, run) {
            const page = await t.offlineAtPrompt();
            const untilScreen = await screenReader(page);
            const saved = await saveWithCfgvault(page, untilScreen, async () => {
                assert.match(await status(page), /C:\\> CFGVAULT: its menu/, "the status line does not follow CFGVAULT");
                await page.setViewport(DESKTOP);                 // the README's picture
                await page.screenshot({ path: run.screenshot });
                run.pictured = true;
                await page.setViewport(PHONE);
            });
            await page.tap("#download");
            const downloaded = path.join(t.downloads, "CONF.SAV");
            await until("the downloaded CONF.SAV", () => fs.existsSync(downloaded) && fs.statSync(downloaded).size,
                FILE_TIMEOUT_MS);
            assert.deepEqual(fs.readFileSync(downloaded), saved, "the download differs from C:\\CONF.SAV");
        },
    },
    {
        name: "offline by touch CFGWATCH shows its all-clear box after a save",
        async run(t) {
            const page = await t.offlineAtPrompt();
            const untilScreen = await screenReader(page);
            await saveWithCfgvault(page, untilScreen);
            await typeLine(page, "cfgwatch");
            assert.match(await status(page), /C:\\> CFGWATCH: /, "the status line does not follow CFGWATCH");
            // What the screen shows under the command: a whole box.
            const after = (text) => text.split(/^C:\\>cfgwatch$/im).slice(1).join("");
            const box = after(await untilScreen("a box from CFGWATCH",
                (text) => /\xc9\xcd+\xbb[^]*\xc8\xcd+\xbc/.test(after(text))));
            assert.doesNotMatch(box, /DO NOT\s+MATCH|BATTERY/, "CFGWATCH reported:\n" + box);
            assert.match(box, /THE CMOS RAM CHECKS OUT OK!!/, "CFGWATCH's box is no all-clear:\n" + box);
        },
    },
    {
        name: "offline by touch an uploaded file becomes CONF.SAV on drive C",
        async run(t) {
            const page = await t.offlineAtPrompt();
            const visitor = Buffer.from(Array.from({ length: 64 }, (_, n) => `${(n * 37 + 5) % 256}\r\n`).join(""));
            const chosen = path.join(t.downloads, "VISITOR.SAV");
            fs.writeFileSync(chosen, visitor);
            await (await page.$("#upload")).uploadFile(chosen);
            await until("the uploaded CONF.SAV on C:", async () => {
                const now = await dosFile(page, "CONF.SAV");
                return now && now.equals(visitor);
            }, FILE_TIMEOUT_MS);
        },
    },
];

// After every other case: the record of the whole run.
const LAST_CASE = {
    name: "no page asked for anything but its own server",
    async run(t, run) {
        assert.deepEqual(run.strangers, [], "requests of the pages for other origins");
        const others = run.proxied.filter((host) => !BROWSER_OWN.has(host.replace(/:(80|443)$/, "")));
        assert.deepEqual(others, [], "requests for other hosts than 127.0.0.1");
    },
};

function withTimeout(promise, ms, what) {
    let timer;
    return Promise.race([promise, new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`${what} did not end within ${ms / 1000} s`)), ms);
    })]).finally(() => clearTimeout(timer));
}

// One case, once more when the emulator's WebAssembly trapped (the DOSBox-X
// tests see it in about one session in ten): no fault of the kit.
async function runCase(testCase, run) {
    const started = Date.now();
    for (let attempt = 1; ; ++attempt) {
        const fixture = new Fixture(run);
        try {
            await withTimeout(testCase.run(fixture, run), CASE_TIMEOUT_MS, "the case");
            console.log(`page test: ok   ${testCase.name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
            return true;
        } catch (error) {
            if (attempt === 1 && (await fixture.emulatorFaulted())) {
                console.error(`page test: the emulator faulted in "${testCase.name}" (${error.message}); run again`);
                continue;
            }
            // One line that script/test's summary picks up (the case's name
            // holds no colon), then the whole story.
            console.log(`page test: ${error.name || "Error"} in "${testCase.name}": ${error.message.split("\n")[0]}`);
            console.log(`page test: FAIL ${testCase.name}\n${error.stack || error.message}`);
            return false;
        } finally {
            await fixture.close();
        }
    }
}

// The cases all at once, after the one that times the first visit has had
// the machine to itself up to its prompt.
async function runCases(cases, run) {
    const alone = new Promise((resolve) => { run.measured = resolve; });
    const start = (testCase) => runCase(testCase, run).finally(() => testCase.alone && run.measured());
    const first = cases.filter((testCase) => testCase.alone).map(start);
    if (!first.length) run.measured();
    await alone;
    const rest = cases.filter((testCase) => !testCase.alone).map(start);
    return Promise.all([...first, ...rest]);
}

async function main() {
    const [folder, screenshot] = process.argv.slice(2).map((p) => path.resolve(p));
    const run = { folder, screenshot, strangers: [], proxied: [], toPrompt: null, served: null };
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "cfgkit-chromium-"));
    const proxy = await refusingProxy(run.proxied);
    run.browser = await puppeteer.launch({
        executablePath: chromium(),
        headless: true,
        userDataDir: profile,
        args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-features=AutofillServerCommunication",
            `--user-data-dir=${profile}`,
            `--proxy-server=http://127.0.0.1:${proxy.address().port}`,
            ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
        protocolTimeout: 60000,
    });
    let results;
    try {
        results = [...await runCases(CASES, run), await runCase(LAST_CASE, run)];
    } finally {
        await run.browser.close();
        proxy.close();
        fs.rmSync(profile, { recursive: true, force: true });
    }
    if (run.served) {
        let raw = 0, gzip = 0;
        for (const name of run.served) {
            const bytes = fs.readFileSync(path.join(folder, name));
            raw += bytes.length;
            gzip += zlib.gzipSync(bytes, { level: 9 }).length;
        }
        console.log(`page test: the page loads ${run.served.length} files, each once, ${raw} bytes (${gzip} gzip-compressed)`);
    }
    if (run.toPrompt !== null) console.log(`page test: the C:\\ prompt ${(run.toPrompt / 1000).toFixed(1)} s after opening it`);
    if (run.pictured) console.log(`page test: picture in ${path.relative(ROOT, screenshot)}`);
    const failed = results.filter((passed) => !passed).length;
    console.log(`page test: ${failed ? "failed" : "passed"}; ${results.length - failed} of ${results.length} cases passed`);
    return failed ? 1 : 0;
}

main().then((code) => process.exit(code), (error) => {
    console.error(`page test: ${error.stack || error.message}`);
    process.exit(1);
});
