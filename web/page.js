// The page: it starts lens on the default picture at once, runs the picture chosen, dropped or
// named by `?picture=URL` (the last one asked for wins), offers the screenshot when a run ends,
// records clips, and keeps itself for offline use.
//
// For tests, `window.lensPage` tells how the page stands: `phase` ("starting", "running",
// "ended"), `runs` (how many runs have started), `frames` (the mouse polls of the current or last
// run, as `lens --headless --frames` counts them), `picture` (the name of the picture it runs on),
// `longestPause` (the longest wait between two frames, in milliseconds, while the page was in
// sight; a test may reset it) and `stored` (how the service worker keeps the page's files:
// "storing", "stored", "not stored", or "" before it has said).
import { describe, makeConverter } from "./convert.js";
import { wireControls } from "./controls.js";
import { keepFiles } from "./keep.js";
import { makeRecorder, recordingKind } from "./record.js";
import { makeRunner } from "./run.js";

const DEFAULT_PICTURE = "default.bmp";
const FITTINGS = ["cover", "fit", "stretch"];

const stage = document.getElementById("stage");
const canvas = document.getElementById("screen");
const ended = document.getElementById("ended");
const shot = document.getElementById("shot");
const download = document.getElementById("download");
const stageDownload = document.getElementById("stage-download");
const againButton = document.getElementById("again");
const recordButton = document.getElementById("record");
const recordingText = document.getElementById("recording");
const clipLink = document.getElementById("clip");
const shareLink = document.getElementById("share");
const pictureName = document.getElementById("picture-name");
const paletteChoice = document.getElementById("palette");
const rampColour = document.getElementById("ramp-colour");
const fittingChoice = document.getElementById("fitting");
const statusLine = document.getElementById("status");

const state = { phase: "starting", runs: 0, frames: 0, picture: "", longestPause: 0, stored: "" };
window.lensPage = state;

let current = null; // the picture of the last run: { name, bytes, note, file, request, url }
let latest = null; // the picture asked for last, running or still converting: { file, url }
let choices = 0; // how many pictures were asked for: only the last one's conversion counts
let touched = false; // the user has chosen a picture or changed an option since the page loaded
let shotUrl = null;
let clipUrl = null;
let lastFrame = 0;
let focusOnRun = false; // a picture was chosen: the picture takes the focus once it shows

let said = ""; // the status line's own sentence
let told = ""; // a sentence about the page itself, said before it until the next run is running

function showStatus() {
  statusLine.textContent = told ? `${told} ${said}` : said;
}

function say(text) {
  said = text;
  showStatus();
}

function replaceUrl(links, old, blob) {
  if (old) {
    URL.revokeObjectURL(old);
  }
  const url = URL.createObjectURL(blob);
  for (const link of links) {
    link.href = url;
    link.hidden = false;
  }
  return url;
}

function chosenOptions() {
  return describe(
    { palette: paletteChoice.value, ramp: rampColour.value, fitting: Number(fittingChoice.value) },
    fittingChoice.options[fittingChoice.selectedIndex].text,
  );
}

function showEnded(isEnded) {
  document.body.classList.toggle("ended", isEnded);
  ended.hidden = !isEnded;
  canvas.hidden = isEnded;
  canvas.setAttribute("aria-label", isEnded
    ? `The run on ${state.picture} has ended; its last frame is saved as screen.bmp`
    : `A glass lens moving over ${state.picture}; Enter or Space ends the run`);
}

function offerShare(picture) {
  shareLink.hidden = !picture.url;
  if (picture.url) {
    const link = new URL(location.href);
    link.search = "";
    link.searchParams.set("picture", picture.url);
    link.searchParams.set("palette", paletteChoice.value);
    if (paletteChoice.value === "ramp") {
      link.searchParams.set("colour", rampColour.value.slice(1));
    }
    link.searchParams.set("fit", FITTINGS[Number(fittingChoice.value)]);
    shareLink.href = link.href;
  }
}

const recorder = makeRecorder(canvas, {
  onTick: (seconds) => {
    recordingText.hidden = false;
    recordingText.textContent = `Recording the animation as video: ${Math.floor(seconds)} s`;
  },
  onClip: ({ blob, extension, seconds }) => {
    recordButton.textContent = "Record a clip";
    recordingText.textContent = `Recorded ${seconds.toFixed(1)} s`;
    clipUrl = replaceUrl([clipLink], clipUrl, blob);
    clipLink.download = `lens.${extension}`;
    clipLink.textContent = `Download the clip (lens.${extension})`;
  },
});

