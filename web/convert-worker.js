// One conversion, off the page's thread: the browser decodes the picture, reduced on the way to a
// few times the 320x240 lens-prepare's scaling makes, and lens-prepare's own code
// (prepare.js, tools/prepare/web/) scales it and gives it its palette.
//
//   page → { file, request: { tone, through: [r, g, b], fitting, asItIs } }
//   worker → { bytes, width, height, reduced: [w, h] or null, turned }, { bytes, asItIs: true }
//            for a BMP that the program shows as it stands (where `asItIs` is asked), or
//            { error: reason, broken } where `broken` says that the conversion's own code could
//            not be loaded
//
// Which BMPs the program shows as they stand is its own reader's rule, asked of the module.
"use strict";

const PREPARED = "/prepared.bmp";
const BMP_HEADER_BYTES = 54;
const SCALED_COLUMNS = 320;
const SCALED_ROWS = 240;
// The picture keeps this many times the pixels the scaling needs along its shorter fit, so that a
// reduced picture still scales through lens-prepare's own averaging; a picture no larger than
// that goes in whole, exactly as the native tool would read it.
const KEPT_FACTOR = 4;
// Beyond this a decoded picture (4 bytes a pixel) would not fit in the memory a tab can count on.
const MOST_PIXELS = 2 ** 29;

const NOT_LOADED = "the conversion could not be loaded";
let loaded = true;
try {
  importScripts("prepare.js");
} catch {
  loaded = false;
}

// The page's own code failed, not the picture: the page may have a damaged copy of it stored.
function notLoaded() {
  return Object.assign(new Error(NOT_LOADED), { broken: true });
}

function readBig(bytes, at, count) {
  let value = 0;
  for (let i = 0; i < count; ++i) {
    value = value * 256 + bytes[at + i];
  }
  return value;
}

function readLittle(bytes, at, count) {
  let value = 0;
  for (let i = count - 1; i >= 0; --i) {
    value = value * 256 + bytes[at + i];
  }
  return value;
}

function jpegSize(bytes) {
  let at = 2;
  while (at + 9 < bytes.length && bytes[at] === 0xff) {
    const marker = bytes[at + 1];
    // Start of frame: every SOFn but the DHT (C4), JPG (C8) and DAC (CC) markers.
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return [readBig(bytes, at + 7, 2), readBig(bytes, at + 5, 2)];
    }
    at += 2 + readBig(bytes, at + 2, 2);
  }
  return null;
}

