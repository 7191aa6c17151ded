#!/usr/bin/env node
// The page's server against hostile requests and a folder that changes
// under it: each case gets its answer, and after every case a plain
// request is still answered, so no case can end or wedge the server.
//
//   node tests/web/serve_test.js
"use strict";
const assert = require("assert/strict");
const fs = require("fs");
const http = require("http");
const net = require("net");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const { serve } = require("../../web/serve.js");

const REQUEST_TIMEOUT_MS = 5000;

function request(port, { method = "GET", target, headers = {}, abortAfterHead = false }) {
    return new Promise((resolve, reject) => {
        const outgoing = http.request({ host: "127.0.0.1", port, method, path: target, headers }, (response) => {
            if (abortAfterHead) {
                response.destroy();
                resolve({ status: response.statusCode, body: Buffer.alloc(0) });
                return;
            }
            const parts = [];
            response.on("data", (part) => parts.push(part));
            response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(parts) }));
            response.on("error", reject);
        });
        outgoing.setTimeout(REQUEST_TIMEOUT_MS, () => outgoing.destroy(new Error(`no answer to ${method} ${target}`)));
        outgoing.on("error", reject);
        outgoing.end();
    });
}

// Bytes no HTTP client would send, straight to the socket.
function raw(port, bytes) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(port, "127.0.0.1", () => socket.end(bytes));
        const parts = [];
        socket.setTimeout(REQUEST_TIMEOUT_MS, () => socket.destroy(new Error("no answer to raw bytes")));
        socket.on("data", (part) => parts.push(part));
        socket.on("end", () => resolve(Buffer.concat(parts).toString("latin1")));
        socket.on("error", reject);
    });
}

async function main() {
    const top = fs.mkdtempSync(path.join(os.tmpdir(), "serve-test-"));
    const folder = path.join(top, "web");
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(top, "secret"), "outside\n");
    fs.writeFileSync(path.join(folder, "index.html"), "<p>page</p>\n");
    fs.writeFileSync(path.join(folder, "README.TXT"), "readme\n");
    fs.writeFileSync(path.join(folder, "empty.js"), "");
    fs.writeFileSync(path.join(folder, ".hidden"), "hidden\n");
    fs.writeFileSync(path.join(folder, "big.img"), Buffer.alloc(8 << 20, 0x5a));
    fs.writeFileSync(path.join(folder, "gone.js"), "soon removed\n");
    fs.writeFileSync(path.join(folder, "becomes-dir.js"), "soon a folder\n");
    fs.mkdirSync(path.join(folder, "dir"));
    fs.writeFileSync(path.join(folder, "dir", "inner.txt"), "inner\n");
    fs.symlinkSync("index.html", path.join(folder, "link.html"));
    fs.symlinkSync("../secret", path.join(folder, "out.txt"));
    fs.symlinkSync("nowhere", path.join(folder, "dangling.txt"));
    execFileSync("mkfifo", [path.join(folder, "fifo.js")]);

    const server = await serve(folder, 0);
    const port = server.address().port;
    fs.rmSync(path.join(folder, "gone.js"));
    fs.rmSync(path.join(folder, "becomes-dir.js"));
    fs.mkdirSync(path.join(folder, "becomes-dir.js"));

    // [what, request, status, body (when it matters)]
    const cases = [
        ["the folder's top", { target: "/" }, 200, "<p>page</p>\n"],
        ["a file by name, query ignored", { target: "/README.TXT?x=1" }, 200, "readme\n"],
        ["an empty file", { target: "/empty.js" }, 200, ""],
        ["HEAD sends no body", { method: "HEAD", target: "/README.TXT" }, 200, ""],
        ["another method", { method: "POST", target: "/index.html" }, 405],
        ["a directory", { target: "/dir" }, 404],
        ["a file in a directory", { target: "/dir/inner.txt" }, 404],
        ["a FIFO nobody writes", { target: "/fifo.js" }, 404],
        ["a link to a file inside", { target: "/link.html" }, 404],
        ["a link out of the folder", { target: "/out.txt" }, 404],
        ["a dangling link", { target: "/dangling.txt" }, 404],
        ["a dot file", { target: "/.hidden" }, 404],
        ["a file removed after the start", { target: "/gone.js" }, 404],
        ["a file made a directory after the start", { target: "/becomes-dir.js" }, 404],
        ["the parent, plainly", { target: "/../secret" }, 404],
        ["the parent, encoded", { target: "/%2e%2e%2fsecret" }, 404],
        ["the parent, with a backslash", { target: "/..%5csecret" }, 404],
        ["an absolute path, encoded", { target: "/%2fetc%2fpasswd" }, 404],
        ["a NUL in the name", { target: "/index.html%00.png" }, 404],
        ["a malformed escape", { target: "/%zz" }, 404],
        ["a name far too long", { target: "/" + "a".repeat(5000) }, 404],
        ["an absolute address", { target: "http://elsewhere/../secret" }, 404],
        ["a visitor gone mid-file", { target: "/big.img", abortAfterHead: true }, 200],
    ];
    const tag = (await request(port, { target: "/README.TXT" })).headers.etag;
    cases.push(["a file the browser holds already", { target: "/README.TXT", headers: { "If-None-Match": tag } }, 304, ""]);
    const failures = [];
    for (const [what, options, status, body] of cases) {
        try {
            const got = await request(port, options);
            assert.equal(got.status, status, "status");
            if (body !== undefined) assert.equal(got.body.toString(), body, "body");
            if (got.status !== 200 && got.body.length) assert.doesNotMatch(got.body.toString(), /outside|inner/, "body");
        } catch (error) {
            failures.push(`${what}: ${error.message}`);
        }
        try {
            assert.equal((await request(port, { target: "/README.TXT" })).status, 200);
        } catch (error) {
            failures.push(`${what}: the server no longer answers: ${error.message}`);
            break;
        }
    }

    // Bytes that are no HTTP request get an answer, and the server stays.
    const garbage = await raw(port, "\x16\x03\x01\x00\xff garbage\r\n\r\n").catch((error) => error.message);
    if (!/^HTTP\/1\.1 400/.test(garbage)) failures.push(`raw garbage: answered ${JSON.stringify(garbage.slice(0, 40))}`);
    const whole = await request(port, { target: "/big.img" });
    if (whole.status !== 200 || whole.body.length !== 8 << 20) failures.push("the large file after the others: not whole");

    server.close();
    server.closeAllConnections();
    fs.rmSync(top, { recursive: true, force: true });
    if (failures.length) {
        for (const failure of failures) console.error(`FAIL: ${failure}`);
        process.exit(1);
    }
    console.log(`serve test: all ${cases.length + 2} cases passed`);
}

main().catch((error) => {
    console.error(`serve test: ${error.stack}`);
    process.exit(1);
});
