// A clip of the running animation, recorded by the browser's own encoder from the canvas.
const KINDS = [
  ["video/webm;codecs=vp9", "webm"],
  ["video/webm;codecs=vp8", "webm"],
  ["video/webm", "webm"],
  ["video/mp4", "mp4"],
];

export function recordingKind() {
  if (typeof MediaRecorder === "undefined") {
    return null;
  }
  return KINDS.find(([type]) => MediaRecorder.isTypeSupported(type)) || null;
}

// onTick(seconds) once a second while it records; onClip({ blob, extension, seconds }) once
// stopped.
export function makeRecorder(canvas, { onTick, onClip }) {
  let recording = null;

  function start() {
    const [type, extension] = recordingKind();
    const stream = canvas.captureStream();
    const recorder = new MediaRecorder(stream, { mimeType: type });
    const chunks = [];
    const began = performance.now();
    const seconds = () => (performance.now() - began) / 1000;
    const timer = setInterval(() => onTick(seconds()), 1000);
    recorder.ondataavailable = (event) => event.data.size > 0 && chunks.push(event.data);
    recorder.onstop = () => {
      clearInterval(timer);
      stream.getTracks().forEach((track) => track.stop());
      onClip({ blob: new Blob(chunks, { type }), extension, seconds: seconds() });
    };
    recorder.start();
    recording = recorder;
    onTick(0);
  }

  function stop() {
    if (recording) {
      recording.stop();
      recording = null;
    }
  }

  return { start, stop, recording: () => recording !== null };
}
