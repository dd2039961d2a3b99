// The conversion of a picture into one the program takes, as lens-prepare makes it: done in a
// worker (convert-worker.js), so that the running animation never waits for a photo to decode,
// and one worker a conversion, so that a picture chosen later cancels it and all its memory goes
// with it.
// The options as the conversion takes them, and as a sentence for the status line.
// `palette` is "tone", "grey" or "ramp"; `ramp` a colour "#rrggbb"; `fitting` 0, 1 or 2.
export function describe({ palette, ramp, fitting }, fittingText) {
  const value = parseInt(ramp.slice(1), 16);
  const through = palette === "ramp" ? [(value >> 16) & 255, (value >> 8) & 255, value & 255]
                                     : [255, 255, 255];
  const named = { tone: "tone path through its own colours", grey: "grey ramp",
                  ramp: `ramp through ${through.join(",")}` }[palette];
  return {
    request: { tone: palette === "tone", through, fitting },
    text: `as a 256-step ${named}, ${fittingText}`,
  };
}

// `refetch()` has the page's stored files fetched anew, true once they are: a conversion whose
// module cannot be loaded is tried once more after it.
export function makeConverter(refetch) {
  let current = null; // { worker, settle }
  let asked = 0; // conversions asked for and cancellations: only the latest may go on

  function stop() {
    if (current) {
      current.worker.terminate();
      current.settle(null);
      current = null;
    }
  }

  function cancel() {
    asked += 1;
    stop();
  }

  function once(file, request) {
    stop();
    return new Promise((resolve, reject) => {
      const worker = new Worker("convert-worker.js");
      const finish = () => {
        worker.terminate();
        if (current === mine) {
          current = null;
        }
      };
      const mine = { worker, settle: (result) => (finish(), resolve(result)) };
      current = mine;
      worker.onmessage = ({ data }) => {
        if (data.error) {
          finish();
          reject(Object.assign(new Error(data.error), { broken: Boolean(data.broken) }));
        } else {
          mine.settle(data);
        }
      };
      // A worker that cannot start is the page's to tell, in its status line.
      worker.onerror = (event) => {
        event.preventDefault();
        finish();
        reject(Object.assign(new Error("the conversion could not be loaded"), { broken: true }));
      };
      worker.postMessage({ file, request });
    });
  }

  // { bytes, width, height, reduced, turned } for the BMP made from `file`, { bytes, asItIs } for
  // a BMP the program shows as it stands, or null when a later call cancelled it; rejected with a
  // sentence's reason when the picture cannot be converted.
  async function convert(file, request) {
    cancel();
    const mine = asked;
    try {
      return await once(file, request);
    } catch (error) {
      if (error.broken && (await refetch()) && mine === asked) {
        return once(file, request);
      }
      if (mine !== asked) {
        return null;
      }
      throw error;
    }
  }

  return { convert, cancel };
}