function webpSize(bytes) {
  const chunk = String.fromCharCode(...bytes.subarray(12, 16));
  if (chunk === "VP8X") {
    return [readLittle(bytes, 24, 3) + 1, readLittle(bytes, 27, 3) + 1];
  }
  if (chunk === "VP8L") {
    const bits = readLittle(bytes, 21, 4);
    return [(bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1];
  }
  if (chunk === "VP8 ") {
    return [readLittle(bytes, 26, 2) & 0x3fff, readLittle(bytes, 28, 2) & 0x3fff];
  }
  return null;
}

// The size the header states, read before anything is decoded; null for a format not known here.
function statedSize(bytes) {
  const text = String.fromCharCode(...bytes.subarray(0, 12));
  if (text.startsWith("\x89PNG")) {
    return [readBig(bytes, 16, 4), readBig(bytes, 20, 4)];
  }
  if (text.startsWith("GIF8")) {
    return [readLittle(bytes, 6, 2), readLittle(bytes, 8, 2)];
  }
  if (text.startsWith("BM")) {
    return [Math.abs(readLittle(bytes, 18, 4) | 0), Math.abs(readLittle(bytes, 22, 4) | 0)];
  }
  if (text.startsWith("RIFF") && text.endsWith("WEBP")) {
    return webpSize(bytes);
  }
  if (bytes[0] === 0xff && bytes[1] === 0xd8) {
    return jpegSize(bytes);
  }
  return null;
}

function reducedSize([width, height]) {
  const scale = KEPT_FACTOR * Math.max(SCALED_COLUMNS / width, SCALED_ROWS / height);
  if (scale >= 1) {
    return null;
  }
  return [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
}

// A photo is decoded as the camera's orientation tag turns it: its size is then the decoded one.
const DECODING = { colorSpaceConversion: "none", premultiplyAlpha: "none",
                   imageOrientation: "from-image" };
const NOT_DECODED = "the browser cannot decode it";

// A size the header did not state is known once decoded; the picture is then reduced from there.
async function reducedOnceDecoded(bitmap) {
  const reduced = reducedSize([bitmap.width, bitmap.height]);
  if (!reduced) {
    return { bitmap, reduced };
  }
  const smaller = await createImageBitmap(bitmap, {
    ...DECODING, resizeWidth: reduced[0], resizeHeight: reduced[1], resizeQuality: "high",
  });
  bitmap.close();
  return { bitmap: smaller, reduced };
}

// A JPEG may carry an orientation tag that turns it, so it is decoded whole and reduced from the
// size it has upright; any other picture is reduced as it decodes, from the size its header states.
async function decode(file) {
  // Enough for the header of any of these, a JPEG's metadata before its frame included.
  const head = new Uint8Array(await file.slice(0, 1 << 18).arrayBuffer());
  const size = statedSize(head);
  if (size && size[0] * size[1] > MOST_PIXELS) {
    throw new Error(`at ${size[0]}x${size[1]} it is larger than the page can hold`);
  }
  const turnable = head[0] === 0xff && head[1] === 0xd8;
  const stated = size && !turnable && reducedSize(size);
  const options = stated
    ? { ...DECODING, resizeWidth: stated[0], resizeHeight: stated[1], resizeQuality: "high" }
    : DECODING;
  const decoded = await createImageBitmap(file, options).catch(() => {
    throw new Error(NOT_DECODED);
  });
  const whole = [decoded.width, decoded.height];
  const turned = Boolean(size && turnable && size[0] !== size[1] && whole[0] === size[1] &&
                         whole[1] === size[0]);
  const { bitmap, reduced } = stated ? { bitmap: decoded, reduced: stated }
                                     : await reducedOnceDecoded(decoded);
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext("2d");
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
  return { rgba: data, width, height, stated: stated ? size : whole, reduced, turned };
}

// The file's bytes where the program shows them as they stand; null otherwise.
async function asItIs(file, module) {
  const head = new Uint8Array(BMP_HEADER_BYTES);
  head.set(new Uint8Array(await file.slice(0, BMP_HEADER_BYTES).arrayBuffer()));
  const buffer = module._malloc(BMP_HEADER_BYTES);
  if (!buffer) {
    return null;
  }
  module.HEAPU8.set(head, buffer);
  const runs = module._prepare_page_runs_as_it_is(buffer);
  module._free(buffer);
  return runs ? new Uint8Array(await file.arrayBuffer()) : null;
}

async function convert(file, { tone, through, fitting, asItIs: asked }) {
  if (!loaded) {
    throw notLoaded();
  }
  const module = await createPrepare({}).catch(() => {
    throw notLoaded();
  });
  const bytes = asked ? await asItIs(file, module) : null;
  if (bytes) {
    return { bytes, asItIs: true };
  }
  const { rgba, width, height, stated, reduced, turned } = await decode(file);
  const buffer = module._malloc(rgba.length);
  if (!buffer) {
    throw new Error("it is too large to convert here");
  }
  // Taken after the allocation, which may have grown the memory and replaced its buffer.
  module.HEAPU8.set(rgba, buffer);
  if (!module._prepare_page_picture(width, height, buffer, fitting, tone ? 1 : 0, ...through)) {
    throw new Error("the conversion failed");
  }
  return { bytes: module.FS.readFile(PREPARED), width: stated[0], height: stated[1], reduced,
           turned };
}

self.onmessage = async ({ data }) => {
  try {
    const result = await convert(data.file, data.request);
    self.postMessage(result, [result.bytes.buffer]);
  } catch (error) {
    self.postMessage({ error: error.message || NOT_DECODED, broken: error.broken === true });
  }
};
