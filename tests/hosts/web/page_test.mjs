// The page end to end, in the system's Chromium driven by playwright-core: served by a plain
// `python3 -m http.server` on 127.0.0.1, it must show the default picture through the palette at
// once, take a picture through its file input, end a run as the PC does and offer the same
// screen.bmp that the native `lens --headless --frames N` writes at the same frame, and convert a
// PNG in the page as lens-prepare does (its tone path, grey and colour ramps).
//
//   node page_test.mjs PAGE_DIR NATIVE_LENS NATIVE_PREPARE
//
// The browser is `chromium` on PATH, or the one LENS_CHROMIUM names (browser.mjs).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { launchChromium, serve } from "./browser.mjs";

const [pageDir, nativeLens, nativePrepare] = process.argv.slice(2);
const COLUMNS = 320;
const ROWS = 200;
const WAIT_MS = 15000;

// The pixel rows of an 8-bit picture, top row first, varying along both axes.
function bmpRows(width, height) {
  return Array.from({ length: height }, (_, row) =>
    Uint8Array.from({ length: width }, (_, column) =>
      (column * 7 + row * 3 + ((column ^ row) & 15)) & 255));
}

// Each row as runs of (count, index), then the end of the line; the end of the picture last.
function rle8(rows) {
  const bytes = [];
  for (const row of rows.slice().reverse()) {
    for (let at = 0; at < row.length;) {
      let count = 1;
      while (at + count < row.length && count < 255 && row[at + count] === row[at]) {
        ++count;
      }
      bytes.push(count, row[at]);
      at += count;
    }
    bytes.push(0, 0);
  }
  bytes.push(0, 1);
  return Buffer.from(bytes);
}

// An 8-bit BMP (width a multiple of 4), uncompressed or RLE-compressed, whose palette runs dark
// to light.
function eightBitBmp(width = COLUMNS, height = ROWS, { rle = false } = {}) {
  const rows = bmpRows(width, height);
  const pixels = rle ? rle8(rows) : Buffer.concat(rows.slice().reverse());
  const file = Buffer.alloc(1078 + pixels.length);
  file.write("BM", 0, "latin1");
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(1078, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(8, 28);
  file.writeUInt32LE(rle ? 1 : 0, 30);
  file.writeUInt32LE(pixels.length, 34);
  for (let i = 0; i < 256; ++i) {
    file[54 + 4 * i] = i; // blue
    file[54 + 4 * i + 1] = (i * 3) >> 2; // green
    file[54 + 4 * i + 2] = i >> 1; // red
  }
  pixels.copy(file, 1078);
  return file;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) {
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) {
    c = CRC_TABLE[(c ^ byte) & 255] ^ (c >>> 8);
  }
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An opaque RGB PNG of another size and shape than the screen, with no colour-space chunks, so
// that every browser decodes it to the stored values.
function testPng(width, height) {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    const at = y * (width * 3 + 1);
    for (let x = 0; x < width; ++x) {
      rows[at + 1 + 3 * x] = (x * 255) / (width - 1);
      rows[at + 2 + 3 * x] = (y * 255) / (height - 1);
      rows[at + 3 + 3 * x] = ((x >> 4) ^ (y >> 4)) & 1 ? 200 : 40;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", deflateSync(rows)),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
}

let scratch;
let server;
let browser;
let page;

function runNative(args) {
  const result = spawnSync(args[0], args.slice(1), { cwd: scratch, encoding: "utf8" });
  assert.equal(result.status, 0, `${args.join(" ")}: ${result.stderr}`);
}

// What `lens --headless --frames N` writes for `picture` (a file in the scratch folder).
function nativeScreenshot(picture, frames) {
  rmSync(join(scratch, "screen.bmp"), { force: true });
  runNative([nativeLens, "--headless", "--frames", String(frames), picture]);
  return readFileSync(join(scratch, "screen.bmp"));
}

// Waits for a run on `picture` past its first `frames`, and one that started after the first
// `after` runs.
async function waitForRun(picture, frames, on = page, after = 0) {
  try {
    await on.waitForFunction(
      ([name, count, runs]) =>
        window.lensPage.phase === "running" && window.lensPage.picture === name &&
        window.lensPage.frames >= count && window.lensPage.runs > runs,
      [picture, frames, after],
      { timeout: WAIT_MS },
    );
  } catch (error) {
    const status = await on.locator("#status").textContent();
    throw new Error(`no run on ${picture}; the page says "${status}"`, { cause: error });
  }
}

async function press(button, on = page) {
  const box = await on.locator("#screen").boundingBox();
  await on.mouse.move(box.x + box.width / 3, box.y + box.height / 2);
  await on.mouse.down({ button });
  await on.waitForTimeout(100);
  await on.mouse.up({ button });
}

// The download that clicking `link` offers: its suggested name and its bytes.
async function downloaded(link, on = page) {
  const downloading = on.waitForEvent("download", { timeout: WAIT_MS });
  await on.locator(link).click();
  const download = await downloading;
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

// Waits for the run to end and gives the frame count it ended at and the offered download.
async function endedRun(on = page) {
  await on.waitForFunction(() => window.lensPage.phase === "ended", null, { timeout: WAIT_MS });
  const frames = await on.evaluate(() => window.lensPage.frames);
  const { name, bytes } = await downloaded("#download", on);
  assert.equal(name, "screen.bmp");
  assert.ok(await on.locator("#shot").isVisible(), "the screenshot is shown");
  return { frames, bytes };
}

// Ends the run with `button` and gives the frame count it ended at and the offered download.
async function endRun(button, on = page) {
  await press(button, on);
  return endedRun(on);
}

before(async () => {
  for (const native of [nativeLens, nativePrepare]) {
    assert.ok(existsSync(native), `no ${native}: the page is compared with the release build, ` +
                                  "so build that first (make test does)");
  }
  scratch = mkdtempSync(join(tmpdir(), "lens-page-"));
  writeFileSync(join(scratch, "test.bmp"), eightBitBmp());
  server = await serve(pageDir);
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1000, height: 700 }, acceptDownloads: true });
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  await page.goto(server.url);
});

after(async () => {
  await browser?.close();
  server?.child.kill();
  rmSync(scratch, { recursive: true, force: true });
});

