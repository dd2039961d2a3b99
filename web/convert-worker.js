// One conversion, off the page's thread: the browser decodes the picture, reduced on the way to a
// few times the 320x240 lens-prepare's scaling makes, and lens-prepare's own code
// (prepare.js, tools/prepare/web/) scales it and gives it its palette.
//
//   page → { file, request: { tone, through: [r, g, b], fitting } }
//   worker → { bytes, width, height, reduced: [w, h] or null }, or { error: reason, broken }
//            where `broken` says that the conversion's own code could not be loaded
"use strict";

const PREPARED = "/prepared.bmp";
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

const DECODING = { colorSpaceConversion: "none", premultiplyAlpha: "none" };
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

async function decode(file) {
  // Enough for the header of any of these, a JPEG's metadata before its frame included.
  const head = new Uint8Array(await file.slice(0, 1 << 18).arrayBuffer());
  const size = statedSize(head);
  if (size && size[0] * size[1] > MOST_PIXELS) {
    throw new Error(`at ${size[0]}x${size[1]} it is larger than the page can hold`);
  }
  const stated = size && reducedSize(size);
  const options = stated
    ? { ...DECODING, resizeWidth: stated[0], resizeHeight: stated[1], resizeQuality: "high" }
    : DECODING;
  const decoded = await createImageBitmap(file, options).catch(() => {
    throw new Error(NOT_DECODED);
  });
  const whole = [decoded.width, decoded.height];
  const { bitmap, reduced } = size ? { bitmap: decoded, reduced: stated }
                                   : await reducedOnceDecoded(decoded);
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext("2d");
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
  return { rgba: data, width, height, stated: size || whole, reduced };
}

async function convert(file, { tone, through, fitting }) {
  if (!loaded) {
    throw notLoaded();
  }
  const prepare = createPrepare({}).catch(() => {
    throw notLoaded();
  });
  const [picture, module] = await Promise.all([decode(file), prepare]);
  const { rgba, width, height, stated, reduced } = picture;
  const buffer = module._malloc(rgba.length);
  if (!buffer) {
    throw new Error("it is too large to convert here");
  }
  // Taken after the allocation, which may have grown the memory and replaced its buffer.
  module.HEAPU8.set(rgba, buffer);
  if (!module._prepare_page_picture(width, height, buffer, fitting, tone ? 1 : 0, ...through)) {
    throw new Error("the conversion failed");
  }
  const bytes = module.FS.readFile(PREPARED);
  return { bytes, width: stated[0], height: stated[1], reduced };
}

self.onmessage = async ({ data }) => {
  try {
    const result = await convert(data.file, data.request);
    self.postMessage(result, [result.bytes.buffer]);
  } catch (error) {
    self.postMessage({ error: error.message || NOT_DECODED, broken: error.broken === true });
  }
};