// A stored copy of the page's files found damaged is fetched anew, and the page says so.
async function refetch() {
  const refetched = await keeper.refetch();
  if (refetched) {
    told = "The page's stored copy of its own files was damaged, so it has fetched them again.";
    showStatus();
  }
  return refetched;
}

const runner = makeRunner(canvas, {
  onStart(picture) {
    current = picture;
    download.hidden = true;
    stageDownload.hidden = true;
    state.phase = "starting";
    state.runs += 1;
    state.frames = 0;
    state.picture = picture.name;
    pictureName.textContent = picture.name;
    offerShare(picture);
    say(`Running on ${picture.name}${picture.note ? ` (${picture.note})` : ""}.`);
  },
  onRunning() {
    state.phase = "running";
    told = "";
    lastFrame = 0;
    const focused = document.activeElement;
    showEnded(false);
    if (focusOnRun || focused === againButton) {
      canvas.focus({ preventScroll: true });
    }
    focusOnRun = false;
  },
  onFrame(polls) {
    const now = performance.now();
    if (lastFrame) {
      state.longestPause = Math.max(state.longestPause, now - lastFrame);
    }
    lastFrame = now;
    state.frames = polls;
  },
  onEnded(screenshot) {
    recorder.stop();
    const hadFocus = document.activeElement === canvas;
    shotUrl = replaceUrl([download, stageDownload], shotUrl,
                         new Blob([screenshot], { type: "image/bmp" }));
    shot.src = shotUrl;
    state.phase = "ended";
    showEnded(true);
    if (hadFocus) {
      againButton.focus();
    }
    say(`Ended after ${state.frames} frames on ${state.picture}: screen.bmp is shown and can be ` +
        "downloaded. R or Run again starts it anew.");
  },
  onFailed(sentence) {
    recorder.stop();
    state.phase = "ended";
    say(sentence);
  },
}, refetch);

const converter = makeConverter(refetch);

function reason(error) {
  return String(error?.message || error || "it cannot be used").replace(/\.+$/, "");
}

// The picture as the program takes it: as it is, or converted with the options chosen now (always
// when they have just changed: `anew`).
async function takePicture(file, url, anew) {
  // The file goes to the worker unread; it tells a BMP the program shows as it stands, which is
  // taken so unless the options have just changed.
  const options = chosenOptions();
  say(anew ? `Converting ${file.name} anew, ${options.text}…` : `Converting ${file.name}…`);
  const converted = await converter.convert(file, { ...options.request, asItIs: !anew });
  if (!converted) {
    return null;
  }
  if (converted.asItIs) {
    return { name: file.name, bytes: converted.bytes, note: "an 8-bit BMP, as it is", file,
             request: null, url };
  }
  const turned = converted.turned ? ", turned upright by its orientation tag" : "";
  const reduced = converted.reduced ? `, reduced to ${converted.reduced.join("x")} first` : "";
  return {
    name: file.name,
    bytes: converted.bytes,
    note: `${converted.width}x${converted.height}${turned}${reduced}, ${options.text}`,
    file,
    request: JSON.stringify(options.request),
    url,
  };
}

// A later choice wins over an earlier one still converting; a refused one leaves the run as it is.
async function choose(file, url = null, anew = false) {
  const choice = ++choices;
  latest = { file, url };
  converter.cancel();
  try {
    const picture = await takePicture(file, url, anew);
    if (picture && choice === choices) {
      runner.play(picture);
    }
  } catch (error) {
    if (choice === choices) {
      say(`Cannot use ${file.name} (${reason(error)}); the run on ${state.picture} goes on.`);
    }
  }
}

// A change of the options applies at once, to the picture asked for last (the default picture
// too): converted anew with them, it runs again.
function optionsChanged() {
  touched = true;
  if (latest) {
    choose(latest.file, latest.url, true);
  }
}

// A converted picture whose options have changed since is converted anew with them.
function again() {
  if (!current) {
    return;
  }
  if (current.request && current.request !== JSON.stringify(chosenOptions().request)) {
    choose(current.file, current.url);
  } else {
    choices += 1; // a conversion still running for an earlier choice no longer counts
    converter.cancel();
    runner.play(current);
  }
}

function toggleFullScreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else {
    stage.requestFullscreen().catch((error) => say(`No full screen here: ${reason(error)}.`));
  }
}