test("the default picture runs at once, through the palette, in 4:3, crisp", async () => {
  await waitForRun("default.bmp", 10);
  // The count and the pixels are read in one turn of the page's event loop: the same frame.
  const shown = await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const box = canvas.getBoundingClientRect();
    return {
      frames: window.lensPage.frames,
      pixels: Array.from(pixels),
      size: [canvas.width, canvas.height],
      box: [box.width, box.height],
      rendering: getComputedStyle(canvas).imageRendering,
    };
  });
  assert.deepEqual(shown.size, [COLUMNS, ROWS]);
  assert.ok(Math.abs(shown.box[0] / shown.box[1] - 4 / 3) < 0.01, `shown as ${shown.box}`);
  assert.equal(shown.rendering, "pixelated");
  writeFileSync(join(scratch, "default.bmp"), readFileSync(join(pageDir, "default.bmp")));
  const native = nativeScreenshot("default.bmp", shown.frames);
  // The DAC keeps 6 bits of each colour and widens them again, rounded.
  const widen = (value) => Math.floor(((value >> 2) * 255 + 31) / 63);
  let wrong = 0;
  for (let row = 0; row < ROWS; ++row) {
    for (let column = 0; column < COLUMNS; ++column) {
      const index = native[1078 + (ROWS - 1 - row) * COLUMNS + column];
      const entry = 54 + 4 * index;
      const expected = [widen(native[entry + 2]), widen(native[entry + 1]), widen(native[entry])];
      const at = 4 * (row * COLUMNS + column);
      if (shown.pixels.slice(at, at + 3).some((value, i) => value !== expected[i])) {
        ++wrong;
      }
    }
  }
  assert.equal(wrong, 0, `pixels unlike the native frame ${shown.frames}`);
});

test("the screen stays 4:3 and fits a page of another shape", async () => {
  await page.setViewportSize({ width: 1200, height: 500 });
  const [stage, screen] = await page.evaluate(() =>
    ["stage", "screen"].map((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return [box.x, box.y, box.width, box.height];
    }));
  await page.setViewportSize({ width: 1000, height: 700 });
  assert.ok(Math.abs(screen[2] / screen[3] - 4 / 3) < 0.01);
  assert.ok(Math.abs(screen[3] - stage[3]) < 1, "as tall as the stage");
  assert.ok(Math.abs(screen[0] - stage[0] - (stage[2] - screen[2]) / 2) < 1, "centred");
});

// Page shapes, as a phone held either way and a small window: whether it is a touch screen.
const SHAPES = [
  [{ width: 844, height: 390 }, true],
  [{ width: 640, height: 360 }, false],
  [{ width: 390, height: 844 }, true],
];
for (const [viewport, touch] of SHAPES) {
  test(`at ${viewport.width}x${viewport.height} the picture is the largest 4:3 box the page ` +
       "allows, and stays so as the run ends", async () => {
    const context = await browser.newContext({ viewport, hasTouch: touch, isMobile: touch,
                                               serviceWorkers: "block" });
    try {
      const shaped = await context.newPage();
      await shaped.goto(server.url);
      await waitForRun("default.bmp", 3, shaped);
      const measure = () => shaped.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const shown = box(window.lensPage.phase === "ended" ? "shot" : "screen");
        const side = box("side");
        const { scrollWidth, scrollHeight } = document.documentElement;
        return { shown: [shown.x, shown.y, shown.width, shown.height], side: [side.x, side.y],
                 page: [scrollWidth, scrollHeight] };
      });
      const running = await measure();
      const [, , width, height] = running.shown;
      assert.ok(Math.abs(width / height - 4 / 3) < 0.01, `shown as ${width}x${height}`);
      if (viewport.width > viewport.height) {
        // Beside the controls, at least 80 % of the page's height, and nothing to scroll.
        assert.ok(height >= 0.8 * viewport.height, `${height} px of ${viewport.height}`);
        assert.ok(running.side[0] >= running.shown[0] + width - 1, "the controls beside it");
        assert.deepEqual(running.page, [viewport.width, viewport.height], "no overflow");
      } else {
        assert.ok(Math.abs(width - viewport.width) < 1, `${width} px of ${viewport.width}`);
        assert.equal(running.page[0], viewport.width, "no sideways overflow");
      }
      if (touch) {
        await shaped.touchscreen.tap(running.shown[0] + width / 2, running.shown[1] + height / 2);
      } else {
        await press("left", shaped);
      }
      await shaped.waitForFunction(() => window.lensPage.phase === "ended", null,
                                   { timeout: WAIT_MS });
      assert.deepEqual((await measure()).shown, running.shown, "the same box once ended");
    } finally {
      await context.close();
    }
  });
}

test("F takes the screen to the full screen and back, still 4:3", async () => {
  await page.keyboard.press("f");
  await page.waitForFunction(() => document.fullscreenElement?.id === "stage", null,
                             { timeout: WAIT_MS });
  const box = await page.locator("#screen").boundingBox();
  assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `shown as ${box.width}x${box.height}`);
  await page.keyboard.press("f");
  await page.waitForFunction(() => !document.fullscreenElement, null, { timeout: WAIT_MS });
});

test("the right button's press does not open the browser's menu", async () => {
  const opened = await page.evaluate(() =>
    document.getElementById("screen").dispatchEvent(
      new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 })));
  assert.equal(opened, false);
});

test("an 8-bit BMP goes in as it is; a left press ends the run with the native screenshot", async () => {
  await page.setInputFiles("#file", { name: "test.bmp", mimeType: "image/bmp",
                                      buffer: readFileSync(join(scratch, "test.bmp")) });
  await waitForRun("test.bmp", 5);
  const { frames, bytes } = await endRun("left");
  assert.ok(frames >= 5);
  assert.deepEqual(bytes, nativeScreenshot("test.bmp", frames));
});

test("in full screen an ended run offers its frame, Run again, and the browser's menu on it",
     async () => {
  const before = await runs();
  await page.locator("#again").click();
  await waitForRun("test.bmp", 5, page, before);
  await page.keyboard.press("f");
  await page.waitForFunction(() => document.fullscreenElement?.id === "stage", null,
                             { timeout: WAIT_MS });
  try {
    await press("left");
    await page.waitForFunction(() => window.lensPage.phase === "ended", null, { timeout: WAIT_MS });
    const frames = await page.evaluate(() => window.lensPage.frames);
    const { name, bytes } = await downloaded("#stage-download");
    assert.equal(name, "screen.bmp");
    assert.deepEqual(bytes, nativeScreenshot("test.bmp", frames));
    // The saved frame is an image like any other: its menu (Save image as) is the browser's.
    const menu = await page.evaluate(() => document.getElementById("shot").dispatchEvent(
      new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 })));
    assert.equal(menu, true, "the menu over the saved frame is not held back");
    const again = await runs();
    await page.locator("#stage-controls [data-action=again]").click();
    await waitForRun("test.bmp", 3, page, again);
    assert.ok(!(await page.locator("#stage-controls").isVisible()), "nothing over a run");
  } finally {
    await page.keyboard.press("f");
    await page.waitForFunction(() => !document.fullscreenElement, null, { timeout: WAIT_MS });
  }
});

test("a middle press does not end the run; a right press does", async () => {
  await page.locator("#again").click();
  await waitForRun("test.bmp", 3);
  await press("middle");
  const before = await page.evaluate(() => window.lensPage.frames);
  await page.waitForTimeout(300);
  const after = await page.evaluate(() => window.lensPage);
  assert.equal(after.phase, "running");
  assert.ok(after.frames > before, "frames still come");
  const { frames, bytes } = await endRun("right");
  assert.deepEqual(bytes, nativeScreenshot("test.bmp", frames));
});

