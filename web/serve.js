#!/usr/bin/env node
// Serves a folder on 127.0.0.1 and nothing else: the built page for
// script/web and for the page's test. Only files directly in the folder
// are served, by name; anything else is 404.
//
//   node web/serve.js FOLDER [PORT]     (PORT 0: any free one)
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");

const TYPES = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
    ".TXT": "text/plain", ".img": "application/octet-stream", ".zip": "application/zip",
    ".EXE": "application/octet-stream", ".png": "image/png",
};

// onServe(name, bytes), when given, hears of every file sent.
function serve(folder, port, onServe) {
    const names = new Set(fs.readdirSync(folder));
    const server = http.createServer((request, response) => {
        let name;
        try {
            name = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname.slice(1)) || "index.html";
        } catch {
            name = null;  // a malformed address names no file
        }
        if (!name || !names.has(name) || name.includes("/") || name.startsWith(".")) {
            response.writeHead(404, { "Content-Type": "text/plain" }).end("not here\n");
            return;
        }
        const file = path.join(folder, name);
        if (onServe) onServe(name, fs.statSync(file).size);
        response.writeHead(200, {
            "Content-Type": TYPES[path.extname(name)] || "application/octet-stream",
            "Content-Length": fs.statSync(file).size,
            "Cache-Control": "no-cache",
        });
        fs.createReadStream(file).pipe(response);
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
