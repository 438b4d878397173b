// The browser build in a real browser: Debian's chromium (software WebGL) driven through puppeteer-core.
// A player's way from boot through consent, the profile chain and the menu to the garage and a level, on a
// desktop window and on a phone with touch at pixel ratio 3, both at once; then a reload keeps the progress.
// usage: node tests/web/smoke.mjs build/web/site [screenshots folder]
import { createServer } from "node:http";
import { readFile, mkdir, writeFile } from "node:fs/promises";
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
const started = Date.now();
const elapsed = () => `${((Date.now() - started) / 1000).toFixed(1)} s`;
function check(ok, what) {
  console.log(`${ok ? "ok" : "FAILED"}: ${what} [${elapsed()}]`);
  if (ok) passed++; else failures++;
}

// Each profile in a context of its own, so one's saved progress is not the other's.
async function open(profile) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(profile.viewport);
  page.on("pageerror", (e) => console.error(`[${profile.name}] page error: ${e.message}`));
  // A renderer that dies (out of memory, a GPU process lost) shows as a detached page later: say so here.
  page.on("error", (e) => console.error(`[${profile.name}] the page crashed: ${e.message}`));
  page.on("console", (m) => { if (m.type() === "error") console.error(`[${profile.name}] ${m.text()}`); });
  // Every request the page makes must be served: a missing file is a fault even when the game goes on.
  page.missing = [];
  page.on("response", (r) => { if (r.status() >= 400) page.missing.push(`${r.status()} ${r.url()}`); });
  page.on("requestfailed", (r) => page.missing.push(`failed ${r.url()}`));
  await page.evaluateOnNewDocument(() => {
    window.__trace = [];
    window.buslineTrace = (line) => window.__trace.push(line);
    // Whether the page still gets animation frames, for a failure's report.
    window.__frames = 0;
    const tick = () => { window.__frames++; window.__lastFrame = performance.now(); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  });
  return page;
}

// Waits until the trace holds an event with all the given fields.
async function waitEvent(page, fields, timeout = 120000) {
  await page.waitForFunction((f) => window.__trace.some((line) => {
    const e = JSON.parse(line);
    return Object.entries(f).every(([k, v]) => e[k] === v);
  }), { timeout, polling: 100 }, fields);
}

// Where a tap on the widget lands ("x y" in CSS pixels), once the game shows it with nothing over it: the
// game says so only when a tap there reaches it (no ad, no consent form, no other widget on top). A banner
// that comes up moves the widgets out of its way, so the place must hold for a moment first.
async function centre(page, path, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const handle = await page.waitForFunction((p) => !document.getElementById("loading") &&
      (Module.ccall("busline_widget_center", "string", ["string"], [p]) || false),
      { timeout: Math.max(1000, end - Date.now()), polling: 100 }, path);
    const first = await handle.jsonValue();
    await new Promise((done) => setTimeout(done, 400));
    const second = await page.evaluate((p) => Module.ccall("busline_widget_center", "string", ["string"], [p]), path);
    if (second === first) return first.split(" ").map(Number);
    if (Date.now() > end) throw new Error(`${path}: never held its place`);
  }
}

// Taps (or clicks) the middle of a widget, as a player would, and waits for the game to take it. Only when a
// full-screen ad opened between finding the widget and the tap landing (the game shows some as a panel
// opens, some panels several in a row) is it tapped again once the ad has closed, as a player would.
// A starved machine steps the game slowly (at most a tenth of a second a frame) and some panels open after a
// chain of full-screen ads of five game seconds each: the limits leave room for that.
async function tap(page, profile, path, timeout = 180000, confirm = true) {
  const end = Date.now() + timeout;
  for (let attempt = 1; ; attempt++) {
    const [x, y] = await centre(page, path, Math.max(1000, end - Date.now()));
    const before = await page.evaluate(() => window.__trace.length);
    if (profile.touch) await page.touchscreen.tap(x, y); else await page.mouse.click(x, y);
    if (!confirm) return;
    const taken = await page.waitForFunction((p, from) => window.__trace.slice(from).some((line) =>
      line.includes('"kind":"ui"') && line.includes(`"path":"${p}"`) && !line.includes('"ignored"')),
      { timeout: 10000, polling: 100 }, path, before).then(() => true, () => false);
    if (taken) {
      console.log(`  ${profile.name}: tapped ${path} at ${x}, ${y}` + (attempt > 1 ? " (again, after an ad)" : "") +
                  ` [${elapsed()}]`);
      return;
    }
    const adCame = await page.evaluate((from) => window.__trace.slice(from).some((line) =>
      line.includes('"sim":"fullScreenShown"')), before);
    if (!adCame || Date.now() > end) throw new Error(`${path}: the tap at ${x}, ${y} was not taken`);
    console.log(`  ${profile.name}: ${path}: a full-screen ad opened as it was tapped`);
  }
}

// Fills a text field and saves it: a tap gives the field the keys, the game takes the text when Save is
// pressed, and the next panel shows.
async function fillIn(page, profile, field, save, next, text) {
  await tap(page, profile, field, 180000, false);
  await page.keyboard.type(text, { delay: 30 });
  await tap(page, profile, save);
  await waitEvent(page, { kind: "active", path: next, value: true }, 10000);
}

