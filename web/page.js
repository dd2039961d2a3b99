// The page's half of the browser host (src/hosts/web/web_host.h): it starts lens on the default
// picture, hands the canvas's input to the running program, shows its frames, and offers the
// screenshot it writes at the end. Every run is a fresh instance of the module, as every run on
// the PC is a fresh process.
//
// For tests, `window.lensPage` tells how the page stands: `phase` ("starting", "running",
// "ended"), `frames` (the mouse polls of the current or last run, as `lens --headless --frames`
// counts them) and `picture` (the name of the picture it runs on).
"use strict";

(() => {
  const COLUMNS = 320;
  const ROWS = 200;
  const LEFT = 1;
  const RIGHT = 2;
  const MIDDLE = 4;
  // The pointer's buttons (event.button) as the mouse driver numbers them.
  const DRIVER_BUTTON = { 0: LEFT, 1: MIDDLE, 2: RIGHT };
  const PICTURE = "picture.bmp";
  const SCREENSHOT = "screen.bmp";
  const PREPARED = "/prepared.bmp";

  const stage = document.getElementById("stage");
  const canvas = document.getElementById("screen");
  const shot = document.getElementById("shot");
  const download = document.getElementById("download");
  const fileInput = document.getElementById("file");
  const paletteChoice = document.getElementById("palette");
  const rampColour = document.getElementById("ramp-colour");
  const fittingChoice = document.getElementById("fitting");
  const statusLine = document.getElementById("status");

  const context = canvas.getContext("2d", { alpha: false });
  const image = context.createImageData(COLUMNS, ROWS);
  const pixels = new Uint32Array(image.data.buffer);
  const colours = new Uint32Array(256);

  const state = { phase: "starting", frames: 0, picture: "" };
  window.lensPage = state;

  // Compiled once; each run instantiates it afresh.
  const compiledLens = WebAssembly.compileStreaming(fetch("lens.wasm"));
  let preparer = null; // the conversion module, made when a picture first needs it

  let run = null; // the run in progress: its input, and what to do when it ends
  let lastPicture = null; // { name, bytes } of the last run, for "run again"
  let shotUrl = null;

  function say(text) {
    statusLine.textContent = text;
  }

  // The canvas pixel words are bytes (red, green, blue, alpha) in memory: on the little-endian
  // machines browsers run on, that is 0xAABBGGRR.
  function present(indices, rgb, polls) {
    for (let i = 0; i < 256; ++i) {
      colours[i] = 0xff000000 | (rgb[3 * i + 2] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i];
    }
    for (let i = 0; i < indices.length; ++i) {
      pixels[i] = colours[indices[i]];
    }
    context.putImageData(image, 0, 0);
    state.frames = polls;
  }

  function showScreen(module, thisRun, shown) {
    if (shown) {
      shot.hidden = true;
      canvas.hidden = false;
      state.phase = "running";
      return;
    }
    // Back in text mode the program has written its screenshot; it ends right after.
    if (!thisRun.abandoned) {
      offerScreenshot(module.FS.readFile(SCREENSHOT));
    }
  }

  function offerScreenshot(bytes) {
    if (shotUrl) {
      URL.revokeObjectURL(shotUrl);
    }
    shotUrl = URL.createObjectURL(new Blob([bytes], { type: "image/bmp" }));
    download.href = shotUrl;
    download.hidden = false;
    shot.src = shotUrl;
    shot.hidden = false;
    canvas.hidden = true;
  }

  // The buttons held now, and those pressed since the last poll even if already released, so that
  // a quick click between two frames is not lost.
  function takeInput(thisRun) {
    const input = thisRun.input;
    const buttons = input.held | input.pressed | (thisRun.abandoned ? LEFT : 0);
    input.pressed = 0;
    return [buttons, input.column, input.row];
  }

  async function start(picture) {
    lastPicture = picture;
    download.hidden = true;
    state.phase = "starting";
    state.frames = 0;
    state.picture = picture.name;
    const input = { held: 0, pressed: 0, column: 0, row: 0 };
    // Taken at once, so that a picture chosen while the module still compiles waits for this run.
    const thisRun = { input, abandoned: false, next: null };
    run = thisRun;
    const compiled = await compiledLens;
    const module = {
      // The default picture goes in under its own name and is found without an argument, as the
      // program's default; any other as picture.bmp, named on the command line.
      arguments: picture.isDefault ? [] : [PICTURE],
      preRun: [() => module.FS.writeFile(picture.isDefault ? picture.name : PICTURE, picture.bytes)],
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
        return {};
      },
      page: {
        showScreen: (shown) => showScreen(module, thisRun, shown),
        present,
        takeInput: () => takeInput(thisRun),
      },
      onExit: () => finished(thisRun),
      onAbort: (what) => {
        if (thisRun === run) {
          run = null;
          state.phase = "ended";
          say(`The program stopped: ${what}.`);
        }
      },
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
    };
    say(`Running on ${picture.name}${picture.note ? ` (${picture.note})` : ""}.`);
    createLens(module);
  }

  function finished(endedRun) {
    if (endedRun !== run) {
      return;
    }
    run = null;
    if (endedRun.next) {
      start(endedRun.next).catch(cannotStart);
      return;
    }
    state.phase = "ended";
    say(`Ended after ${state.frames} frames on ${state.picture}: screen.bmp is shown and ready ` +
        "to download. R or Run again starts it anew.");
  }

  // A run in progress ends its own way, with a click at its next poll, before the next one starts.
  function runPicture(picture) {
    if (run) {
      run.abandoned = true;
      run.next = picture;
      return;
    }
    start(picture).catch(cannotStart);
  }

  function cannotStart(error) {
    run = null;
    say(`Cannot start: ${error.message}.`);
  }

  // The conversion is fetched only for a picture that needs it.
  function loadScript(source) {
    return new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = source;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${source} could not be loaded`));
      document.head.appendChild(script);
    });
  }

  function isEightBitBmp(bytes) {
    const bitsPerPixel = bytes.length >= 30 ? bytes[28] | (bytes[29] << 8) : 0;
    return bytes[0] === 0x42 && bytes[1] === 0x4d && bitsPerPixel === 8;
  }

  function hexColour(text) {
    const value = parseInt(text.slice(1), 16);
    return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
  }

  // The browser decodes the picture to sRGB pixels as they are stored; lens-prepare's own code
  // scales them and gives them a ramp palette.
  async function prepare(file) {
    const bitmap = await createImageBitmap(file, {
      colorSpaceConversion: "none",
      premultiplyAlpha: "none",
    });
    const scratch = new OffscreenCanvas(bitmap.width, bitmap.height);
    const scratchContext = scratch.getContext("2d");
    scratchContext.drawImage(bitmap, 0, 0);
    const rgba = scratchContext.getImageData(0, 0, bitmap.width, bitmap.height).data;
    if (!preparer) {
      preparer = loadScript("prepare.js").then(() => createPrepare({}));
    }
    const module = await preparer;
    const buffer = module._malloc(rgba.length);
    if (!buffer) {
      throw new Error("the picture is too large to convert here");
    }
    // Taken after the allocation, which may have grown the memory and replaced its buffer.
    module.HEAPU8.set(rgba, buffer);
    const kind = paletteChoice.value;
    const [red, green, blue] = kind === "ramp" ? hexColour(rampColour.value) : [255, 255, 255];
    const fitting = Number(fittingChoice.value);
    if (!module._prepare_page_picture(bitmap.width, bitmap.height, buffer, fitting,
                                      kind === "tone" ? 1 : 0, red, green, blue)) {
      throw new Error("the conversion failed");
    }
    const palette = { tone: "tone path through its own colours", grey: "grey ramp",
                      ramp: `ramp through ${red},${green},${blue}` }[kind];
    const fitted = fittingChoice.options[fittingChoice.selectedIndex].text;
    return {
      bytes: module.FS.readFile(PREPARED),
      note: `${bitmap.width}x${bitmap.height}, as a 256-step ${palette}, ${fitted}`,
    };
  }

  async function takeFile(file) {
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (isEightBitBmp(bytes)) {
        runPicture({ name: file.name, bytes, note: "8-bit BMP, as it is" });
        return;
      }
      say(`Converting ${file.name}…`);
      const prepared = await prepare(file);
      runPicture({ name: file.name, bytes: prepared.bytes, note: prepared.note });
    } catch (error) {
      console.error(error);
      say(`Cannot use ${file.name}: ${error.message || "the browser cannot decode it"}.`);
    }
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      stage.requestFullscreen();
    }
  }

  function pointerPosition(event) {
    const box = canvas.getBoundingClientRect();
    const column = Math.floor(((event.clientX - box.left) * COLUMNS) / box.width);
    const row = Math.floor(((event.clientY - box.top) * ROWS) / box.height);
    return [Math.min(Math.max(column, 0), COLUMNS - 1), Math.min(Math.max(row, 0), ROWS - 1)];
  }

  canvas.addEventListener("pointerdown", (event) => {
    event.preventDefault(); // no middle-button scrolling, no text selection
    const bit = DRIVER_BUTTON[event.button];
    if (!run || !bit) {
      return;
    }
    canvas.setPointerCapture(event.pointerId);
    [run.input.column, run.input.row] = pointerPosition(event);
    run.input.held |= bit;
    run.input.pressed |= bit;
  });
  canvas.addEventListener("pointerup", (event) => {
    const bit = DRIVER_BUTTON[event.button];
    if (run && bit) {
      run.input.held &= ~bit;
    }
  });
  canvas.addEventListener("pointercancel", () => {
    if (run) {
      run.input.held = 0;
    }
  });
  canvas.addEventListener("pointermove", (event) => {
    if (run) {
      [run.input.column, run.input.row] = pointerPosition(event);
    }
  });
  // The right button is the program's; the browser's menu stays away from the screen.
  stage.addEventListener("contextmenu", (event) => event.preventDefault());
  canvas.addEventListener("auxclick", (event) => event.preventDefault());

  paletteChoice.addEventListener("change", () => {
    rampColour.hidden = paletteChoice.value !== "ramp";
  });
  document.getElementById("fullscreen").addEventListener("click", toggleFullScreen);
  document.getElementById("again").addEventListener("click", () => runPicture(lastPicture));
  fileInput.addEventListener("change", () => {
    if (fileInput.files.length > 0) {
      takeFile(fileInput.files[0]);
    }
  });
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey || event.target instanceof HTMLInputElement ||
        event.target instanceof HTMLSelectElement) {
      return;
    }
    const key = event.key.toLowerCase();
    if (key === "f") {
      toggleFullScreen();
    } else if (key === "r" && lastPicture) {
      runPicture(lastPicture);
    } else if (key === "o") {
      fileInput.click();
    } else {
      return;
    }
    event.preventDefault();
  });

  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dropping");
  });
  document.addEventListener("dragleave", () => document.body.classList.remove("dropping"));
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dropping");
    const file = event.dataTransfer.files[0];
    if (file) {
      takeFile(file);
    }
  });

  fetch("default.bmp")
    .then((response) => {
      if (!response.ok) {
        throw new Error(`default.bmp: ${response.status} ${response.statusText}`);
      }
      return response.arrayBuffer();
    })
    .then((bytes) => start({ name: "default.bmp", bytes: new Uint8Array(bytes), isDefault: true }))
    .catch(cannotStart);
})();
