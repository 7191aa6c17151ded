// The page's service worker: at its install it keeps every file the page
// needs (page-files.js, written with the page) in a cache of that version,
// and from then on gives them from there, so the page opens again offline
// after one visit and no file is fetched twice. A new version of the page
// brings a new list, so a new worker: it fills its own cache, takes over,
// and the old cache goes.
"use strict";
importScripts("page-files.js");
const PREFIX = "cfgkit-page-";
const CACHE = PREFIX + self.PAGE_VERSION;

self.addEventListener("install", (event) => event.waitUntil(
    caches.open(CACHE).then((cache) => cache.addAll(self.PAGE_FILES)).then(() => self.skipWaiting())));

self.addEventListener("activate", (event) => event.waitUntil((async () => {
    for (const name of await caches.keys()) {
        if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
})()));

self.addEventListener("fetch", (event) => {
    const request = event.request;
    if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
    event.respondWith((async () => {
        const cache = await caches.open(CACHE);
        // The page under any of its addresses (/, /index.html, with a query).
        const kept = await cache.match(request, { ignoreSearch: true }) ||
            (request.mode === "navigate" ? await cache.match("./") : undefined);
        return kept || fetch(request);
    })());
});