async function shot(page, profile, name) {
  await mkdir(shots, { recursive: true });
  // In CSS pixels, as small as the screen looks: the checks read the full-resolution picture.
  const { width, height, deviceScaleFactor } = profile.viewport;
  await page.screenshot({ path: join(shots, `${profile.name}-${name}.png`),
                          clip: { x: 0, y: 0, width, height, scale: 1 / deviceScaleFactor } });
}

// A screenshot's look: the share of pixels that are not black, how many colours it holds (a drawn screen, not
// a blank one or a single plate), and the mean colour around each given point (CSS pixels). Read from a
// screenshot, since WebGL keeps no copy of a presented frame to read back.
async function look(page, points = []) {
  const png = await page.screenshot({ encoding: "base64", type: "png" });
  return page.evaluate(async (data, points) => {
    const img = new Image();
    img.src = "data:image/png;base64," + data;
    await img.decode();
    const copy = document.createElement("canvas");
    copy.width = innerWidth; copy.height = innerHeight;
    const g = copy.getContext("2d");
    g.drawImage(img, 0, 0, copy.width, copy.height);
    const px = g.getImageData(0, 0, copy.width, copy.height).data;
    const colours = new Set();
    let lit = 0, n = 0;
    for (let i = 0; i < px.length; i += 4 * 7, n++) {
      if (px[i] + px[i + 1] + px[i + 2] > 30) lit++;
      colours.add((px[i] >> 4) << 8 | (px[i + 1] >> 4) << 4 | (px[i + 2] >> 4));
    }
    const at = points.map(([x, y]) => {
      const sum = [0, 0, 0];
      let count = 0;
      for (let dy = -3; dy <= 3; dy++) for (let dx = -3; dx <= 3; dx++) {
        const i = 4 * (Math.round(y + dy) * copy.width + Math.round(x + dx));
        for (let c = 0; c < 3; c++) sum[c] += px[i + c];
        count++;
      }
      return sum.map((v) => Math.round(v / count));
    });
    return { lit: +(lit / n).toFixed(3), colours: colours.size, at };
  }, png, points);
}

// The page's full-screen button is shown, inside the view, and over none of the game's banners or widgets
// (the game says what lies under the box, as laid out for its last frame).
async function fullscreenClear(page) {
  return page.evaluate(() => {
    const b = document.getElementById("fullscreen");
    if (b.hidden) return "hidden";
    const r = b.getBoundingClientRect();
    if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return "outside the view";
    return Module._busline_area_clear(r.left, r.top, r.right, r.bottom) === 1 ? "clear" : "over the game";
  });
}

// The look of the screen holding the widget, with the colour at its centre: taken while nothing covers it (the
// game says the widget can be tapped before and after the picture; a full-screen ad may come in between).
async function lookAt(page, path, timeout = 180000) {
  const end = Date.now() + timeout;
  for (;;) {
    const place = await centre(page, path, Math.max(1000, end - Date.now()));
    const seen = await look(page, [place]);
    const after = await page.evaluate((p) => Module.ccall("busline_widget_center", "string", ["string"], [p]), path);
    if (after === place.map((v) => v.toFixed(1)).join(" ")) return seen;
    if (Date.now() > end) throw new Error(`${path}: never stayed in view for a screenshot`);
  }
}

// The game's buttons are blue plates.
const blue = ([r, g, b]) => b > r + 60 && b > g + 20;

const profiles = [
  { name: "desktop", viewport: { width: 1280, height: 720, deviceScaleFactor: 1 }, touch: false },
  { name: "phone", viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    touch: true },
];

