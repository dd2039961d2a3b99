// Linked into LENSREF.COM only, where the linker's --wrap sends every call of lens_draw from the
// rest of the program here: the lens drawn by the straightforward reference loop, to compare the
// speed of the paths on the same machine. LENS_DRAW_SYMBOL, from the build, is the linker's name
// for lens_draw.
#include "program/lens/lens_render.h"

#define WRAPPED(symbol) WRAPPED_NAME(symbol)
#define WRAPPED_NAME(symbol) "__wrap_" #symbol

void draw_by_reference(int16_t x, int16_t y) __asm__(WRAPPED(LENS_DRAW_SYMBOL));

void draw_by_reference(int16_t x, int16_t y) {
    lens_draw_reference(x, y);
}
