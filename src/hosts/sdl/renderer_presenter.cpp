// The renderer way: the frame converted into a streaming texture of 320 x 200, which the renderer
// scales into the letterbox at every present, all of it every time.
#include "hosts/sdl/presenter.h"
#include "hosts/view/frame_pixels.h"
#include "pc/pc.h"

namespace hosts {
namespace {

class RendererPresenter : public Presenter {
  public:
    RendererPresenter(SDL_Renderer* renderer, SDL_Texture* texture, PixelAspect aspect)
        : renderer_(renderer), texture_(texture), aspect_(aspect) {
        // Nearest keeps the edges of enlarged pixels sharp; without blending the copy replaces
        // what is under it, whatever the alpha of the colour words.
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    }
    ~RendererPresenter() override {
        // Destroying a renderer frees the textures it still has, so the texture has to go first.
        SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
    }
    RendererPresenter(const RendererPresenter&) = delete;
    RendererPresenter& operator=(const RendererPresenter&) = delete;

    // The `whole` flag is ignored, since every call clears and redraws the entire output. When the
    // lock fails, the upload is skipped and the texture is drawn as it stands.
    void present(const uint8_t* frame, const uint32_t* colours, bool) override {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
            frame_pixels(frame, colours, static_cast<uint32_t*>(pixels), pitch);
            SDL_UnlockTexture(texture_);
        }
        const Rect& view = view_map().view();
        SDL_Rect target = {view.x, view.y, view.width, view.height};
        // The clear paints the bars around the letterbox black, which the copy into `target` does
        // not touch.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        SDL_RenderPresent(renderer_);
    }

    // Asks for the output size on each call, so a resize is noticed without any event. The
    // reference is to a member that a later call may overwrite.
    const ViewMap& view_map() override {
        Size output = {0, 0};
        SDL_GetRendererOutputSize(renderer_, &output.width, &output.height);
        Size mapped = map_.area();
        if (output.width != mapped.width || output.height != mapped.height) {
            map_ = ViewMap::letterboxed(output, aspect_);
        }
        return map_;
    }

    std::string name() const override {
        SDL_RendererInfo info = {};
        SDL_GetRendererInfo(renderer_, &info);
        return std::string("renderer ") + info.name;
    }

  private:
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
    PixelAspect aspect_;
    ViewMap map_;
};

}  // namespace

std::unique_ptr<Presenter> renderer_presenter(SDL_Window* window, PixelAspect aspect) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        return nullptr;
    }
    // ARGB8888 is a packed 32-bit format that matches the 0xAARRGGBB colour words, so they can be
    // stored unconverted.
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          pc::SCREEN_COLUMNS, pc::SCREEN_ROWS);
    if (!texture) {
        // No presenter owns the renderer yet, so it is freed by hand.
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    return std::make_unique<RendererPresenter>(renderer, texture, aspect);
}

}  // namespace hosts