// Both profiles at once, each in a context of its own; PROFILE=phone runs one of them.
async function run(profile) {
  const page = await open(profile);
  try {
    await page.goto(`${origin}/`, { waitUntil: "load" });
    await tap(page, profile, "Canvas/PrivacyPanel/AgreeButton", 180000);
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
    // The garage's 20-second intro plays first; a player skips it (on a slow software renderer a frame steps
    // at most a tenth of a second, so waiting it out takes a minute or more).
    await tap(page, profile, "Canvas/SkipButton");
    await waitEvent(page, { kind: "active", path: "Canvas/MainMenuPannel", value: true });
    const menu = await lookAt(page, "Canvas/MainMenuPannel/PlayButton");
    check(menu.lit > 0.5 && menu.colours > 20 && blue(menu.at[0]),
          `${profile.name}: the menu is drawn, its Play button blue (${JSON.stringify(menu)})`);
    await shot(page, profile, "menu");
    const onMenu = await fullscreenClear(page);
    // The game's answer is worth something only if it also says no: over the Play button it must.
    const [px, py] = await centre(page, "Canvas/MainMenuPannel/PlayButton", 180000);
    const overPlay = await page.evaluate((x, y) => Module._busline_area_clear(x - 4, y - 4, x + 4, y + 4), px, py);
    check(onMenu === "clear" && overPlay === 0,
          `${profile.name}: the full-screen button on the menu is ${onMenu} (a box over Play: ${overPlay ? "clear" : "not clear"})`);
    await tap(page, profile, "Canvas/MainMenuPannel/PlayButton");
    await waitEvent(page, { kind: "active", path: "Canvas/VehicleSelectionPannel", value: true });
    await shot(page, profile, "garage");
    check(true, `${profile.name}: the garage opens from a tap on Play`);
    await tap(page, profile, "Canvas/VehicleSelectionPannel/SelectButton");
    await tap(page, profile, "Canvas/ModeSelectionPane/CareerButton");
    await tap(page, profile, "Canvas/LevelSelectionPannel/Levels/Level0");
    await waitEvent(page, { kind: "analytics", name: "USER ENTERED IN GAMEPLAY" }, 180000);
    // The level starts as a player starts it: past the intro, the instructions closed, the engine on.
    await tap(page, profile, "Canvas/Skipbutton");
    await tap(page, profile, "Canvas/Instructon_Panel/CloseButton");
    await tap(page, profile, "Canvas/StartEngineButton");
    const level = await lookAt(page, "Canvas/Drive_cavs/PauseButton");
    const memory = await page.evaluate(() => ({ wasm: Module.HEAP8.length >> 20, canvas: [Module.canvas.width, Module.canvas.height],
                                                js: performance.memory ? performance.memory.usedJSHeapSize >> 20 : 0 }));
    console.log(`  ${profile.name}: in level 0 the game's memory is ${memory.wasm} MB, the page's script heap ` +
                `${memory.js} MB, the canvas ${memory.canvas.join("x")}`);
    check(level.lit > 0.5 && level.colours > 20 && blue(level.at[0]),
          `${profile.name}: level 0 is drawn, its Pause button blue (${JSON.stringify(level)})`);
    await shot(page, profile, "level");
    // The level shows its top banner where the button once sat.
    await new Promise((done) => setTimeout(done, 600)); // the page places its button twice a second
    const onLevel = await fullscreenClear(page);
    check(onLevel === "clear", `${profile.name}: the full-screen button in level 0 is ${onLevel}`);

    // What was saved is in IndexedDB once the write-back settles. After a reload the profile chain opens
    // again (it does on every start, and is skipped); the menu then reads the stored keys instead of
    // writing its first-start ones.
    const firstStart = (trace) => trace.some((line) => line.includes('"op":"set","key":"Level1"'));
    check(firstStart(await page.evaluate(() => window.__trace)), `${profile.name}: the first start stored its keys`);
    if (profile.touch) {
      // The phone's reload is the page's own after the browser takes its WebGL context and gives a new one
      // (as a GPU reset does): the game kept nothing it could draw with, so the page saves and starts again.
      await page.evaluate(() => {
        window.__lose = Module.canvas.getContext("webgl2").getExtension("WEBGL_lose_context");
        window.__lose.loseContext();
      });
      const restarted = page.waitForNavigation({ waitUntil: "load", timeout: 60000 });
      await page.evaluate(() => new Promise((done) => setTimeout(() => { window.__lose.restoreContext(); done(); }, 200)));
      await restarted;
    } else {
      await page.evaluate(() => Module.syncProgress());
      await page.reload({ waitUntil: "load" });
    }
    await tap(page, profile, "Canvas/PrivacyPanel/SkipButton", 180000);
    await centre(page, "Canvas/MainMenuPannel/PlayButton", 120000);
    check(!firstStart(await page.evaluate(() => window.__trace)),
          `${profile.name}: progress survives a reload (the menu finds the stored keys)`);
    check(page.missing.length === 0, `${profile.name}: every request served (${page.missing.join(", ") || "none missing"})`);
  } catch (e) {
    check(false, `${profile.name}: ${e.message}`);
    // The game's own last steps, without the ad network's chatter.
    const tail = await page.evaluate(() => window.__trace.filter((l) => !l.includes('"kind":"ads"')).slice(-15))
      .catch(() => []);
    for (const line of tail) console.log(`  | ${line.slice(0, 200)}`);
    const state = await page.evaluate(() => ({ visibility: document.visibilityState, frames: window.__frames,
      sinceLastFrame: Math.round(performance.now() - window.__lastFrame), wasmMB: Module.HEAP8 ? Module.HEAP8.length >> 20 : 0 }))
      .catch((e) => ({ unreachable: e.message }));
    console.log(`  | the page: ${JSON.stringify(state)}`);
    await shot(page, profile, "failure").catch(() => {});
  }
  // The game's trace beside the screenshots, for a look at what took its time or went wrong.
  const trace = await page.evaluate(() => window.__trace.join("\n")).catch(() => "");
  await writeFile(join(shots, `${profile.name}-trace.jsonl`), trace + "\n").catch(() => {});
  await page.browserContext().close();
}

await Promise.all(profiles.filter((p) => !process.env.PROFILE || p.name === process.env.PROFILE).map(run));
await browser.close();
server.close();
console.log(`${passed} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
