// The floor for the window host's cost a frame: the least an SDL2 program does to show a 320x200
// picture in a window through the window surface, with nothing of its own to draw. The picture,
// scaled by nearest neighbour, goes into the surface once; then, at 70 frames a second, each
// frame polls the events and sends the whole surface to the window system.
//
//   window_floor FRAMES [WIDTH HEIGHT]     (960 x 720 unless given)
//
// Prints its user and system CPU time a frame over the frames, start-up left out.
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#define FPS 70
#define COLUMNS 320
#define ROWS 200

static double cpu_seconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec) / 1e6 +
           static_cast<double>(usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

static void sleep_until(const struct timespec* when) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, when, nullptr) != 0) {
    }
}

// A picture that varies along both axes, through a grey ramp.
static void draw_picture(SDL_Surface* surface) {
    Uint32* pixels = static_cast<Uint32*>(surface->pixels);
    int pitch = surface->pitch / 4;
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            int index = ((x * COLUMNS / surface->w) + 3 * (y * ROWS / surface->h)) & 0xFF;
            pixels[y * pitch + x] =
                SDL_MapRGB(surface->format, static_cast<Uint8>(index), static_cast<Uint8>(index),
                           static_cast<Uint8>(index));
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: window_floor FRAMES [WIDTH HEIGHT]\n");
        return 2;
    }
    int frames = atoi(argv[1]);
    int width = argc == 4 ? atoi(argv[2]) : 960;
    int height = argc == 4 ? atoi(argv[3]) : 720;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "window_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          width, height, 0);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface || surface->format->BytesPerPixel != 4) {
        fprintf(stderr, "window_floor: no 32-bit window surface: %s\n", SDL_GetError());
        return 1;
    }
    SDL_LockSurface(surface);
    draw_picture(surface);
    SDL_UnlockSurface(surface);
    double start = cpu_seconds();
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int frame = 0; frame < frames; ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        SDL_UpdateWindowSurface(window);
        next.tv_nsec += 1000000000L / FPS;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        sleep_until(&next);
    }
    printf("%.4f ms a frame\n", (cpu_seconds() - start) * 1000 / frames);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
