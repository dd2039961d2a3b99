// The window-surface way: the host keeps the frame it showed last, finds by comparison what the
// program changed since, scales only that into the window's surface and sends only that to the
// window system. A frame with the lens moving costs the square's old and new places, not the
// whole window; a frame that changed nothing costs a comparison.
#include <string.h>

#include "hosts/sdl/presenter.h"
#include "hosts/view/changed_parts.h"
#include "hosts/view/scaler.h"
#include "pc/pc.h"

namespace hosts {
namespace {

class SurfacePresenter : public Presenter {
  public:
    SurfacePresenter(SDL_Window* window, PixelAspect aspect) : window_(window), aspect_(aspect) {}

    void present(const uint8_t* frame, const uint32_t* colours, bool whole) override {
        // Valid until the window's size changes; SDL then makes another, of the new size.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) {
            whole_due_ = true;
            return;
        }
        bool resized = take_size(surface);
        whole = whole || whole_due_ || resized || surface != surface_;
        if (memcmp(colours, dac_, sizeof dac_) != 0) {
            take_colours(surface->format, colours);
            whole = true;
        }
        surface_ = surface;
        Rect parts[MAX_CHANGED_PARTS];
        int count = whole ? 1 : changed_parts(shown_, frame, parts);
        if (count == 0) {
            return;
        }
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
            whole_due_ = true;
            return;
        }
        Size size = map_.area();
        Target target = {static_cast<uint32_t*>(surface->pixels), surface->pitch, size};
        SDL_Rect updates[MAX_CHANGED_PARTS];
        if (whole) {
            fill_bars(target, map_.view(), black_);
            parts[0] = {0, 0, pc::SCREEN_COLUMNS, pc::SCREEN_ROWS};
            updates[0] = {0, 0, size.width, size.height};
        }
        for (int i = 0; i < count; ++i) {
            scale_part(frame, mapped_, map_, parts[i], target);
            if (!whole) {
                Rect shown = map_.part(parts[i]);
                updates[i] = {shown.x, shown.y, shown.width, shown.height};
            }
        }
        if (SDL_MUSTLOCK(surface)) {
            SDL_UnlockSurface(surface);
        }
        whole_due_ = SDL_UpdateWindowSurfaceRects(window_, updates, count) != 0;
        memcpy(shown_, frame, sizeof shown_);
    }

    const ViewMap& view_map() override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        // The next present then draws the whole window of the new size.
        if (surface && take_size(surface)) {
            whole_due_ = true;
        }
        return map_;
    }

    std::string name() const override { return "window surface"; }

  private:
    // Whether the surface is of another size than the map, which is then made anew for it.
    bool take_size(const SDL_Surface* surface) {
        Size size = map_.area();
        if (surface->w == size.width && surface->h == size.height) {
            return false;
        }
        map_ = ViewMap::letterboxed({surface->w, surface->h}, aspect_);
        return true;
    }

    // The DAC's colours in the surface's own pixel format, which need not be 0xAARRGGBB.
    void take_colours(const SDL_PixelFormat* format, const uint32_t* colours) {
        memcpy(dac_, colours, sizeof dac_);
        for (int i = 0; i < pc::DAC_ENTRIES; ++i) {
            mapped_[i] =
                SDL_MapRGB(format, static_cast<uint8_t>(colours[i] >> 16),
                           static_cast<uint8_t>(colours[i] >> 8), static_cast<uint8_t>(colours[i]));
        }
        black_ = SDL_MapRGB(format, 0, 0, 0);
    }

    SDL_Window* window_;
    PixelAspect aspect_;
    SDL_Surface* surface_ = nullptr;
    ViewMap map_;
    bool whole_due_ = true;
    uint8_t shown_[pc::FRAME_BYTES] = {};
    // Zero words: no DAC ever holds them, as its colours are opaque, so the first present maps.
    uint32_t dac_[pc::DAC_ENTRIES] = {};
    uint32_t mapped_[pc::DAC_ENTRIES] = {};
    uint32_t black_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> surface_presenter(SDL_Window* window, PixelAspect aspect) {
    // Left to itself SDL backs the window surface with a renderer's texture, which scales the
    // whole window at every update: the window system's own surface is what is asked for here.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4) {
        return nullptr;
    }
    return std::make_unique<SurfacePresenter>(window, aspect);
}

}  // namespace hosts
