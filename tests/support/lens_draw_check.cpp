/*
 * Holds each lens path to the reference by comparing the global screen with saved copies. The
 * constructor builds the lens tables, the list of paths and two noise images; `at` then draws with
 * the reference, keeps its square, and repaints and compares for one path after another. Offsets
 * into the screen and into the saved images are the same, so one index serves both. Between calls
 * the screen must hold the plain noise whenever screen_is_noise_ is set, so nothing else may draw
 * on it while a check is in use.
 */
#include "support/lens_draw_check.h"

#include <stdio.h>
#include <string.h>

#include "program/display/display.h"
#include "program/driver/driver.h"
#include "program/lens/lens.h"
#include "program/lens/lens_render.h"

namespace {

// The part of a square that lies on the screen: columns left..right - 1, rows top..bottom - 1.
struct Clip {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;

    // A square wholly off the screen can leave left beyond right, not just equal to it: a corner
    // at x = 32767 gives left 32767 and right 320.
    bool empty() const { return left >= right || top >= bottom; }
};

int32_t larger(int32_t a, int32_t b) {
    return a > b ? a : b;
}

int32_t smaller(int32_t a, int32_t b) {
    return a < b ? a : b;
}

Clip clip_of(int16_t x, int16_t y) {
    // The sums are made in 32 bits, so a corner near the top of int16 does not wrap round to a
    // negative edge.
    return Clip{larger(x, 0), smaller(x + int32_t{LENS_SIZE}, SCREEN_WIDTH), larger(y, 0),
                smaller(y + int32_t{LENS_SIZE}, SCREEN_HEIGHT)};
}

constexpr int32_t NO_DIFFERENCE = -1;

// Compares screen[begin..end) with the same offsets of `want` and returns the offset of the first
// mismatch. memcmp settles the usual case of equal bytes quickly; once it has found a difference,
// the loop below needs no bound.
int32_t first_difference(const uint8_t* want, int32_t begin, int32_t end) {
    if (begin >= end || memcmp(screen + begin, want + begin, end - begin) == 0) {
        return NO_DIFFERENCE;
    }
    while (screen[begin] == want[begin]) {
        ++begin;
    }
    return begin;
}

// Outside the clip the screen is one run of bytes between the clip's rows, and one before and one
// after them.
int32_t first_difference_outside(const Clip& clip, const uint8_t* want) {
    // For columns 10..19 of rows 2..3 the runs are 0..649, 660..969 and 980 to the end. With an
    // empty clip the whole screen is one run.
    int32_t begin = 0;
    if (!clip.empty()) {
        for (int32_t row = clip.top; row < clip.bottom; ++row) {
            int32_t found = first_difference(want, begin, SCREEN_WIDTH * row + clip.left);
            if (found != NO_DIFFERENCE) {
                return found;
            }
            begin = SCREEN_WIDTH * row + clip.right;
        }
    }
    return first_difference(want, begin, SCREEN_BYTES);
}

int32_t first_difference_inside(const Clip& clip, const uint8_t* want) {
    if (clip.empty()) {
        return NO_DIFFERENCE;
    }
    for (int32_t row = clip.top; row < clip.bottom; ++row) {
        int32_t begin = SCREEN_WIDTH * row;
        int32_t found = first_difference(want, begin + clip.left, begin + clip.right);
        if (found != NO_DIFFERENCE) {
            return found;
        }
    }
    return NO_DIFFERENCE;
}

void copy_inside(const Clip& clip, const uint8_t* from, uint8_t* to) {
    // Without this, a negative width would turn into a huge size_t in memcpy.
    if (clip.empty()) {
        return;
    }
    for (int32_t row = clip.top; row < clip.bottom; ++row) {
        int32_t begin = SCREEN_WIDTH * row + clip.left;
        memcpy(to + begin, from + begin, clip.right - clip.left);
    }
}

std::string fault(const char* path, int16_t x, int16_t y, int32_t at, const char* what,
                  const uint8_t* want) {
    // Offset 16110 reads as column 110, row 50. The byte found is taken from the screen as it
    // stands, so this must run before the screen is repainted.
    char text[200];
    snprintf(text, sizeof text, "%s, square at %d, %d: column %d, row %d %s (%d, not %d)", path, x,
             y, at % SCREEN_WIDTH, at / SCREEN_WIDTH, what, screen[at], want[at]);
    return text;
}

std::vector<LensRenderPath> paths_to_check(const std::vector<LensRenderPath>& more) {
    const LensRenderPath* offered;
    int32_t count = lens_render_paths(&offered);
    std::vector<LensRenderPath> paths(offered, offered + count);
    // lens_draw is listed beside the paths it may choose from, so the entry point is itself held
    // to the reference.
    paths.push_back(LensRenderPath{"lens_draw", lens_draw});
    paths.insert(paths.end(), more.begin(), more.end());
    return paths;
}

}  // namespace

LensDrawCheck::LensDrawCheck(const std::vector<LensRenderPath>& more)
    : noise_(SCREEN_BYTES), inverted_(SCREEN_BYTES), drawn_(SCREEN_BYTES) {
    lens_build_tables();
    paths_ = paths_to_check(more);
    // The same seed each time makes a fault repeatable at the same position.
    testing_support::fill_noise(noise_.data(), noise_.size(), 7);
    for (int32_t p = 0; p < SCREEN_BYTES; ++p) {
        inverted_[p] = static_cast<uint8_t>(~noise_[p]);
    }
}

std::string LensDrawCheck::at(int16_t x, int16_t y) {
    // Needed on the first call and after a fault; otherwise the last call left the noise in place,
    // which spares a full copy for each position.
    if (!screen_is_noise_) {
        memcpy(screen, noise_.data(), SCREEN_BYTES);
        screen_is_noise_ = true;
    }
    Clip clip = clip_of(x, y);
    lens_draw_reference(x, y);
    int32_t stray = first_difference_outside(clip, noise_.data());
    if (stray != NO_DIFFERENCE) {
        screen_is_noise_ = false;
        return fault("reference", x, y, stray, "is written outside the square", noise_.data());
    }
    // Only the clip is copied, so drawn_ may hold remains of earlier positions elsewhere and must
    // be compared inside the clip alone.
    copy_inside(clip, screen, drawn_.data());
    // Every pixel the reference left alone still holds the noise, which the inverted noise
    // under each path cannot match: a pixel of the square left unwritten shows.
    for (const LensRenderPath& path : paths_) {
        // Repainting the square is enough: the check before has just shown that the rest is still
        // noise.
        copy_inside(clip, inverted_.data(), screen);
        path.draw(x, y);
        stray = first_difference_outside(clip, noise_.data());
        if (stray != NO_DIFFERENCE) {
            screen_is_noise_ = false;
            return fault(path.name, x, y, stray, "is written outside the square", noise_.data());
        }
        int32_t wrong = first_difference_inside(clip, drawn_.data());
        if (wrong != NO_DIFFERENCE) {
            screen_is_noise_ = false;
            return fault(path.name, x, y, wrong, "differs from the reference", drawn_.data());
        }
    }
    // Every path passed, so putting the square back makes the whole screen noise again and the
    // flag stays true.
    copy_inside(clip, noise_.data(), screen);
    return "";
}