test("a picture dropped on the page runs", async () => {
  const bytes = Array.from(readFileSync(join(scratch, "test.bmp")));
  await page.evaluate((content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(content)], "dropped.bmp", { type: "image/bmp" }));
    document.getElementById("stage").dispatchEvent(
      new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
  }, bytes);
  await waitForRun("dropped.bmp", 3);
  const { frames, bytes: shot } = await endRun("left");
  assert.deepEqual(shot, nativeScreenshot("test.bmp", frames));
});

// A finger drawn from (x, y) by (dx, dy) in `steps` moves, and lifted.
async function swipe(on, [x, y], [dx, dy], steps = 6) {
  const session = await on.context().newCDPSession(on);
  const touch = (type, at) => session.send(
    "Input.dispatchTouchEvent", { type, touchPoints: at ? [{ x: at[0], y: at[1] }] : [] });
  await touch("touchStart", [x, y]);
  for (let step = 1; step <= steps; ++step) {
    await touch("touchMove", [x + (dx * step) / steps, y + (dy * step) / steps]);
  }
  await touch("touchEnd");
  await session.detach();
}

test("on a touch screen a swipe over the picture is not a press, and a tap ends the run",
     async () => {
  const touch = await browser.newContext({ hasTouch: true, viewport: { width: 600, height: 800 } });
  try {
    const phone = await touch.newPage();
    await phone.goto(server.url);
    await phone.waitForFunction(() => window.lensPage.phase === "running" &&
                                      window.lensPage.frames >= 5, null, { timeout: WAIT_MS });
    const box = await phone.locator("#screen").boundingBox();
    await swipe(phone, [box.x + box.width / 2, box.y + box.height * 0.7], [5, -60]);
    const swiped = await phone.evaluate(() => window.lensPage.frames);
    await phone.waitForTimeout(300);
    assert.equal(await phone.evaluate(() => window.lensPage.phase), "running");
    assert.ok(await phone.evaluate(() => window.lensPage.frames) > swiped, "frames still come");
    const now = await phone.locator("#screen").boundingBox(); // where the swipe left it
    await phone.touchscreen.tap(now.x + now.width / 2, now.y + now.height / 2);
    await phone.waitForFunction(() => window.lensPage.phase === "ended", null,
                                { timeout: WAIT_MS });
    assert.ok(await phone.locator("#download").isVisible());
  } finally {
    await touch.close();
  }
});

const CONVERSIONS = [["tone", ["--tone"]], ["grey", ["--gray"]], ["ramp", ["--ramp", "255,153,51"]]];
for (const [palette, prepareArgs] of CONVERSIONS) {
  test(`a PNG is converted in the page as lens-prepare ${prepareArgs.join(" ")} does`, async () => {
    const name = `test-${palette}.png`;
    writeFileSync(join(scratch, name), testPng(500, 333));
    runNative([nativePrepare, "--fit", ...prepareArgs, name, `${palette}.bmp`]);
    await page.selectOption("#palette", palette);
    if (palette === "ramp") {
      await page.locator("#ramp-colour").fill("#ff9933");
    }
    await page.selectOption("#fitting", "1");
    await page.setInputFiles("#file", join(scratch, name));
    await waitForRun(name, 5);
    const { frames, bytes } = await endRun("left");
    assert.deepEqual(bytes, nativeScreenshot(`${palette}.bmp`, frames));
  });
}

// A picture made by ImageMagick in the scratch folder, from its arguments.
function magick(name, ...args) {
  runNative(["convert", ...args, name]);
  return join(scratch, name);
}

const runs = (on = page) => on.evaluate(() => window.lensPage.runs);

// The file input as a user reaches it: focused first, as a click on it leaves it. Gives the
// number of runs before, for waitForRun.
async function choose(file, on = page) {
  const before = await runs(on);
  await on.locator("#file").focus();
  await on.setInputFiles("#file", file);
  return before;
}

test("the last picture chosen wins over a slower one chosen before it", async () => {
  const big = magick("slow.jpg", "-size", "4000x3000", "gradient:red-blue");
  const small = magick("quick.gif", "-size", "40x30", "pattern:checkerboard");
  await page.evaluate(() => {
    window.namesShown = [];
    new MutationObserver(() => window.namesShown.push(
      document.getElementById("picture-name").textContent))
      .observe(document.getElementById("picture-name"), { childList: true, characterData: true,
                                                          subtree: true });
  });
  await choose(big);
  await page.waitForTimeout(50);
  await choose(small);
  await waitForRun("quick.gif", 3);
  // Time enough for the JPEG's conversion to have ended, had it gone on.
  await page.waitForTimeout(3000);
  const shown = await page.evaluate(() => ({
    picture: window.lensPage.picture,
    name: document.getElementById("picture-name").textContent,
    names: window.namesShown,
    status: document.getElementById("status").textContent,
  }));
  assert.equal(shown.picture, "quick.gif");
  assert.equal(shown.name, "quick.gif");
  assert.ok(!shown.names.includes("slow.jpg"), `names shown: ${shown.names}`);
  assert.match(shown.status, /quick\.gif/);
});

// A change of an option, the picture it applies to, and what lens-prepare makes of that picture.
const CHANGES = [
  ["default.bmp", "#palette", "grey", /grey ramp/, ["--gray"]],
  ["test.bmp", "#fitting", "1", /whole, with bars/, ["--fit", "--tone"]],
];
for (const [picture, control, value, said, prepareArgs] of CHANGES) {
  test(`a change of ${control} runs ${picture} again with it at once; Run again keeps it`,
       async () => {
    writeFileSync(join(scratch, "default.bmp"), readFileSync(join(pageDir, "default.bmp")));
    runNative([nativePrepare, ...prepareArgs, picture, "changed.bmp"]);
    const context = await browser.newContext({ serviceWorkers: "block", acceptDownloads: true,
                                               viewport: { width: 1000, height: 700 } });
    try {
      const fresh = await context.newPage();
      await fresh.goto(server.url);
      await waitForRun("default.bmp", 3, fresh);
      if (picture !== "default.bmp") {
        await waitForRun(picture, 3, fresh, await choose(join(scratch, picture), fresh));
      }
      const before = await runs(fresh);
      await fresh.selectOption(control, value);
      await waitForRun(picture, 5, fresh, before);
      const status = await fresh.locator("#status").textContent();
      assert.match(status, new RegExp(`^Running on ${picture.replace(".", "\\.")} \\(.*`));
      assert.match(status, said);
      const { frames, bytes } = await endRun("left", fresh);
      assert.deepEqual(bytes, nativeScreenshot("changed.bmp", frames));
      const again = await runs(fresh);
      await fresh.locator("#again").click();
      await waitForRun(picture, 5, fresh, again);
      const rerun = await endRun("left", fresh);
      assert.deepEqual(rerun.bytes, nativeScreenshot("changed.bmp", rerun.frames));
      // Chosen anew, a picture the program takes as it is runs as it is.
      await waitForRun("test.bmp", 3, fresh, await choose(join(scratch, "test.bmp"), fresh));
      assert.match(await fresh.locator("#status").textContent(), /as it is/);
    } finally {
      await context.close();
    }
  });
}

