// Makes the README's picture of the page: the default picture at its 120th frame, in a 960 x 720
// page in the system's headless Chromium.
//
//   node docs/page-screenshot.mjs [PAGE_DIR]     (after `make web`; default build/web/page)
import { fileURLToPath } from "node:url";
import { launchChromium, serve } from "../tests/hosts/web/browser.mjs";

const pageDir = process.argv[2] || "build/web/page";
const server = await serve(pageDir);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 960, height: 720 } });
  await page.goto(server.url);
  await page.waitForFunction(() => window.lensPage.frames >= 120);
  await page.screenshot({ path: fileURLToPath(new URL("page.png", import.meta.url)) });
} finally {
  await browser.close();
  server.child.kill();
}
