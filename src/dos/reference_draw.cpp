// Linked into LENSREF.COM only, where the linker's --wrap sends every call of lens_draw from the
// rest of the program here: the lens drawn by the straightforward reference loop, to compare the
// speed of the paths on the same machine. The linker knows lens_draw(int16_t, int16_t) by the
// compiler's name for it, _Z9lens_drawss.
#include "program/lens/lens_render.h"

void draw_by_reference(int16_t x, int16_t y) __asm__("__wrap__Z9lens_drawss");

void draw_by_reference(int16_t x, int16_t y) {
    lens_draw_reference(x, y);
}
