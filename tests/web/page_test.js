#!/usr/bin/env node
// The page in headless Chromium: every request answered from 127.0.0.1 (the
// test fails on any other: the page's are watched, and every other host is
// reached only through a proxy here that refuses and records it), the
// prompt at phone size (390x844), the page opened again with the server
// gone right after that first visit, and from then on offline and by touch
// alone (the keys and the command line under the screen): the CFGVAULT
// menu, a save, CFGWATCH's all-clear box, the downloaded CONF.SAV equal to
// what CFGVAULT wrote, an uploaded CONF.SAV on C:; the status line following
// what runs, the page told that WebAssembly or workers are missing or that
// its scripts did not come, each file fetched once, and a picture for the
// README.
// Prints what the page ships (raw and gzip) and the time to the C:\ prompt.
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

const ROOT = path.resolve(__dirname, "..", "..");
const HELPERS = ["SCRDUMP.EXE", "SNAPTSR.EXE"];   // the DOS rig's, for reading screens
const PROMPT_TIMEOUT_MS = 20000;
const FILE_TIMEOUT_MS = 20000;
const KEY_GAP_MS = 80;
const TITLE_MS = 3500;      // CFGVAULT's title waits three seconds
const SETTLED_MS = 1500;
const PHONE = { width: 390, height: 844, hasTouch: true };
const DESKTOP = { width: 1180, height: 640, hasTouch: true };   // the same touch, so that no reload follows

// Chromium's own calls home, made whatever the page does and despite the
// flags above; nothing of the page goes to these hosts.
const BROWSER_OWN = new Set(["clients2.google.com", "accounts.google.com", "update.googleapis.com"]);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function chromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

async function until(what, check, timeout) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await sleep(100);
    }
}

// A file of C: as bytes, or null while it is not there.
async function dosFile(page, name) {
    const bytes = await page.evaluate(async (name) => {
        const bytes = await window.cfgkitMachine.readIfThere(window.cfgkitPage.ci, name);
        return bytes && Array.from(bytes);
    }, name);
    return bytes && Buffer.from(bytes);
}

function screenText(dump) {
    return dump.toString("latin1").split("\r\n").slice(0, 25).join("\n");
}

// The DOS rig's snapshot chord (both Shifts), not a visitor's key: sent to
// the screen from the test's keyboard.
async function snap(page) {
    await page.focus("#screen");
    for (const [action, key] of [["down", "ShiftLeft"], ["down", "ShiftRight"], ["up", "ShiftRight"], ["up", "ShiftLeft"]]) {
        await page.keyboard[action](key);
        await sleep(150);
    }
}

async function atPrompt(page, screenshot) {
    await until("the C:\\ prompt", () => page.evaluate(() => {
        if (window.cfgkitPage.state === "problem") throw new Error(document.getElementById("status").textContent);
        return window.cfgkitPage.state === "prompt";
    }), PROMPT_TIMEOUT_MS).catch(async (error) => {
        await page.screenshot({ path: screenshot });
        throw error;
    });
}

// A visitor who never had the page, offline but for the page's own HTML
// (as from a link saved earlier): the page says at once that the emulator
// could not be loaded. A context of its own keeps the kept copy away.
async function notLoaded(browser, folder, origin) {
    const context = await browser.createBrowserContext();
    try {
        const page = await context.newPage();
        await page.setRequestInterception(true);
        page.on("request", (request) => {
            if (request.url() === origin + "/") {
                request.respond({ status: 200, contentType: "text/html", body: fs.readFileSync(path.join(folder, "index.html")) });
            } else {
                request.abort("internetdisconnected");
            }
        });
        const opened = Date.now();
        await page.goto(origin + "/", { waitUntil: "load" });
        const told = await until("the page told that it could not load", () => page.evaluate(() =>
            window.cfgkitPage?.state === "problem" && document.getElementById("status").textContent), FILE_TIMEOUT_MS);
        return { told, ms: Date.now() - opened };
    } finally {
        await context.close();
    }
}

// Every request of the browser for another host than 127.0.0.1 comes here,
// from the page, its workers and its service worker alike, and is refused.
async function refusingProxy(heard) {
    const proxy = http.createServer((request, response) => {
        heard.push(new URL(request.url).host);
        response.writeHead(403).end();
    });
    proxy.on("connect", (request, socket) => {
        heard.push(request.url);
        socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
    });
    await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
    return proxy;
}

