// The page's service worker: every file the page loads is kept in a cache,
// at the first visit and again whenever it comes from the server, and given
// from there when the network is gone, so the page opens again offline.
"use strict";
const CACHE = "cfgkit-page";

// The page waits for this worker before it fetches its files, so only the
// HTML itself came before it: fetched once more here (a few kilobytes).
self.addEventListener("install", (event) => event.waitUntil(
    caches.open(CACHE).then((cache) => cache.add("./")).then(() => self.skipWaiting())));
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));

self.addEventListener("fetch", (event) => {
    const request = event.request;
    if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
    // The server first, so a new release shows at once; the cache when it fails.
    event.respondWith(fetch(request).then(async (response) => {
        if (response.ok) await (await caches.open(CACHE)).put(request, response.clone());
        return response;
    }, async (error) => {
        const cached = await caches.match(request);
        if (cached) return cached;
        throw error;
    }));
});
