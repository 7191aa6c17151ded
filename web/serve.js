#!/usr/bin/env node
// Serves a folder on 127.0.0.1 and nothing else: the built page for
// script/web and for the page's test. Only regular files directly in the
// folder are served, by name; a directory, a FIFO, a device, a symbolic link
// or anything that is not there is 404. Whatever a request asks and whatever
// happens to the folder meanwhile, the server answers and goes on.
//
//   node web/serve.js FOLDER [PORT]     (PORT 0: any free one)
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");
const { pipeline } = require("stream");

const TYPES = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
    ".TXT": "text/plain", ".img": "application/octet-stream", ".zip": "application/zip",
    ".EXE": "application/octet-stream", ".png": "image/png", ".svg": "image/svg+xml",
    ".json": "application/json", ".webmanifest": "application/manifest+json",
};

// A name as the page's files have them: one component, no leading dot.
const FILE_NAME = /^[A-Za-z0-9_-][A-Za-z0-9._-]{0,99}$/;

// O_NONBLOCK, so that opening a FIFO nobody writes returns at once (and is
// then refused as no regular file); O_NOFOLLOW, so that a link is no file.
const OPEN_FLAGS = fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK;

function requestedName(url) {
    try {
        return decodeURIComponent(new URL(url, "http://127.0.0.1").pathname.slice(1)) || "index.html";
    } catch {
        return null;  // a malformed address names no file
    }
}

function answer(response, status, text) {
    if (response.headersSent) {
        response.destroy();
        return;
    }
    response.writeHead(status, { "Content-Type": "text/plain", "Content-Length": Buffer.byteLength(text) });
    response.end(text);
}

// onServe(name, bytes), when given, hears of every file sent.
function serve(folder, port, onServe) {
    const server = http.createServer((request, response) => {
        if (request.method !== "GET" && request.method !== "HEAD") {
            answer(response, 405, "only GET and HEAD\n");
            return;
        }
        const name = requestedName(request.url);
        if (!name || !FILE_NAME.test(name)) {
            answer(response, 404, "not here\n");
            return;
        }
        fs.open(path.join(folder, name), OPEN_FLAGS, (openError, fd) => {
            if (openError) {
                answer(response, 404, "not here\n");
                return;
            }
            fs.fstat(fd, (statError, stats) => {
                if (statError || !stats.isFile()) {
                    fs.close(fd, () => {});
                    answer(response, 404, "not here\n");
                    return;
                }
                // The browser asks again each time (no-cache) and gets 304
                // for what it holds already: the page's service worker
                // keeps a file that the page had fetched before it at no cost.
                const tag = `"${stats.size.toString(16)}-${Math.trunc(stats.mtimeMs).toString(16)}"`;
                const headers = { "Cache-Control": "no-cache", "ETag": tag };
                if (request.headers["if-none-match"] === tag) {
                    fs.close(fd, () => {});
                    response.writeHead(304, headers).end();
                    return;
                }
                if (onServe) onServe(name, stats.size);
                response.writeHead(200, {
                    ...headers,
                    "Content-Type": TYPES[path.extname(name)] || "application/octet-stream",
                    "Content-Length": stats.size,
                });
                if (request.method === "HEAD" || stats.size === 0) {
                    fs.close(fd, () => {});
                    response.end();
                    return;
                }
                // The length promised is the length sent, even when the file
                // grows meanwhile; a read error or a visitor gone ends this
                // response only.
                const stream = fs.createReadStream(null, { fd, start: 0, end: stats.size - 1 });
                pipeline(stream, response, () => {});
            });
        });
    });
    // A broken request is the client's to lose, not the server's.
    server.on("clientError", (error, socket) => {
        if (socket.writable && !socket.writableEnded) socket.end("HTTP/1.1 400 Bad Request\r\n\r\n");
        else socket.destroy();
    });
    return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, "127.0.0.1", () => resolve(server));
    });
}

module.exports = { serve };

if (require.main === module) {
    const [folder, port = "8021"] = process.argv.slice(2);
    serve(path.resolve(folder), Number(port)).then(
        (server) => console.log(`cfgkit page: http://127.0.0.1:${server.address().port}/  (Ctrl+C ends)`),
        (error) => {
            console.error(`serve.js: ${error.message}`);
            process.exit(1);
        },
    );
}
