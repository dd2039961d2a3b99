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
import { existsSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { launchChromium, serve } from "./browser.mjs";

const [pageDir, nativeLens, nativePrepare] = process.argv.slice(2);
const COLUMNS = 320;
const ROWS = 200;
const WAIT_MS = 15000;

// An 8-bit 320 x 200 BMP whose pixels vary along both axes and whose palette runs dark to light.
function testBmp() {
  const file = Buffer.alloc(1078 + COLUMNS * ROWS);
  file.write("BM", 0, "latin1");
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(1078, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(COLUMNS, 18);
  file.writeInt32LE(ROWS, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(8, 28);
  file.writeUInt32LE(COLUMNS * ROWS, 34);
  for (let i = 0; i < 256; ++i) {
    file[54 + 4 * i] = i; // blue
    file[54 + 4 * i + 1] = (i * 3) >> 2; // green
    file[54 + 4 * i + 2] = i >> 1; // red
  }
  for (let row = 0; row < ROWS; ++row) {
    for (let column = 0; column < COLUMNS; ++column) {
      const stored = 1078 + (ROWS - 1 - row) * COLUMNS + column;
      file[stored] = (column * 7 + row * 3 + ((column ^ row) & 15)) & 255;
    }
  }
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

async function waitForRun(picture, frames) {
  try {
    await page.waitForFunction(
      ([name, count]) =>
        window.lensPage.phase === "running" && window.lensPage.picture === name &&
        window.lensPage.frames >= count,
      [picture, frames],
      { timeout: WAIT_MS },
    );
  } catch (error) {
    const status = await page.locator("#status").textContent();
    throw new Error(`no run on ${picture}; the page says "${status}"`, { cause: error });
  }
}

async function press(button) {
  const box = await page.locator("#screen").boundingBox();
  await page.mouse.move(box.x + box.width / 3, box.y + box.height / 2);
  await page.mouse.down({ button });
  await page.waitForTimeout(100);
  await page.mouse.up({ button });
}

// Ends the run with `button` and gives the frame count it ended at and the offered download.
async function endRun(button) {
  await press(button);
  await page.waitForFunction(() => window.lensPage.phase === "ended", null, { timeout: WAIT_MS });
  const frames = await page.evaluate(() => window.lensPage.frames);
  const downloading = page.waitForEvent("download", { timeout: WAIT_MS });
  await page.locator("#download").click();
  const download = await downloading;
  assert.equal(download.suggestedFilename(), "screen.bmp");
  const bytes = readFileSync(await download.path());
  assert.ok(await page.locator("#shot").isVisible(), "the screenshot is shown");
  return { frames, bytes };
}

before(async () => {
  for (const native of [nativeLens, nativePrepare]) {
    assert.ok(existsSync(native), `no ${native}: the page is compared with the release build, ` +
                                  "so build that first (make test does)");
  }
  scratch = mkdtempSync(join(tmpdir(), "lens-page-"));
  writeFileSync(join(scratch, "test.bmp"), testBmp());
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

test("a tap on a touch screen ends the run", async () => {
  const touch = await browser.newContext({ hasTouch: true, viewport: { width: 600, height: 800 } });
  try {
    const phone = await touch.newPage();
    await phone.goto(server.url);
    await phone.waitForFunction(() => window.lensPage.phase === "running" &&
                                      window.lensPage.frames >= 5, null, { timeout: WAIT_MS });
    const box = await phone.locator("#screen").boundingBox();
    await phone.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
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
