// The page's first script, a plain one so that it runs wherever the page is opened: its modules
// and the WebAssembly load only over HTTP, so from the disk it says so instead of failing in the
// console.
"use strict";

(() => {
  function cannotRun(sentence) {
    const notice = document.getElementById("notice");
    notice.textContent = sentence;
    notice.hidden = false;
    document.body.classList.add("cannot-run");
  }

  if (location.protocol === "file:") {
    cannotRun("Opened from the disk this page cannot run: serve its folder with any static " +
              "file server (python3 -m http.server in it, for one) and open it over HTTP.");
    return;
  }
  const lens = document.createElement("script");
  lens.src = "lens.js";
  lens.onload = () => {
    const page = document.createElement("script");
    page.type = "module";
    page.src = "page.js";
    page.onerror = () => cannotRun("The page's script could not be loaded: reload it to try again.");
    document.body.appendChild(page);
  };
  lens.onerror = () => cannotRun("lens.js could not be loaded: reload the page to try again.");
  document.body.appendChild(lens);
})();