// The on-screen controls, as a visitor on a phone uses them.
async function tapKey(page, code) {
    await page.tap(`#keys button[data-key="${code}"]`);
    await sleep(KEY_GAP_MS * 3);
}

async function typeLine(page, text) {
    await page.tap("#line");
    await page.type("#line", text, { delay: 20 });
    await page.tap("#send");
    await sleep(KEY_GAP_MS * (text.length + 1) + 200);
}

async function status(page) {
    return page.evaluate(() => document.getElementById("status").textContent);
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

// One run of the whole test in a fresh browser and profile.
async function run(folder, screenshot) {
    const served = new Map();
    const server = await serve(folder, 0, (name) => served.set(name, (served.get(name) || 0) + 1));
    const origin = `http://127.0.0.1:${server.address().port}`;
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "cfgkit-chromium-"));
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "cfgkit-downloads-"));
    const strangers = [];
    const proxied = [];
    const proxy = await refusingProxy(proxied);
    const browser = await puppeteer.launch({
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
    try {
        const page = await browser.newPage();
        await page.setViewport(PHONE);
        await page.setRequestInterception(true);
        page.on("request", (request) => {
            const url = request.url();
            if (url.startsWith(origin + "/") || url.startsWith("blob:") || url.startsWith("data:")) {
                request.continue();
            } else {
                strangers.push(url);
                request.abort();
            }
        });
        page.on("pageerror", (error) => console.error("page error:", error.message));
        const cdp = await page.createCDPSession();
        await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });

        // The first visit, and at once the page again with the server gone.
        const opened = Date.now();
        await page.goto(origin + "/", { waitUntil: "load" });
        await atPrompt(page, screenshot);
        const toPrompt = Date.now() - opened;
        const firstVisit = new Map(served);
        await checkLayout(page, "at 390x844");
        const cannotLoad = await notLoaded(browser, folder, origin);
        server.close();
        server.closeAllConnections();
        await page.reload({ waitUntil: "load" });
        await atPrompt(page, screenshot);

        // The rehearsal by touch, offline: the keys and the line under the screen.
        for (const helper of HELPERS) {
            const contents = Array.from(fs.readFileSync(path.join(ROOT, "build", "dos", helper)));
            await page.evaluate((name, bytes) => window.cfgkitPage.ci.fsWriteFile(name, new Uint8Array(bytes)),
                helper, contents);
        }
        await typeLine(page, "SNAPTSR I");
        await sleep(SETTLED_MS);
        await typeLine(page, "cfgvault");
        assert.match(await status(page), /C:\\> CFGVAULT: its menu/, "the status line does not follow CFGVAULT");
        await sleep(TITLE_MS + SETTLED_MS);
        await snap(page);                                // the menu
        await page.setViewport(DESKTOP);                 // the README's picture
        await sleep(300);
        await page.screenshot({ path: screenshot });
        await page.setViewport(PHONE);
        await tapKey(page, "Digit2");                    // the save
        await sleep(SETTLED_MS);
        await snap(page);                                // its success screen
        await tapKey(page, "Enter");
        await sleep(500);
        await tapKey(page, "Digit5");
        await sleep(SETTLED_MS);
        await typeLine(page, "SNAPTSR W P");
        await until("P2.TXT", () => dosFile(page, "P2.TXT"), FILE_TIMEOUT_MS);
        assert.match(screenText(await dosFile(page, "P1.TXT")), /CMOS RAM Save\/Restore Program/, "no CFGVAULT menu");
        assert.match(screenText(await dosFile(page, "P2.TXT")), /The CMOS RAM has been saved to the file CONF\.SAV/);
        await typeLine(page, "CFGWATCH");
        assert.match(await status(page), /C:\\> CFGWATCH: /, "the status line does not follow CFGWATCH");
        await sleep(SETTLED_MS);
        await typeLine(page, "SCRDUMP S.TXT");
        const box = screenText(await until("S.TXT", () => dosFile(page, "S.TXT"), FILE_TIMEOUT_MS));
        assert.match(box, /\xc9\xcd+\xbb/, "no all-clear box from CFGWATCH:\n" + box);
        assert.doesNotMatch(box, /DO NOT\s+MATCH|BATTERY/, "CFGWATCH reported:\n" + box);

        const saved = await dosFile(page, "CONF.SAV");
        assert.match(saved.toString("latin1"), /^((0|[1-9][0-9]*)\r\n){64}$/, "CONF.SAV is not 64 lines");
        await page.tap("#download");
        const downloaded = path.join(downloads, "CONF.SAV");
        await until("the downloaded CONF.SAV", () => fs.existsSync(downloaded) && fs.statSync(downloaded).size, FILE_TIMEOUT_MS);
        assert.deepEqual(fs.readFileSync(downloaded), saved, "the download differs from C:\\CONF.SAV");

        const visitor = Buffer.from(Array.from({ length: 64 }, (_, n) => `${(n * 37 + 5) % 256}\r\n`).join(""));
        const chosen = path.join(downloads, "VISITOR.SAV");
        fs.writeFileSync(chosen, visitor);
        await (await page.$("#upload")).uploadFile(chosen);
        await until("the uploaded CONF.SAV on C:", async () => {
            const now = await dosFile(page, "CONF.SAV");
            return now && now.equals(visitor);
        }, FILE_TIMEOUT_MS);

        // A browser without WebAssembly or without workers is told so, in
        // the status line, and the controls it cannot use look disabled.
        for (const [missing, named] of [["WebAssembly", /no WebAssembly:/], ["Worker", /no Web Workers:/]]) {
            const bare = await browser.newPage();
            await bare.setViewport(PHONE);
            await bare.evaluateOnNewDocument((name) => { delete window[name]; }, missing);
            await bare.goto(origin + "/", { waitUntil: "load" });
            const told = await until(`the missing ${missing} named`, () => bare.evaluate(() =>
                window.cfgkitPage.state === "problem" && document.getElementById("status").textContent), FILE_TIMEOUT_MS);
            assert.match(told, named);
            const looks = await bare.evaluate(() => ["#download", "#upload-label", "#keys button", "#send"].map(
                (selector) => [selector, Number(getComputedStyle(document.querySelector(selector)).opacity)]));
            for (const [selector, opacity] of looks) assert.ok(opacity < 0.6, `${selector} does not look disabled`);
            await bare.close();
        }
        assert.match(cannotLoad.told, /could not be loaded/, "a page whose scripts did not come was not told so");
        assert.ok(cannotLoad.ms < 5000, `the page told its scripts' failure after ${cannotLoad.ms} ms`);

        assert.deepEqual(strangers, [], "requests of the page for other origins");
        const others = proxied.filter((host) => !BROWSER_OWN.has(host.replace(/:(80|443)$/, "")));
        assert.deepEqual(others, [], "requests for other hosts than 127.0.0.1");
        assert.ok(firstVisit.has("wdosbox-x.wasm"), "the emulator was not loaded from this server");
        assert.ok(!firstVisit.has("favicon.ico"), "the browser looked for a favicon of its own");
        const twice = [...served].filter(([, count]) => count > 1).map(([name]) => name);
        assert.deepEqual(twice, [], "files fetched more than once");
        let raw = 0, gzip = 0;
        for (const name of served.keys()) {
            const bytes = fs.readFileSync(path.join(folder, name));
            raw += bytes.length;
            gzip += zlib.gzipSync(bytes, { level: 9 }).length;
        }
        console.log(`page test: passed; the page loads ${served.size} files, each once, ${raw} bytes (${gzip} gzip-compressed)`);
        console.log(`page test: the C:\\ prompt ${(toPrompt / 1000).toFixed(1)} s after opening it; ` +
            `picture in ${path.relative(ROOT, screenshot)}`);
    } catch (error) {
        // The page tells of a trap of the emulator itself: no fault of the kit.
        const pages = await browser.pages();
        const told = await Promise.all(pages.map((page) => page.evaluate(
            () => document.getElementById("status")?.textContent || "").catch(() => "")));
        error.emulatorFault = told.some((text) => text.startsWith("The emulator stopped"));
        throw error;
    } finally {
        await browser.close();
        server.close();
        proxy.close();
        fs.rmSync(profile, { recursive: true, force: true });
        fs.rmSync(downloads, { recursive: true, force: true });
    }
}

// The emulator's WebAssembly traps now and then (the DOSBox-X tests see it
// in about one session in ten): a run that ends so is run once more.
async function main() {
    const [folder, screenshot] = process.argv.slice(2).map((p) => path.resolve(p));
    try {
        await run(folder, screenshot);
    } catch (error) {
        if (!error.emulatorFault) throw error;
        console.error(`page test: the emulator faulted (${error.message}); run again`);
        await run(folder, screenshot);
    }
}

main().catch((error) => {
    console.error(`page test: ${error.stack || error.message}`);
    process.exit(1);
});
