// The game offline: every file of the site is kept at install, and answered
// from the cache first. A new build has a new cache name, so the old
// cache is dropped once the new one is in place. Each cache is named for
// the worker's scope, so two copies of the game on one site keep theirs.
"use strict";
const PREFIX = "zobrit-" + self.registration.scope + "-";
const CACHE = PREFIX + "@BUILD@";
const FILES = ["./", "index.html", "zobrit.js", "zobrit.wasm", "zobrit.data", "favicon.png", "manifest.webmanifest",
               "icon-128.png", "icon-256.png", "icon-192.png", "icon-512.png", "icon-maskable-512.png"];

self.addEventListener("install", (event) => {
  // Fetched past the HTTP cache, which may still hold the previous build's
  // files: a build's files are kept together or not at all.
  const fresh = FILES.map((file) => new Request(file, {cache: "reload"}));
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(fresh)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith(PREFIX) && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, {ignoreSearch: true}))
    .then((hit) => hit || fetch(event.request)));
});
