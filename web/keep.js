// The page's files as the service worker (sw.js) keeps them: its registration, a new build taking
// over a page of the old one, and a stored copy that turned out damaged, fetched anew.
//
//   const keeper = keepFiles({ onState(state), onNewBuild() });
//   await keeper.refetch()    // true once the worker has fetched and stored every file again
//
// `state` is "storing", "stored" or "not stored" (the worker could not keep the files: the page
// then loads them from its server each time).
const REFETCH_MS = 30000;

export function keepFiles({ onState, onNewBuild }) {
  const workers = navigator.serviceWorker;
  if (!workers) {
    return { refetch: async () => false };
  }
  // A page that a worker already served is of the build that worker keeps: a new worker taking
  // over means a new build is in place.
  const servedByWorker = Boolean(workers.controller);
  workers.addEventListener("controllerchange", () => servedByWorker && onNewBuild());

  const watched = new WeakSet();
  function watch(worker) {
    if (!worker || watched.has(worker)) {
      return;
    }
    watched.add(worker);
    onState("storing");
    worker.addEventListener("statechange", () => {
      if (worker.state === "activated") {
        onState("stored");
      } else if (worker.state === "redundant") {
        onState("not stored");
      }
    });
  }

  workers.register("sw.js").then((registration) => {
    registration.addEventListener("updatefound", () => watch(registration.installing));
    watch(registration.installing || registration.waiting);
    if (!registration.installing && !registration.waiting && registration.active) {
      onState("stored");
    }
  }, () => onState("not stored"));

  function refetch() {
    const worker = workers.controller;
    if (!worker) {
      return Promise.resolve(false); // nothing was stored: the failure is the server's
    }
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      const timer = setTimeout(() => resolve(false), REFETCH_MS);
      channel.port1.onmessage = ({ data }) => {
        clearTimeout(timer);
        resolve(data === "refetched");
      };
      worker.postMessage("refetch", [channel.port2]);
    });
  }

  return { refetch };
}
