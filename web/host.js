// The page's half of the browser host (src/hosts/web/web_host.h): the object a run's module
// calls as `Module.page`. It draws each frame through the DAC's colours onto the canvas, hands
// over the pointer's buttons and position, and holds the run while the page is out of sight.
export const COLUMNS = 320;
export const ROWS = 200;
export const DAC_ENTRIES = 256;
export const LEFT = 1;
export const RIGHT = 2;
export const MIDDLE = 4;

// What the canvas's input left for the next poll: the buttons held, those pressed since the last
// poll even if already released (a quick click between two frames is not lost), the pointer in
// screen pixels.
export function makeInput() {
  return { held: 0, pressed: 0, column: 0, row: 0 };
}

// One frame drawn onto the canvas, its colours looked up through the DAC.
function makeScreen(canvas) {
  const context = canvas.getContext("2d", { alpha: false });
  const image = context.createImageData(COLUMNS, ROWS);
  const pixels = new Uint32Array(image.data.buffer);
  const colours = new Uint32Array(DAC_ENTRIES);
  // The canvas pixel words are bytes (red, green, blue, alpha) in memory: on the little-endian
  // machines browsers run on, that is 0xAABBGGRR.
  return (indices, rgb) => {
    for (let i = 0; i < DAC_ENTRIES; ++i) {
      colours[i] = 0xff000000 | (rgb[3 * i + 2] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i];
    }
    for (let i = 0; i < indices.length; ++i) {
      pixels[i] = colours[indices[i]];
    }
    context.putImageData(image, 0, 0);
  };
}

// Kept once the page is visible; at once when it already is.
export function whenShown() {
  if (document.visibilityState !== "hidden") {
    return Promise.resolve();
  }
  return new Promise((resolve) => {
    const shown = () => {
      if (document.visibilityState !== "hidden") {
        document.removeEventListener("visibilitychange", shown);
        resolve();
      }
    };
    document.addEventListener("visibilitychange", shown);
  });
}

// `run` is { input, abandoned }: an abandoned run ends itself with a left press at its next poll.
// `onScreen()` is told when the program shows its screen, `onFrame(polls)` after each frame.
export function makeHost(canvas, run, { onScreen, onFrame }) {
  const draw = makeScreen(canvas);
  return {
    showScreen(shown) {
      if (shown) {
        onScreen();
      }
    },
    present(indices, rgb, polls) {
      draw(indices, rgb);
      onFrame(polls);
    },
    takeInput() {
      const input = run.input;
      const buttons = input.held | input.pressed | (run.abandoned ? LEFT : 0);
      input.pressed = 0;
      return [buttons, input.column, input.row];
    },
    hidden: () => document.visibilityState === "hidden",
    whenShown,
  };
}