function toggleRecording() {
  if (recorder.recording()) {
    recorder.stop();
  } else if (state.phase === "running") {
    clipLink.hidden = true;
    recordButton.textContent = "Stop recording";
    recorder.start();
  } else {
    say("Recording starts with a run: R or Run again starts one.");
  }
}

wireControls(canvas, {
  input: runner.input,
  again,
  open: (file) => {
    touched = true;
    focusOnRun = true;
    canvas.focus({ preventScroll: true });
    choose(file);
  },
  options: optionsChanged,
  fullScreen: toggleFullScreen,
  record: toggleRecording,
});
recordButton.hidden = !recordingKind();

// The pause counts only while the page is in sight: the host holds the run while it is hidden.
document.addEventListener("visibilitychange", () => {
  lastFrame = 0;
});

// The picture's name as a link gives it: the last part of its path as it reads (percent-encoded or
// not), or for a picture held in the link itself, a name made from its type.
function linkedName(address) {
  if (address.protocol === "data:" || address.protocol === "blob:") {
    const type = /^image\/([a-z0-9.+-]+)/i.exec(address.pathname);
    return type ? `picture.${type[1].toLowerCase()}` : "picture";
  }
  const last = address.pathname.split("/").pop();
  try {
    return decodeURIComponent(last) || "picture";
  } catch {
    return last;
  }
}

// A link as the status line shows it: a long one (a picture held in a data: link) cut short.
function shownLink(url) {
  return url.length > 80 ? `${url.slice(0, 60)}…` : url;
}

// Why a fetch that reached no answer failed, as far as the page can tell: the browser says only
// that it failed, for a site that does not share its pictures (CORS) as for one out of reach.
function unanswered(address) {
  if (address.protocol === "data:") {
    return "the data in the link cannot be read";
  }
  if (!navigator.onLine) {
    return "the device is offline, and the page keeps only its own files for offline use";
  }
  if (address.origin !== location.origin) {
    return "its site does not share it with other sites' pages, or cannot be reached";
  }
  return "its server cannot be reached, and the page keeps only its own files for offline use";
}

// ?picture=URL&palette=tone|grey|ramp[&colour=rrggbb]&fit=cover|fit|stretch
async function pictureFromLink(params) {
  const url = params.get("picture");
  if (["tone", "grey", "ramp"].includes(params.get("palette"))) {
    paletteChoice.value = params.get("palette");
    rampColour.hidden = paletteChoice.value !== "ramp";
  }
  if (/^[0-9a-f]{6}$/i.test(params.get("colour"))) {
    rampColour.value = `#${params.get("colour").toLowerCase()}`;
  }
  if (FITTINGS.includes(params.get("fit"))) {
    fittingChoice.value = String(FITTINGS.indexOf(params.get("fit")));
  }
  const choice = choices;
  try {
    const address = new URL(url, location.href);
    const response = await fetch(address).catch((error) => {
      throw error instanceof TypeError ? new Error(unanswered(address)) : error;
    });
    if (!response.ok) {
      throw new Error(`${response.status} ${response.statusText}`.trim());
    }
    const blob = await response.blob();
    if (choice === choices) {
      await choose(new File([blob], linkedName(address), { type: blob.type }), url);
    }
  } catch (error) {
    await started; // so that its "Running on" does not hide this
    say(`The picture at ${shownLink(url)} could not be fetched (${reason(error)}); ` +
        `${DEFAULT_PICTURE} runs.`);
  }
}

async function startDefault() {
  const response = await fetch(DEFAULT_PICTURE);
  if (!response.ok) {
    throw new Error(`${DEFAULT_PICTURE}: ${response.status} ${response.statusText}`);
  }
  const bytes = new Uint8Array(await response.arrayBuffer());
  latest ??= { file: new File([bytes], DEFAULT_PICTURE, { type: "image/bmp" }), url: null };
  runner.play({ name: DEFAULT_PICTURE, bytes, isDefault: true, request: null });
}

// A new build has taken over from the one this page came from: a page still as it was loaded is
// loaded anew at once; one in use stays as it is and says so.
function newBuild() {
  if (!touched && state.phase !== "ended" && !recorder.recording()) {
    location.reload();
  } else {
    say("A new version of this page is in place: reload the page to use it.");
  }
}

const started = startDefault().catch((error) => say(`Cannot start: ${reason(error)}.`));
const params = new URLSearchParams(location.search);
if (params.get("picture")) {
  pictureFromLink(params);
}
// Once the page runs, its files are kept for the next visit, online or not.
const keeper = keepFiles({
  onState: (stored) => {
    state.stored = stored;
  },
  onNewBuild: newBuild,
});