test("after a choice the shortcuts work, and Enter on the focused picture ends the run",
     async () => {
  await waitForRun("test.bmp", 3, page, await choose(join(scratch, "test.bmp")));
  assert.equal(await page.evaluate(() => document.activeElement.id), "screen");
  const before = await runs();
  await page.keyboard.press("r");
  await page.waitForFunction((count) => window.lensPage.runs > count, before, { timeout: WAIT_MS });
  await waitForRun("test.bmp", 5);
  // A press on the picture takes the focus there from wherever it was.
  await page.locator("#fullscreen").focus();
  await press("middle");
  assert.equal(await page.evaluate(() => document.activeElement.id), "screen");
  await page.keyboard.press("Enter");
  const { frames, bytes } = await endedRun();
  assert.deepEqual(bytes, nativeScreenshot("test.bmp", frames));
  await page.locator("#again").click();
  await waitForRun("test.bmp", 3);
});

// The accessibility tree as Chromium gives it to a screen reader.
async function accessibleNodes(on = page) {
  const session = await on.context().newCDPSession(on);
  const { nodes } = await session.send("Accessibility.getFullAXTree");
  await session.detach();
  return nodes.filter((node) => !node.ignored).map((node) => ({
    role: node.role?.value,
    name: node.name?.value || "",
    live: node.properties?.find((property) => property.name === "live")?.value.value,
  }));
}

test("a screen reader hears the picture, what it shows, its end, and the status", async () => {
  await waitForRun("test.bmp", 3, page, await choose(join(scratch, "test.bmp")));
  const running = await accessibleNodes();
  const picture = running.find((node) => node.role === "image");
  assert.ok(picture, `no image among ${running.map((node) => node.role)}`);
  assert.match(picture.name, /lens moving over test\.bmp/);
  const status = running.find((node) => node.role === "status");
  assert.equal(status?.live, "polite");
  // One live region, and no second way to open a picture beside its button.
  const regions = running.filter((node) => node.role === "status" || node.live === "polite" ||
                                           node.live === "assertive");
  assert.equal(regions.length, 1, `live: ${JSON.stringify(regions)}`);
  const openers = running.filter((node) => /picture/i.test(node.name) && node.role === "button");
  assert.deepEqual(openers.map((node) => node.name), ["Open a picture"]);
  await endRun("left");
  const ended = await accessibleNodes();
  const shot = ended.find((node) => node.role === "image");
  assert.match(shot.name, /screen\.bmp/);
  assert.ok(ended.some((node) => /^Ended after \d+ frames on test\.bmp/.test(node.name)),
            "the end is told");
});

for (const rle of [false, true]) {
  test(`a 640x400 8-bit BMP${rle ? ", RLE-compressed," : ""} is converted as lens-prepare does`,
       async () => {
    const name = rle ? "large-rle.bmp" : "large.bmp";
    writeFileSync(join(scratch, "large.bmp"), eightBitBmp(640, 400));
    writeFileSync(join(scratch, name), eightBitBmp(640, 400, { rle }));
    runNative([nativePrepare, "--tone", "large.bmp", "large-prepared.bmp"]);
    await page.selectOption("#palette", "tone");
    await page.selectOption("#fitting", "0");
    await choose(join(scratch, name));
    await waitForRun(name, 5);
    const { frames, bytes } = await endRun("left");
    assert.deepEqual(bytes, nativeScreenshot("large-prepared.bmp", frames));
  });
}

// A PNG whose header states a size beyond what a tab can hold, with nothing after it.
function oversizedPng() {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(40000, 0);
  header.writeUInt32BE(40000, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        pngChunk("IHDR", header)]);
}

const REFUSED = [
  ["broken.png", () => Buffer.from("\x89PNG\r\n\x1a\nnot a picture"), /cannot decode/],
  ["oversized.png", oversizedPng, /40000x40000/],
];
for (const [name, content, why] of REFUSED) {
  test(`${name} is refused in one sentence, and the run goes on`, async () => {
    await waitForRun("test.bmp", 3, page, await choose(join(scratch, "test.bmp")));
    writeFileSync(join(scratch, name), content());
    await choose(join(scratch, name));
    await page.waitForFunction((named) => document.getElementById("status").textContent
                                            .startsWith(`Cannot use ${named}`),
                               name, { timeout: WAIT_MS });
    const status = await page.locator("#status").textContent();
    assert.match(status, why);
    assert.doesNotMatch(status, /\.\./);
    assert.equal(status.match(/[.!?](\s|$)/g).length, 1, `"${status}" is one sentence`);
    assert.equal(await page.locator("#picture-name").textContent(), "test.bmp");
    await waitForRun("test.bmp", 3);
  });
}

