// A run's life: every run is a fresh instance of the module, as every run on the PC is a fresh
// process; one runs at a time. A picture asked for while a run goes on waits for that run's end,
// which the host brings on with a press at its next poll.
import { makeHost, makeInput } from "./host.js";

const PICTURE = "picture.bmp";
const SCREENSHOT = "screen.bmp";

// Compiled from its bytes, whatever type the server gives it.
async function compileLens() {
  const response = await fetch("lens.wasm");
  if (!response.ok) {
    throw new Error(`lens.wasm: ${response.status} ${response.statusText}`.trim());
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

// `picture` is { name, bytes, isDefault }. The hooks: onStart(picture) as a run is set up,
// onRunning() once the program shows its screen, onFrame(polls), onEnded(screenshot) with the
// bytes of screen.bmp once the program has ended, onFailed(sentence) when it could not run.
// `refetch()` has the page's stored files fetched anew, true once they are.
export function makeRunner(canvas, hooks, refetch) {
  // Compiled once; each run instantiates it afresh. Its failure is told by the run that waits. A
  // stored copy that does not compile is fetched again, once.
  const compiledLens = compileLens().catch(async (error) => {
    if (!(await refetch())) {
      throw error;
    }
    return compileLens();
  });
  compiledLens.catch(() => {});
  let run = null;

  function ended(thisRun, module) {
    if (thisRun !== run) {
      return;
    }
    run = null;
    if (thisRun.next) {
      start(thisRun.next);
      return;
    }
    // The program has written its screenshot before it ends, whatever the order inside it.
    let screenshot = null;
    try {
      screenshot = module.FS.readFile(SCREENSHOT);
    } catch {
      hooks.onFailed("The run ended without writing screen.bmp.");
      return;
    }
    hooks.onEnded(screenshot);
  }

  function failed(thisRun, sentence) {
    if (thisRun === run) {
      run = null;
      hooks.onFailed(sentence);
    }
  }

  async function instantiate(thisRun, picture) {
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
      page: makeHost(canvas, thisRun, {
        onScreen: () => thisRun === run && hooks.onRunning(),
        onFrame: (polls) => thisRun === run && hooks.onFrame(polls),
      }),
      onExit: () => ended(thisRun, module),
      onAbort: (what) => failed(thisRun, `The program stopped: ${what}.`),
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
    };
    await createLens(module);
  }

  function start(picture) {
    // Taken at once, so that a picture chosen while the module still compiles waits for this run.
    const thisRun = { input: makeInput(), abandoned: false, next: null };
    run = thisRun;
    hooks.onStart(picture);
    instantiate(thisRun, picture).catch((error) =>
      failed(thisRun, `Cannot start: ${String(error.message || error).replace(/\.$/, "")}.`));
  }

  return {
    play(picture) {
      if (run) {
        run.abandoned = true;
        run.next = picture;
        return;
      }
      start(picture);
    },
    // The input of the run in progress, or null between runs.
    input: () => run?.input ?? null,
  };
}
