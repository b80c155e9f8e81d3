// The game offline: every file of the site is kept at install, and answered
// from the cache first. A new build has a new cache name, so the old
// cache is dropped once the new one is in place.
"use strict";
const CACHE = "zobrit-@BUILD@";
const FILES = ["./", "index.html", "zobrit.js", "zobrit.wasm", "zobrit.data", "favicon.png", "manifest.webmanifest",
               "icon-128.png", "icon-256.png"];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith("zobrit-") && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(caches.match(event.request, {ignoreSearch: true}).then((hit) => hit || fetch(event.request)));
});
