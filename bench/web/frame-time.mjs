// The page's frame time in Debian's chromium on SwiftShader (software WebGL): level 0 beside the title card,
// in one run. Frames are not held to the display's rate, so the time between animation frames is what a
// frame costs: the game's step, its draw calls and SwiftShader's rendering.
// usage: node bench/web/frame-time.mjs [build/web/site] [WIDTHxHEIGHT] (npm ci in tests/web first)
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { extname, join, resolve } from "node:path";

const require = createRequire(new URL("../../tests/web/package.json", import.meta.url));
const puppeteer = require("puppeteer-core");
const site = resolve(process.argv[2] ?? "build/web/site");
const [width, height] = (process.argv[3] ?? "1280x720").split("x").map(Number);
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const server = createServer(async (request, response) => {
  const path = new URL(request.url, "http://localhost").pathname;
  const file = join(site, path === "/" ? "index.html" : path);
  let body;
  try { body = await readFile(file); } catch { response.writeHead(404).end(); return; }
  response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" }).end(body);
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", headless: true,
  args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist",
         "--disable-gpu-vsync", "--disable-frame-rate-limit"],
});

// Intervals between animation frames from the first trace line holding `from` on: up to the first holding
// `until`, or for `until` milliseconds after a second's settling when it is a number.
async function frameTimes(query, from, until, timeout) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  await page.evaluateOnNewDocument(() => {
    window.__trace = [];
    window.buslineTrace = (line) => window.__trace.push(line);
    window.__frames = [];
    const tick = (t) => { window.__frames.push([t, window.__trace.length]); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  });
  await page.goto(`${origin}/${query}`, { waitUntil: "load" });
  const seen = (text) => page.waitForFunction((u) => window.__trace.some((l) => l.includes(u)),
                                              { timeout, polling: 100 }, text);
  await seen(from);
  let window0 = 0, window1 = Infinity;
  if (typeof until === "number") {
    await new Promise((done) => setTimeout(done, 1000));
    window0 = await page.evaluate(() => performance.now());
    await new Promise((done) => setTimeout(done, until));
    window1 = await page.evaluate(() => performance.now());
  } else {
    await seen(until);
  }
  const ms = await page.evaluate((f, u, w0, w1) => {
    const start = window.__trace.findIndex((l) => l.includes(f));
    const end = u ? window.__trace.findIndex((l) => l.includes(u)) : Infinity;
    const out = [];
    for (let i = 1; i < window.__frames.length; i++) {
      const [t, n] = window.__frames[i];
      if (n > start && n <= end && t >= w0 && t <= w1) out.push(t - window.__frames[i - 1][0]);
    }
    return out;
  }, from, typeof until === "number" ? null : until, window0, window1);
  await page.close();
  return ms;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
// The title card: from the first line the page hears (the boot scene's own comes before it listens) up to the
// menu's scene.
const title = await frameTimes("", '"kind":', '"kind":"scene","name":"MainMenu"', 120000);
// Level 0 (started by its flags), eight seconds from a second after the page first hears it.
const level = await frameTimes("?scene=GamePlay&set=Levels=0&silent", '"kind":', 8000, 180000);
await browser.close();
server.close();
// The mean is what a frame costs over the run: the browser hands out some frames back to back while the
// GPU process still renders earlier ones, so the median of the intervals can hide the long ones.
const mean = (v) => v.reduce((a, b) => a + b, 0) / v.length;
const t = mean(title), l = mean(level);
console.log(`frame time at ${width}x${height} on SwiftShader, mean: title card ${t.toFixed(2)} ms (${title.length} ` +
            `frames), level 0 ${l.toFixed(2)} ms (${level.length} frames), ratio ${(l / t).toFixed(2)}x; ` +
            `medians ${median(title).toFixed(2)} and ${median(level).toFixed(2)} ms`);
