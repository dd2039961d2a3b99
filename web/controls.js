// What the user does to the page: the pointer, a tap or a key on the picture, the shortcuts, the
// buttons, the file input and a dropped file. Each ends in one of the page's actions:
//
//   actions = { input(), again(), open(file), options(), fullScreen(), record() }
//
// where options() is told of a change of the conversion's options, and input() is the running
// program's input (host.js makeInput), or null between runs.
import { COLUMNS, ROWS, LEFT, RIGHT, MIDDLE } from "./host.js";

// The pointer's buttons (event.button) as the mouse driver numbers them.
const DRIVER_BUTTON = { 0: LEFT, 1: MIDDLE, 2: RIGHT };
const TEXT_INPUTS = new Set(["text", "search", "url", "email", "number", "password", "tel"]);

// Where typed letters belong to the field: the shortcuts stay out of it.
function takesLetters(element) {
  if (element instanceof HTMLInputElement) {
    return TEXT_INPUTS.has(element.type);
  }
  return element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement ||
         element?.isContentEditable === true;
}

function pointerPosition(canvas, event) {
  const box = canvas.getBoundingClientRect();
  const column = Math.floor(((event.clientX - box.left) * COLUMNS) / box.width);
  const row = Math.floor(((event.clientY - box.top) * ROWS) / box.height);
  return [Math.min(Math.max(column, 0), COLUMNS - 1), Math.min(Math.max(row, 0), ROWS - 1)];
}

// A finger or a pen that moves this far (in CSS pixels) between touching and lifting swipes, as
// over any page, and does not press.
const SWIPE_PX = 10;

function wirePointer(canvas, actions) {
  let touch = null; // a finger or pen on the picture: where it came down, until it lifts
  let menuOfPress = false; // the right button's press on the picture brings a menu event after it
  canvas.addEventListener("pointerdown", (event) => {
    event.preventDefault(); // no middle-button scrolling, no text selection
    canvas.focus({ preventScroll: true }); // which the prevented default would have done
    menuOfPress = event.button === 2;
    const input = actions.input();
    const bit = DRIVER_BUTTON[event.button];
    if (!input || !bit) {
      return;
    }
    // A mouse presses as it goes down, as on the PC; a touch only once it lifts where it came
    // down, since until then it may be a swipe.
    if (event.pointerType === "mouse") {
      canvas.setPointerCapture(event.pointerId);
      [input.column, input.row] = pointerPosition(canvas, event);
      input.held |= bit;
      input.pressed |= bit;
    } else {
      touch = { id: event.pointerId, x: event.clientX, y: event.clientY };
    }
  });
  canvas.addEventListener("pointerup", (event) => {
    const input = actions.input();
    const bit = DRIVER_BUTTON[event.button];
    if (touch?.id === event.pointerId) {
      touch = null;
      if (input) {
        [input.column, input.row] = pointerPosition(canvas, event);
        input.pressed |= LEFT; // and already released
      }
    } else if (input && bit) {
      input.held &= ~bit;
    }
  });
  canvas.addEventListener("pointercancel", () => {
    touch = null; // the browser took it for a swipe
    const input = actions.input();
    if (input) {
      input.held = 0;
    }
  });
  canvas.addEventListener("pointermove", (event) => {
    if (touch?.id === event.pointerId &&
        Math.hypot(event.clientX - touch.x, event.clientY - touch.y) > SWIPE_PX) {
      touch = null;
    }
    const input = actions.input();
    if (input && event.pointerType === "mouse") {
      [input.column, input.row] = pointerPosition(canvas, event);
    }
  });
  // The right button on the running picture is the program's, and so is the menu event its press
  // brings, wherever it lands once the run has ended; the saved frame keeps the browser's menu.
  document.addEventListener("contextmenu", (event) => {
    if (event.target === canvas || menuOfPress) {
      event.preventDefault();
    }
    menuOfPress = false;
  });
  canvas.addEventListener("auxclick", (event) => event.preventDefault());
}

// Enter or Space on the picture is a left press, as a tap is: the program sees only its mouse.
function pressPicture(actions) {
  const input = actions.input();
  if (input) {
    input.pressed |= LEFT;
  }
}

function wireKeys(canvas, fileInput, actions) {
  const shortcuts = {
    f: actions.fullScreen,
    r: actions.again,
    o: () => fileInput.click(),
  };
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey || takesLetters(event.target)) {
      return;
    }
    const pressesPicture = event.target === canvas && (event.key === "Enter" || event.key === " ");
    const shortcut = shortcuts[event.key.toLowerCase()];
    if (pressesPicture) {
      pressPicture(actions);
    } else if (shortcut) {
      shortcut();
    } else {
      return;
    }
    event.preventDefault();
  });
}

function wireFiles(fileInput, actions) {
  document.getElementById("open").addEventListener("click", () => fileInput.click());
  fileInput.addEventListener("change", () => {
    const [file] = fileInput.files;
    // Emptied, so that choosing the same file again is a choice again; the page names the
    // picture it runs on itself.
    fileInput.value = "";
    if (file) {
      actions.open(file);
    }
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
      actions.open(file);
    }
  });
}

export function wireControls(canvas, actions) {
  const fileInput = document.getElementById("file");
  const palette = document.getElementById("palette");
  wirePointer(canvas, actions);
  wireKeys(canvas, fileInput, actions);
  wireFiles(fileInput, actions);
  palette.addEventListener("change", () => {
    document.getElementById("ramp-colour").hidden = palette.value !== "ramp";
    actions.options();
  });
  for (const id of ["ramp-colour", "fitting"]) {
    document.getElementById(id).addEventListener("change", actions.options);
  }
  for (const button of document.querySelectorAll("[data-action=again]")) {
    button.addEventListener("click", actions.again);
  }
  for (const button of document.querySelectorAll("[data-action=fullscreen]")) {
    button.addEventListener("click", actions.fullScreen);
  }
  document.getElementById("record").addEventListener("click", actions.record);
}
