// The browser build in a real browser: Debian's chromium (software WebGL) driven through puppeteer-core.
// A player's way from boot through consent, the profile chain and the menu to the garage and a level, on a
// desktop window and on a phone with touch at pixel ratio 3; then a reload keeps the progress.
// usage: node tests/web/smoke.mjs build/web/site [screenshots folder]
import { createServer } from "node:http";
import { readFile, mkdir } from "node:fs/promises";
import { extname, join, resolve } from "node:path";
import puppeteer from "puppeteer-core";

const site = resolve(process.argv[2] ?? "build/web/site");
const shots = resolve(process.argv[3] ?? "build/web/screens");
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                ".data": "application/octet-stream" };

const server = createServer(async (request, response) => {
  const path = new URL(request.url, "http://localhost").pathname;
  const file = join(site, path === "/" ? "index.html" : path);
  if (!file.startsWith(site)) { response.writeHead(403).end(); return; }
  try {
    const body = await readFile(file);
    response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" }).end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist",
         "--autoplay-policy=no-user-gesture-required"],
});

let passed = 0, failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok" : "FAILED"}: ${what}`);
  if (ok) passed++; else failures++;
}

async function open(profile) {
  const page = await browser.newPage();
  await page.setViewport(profile.viewport);
  page.on("pageerror", (e) => console.error(`[${profile.name}] page error: ${e.message}`));
  page.on("console", (m) => { if (m.type() === "error") console.error(`[${profile.name}] ${m.text()}`); });
  await page.evaluateOnNewDocument(() => {
    window.__trace = [];
    window.buslineTrace = (line) => window.__trace.push(line);
  });
  return page;
}

// Waits until the trace holds an event with all the given fields.
async function waitEvent(page, fields, timeout = 60000) {
  await page.waitForFunction((f) => window.__trace.some((line) => {
    const e = JSON.parse(line);
    return Object.entries(f).every(([k, v]) => e[k] === v);
  }), { timeout, polling: 100 }, fields);
}

// Fills a text field and saves it: a tap gives the field the keys, the game takes the text when Save is pressed,
// and the next panel shows. Again from the tap if the field never had the keys.
async function fillIn(page, profile, field, save, next, text) {
  for (let attempt = 1; attempt <= 4; attempt++) {
    await tap(page, profile, field, 60000, false);
    await new Promise((done) => setTimeout(done, 400));
    await page.keyboard.type(text, { delay: 30 });
    await tap(page, profile, save);
    const shown = await waitEvent(page, { kind: "active", path: next, value: true }, 5000).then(() => true, () => false);
    if (shown) return;
  }
  throw new Error(`${field}: the text never reached the game`);
}

// Taps (or clicks) the middle of a widget once the game shows it, as a player would: again if the game did not
// take the first one (it was still starting, or an ad came up at that moment).
async function tap(page, profile, path, timeout = 60000, confirm = true) {
  const end = Date.now() + timeout;
  for (let attempt = 1; Date.now() < end; attempt++) {
    const handle = await page.waitForFunction((p) => {
      if (document.getElementById("loading")) return false;
      // A full-screen ad covers the game for a few seconds; a player waits for it to close.
      let showing = 0;
      for (const line of window.__trace) {
        if (!line.includes('"kind":"ads"')) continue;
        const e = JSON.parse(line);
        if (e.callback === "opened") showing++;
        else if (e.callback === "closed") showing = Math.max(0, showing - 1);
      }
      if (showing) return false;
      const at = Module.ccall("busline_widget_center", "string", ["string"], [p]);
      return at ? at : false;
    }, { timeout: Math.max(1000, end - Date.now()), polling: 100 }, path);
    const [x, y] = (await handle.jsonValue()).split(" ").map(Number);
    const before = await page.evaluate(() => window.__trace.length);
    if (profile.touch) await page.touchscreen.tap(x, y); else await page.mouse.click(x, y);
    if (!confirm) return;
    const taken = await page.waitForFunction((p, from) => window.__trace.slice(from).some((line) =>
      line.includes('"kind":"ui"') && line.includes(`"path":"${p}"`)), { timeout: 5000, polling: 100 }, path, before)
      .then(() => true, () => false);
    if (taken) {
      console.log(`  ${profile.name}: tapped ${path} at ${x}, ${y}` + (attempt > 1 ? ` (try ${attempt})` : ""));
      return;
    }
  }
  throw new Error(`${path}: no tap taken in ${timeout / 1000} s`);
}