test("a hidden page holds its run, and takes it up again without a burst", async () => {
  await waitForRun("test.bmp", 3);
  const setHidden = (hidden) => page.evaluate((value) => {
    Object.defineProperty(document, "visibilityState", { value: value ? "hidden" : "visible",
                                                         configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  await setHidden(true);
  await page.waitForTimeout(100);
  const hiddenAt = await page.evaluate(() => window.lensPage.frames);
  await page.waitForTimeout(1000);
  assert.ok(await page.evaluate(() => window.lensPage.frames) - hiddenAt <= 1, "no frames hidden");
  await setHidden(false);
  const shownAt = await page.evaluate(() => window.lensPage.frames);
  await page.waitForTimeout(500);
  const after = await page.evaluate(() => window.lensPage.frames) - shownAt;
  assert.ok(after > 5 && after < 45, `${after} frames in the half second after`);
});

function ffmpeg(args) {
  const result = spawnSync("ffmpeg", ["-v", "error", ...args], { maxBuffer: 1 << 28 });
  assert.equal(result.status, 0, `ffmpeg ${args.join(" ")}: ${result.stderr}`);
  return result.stdout;
}

const BLOCK = 8;

// An RGB frame as the mean colours of its 8 x 8 blocks, which a lossy video keeps well.
function blockMeans(rgb) {
  const across = COLUMNS / BLOCK;
  const means = new Float64Array(across * (ROWS / BLOCK) * 3);
  for (let row = 0; row < ROWS; ++row) {
    for (let column = 0; column < COLUMNS; ++column) {
      const block = Math.floor(row / BLOCK) * across + Math.floor(column / BLOCK);
      for (let c = 0; c < 3; ++c) {
        means[3 * block + c] += rgb[3 * (row * COLUMNS + column) + c] / (BLOCK * BLOCK);
      }
    }
  }
  return means;
}

// The mean difference of two frames' block colours over the blocks that `mask` marks.
function meanDifference(a, b, mask) {
  let sum = 0;
  let count = 0;
  mask.forEach((marked, block) => {
    for (let c = 0; marked && c < 3; ++c) {
      sum += Math.abs(a[3 * block + c] - b[3 * block + c]);
      count += 1;
    }
  });
  return sum / count;
}

// A BMP as RGB pixels, top row first.
function bmpAsRgb(path) {
  return ffmpeg(["-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]);
}

test("a clip recorded until the run ends is a video of that length showing the lens", async () => {
  const before = await runs();
  await page.locator("#again").click();
  await waitForRun("test.bmp", 3, page, before);
  await page.locator("#record").click();
  await page.waitForTimeout(2000);
  const { frames, bytes } = await endRun("left");
  const clip = await downloaded("#clip");
  assert.match(clip.name, /^lens\.(webm|mp4)$/);
  const path = join(scratch, clip.name);
  writeFileSync(path, clip.bytes);
  const times = spawnSync("ffprobe", ["-v", "error", "-select_streams", "v", "-show_entries",
                                      "packet=pts_time", "-of", "csv=p=0", path],
                          { encoding: "utf8" });
  assert.equal(times.status, 0, times.stderr);
  const last = Math.max(...times.stdout.trim().split("\n").map(Number));
  assert.ok(last > 1.5 && last < 3.5, `the clip lasts ${last} s`);
  // Its last frame is the screen as the run ended, or one of the few before it that the encoder
  // kept last: near that where the lens is, far from the bare picture there.
  const video = ffmpeg(["-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]);
  const lastFrame = blockMeans(video.subarray(video.length - COLUMNS * ROWS * 3));
  assert.deepEqual(bytes, nativeScreenshot("test.bmp", frames));
  const bare = blockMeans(bmpAsRgb(join(scratch, "test.bmp")));
  const ended = blockMeans(bmpAsRgb(join(scratch, "screen.bmp")));
  const lens = Array.from({ length: bare.length / 3 }, (_, block) =>
    [0, 1, 2].some((c) => Math.abs(ended[3 * block + c] - bare[3 * block + c]) > 12));
  assert.ok(lens.filter(Boolean).length > 40, "the lens shows in the screenshot");
  let nearest = meanDifference(lastFrame, ended, lens);
  for (let back = 1; back <= 6 && frames - back > 0; ++back) {
    nativeScreenshot("test.bmp", frames - back);
    const earlier = blockMeans(bmpAsRgb(join(scratch, "screen.bmp")));
    nearest = Math.min(nearest, meanDifference(lastFrame, earlier, lens));
  }
  const toBare = meanDifference(lastFrame, bare, lens);
  assert.ok(nearest < 12 && nearest < toBare / 3,
            `off by ${nearest} from the last frames and ${toBare} from the bare picture`);
});

test("a clip stopped by its button is offered while the run goes on", async () => {
  const before = await runs();
  await page.locator("#again").click();
  await waitForRun(await page.evaluate(() => window.lensPage.picture), 3, page, before);
  await page.locator("#record").click();
  await page.waitForFunction(() => /^Recording .*: 1 s$/.test(
    document.getElementById("recording").textContent), null, { timeout: WAIT_MS });
  await page.locator("#record").click();
  const clip = await downloaded("#clip");
  assert.ok(clip.bytes.length > 1000, `a clip of ${clip.bytes.length} bytes`);
  assert.match(await page.locator("#recording").textContent(), /^Recorded 1\.\d s$/);
  assert.equal(await page.evaluate(() => window.lensPage.phase), "running");
});

// A page of its own that serves pictures/linked.png (also as 100%.png) from the test and nothing
// else there.
async function withLinkPage(visit) {
  const context = await browser.newContext({ serviceWorkers: "block", acceptDownloads: true,
                                             viewport: { width: 1000, height: 700 } });
  const linkedPng = (route) =>
    /\/(linked|100%(25)?)\.png$/.test(route.request().url())
      ? route.fulfill({ contentType: "image/png", body: readFileSync(join(scratch, "linked.png")) })
      : route.fulfill({ status: 404, body: "" });
  try {
    const linked = await context.newPage();
    await linked.route("**/pictures/**", linkedPng);
    await visit(linked);
  } finally {
    await context.close();
  }
}

const LINKS = [
  [[["palette", "grey"], ["fit", "fit"]], ["--fit", "--gray"]],
  [[["palette", "ramp"], ["colour", "3366cc"], ["fit", "stretch"]], ["--stretch", "--ramp", "51,102,204"]],
];
for (const [options, prepareArgs] of LINKS) {
  test(`?picture= runs that picture as lens-prepare ${prepareArgs.join(" ")}, and offers the link`,
       async () => {
    writeFileSync(join(scratch, "linked.png"), testPng(300, 500));
    runNative([nativePrepare, ...prepareArgs, "linked.png", "linked.bmp"]);
    const query = new URLSearchParams([["picture", "pictures/linked.png"], ...options]);
    await withLinkPage(async (linked) => {
      await linked.goto(`${server.url}?${query}`);
      await waitForRun("linked.png", 5, linked);
      const share = new URL(await linked.locator("#share").getAttribute("href"));
      assert.deepEqual([...share.searchParams], [...query]);
      const { frames, bytes } = await endRun("left", linked);
      assert.deepEqual(bytes, nativeScreenshot("linked.bmp", frames));
    });
  });
}

// A link as a user writes it, and the name the page gives its picture.
const LINK_NAMES = [
  ["pictures/100%25.png", "100%.png"],
  [() => `data:image/png;base64,${testPng(40, 30).toString("base64")}`, "picture.png"],
];
for (const [link, name] of LINK_NAMES) {
  test(`?picture= names its picture ${name}`, async () => {
    writeFileSync(join(scratch, "linked.png"), testPng(300, 500));
    const query = typeof link === "string" ? `picture=${link}`
                                           : new URLSearchParams([["picture", link()]]);
    await withLinkPage(async (linked) => {
      await linked.goto(`${server.url}?${query}`);
      await waitForRun(name, 3, linked);
      assert.equal(await linked.locator("#picture-name").textContent(), name);
      assert.ok((await linked.locator("#status").textContent()).startsWith(`Running on ${name} (`));
    });
  });
}

// A link that fails, and what the page says of it. The scratch folder, served on a port of its
// own, is another site, which shares its pictures with its own pages only (no CORS headers).
const FAILED_LINKS = [
  ["a missing", () => "pictures/missing.png", /missing\.png could not be fetched \(404/],
  ["another site's", (elsewhere) => `${elsewhere.url}linked.png`,
   /does not share it with other sites' pages/],
];
for (const [what, link, said] of FAILED_LINKS) {
  test(`a ?picture= of ${what} picture is said in one sentence and the default picture runs`,
       async () => {
    writeFileSync(join(scratch, "linked.png"), testPng(300, 500));
    const elsewhere = await staticServer(scratch);
    try {
      await withLinkPage(async (linked) => {
        const query = new URLSearchParams([["picture", link(elsewhere)]]);
        await linked.goto(`${server.url}?${query}`);
        await linked.waitForFunction(
          () => /could not be fetched/.test(document.getElementById("status").textContent),
          null, { timeout: WAIT_MS });
        const status = await linked.locator("#status").textContent();
        assert.match(status, said);
        assert.equal(status.match(/[.!?](\s|$)/g).length, 1, `"${status}" is one sentence`);
        await waitForRun("default.bmp", 3, linked);
      });
    } finally {
      await elsewhere.close();
    }
  });
}

// Once the page is served by its service worker.
function servedByWorker(on) {
  return on.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) =>
        navigator.serviceWorker.addEventListener("controllerchange", resolve, { once: true }));
    }
  });
}

test("once loaded the page reloads and converts with its server gone", async () => {
  const ownServer = await serve(pageDir);
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  try {
    const offline = await context.newPage();
    await offline.goto(ownServer.url);
    await waitForRun("default.bmp", 3, offline);
    await servedByWorker(offline);
    ownServer.child.kill();
    await new Promise((resolve) => ownServer.child.once("exit", resolve));
    await offline.reload();
    await waitForRun("default.bmp", 3, offline);
    writeFileSync(join(scratch, "offline.png"), testPng(200, 150));
    await choose(join(scratch, "offline.png"), offline);
    await waitForRun("offline.png", 3, offline);
    // A picture from a link is not among the files kept.
    await offline.goto(`${ownServer.url}?picture=pictures/kept-nowhere.png`);
    await offline.waitForFunction(
      () => /could not be fetched/.test(document.getElementById("status").textContent),
      null, { timeout: WAIT_MS });
    assert.match(await offline.locator("#status").textContent(),
                 /\(its server cannot be reached, and the page keeps only its own files/);
  } finally {
    await context.close();
    ownServer.child.kill();
  }
});

// WebAssembly as some servers send it, with no type of its own: the page takes it all the same.
const TYPES = { html: "text/html", js: "text/javascript", css: "text/css",
                wasm: "application/octet-stream", png: "image/png", bmp: "image/bmp",
                webmanifest: "application/manifest+json" };
const TEN_DAYS_AGO = new Date(Date.now() - 10 * 24 * 3600 * 1000).toUTCString();

// A static server as most are: the files of `server.folder`, which the test may swap for another
// build, sent with a Last-Modified ten days back and no Cache-Control, so that the browser keeps
// them for a day by heuristic. `server.portal[name]` more requests for that file are answered
// with an HTML page and status 200, as a captive portal answers.
async function staticServer(folder) {
  const server = { folder, portal: {} };
  const http = createServer((request, response) => {
    const path = new URL(request.url, "http://server").pathname;
    const name = path === "/" ? "index.html" : path.slice(1);
    if (server.portal[name] > 0) {
      server.portal[name] -= 1;
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end("<!doctype html><title>Sign in</title><p>Sign in to use this network.");
      return;
    }
    const file = join(server.folder, name);
    if (name.includes("/") || !existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[name.split(".").pop()] || "text/plain",
                              "Last-Modified": TEN_DAYS_AGO });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => http.listen(0, "127.0.0.1", resolve));
  server.url = `http://127.0.0.1:${http.address().port}/`;
  server.close = () => {
    http.closeAllConnections();
    return new Promise((resolve) => http.close(resolve));
  };
  return server;
}

// Waits until `predicate` holds on the page, across the page loading itself anew.
async function untilHolds(on, predicate, what) {
  const end = Date.now() + WAIT_MS;
  while (Date.now() < end) {
    if (await on.evaluate(predicate).catch(() => false)) {
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`never held: ${what}`);
}

test("a new build is seen on the first reload after it is deployed, under heuristic caching",
     async () => {
  // The build before: the same page with other contents in the files a new build changes.
  const before = mkdtempSync(join(tmpdir(), "lens-before-"));
  cpSync(pageDir, before, { recursive: true });
  const edit = (name, change) =>
    writeFileSync(join(before, name), change(readFileSync(join(before, name), "utf8")));
  edit("index.html",
       (text) => text.replace("<title>", '<meta name="build" content="before">\n<title>'));
  edit("page.css", (text) => `${text}\n/* the build before */\n`);
  edit("start.js", (text) => `${text}\n// the build before\n`);
  edit("sw.js",
       (text) => text.replace(/const CACHE = "lens-[0-9a-f]+"/, 'const CACHE = "lens-before"'));
  const server = await staticServer(before);
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  try {
    const visitor = await context.newPage();
    await visitor.goto(server.url);
    await waitForRun("default.bmp", 3, visitor);
    await servedByWorker(visitor);
    server.folder = pageDir; // deployed
    await visitor.reload();
    await untilHolds(visitor, () => !document.querySelector("meta[name=build]") &&
                                    window.lensPage?.phase === "running", "the new page runs");
    const served = await visitor.evaluate(() => Promise.all(
      ["index.html", "page.css", "start.js"].map((name) => fetch(name).then((r) => r.text()))));
    assert.deepEqual(served, ["index.html", "page.css", "start.js"].map(
      (name) => readFileSync(join(pageDir, name), "utf8")));
    const version = /const CACHE = "(lens-[0-9a-f]+)"/.exec(readFileSync(join(pageDir, "sw.js"),
                                                                         "utf8"))[1];
    assert.deepEqual(await visitor.evaluate(() => caches.keys()), [version]);
  } finally {
    await context.close();
    await server.close();
    rmSync(before, { recursive: true, force: true });
  }
});

// The first bytes of the page's stored copy of `name`.
function storedStart(on, name) {
  return on.evaluate(async (file) => {
    const [key] = await caches.keys();
    const response = key && await (await caches.open(key)).match(file);
    const bytes = response && new Uint8Array(await response.arrayBuffer());
    return bytes ? Array.from(bytes.subarray(0, 4)) : null;
  }, name);
}

// Stores an HTML page as the page's copy of `name`, as a damaged or mistaken cache holds it.
function damageStored(on, name) {
  return on.evaluate(async (file) => {
    const [key] = await caches.keys();
    const portal = new Response("<!doctype html><p>Sign in",
                                { headers: { "Content-Type": "text/html" } });
    await (await caches.open(key)).put(file, portal);
  }, name);
}

const WASM_START = [0, 0x61, 0x73, 0x6d];
const REFETCHED =
  /^The page's stored copy of its own files was damaged, so it has fetched them again\. /;

test("a bad answer while the page stores its files is never what later runs use", async () => {
  const server = await staticServer(pageDir);
  server.portal["prepare.wasm"] = 1;
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  writeFileSync(join(scratch, "stored.png"), testPng(200, 150));
  try {
    const visitor = await context.newPage();
    await visitor.goto(server.url);
    await waitForRun("default.bmp", 3, visitor);
    // Once the worker has had the portal's page and has done with it:
    for (let waited = 0; server.portal["prepare.wasm"] > 0 && waited < WAIT_MS; waited += 100) {
      await visitor.waitForTimeout(100);
    }
    await visitor.waitForFunction(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      return !registration?.installing;
    }, null, { timeout: WAIT_MS, polling: 100 });
    await waitForRun("stored.png", 3, visitor, await choose(join(scratch, "stored.png"), visitor));
    assert.equal(await visitor.evaluate(() => window.lensPage.stored), "not stored");
    assert.deepEqual(await visitor.evaluate(() => caches.keys()), [], "nothing half stored");
    // The next visit stores them whole.
    await visitor.reload();
    await waitForRun("default.bmp", 3, visitor);
    await servedByWorker(visitor);
    assert.deepEqual(await storedStart(visitor, "prepare.wasm"), WASM_START);
    // A stored copy damaged since is fetched anew, and the page says so once.
    await damageStored(visitor, "prepare.wasm");
    await waitForRun("stored.png", 3, visitor, await choose(join(scratch, "stored.png"), visitor));
    assert.match(await visitor.locator("#status").textContent(), REFETCHED);
    assert.deepEqual(await storedStart(visitor, "prepare.wasm"), WASM_START);
    await damageStored(visitor, "lens.wasm");
    await visitor.reload();
    await waitForRun("default.bmp", 3, visitor);
    assert.match(await visitor.locator("#status").textContent(), REFETCHED);
    // What was fetched again is whole: the page runs and converts with its server gone.
    await server.close();
    await visitor.reload();
    await waitForRun("default.bmp", 3, visitor);
    await waitForRun("stored.png", 3, visitor, await choose(join(scratch, "stored.png"), visitor));
  } finally {
    await context.close();
    await server.close();
  }
});

test("the page's own scripts, worker and WebAssembly hold to its Content-Security-Policy",
     async () => {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 },
                                             acceptDownloads: true });
  try {
    const strict = await context.newPage();
    await strict.addInitScript(() => {
      window.violations = [];
      document.addEventListener("securitypolicyviolation", (event) =>
        window.violations.push(`${event.effectiveDirective} ${event.blockedURI}`));
    });
    await strict.goto(server.url);
    await waitForRun("default.bmp", 3, strict);
    await servedByWorker(strict);
    writeFileSync(join(scratch, "strict.png"), testPng(200, 150));
    await waitForRun("strict.png", 3, strict, await choose(join(scratch, "strict.png"), strict));
    await strict.locator("#record").click();
    await strict.waitForTimeout(500);
    await endRun("left", strict);
    await downloaded("#clip", strict);
    assert.deepEqual(await strict.evaluate(() => window.violations), []);
    // The policy is in force: a script written into the page is refused.
    const ran = await strict.evaluate(async () => {
      const script = document.createElement("script");
      script.textContent = "window.injected = true;";
      document.body.appendChild(script);
      await new Promise((resolve) => setTimeout(resolve, 100));
      return window.injected === true;
    });
    assert.equal(ran, false);
    assert.deepEqual(await strict.evaluate(() => window.violations), ["script-src-elem inline"]);
  } finally {
    await context.close();
  }
});

// The console's errors and the uncaught ones while `visit(page)` runs on a page of its own.
async function errorsWhile(contextOptions, visit) {
  const context = await browser.newContext(contextOptions);
  const errors = [];
  try {
    const fresh = await context.newPage();
    fresh.on("console", (message) => message.type() === "error" && errors.push(message.text()));
    fresh.on("pageerror", (error) => errors.push(error.message));
    await visit(fresh);
  } finally {
    await context.close();
  }
  return errors;
}

test("opened from the disk, or with scripts off, the page says in one sentence what it needs",
     async () => {
  const fromDisk = await errorsWhile({}, async (fresh) => {
    await fresh.goto(`file://${join(pageDir, "index.html")}`);
    const notice = fresh.locator("#notice");
    await notice.waitFor({ state: "visible", timeout: WAIT_MS });
    assert.match(await notice.textContent(), /serve its folder with any static file server.*HTTP/);
    assert.match(readFileSync(join(pageDir, "README.txt"), "utf8"), /python3 -m http\.server/,
                 "the folder says how to serve it");
    assert.ok(!(await fresh.locator("#screen").isVisible()), "no dead black box");
  });
  assert.deepEqual(fromDisk, []);
  const noScripts = await errorsWhile({ javaScriptEnabled: false }, async (fresh) => {
    await fresh.goto(server.url);
    // What the page shows, as a reader sees it rendered.
    assert.match(await fresh.locator("#stage").innerText(), /^[^.]*needs JavaScript[^.]*\.$/);
    assert.ok(!(await fresh.locator("#screen").isVisible()), "no dead black box");
    assert.ok(!(await fresh.locator("#controls").isVisible()), "no dead controls");
  });
  assert.deepEqual(noScripts, []);
});

test("on a phone: controls a finger can hit, no key hints, a way back from the full screen",
     async () => {
  const touch = await browser.newContext({ hasTouch: true, isMobile: true,
                                           viewport: { width: 390, height: 700 } });
  try {
    const phone = await touch.newPage();
    await phone.goto(server.url);
    await waitForRun("default.bmp", 3, phone);
    const heights = await phone.evaluate(() =>
      [...document.querySelectorAll("#controls button:not([hidden]), #controls select")]
        .map((control) => [control.id, control.getBoundingClientRect().height]));
    for (const [id, height] of heights) {
      assert.ok(height >= 44, `${id} is ${height} px tall`);
    }
    assert.ok(!(await phone.locator(".keys").isVisible()), "no key hints");
    await phone.locator("#fullscreen").tap();
    await phone.waitForFunction(() => document.fullscreenElement?.id === "stage", null,
                                { timeout: WAIT_MS });
    const back = phone.locator("#stage-controls [data-action=fullscreen]");
    assert.ok(await back.isVisible(), "a way out of the full screen");
    const before = await runs(phone);
    await phone.locator("#stage-controls [data-action=again]").tap();
    await phone.waitForFunction((count) => window.lensPage.runs > count, before,
                                { timeout: WAIT_MS });
    await back.tap();
    await phone.waitForFunction(() => !document.fullscreenElement, null, { timeout: WAIT_MS });
  } finally {
    await touch.close();
  }
});

test("on a very small page the picture keeps a usable size and the page scrolls", async () => {
  const before = await runs();
  await page.locator("#again").click();
  await waitForRun(await page.evaluate(() => window.lensPage.picture), 3, page, before);
  await page.setViewportSize({ width: 300, height: 200 });
  try {
    const box = await page.locator("#screen").boundingBox();
    assert.ok(box.width >= 200 && box.height >= 150, `shown as ${box.width}x${box.height}`);
    assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01);
  } finally {
    await page.setViewportSize({ width: 1000, height: 700 });
  }
});

// A grey PNG of width x height in blocks of 64 pixels, written straight to `path`.
function bigGreyPng(path, width, height) {
  const rows = Buffer.alloc((width + 1) * height);
  const line = Buffer.alloc(width + 1);
  for (let y = 0; y < height; ++y) {
    if (y % 64 === 0) {
      for (let x = 0; x < width; ++x) {
        line[1 + x] = ((x >> 6) * 37 + (y >> 6) * 11) & 255;
      }
    }
    line.copy(rows, y * (width + 1));
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample
  header[9] = 0; // grey
  writeFileSync(path, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", deflateSync(rows, { level: 1 })),
    pngChunk("IEND", Buffer.alloc(0)),
  ]));
}

// The browser's renderer processes, by their process ids.
async function rendererIds(session) {
  const { processInfo } = await session.send("SystemInfo.getProcessInfo");
  return processInfo.filter(({ type }) => type === "renderer").map(({ id }) => id);
}

// Their resident memory together, in bytes, read from /proc: asking the browser for it at every
// sample would itself hold up the page's drawing.
function rendererMemory(ids) {
  let total = 0;
  for (const id of ids) {
    if (existsSync(`/proc/${id}/status`)) {
      total += 1024 * Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${id}/status`, "utf8"))[1]);
    }
  }
  return total;
}

const MB = 1 << 20;

test("a 16000x16000 PNG converts without stalling the run and leaves no memory behind",
     async (t) => {
  const path = join(scratch, "huge.png");
  bigGreyPng(path, 16000, 16000);
  const ownBrowser = await launchChromium();
  try {
    const big = await ownBrowser.newPage({ viewport: { width: 1000, height: 700 } });
    const session = await ownBrowser.newBrowserCDPSession();
    await big.goto(server.url);
    await waitForRun("default.bmp", 70, big);
    const renderers = await rendererIds(session);
    const idle = rendererMemory(renderers);
    const longestPauseOver = async (span) => {
      await big.evaluate(() => {
        window.lensPage.longestPause = 0;
      });
      await span();
      return big.evaluate(() => window.lensPage.longestPause);
    };
    const idlePause = await longestPauseOver(() => big.waitForTimeout(2000));
    await big.evaluate(() => {
      window.lensPage.longestPause = 0;
    });
    const start = performance.now();
    let peak = idle;
    const sampler = setInterval(() => {
      peak = Math.max(peak, rendererMemory(renderers));
    }, 100);
    await choose(path, big);
    await big.waitForFunction(() => window.lensPage.picture === "huge.png", null,
                              { timeout: 60000 });
    const seconds = (performance.now() - start) / 1000;
    clearInterval(sampler);
    await waitForRun("huge.png", 10, big);
    const longestPause = await big.evaluate(() => window.lensPage.longestPause);
    await big.waitForTimeout(1000);
    const pageSession = await big.context().newCDPSession(big);
    await pageSession.send("HeapProfiler.collectGarbage");
    const after = rendererMemory(renderers);
    t.diagnostic(`converted in ${seconds.toFixed(1)} s; renderers ${Math.round(idle / MB)} MB ` +
                 `idle, ${Math.round(peak / MB)} MB at most, ${Math.round(after / MB)} MB after; ` +
                 `longest wait between frames ${longestPause.toFixed(1)} ms (idle ` +
                 `${idlePause.toFixed(1)} ms)`);
    // Loose, for a loaded machine (a busy one here gave up to 290 ms where a calm one gives
    // 15 to 23): a conversion on the page's own thread stalled it for one to two seconds.
    assert.ok(longestPause < 500, `the run waited ${longestPause} ms for a frame`);
    assert.ok(after - idle < 100 * MB, `${Math.round((after - idle) / MB)} MB more than idle`);
  } finally {
    await ownBrowser.close();
  }
});

// The JPEG with comment segments before its frame, so that its size is not in its first 256 KB.
function paddedJpeg(path) {
  const jpeg = readFileSync(path);
  const comments = Array.from({ length: 5 }, () => {
    const segment = Buffer.alloc(4 + 65000, 0x20);
    segment.writeUInt16BE(0xfffe, 0);
    segment.writeUInt16BE(65002, 2);
    return segment;
  });
  return Buffer.concat([jpeg.subarray(0, 2), ...comments, jpeg.subarray(2)]);
}

for (const padded of [false, true]) {
  test(`a 2000x1500 JPEG${padded ? " that states its size late" : ""} is reduced before it converts`,
       async () => {
    const plain = magick("photo.jpg", "-size", "2000x1500", "gradient:navy-orange");
    const name = padded ? "padded.jpg" : "photo.jpg";
    if (padded) {
      writeFileSync(join(scratch, name), paddedJpeg(plain));
    }
    await waitForRun(name, 3, page, await choose(join(scratch, name)));
    assert.match(await page.locator("#status").textContent(),
                 /\(2000x1500, reduced to 1280x960 first, as a 256-step/);
  });
}

// The JPEG with an EXIF block after its start holding only the Orientation tag, as a phone writes
// it (little-endian TIFF).
function taggedJpeg(path, orientation) {
  const jpeg = readFileSync(path);
  const exif = Buffer.from([0x45, 0x78, 0x69, 0x66, 0, 0, 0x49, 0x49, 42, 0, 8, 0, 0, 0, 1, 0,
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0]);
  const head = Buffer.from([0xff, 0xe1, 0, exif.length + 2]);
  return Buffer.concat([jpeg.subarray(0, 2), head, exif, jpeg.subarray(2)]);
}

// The mean difference of two screenshots' palette indices, pixel by pixel.
function meanIndexDifference(a, b) {
  let sum = 0;
  for (let i = 1078; i < a.length; ++i) {
    sum += Math.abs(a[i] - b[i]);
  }
  return sum / (a.length - 1078);
}

test("a phone's portrait photo comes out upright, the same picture as from lens-prepare",
     async (t) => {
  // Stored as landscape pixels, large enough to be reduced, with the tag that turns them a
  // quarter clockwise.
  magick("upright.png", "rose:", "-resize", "1500x2000!");
  magick("stored.jpg", join(scratch, "upright.png"), "-rotate", "-90", "-quality", "90");
  writeFileSync(join(scratch, "phone.jpg"), taggedJpeg(join(scratch, "stored.jpg"), 6));
  runNative([nativePrepare, "--gray", "--fit", "phone.jpg", "phone.bmp"]);
  runNative([nativePrepare, "--gray", "--fit", "stored.jpg", "sideways.bmp"]);
  await page.selectOption("#palette", "grey");
  await page.selectOption("#fitting", "1");
  await waitForRun("phone.jpg", 5, page, await choose(join(scratch, "phone.jpg")));
  assert.match(await page.locator("#status").textContent(),
               /\(1500x2000, turned upright by its orientation tag, reduced to 1280x1707 first/);
  const { frames, bytes } = await endRun("left");
  const upright = meanIndexDifference(bytes, nativeScreenshot("phone.bmp", frames));
  const sideways = meanIndexDifference(bytes, nativeScreenshot("sideways.bmp", frames));
  t.diagnostic(`${upright.toFixed(2)} palette steps off lens-prepare's picture; ` +
               `${sideways.toFixed(2)} off the sideways one`);
  assert.ok(upright < 4, `the page's picture is ${upright} palette steps off lens-prepare's`);
  assert.ok(sideways > 4 * upright, `a sideways picture is only ${sideways} steps off`);
});
