#pragma once
// The account backdrop: graphite behind the account screens and, on wide
// windows, a picture cropped to fill the window, darkened, with a graphite
// gradient fading from the left edge past the account panel.
//
// The picture is painted by the program itself, once, the first time a wide
// window needs it, and handed to the UI painter as a texture through the
// uploader the caller gives. Whenever it cannot be shown the graphite stays.
//
//     AccountBackdrop backdrop { .upload = upload_to_ui };
//     load_account_backdrop(backdrop, screen, panel, layout.compact); // every account frame

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tervanix::client {

struct UiRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    bool operator==(const UiRect&) const = default;
};

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels; // straight alpha, rows top to bottom
};

// Registers an image with the UI painter; none when it cannot.
using UiTextureUpload = std::function<std::optional<void*>(const RgbaImage& image)>;
using UiTextureRelease = std::function<void(void* texture)>;

inline constexpr uint32_t backdrop_width = 1672;
inline constexpr uint32_t backdrop_height = 941;

struct AccountBackdrop {
    UiTextureUpload upload;
    UiTextureRelease release;
    uint32_t max_texture_side = 8192; // the painter's limit
    std::optional<void*> texture;
    bool decode_attempted = false;

    AccountBackdrop() = default;
    AccountBackdrop(const AccountBackdrop&) = delete;
    AccountBackdrop& operator=(const AccountBackdrop&) = delete;
    ~AccountBackdrop();
};

// Texture coordinates of the picture's part that fills the screen.
struct BackdropCrop {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};
BackdropCrop account_backdrop_crop(float texture_width, float texture_height, float screen_width, float screen_height);

// Whether the screen is wide enough for the picture; a NaN or non-positive
// size never is.
bool account_backdrop_shows_picture(UiRect screen, bool compact);

// The four x positions of the gradient's stops.
struct BackdropGradient {
    float x[4];
};
BackdropGradient account_backdrop_gradient(UiRect screen, float panel_right);

// The landscape picture: a star field with a sun low on the right.
RgbaImage paint_account_backdrop_picture();

// Paints on the current UI context's background layer.
void load_account_backdrop(AccountBackdrop& backdrop, UiRect screen, UiRect panel, bool compact);

} // namespace tervanix::client
