// What the page costs: its download, raw and gzipped, the frame rate and CPU time it holds on the
// default picture in the system's headless Chromium, and the size of a clip of SECONDS recorded
// from it.
//
//   node bench/page_rate.mjs [PAGE_DIR] [SECONDS]     (after `make web`; default build/web/page, 10)
//
// The rate is the program's mouse polls (its frames) a second, as the page counts them. The CPU
// is the time each of the browser's processes spent, over the same span, as a share of one core.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { launchChromium, serve } from "../tests/hosts/web/browser.mjs";

const pageDir = process.argv[2] || "build/web/page";
const seconds = Number(process.argv[3] || 10);

// The conversion (its worker and prepare.*) and the large icon are not needed to start: the
// service worker fetches them in the background, for offline use.
const LATER = /^(prepare\.|convert-worker\.js$|icon-512\.png$)/;

// The folder's README is for whoever serves it: the page never fetches it.
const NOT_FETCHED = new Set(["README.txt"]);

function downloadSizes() {
  const total = { start: [0, 0], all: [0, 0] };
  for (const name of readdirSync(pageDir).sort().filter((file) => !NOT_FETCHED.has(file))) {
    const bytes = readFileSync(join(pageDir, name));
    const gzipped = gzipSync(bytes, { level: 9 }).length;
    for (const part of LATER.test(name) ? ["all"] : ["start", "all"]) {
      total[part][0] += bytes.length;
      total[part][1] += gzipped;
    }
    console.log(`  ${name.padEnd(20)} ${String(bytes.length).padStart(7)} B, gzipped ` +
                `${String(gzipped).padStart(6)} B`);
  }
  console.log(`page download at start: ${total.start[0]} B, gzipped ${total.start[1]} B; ` +
              `with the conversion: ${total.all[0]} B, gzipped ${total.all[1]} B`);
}

async function cpuTimes(session) {
  const { processInfo } = await session.send("SystemInfo.getProcessInfo");
  return new Map(processInfo.map((info) => [`${info.type} ${info.id}`, info.cpuTime]));
}

downloadSizes();
const server = await serve(pageDir);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(server.url);
  await page.waitForFunction(() => window.lensPage.phase === "running" &&
                                   window.lensPage.frames > 70);
  const session = await browser.newBrowserCDPSession();
  const framesBefore = await page.evaluate(() => window.lensPage.frames);
  const cpuBefore = await cpuTimes(session);
  const start = performance.now();
  await page.waitForTimeout(seconds * 1000);
  const framesAfter = await page.evaluate(() => window.lensPage.frames);
  const cpuAfter = await cpuTimes(session);
  const span = (performance.now() - start) / 1000;
  console.log(`frames: ${((framesAfter - framesBefore) / span).toFixed(1)} a second over ` +
              `${span.toFixed(1)} s`);
  let total = 0;
  for (const [process, after] of cpuAfter) {
    const share = (after - (cpuBefore.get(process) ?? 0)) / span;
    total += share;
    console.log(`  cpu ${process.padEnd(14)} ${(100 * share).toFixed(1)} % of a core`);
  }
  console.log(`cpu, all the browser's processes: ${(100 * total).toFixed(1)} % of a core`);
  await page.locator("#record").click();
  await page.waitForTimeout(seconds * 1000);
  await page.locator("#record").click();
  await page.locator("#clip").waitFor({ state: "visible" });
  const clip = await page.evaluate(async () => {
    const link = document.getElementById("clip");
    return { name: link.download, bytes: (await (await fetch(link.href)).blob()).size };
  });
  console.log(`a clip of ${seconds} s (${clip.name}): ${clip.bytes} B`);
} finally {
  await browser.close();
  server.child.kill();
}
