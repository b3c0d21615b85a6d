// A stand-in for the remote business-search service: an HTTP server on
// 127.0.0.1 that answers `GET /api/search?type=&country=` in the awkward
// shapes a real listing service uses (aliases, nested places, text ratings,
// HTML error pages, slow answers, empty lists), scripted per test, and
// `GET /api/photo?name=` with a real small PNG. It also serves plain pages
// under `/site/{slug}`, so listings can carry websites that a real window
// can open. Every request is recorded (path, query, whether an
// Authorization header came) for the tests.
//
// Node standard library only. Test code: the application never ships or
// selects it.

import { createServer } from "node:http";
import { deflateSync } from "node:zlib";

// ---------------------------------------------------------------------------
// A real picture

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/**
 * A `width` × `height` RGB PNG: a diagonal gradient between two colours
 * taken from `seed`, so that different photo names give different pictures.
 */
export function makePng(width = 160, height = 100, seed = "") {
  let hash = 0;
  for (const char of seed) hash = (hash * 31 + char.charCodeAt(0)) >>> 0;
  const from = [40 + (hash & 0x7f), 60 + ((hash >>> 7) & 0x7f), 120 + ((hash >>> 14) & 0x7f)];
  const to = [230 - ((hash >>> 3) & 0x3f), 170 - ((hash >>> 9) & 0x3f), 90 + ((hash >>> 15) & 0x3f)];
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const row = y * (width * 3 + 1);
    rows[row] = 0; // no filter
    for (let x = 0; x < width; x += 1) {
      const t = (x / width + y / height) / 2;
      for (let c = 0; c < 3; c += 1) rows[row + 1 + x * 3 + c] = Math.round(from[c] + (to[c] - from[c]) * t);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// ---------------------------------------------------------------------------
// Listings and the shapes they come in

/**
 * Listings for a business type in one country, each written with different
 * aliases, the way merged provider data arrives: `title` or `displayName`
 * for the name, text ratings, photo resource names, a Facebook page as the
 * website. `origin` is the service's own address, for the `/site/` pages.
 */
export function sampleListings(origin, { type = "car rental", country = "tunisia", count = 4 } = {}) {
  const label = type.replace(/\b\w/g, (letter) => letter.toUpperCase());
  const place = country.replace(/\b\w/g, (letter) => letter.toUpperCase());
  const all = [
    {
      place_id: "ChIJ-sahara",
      title: `Sahara ${label}`,
      categoryName: `${label}, Travel agency`,
      rating: "4,7 stars",
      reviewsCount: 212,
      address: { street: "12 Avenue Habib Bourguiba", city: "Tunis", postalCode: "1000", country: place },
      phone: "+216 71 000 001",
      website: `${origin}/site/sahara`,
      photos: [{ name: "places/ChIJ-sahara/photos/front" }, { name: "places/ChIJ-sahara/photos/desk" }],
      instagram: "https://www.instagram.com/sahara.example",
      geometry: { location: { lat: 36.8, lng: 10.18 } },
      regularOpeningHours: { weekdayDescriptions: ["Monday: 8:00 AM – 6:00 PM", "Sunday: Closed"] },
    },
    {
      id: "medina-2",
      place: {
        displayName: `Medina ${label}`,
        formatted_address: "3 Rue de la Kasbah, Sousse",
        internationalPhoneNumber: "+216 73 000 002",
        websiteUri: "https://www.facebook.com/medina.example",
        userRatingCount: "87",
        stars: 87,
      },
      photos: [{ name: "places/medina-2/photos/street" }],
    },
    {
      cid: "9911",
      businessName: `Cap Bon ${label}`,
      type: ["", { name: label }],
      score: { value: 3.96 },
      reviews: [{ text: "Fine" }, { text: "Good" }, { text: "Great" }],
      city: "Nabeul",
      countryName: place,
      telephone: ["", "+216 72 000 003"],
      url: "capbon-rental.example/contact",
      image_url: "/static/capbon.png",
    },
    {
      name: `Djerba ${label}`,
      category: label,
      rating: 0,
    },
  ];
  const listings = [];
  for (let i = 0; i < count; i += 1) {
    const item = structuredClone(all[i % all.length]);
    if (i >= all.length) {
      // Further copies differ in name and id so that none is a repeat.
      const n = Math.floor(i / all.length) + 1;
      const target = item.place ?? item;
      for (const key of ["title", "displayName", "businessName", "name"]) if (typeof target[key] === "string") target[key] += ` ${n}`;
      for (const key of ["place_id", "id", "cid"]) if (typeof item[key] === "string") item[key] += `-${n}`;
    }
    listings.push(item);
  }
  return listings;
}

/** Bodies holding the same listings in each of the shapes the client must read. */
export const shapes = {
  array: (items) => items,
  businesses: (items, total) => ({ businesses: items, ...(total === undefined ? {} : { total }) }),
  dataItems: (items, total) => ({ query: "listings", totalResults: total ?? items.length, data: { items } }),
  resultsVsPlaces: (items) => ({ results: `${items.length} places found`, places: items }),
  nestedPlaces: (items) => ({ organic: items.map((item, index) => ({ position: index + 1, result: item.place ?? item })) }),
};

/** A script answering every search with `body` (a value or a function of the request). */
export function answerWith(body, extra = {}) {
  return (request) => ({ ...extra, body: typeof body === "function" ? body(request) : body });
}

/** The 404 page a misconfigured proxy answers with. */
export const NOT_FOUND_HTML = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n";

/** The default script: the sample listings for the asked type and country, as `{data: {items}}` with a total. */
export function defaultScript(origin) {
  return (request) => {
    const type = request.query.type ?? "";
    const items = sampleListings(origin, { type: type || "business", country: request.query.country ?? "" });
    return { body: { ...shapes.dataItems(items, 37), query: `${type}${request.query.country ? ` in ${request.query.country}` : ""}` } };
  };
}

// ---------------------------------------------------------------------------
// The server

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function sitePage(slug) {
  const name = slug.replace(/\b\w/g, (letter) => letter.toUpperCase());
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${name}</title></head><body style="font-family:sans-serif"><h1 id="site-name">${name}</h1><p>The website of ${name}.</p></body></html>`;
}

/**
 * Starts the service. `script(request)` answers each `/api/search`, where
 * request is `{path, query, search, authorization, headers, index}`; it
 * returns `{body}` (an object as JSON, a string as text or HTML), with an
 * optional `status` (200 by default), `delayMs` and `headers`. Without a
 * script, `defaultScript` answers. It listens on `port`, or on a free one.
 */
export async function startFakeSearchService(script, { port = 0 } = {}) {
  let current = script;
  const requests = [];
  const sockets = new Set();
  let origin = "";

  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const entry = {
      method: req.method,
      path: url.pathname,
      search: url.search,
      query: Object.fromEntries(url.searchParams),
      authorization: req.headers.authorization !== undefined,
      headers: req.headers,
      index: requests.length,
      at: Date.now(),
    };
    requests.push(entry);
    try {
      if (url.pathname === "/api/search") {
        const reply = (await (current ?? defaultScript(origin))(entry)) ?? { body: [] };
        if (reply.delayMs) await sleep(reply.delayMs);
        const status = reply.status ?? 200;
        let body;
        let type = "application/json";
        if (typeof reply.body === "string") {
          body = reply.body;
          type = reply.body.trimStart().startsWith("<") ? "text/html" : "text/plain";
        } else body = JSON.stringify(reply.body ?? null);
        res.writeHead(status, { "content-type": `${type}; charset=utf-8`, ...(reply.headers ?? {}) });
        res.end(body);
        return;
      }
      if (url.pathname === "/api/photo" || url.pathname.startsWith("/static/")) {
        const name = url.searchParams.get("name") ?? url.pathname;
        if (url.pathname === "/api/photo" && name === "") {
          res.writeHead(400, { "content-type": "application/json" });
          res.end(JSON.stringify({ error: "name is required" }));
          return;
        }
        const png = makePng(160, 100, name);
        res.writeHead(200, { "content-type": "image/png", "content-length": png.length, "cache-control": "max-age=3600" });
        res.end(req.method === "HEAD" ? undefined : png);
        return;
      }
      const site = /^\/site\/([a-z0-9-]+)$/.exec(url.pathname);
      if (site !== null) {
        res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
        res.end(req.method === "HEAD" ? undefined : sitePage(site[1]));
        return;
      }
      res.writeHead(404, { "content-type": "text/html; charset=utf-8" });
      res.end(NOT_FOUND_HTML);
    } catch (error) {
      res.writeHead(500, { "content-type": "application/json" });
      res.end(JSON.stringify({ error: "fake_failure", message: String(error) }));
    }
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    /** The base URL to configure (GOOGLE_MAPS_SCRAPER_URL). */
    url: origin,
    requests,
    /** The recorded `/api/search` requests only. */
    get searches() {
      return requests.filter((request) => request.path === "/api/search");
    },
    setScript(next) {
      current = next;
    },
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

// ---------------------------------------------------------------------------
// Standalone: `node tests/fakes/business-search/server.mjs [--port N] [--latency MS]`
// serves the default listings and prints its base URL, for running the real
// application with GOOGLE_MAPS_SCRAPER_URL pointing at it.

if (process.argv[1] !== undefined && import.meta.url === new URL(`file://${process.argv[1]}`).href) {
  const option = (name, fallback) => {
    const index = process.argv.indexOf(`--${name}`);
    return index === -1 ? fallback : Number(process.argv[index + 1]);
  };
  const latency = option("latency", 0);
  let service;
  service = await startFakeSearchService(
    async (request) => ({ ...defaultScript(service.origin)(request), delayMs: latency }),
    { port: option("port", 0) },
  );
  console.log(service.url);
  const stop = () => service.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}
