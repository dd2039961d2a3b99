// The browser host: the emulated screen on a web page's canvas, the mouse from that canvas, frames
// paced by the page's clock. It is built for WebAssembly only; the page (web/) supplies the other
// half, an object `Module.page` with these functions:
//
//   showScreen(shown)            the program entered (true) or left (false) mode 13h
//   present(indices, rgb, polls) 64,000 palette indices, 768 DAC bytes, the number of polls so far;
//                                both arrays are views of the program's memory, valid for this call
//   takeInput()                  [buttons, column, row]: the buttons held now or pressed since the
//                                last call (bit 0 left, bit 1 right, bit 2 middle), the pointer in
//                                screen pixels
//   hidden()                     whether the page is out of sight, so that the run should pause
//   whenShown()                  a promise kept once the page is in sight again
//
// The program's loop blocks, so the host yields to the browser at each mouse poll: the module is
// built with ASYNCIFY, which lets `emscripten_sleep` unwind to the page and come back.
//
//   pc::attach_host(hosts::page_host(options));
#pragma once

#include "hosts/options.h"
#include "pc/pc.h"

namespace hosts {

// The page host for these options (only `fps` is the page's), made once for the process.
pc::Host* page_host(const Options& options);

}  // namespace hosts
