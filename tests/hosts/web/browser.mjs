// What the page's test, its measurement and its screenshot share: a plain static file server on
// 127.0.0.1 and the system's Chromium, headless, with no traffic of its own.
//
//   const server = await serve("build/web/page");      // server.url, server.child
//   const browser = await launchChromium();
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { delimiter, join } from "node:path";
import { chromium } from "playwright-core";

// `chromium` (or `chromium-browser`) on PATH, or the browser LENS_CHROMIUM names.
export function findChromium() {
  if (process.env.LENS_CHROMIUM) {
    return process.env.LENS_CHROMIUM;
  }
  for (const folder of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      if (folder && existsSync(join(folder, name))) {
        return join(folder, name);
      }
    }
  }
  throw new Error("no chromium on PATH (or set LENS_CHROMIUM)");
}

// The folder served by `python3 -m http.server` on a free port: the page must need nothing more.
export function serve(folder) {
  return new Promise((resolve, reject) => {
    const child = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1"], {
      cwd: folder,
      stdio: ["ignore", "pipe", "ignore"],
    });
    let said = "";
    child.stdout.on("data", (data) => {
      said += data;
      const port = /port (\d+)/.exec(said);
      if (port) {
        resolve({ child, url: `http://127.0.0.1:${port[1]}/` });
      }
    });
    child.on("exit", (code) => reject(new Error(`the file server ended with ${code}`)));
  });
}

// Without the background traffic: the machine may have no network beyond the page's server.
export function launchChromium() {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
}