async function shot(page, profile, name) {
  await mkdir(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${profile.name}-${name}.png`) });
}

// The share of the screen's pixels that are not black, and how many colours it holds: a drawn screen, not a
// blank one. Read from a screenshot, since WebGL keeps no copy of a presented frame to read back.
async function drawnShare(page) {
  const png = await page.screenshot({ encoding: "base64", type: "png" });
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = "data:image/png;base64," + data;
    await img.decode();
    const copy = document.createElement("canvas");
    copy.width = 64; copy.height = 36;
    const g = copy.getContext("2d");
    g.drawImage(img, 0, 0, copy.width, copy.height);
    const px = g.getImageData(0, 0, copy.width, copy.height).data;
    const colours = new Set();
    let lit = 0;
    for (let i = 0; i < px.length; i += 4) {
      if (px[i] + px[i + 1] + px[i + 2] > 30) lit++;
      colours.add((px[i] >> 4) << 8 | (px[i + 1] >> 4) << 4 | (px[i + 2] >> 4));
    }
    return { lit: +(lit / (px.length / 4)).toFixed(3), colours: colours.size };
  }, png);
}

const profiles = [
  { name: "desktop", viewport: { width: 1280, height: 720, deviceScaleFactor: 1 }, touch: false },
  { name: "phone", viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    touch: true },
];

for (const profile of profiles) {
  const page = await open(profile);
  try {
    await page.goto(`${origin}/`, { waitUntil: "load" });
    await tap(page, profile, "Canvas/PrivacyPanel/AgreeButton", 120000);
    await tap(page, profile, "Canvas/YourDataPanel/AgreeButton");
    check(true, `${profile.name}: consent taken by taps`);
    await fillIn(page, profile, "Canvas/EnterYourNamePanel/NameInputField", "Canvas/EnterYourNamePanel/SaveButton",
                 "Canvas/SelectAvatarSelectionPanel", "Mira");
    await tap(page, profile, "Canvas/SelectAvatarSelectionPanel/Items/Item1");
    await tap(page, profile, "Canvas/SelectAvatarSelectionPanel/SaveButton");
    await fillIn(page, profile, "Canvas/EnterCompanyNamePanel/CompanyNameInputField",
                 "Canvas/EnterCompanyNamePanel/SaveButton", "Canvas/SelectCompanyLogoPanel", "Harbour Lines");
    await tap(page, profile, "Canvas/SelectCompanyLogoPanel/Items/Item2");
    await tap(page, profile, "Canvas/SelectCompanyLogoPanel/SaveButton");
    await tap(page, profile, "Canvas/SelectCountrySelectionPanel/Items/Item0");
    await tap(page, profile, "Canvas/SelectCountrySelectionPanel/SaveButton");
    await tap(page, profile, "Canvas/DrivingLicencePanel/ContinueButton");
    await waitEvent(page, { kind: "active", path: "Canvas/MainMenuPannel", value: true });
    const menu = await drawnShare(page);
    check(menu.lit > 0.5 && menu.colours > 8, `${profile.name}: the menu is drawn (${JSON.stringify(menu)})`);
    await shot(page, profile, "menu");
    await tap(page, profile, "Canvas/MainMenuPannel/PlayButton");
    await waitEvent(page, { kind: "active", path: "Canvas/VehicleSelectionPannel", value: true });
    await shot(page, profile, "garage");
    check(true, `${profile.name}: the garage opens from a tap on Play`);
    await tap(page, profile, "Canvas/VehicleSelectionPannel/SelectButton");
    await tap(page, profile, "Canvas/ModeSelectionPane/CareerButton");
    await tap(page, profile, "Canvas/LevelSelectionPannel/Levels/Level0");
    await waitEvent(page, { kind: "analytics", name: "USER ENTERED IN GAMEPLAY" }, 120000);
    await new Promise((done) => setTimeout(done, 3000));
    const level = await drawnShare(page);
    check(level.lit > 0.5 && level.colours > 8, `${profile.name}: level 0 is drawn (${JSON.stringify(level)})`);
    await shot(page, profile, "level");

    // The profile was saved to IndexedDB: after a reload the chain does not ask for the name again.
    await page.evaluate(() => new Promise((done) => {
      Module.syncProgress();
      setTimeout(done, 1500);
    }));
    await page.reload({ waitUntil: "load" });
    // Without the saved profile the privacy screen would come first and the menu's Play would not show.
    const menuBack = await page.waitForFunction(() => !!Module.ccall && Module.calledRun &&
      Module.ccall("busline_widget_center", "string", ["string"], ["Canvas/MainMenuPannel/PlayButton"]) !== "",
      { timeout: 90000, polling: 200 }).then(() => true, () => false);
    check(menuBack, `${profile.name}: progress survives a reload (the menu comes back without the profile chain)`);
  } catch (e) {
    check(false, `${profile.name}: ${e.message}`);
    const tail = await page.evaluate(() => window.__trace.slice(-15)).catch(() => []);
    for (const line of tail) console.log(`  | ${line.slice(0, 200)}`);
    await shot(page, profile, "failure").catch(() => {});
  }
  await page.close();
}

await browser.close();
server.close();
console.log(`${passed} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
