/*
 * Turns a region of a display into a Bitmap by reading pixels from the X root window. A capture
 * maps the requested points to root pixels, empties the outline of excluded windows, fetches the
 * image, restores the outlines and then decodes and scales. The order matters: outlines are saved
 * before they are emptied and put back before the outcome of the image request is looked at, so a
 * failed picture leaves no window hidden. The displays are asked for anew on each call, and a
 * mutex keeps two calls from sharing the connection or hiding windows at once.
 */
#include "platform/linux/x11/X11ScreenCaptureService.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "platform/linux/x11/X11Windows.h"

namespace platform::linux_qt {
namespace {

using x11::Area;
using x11::dropEvents;
using x11::mappedTopWindows;
using x11::own;
using x11::sync;
using x11::TopWindow;

// Edges are half open, so areas that merely touch do not overlap: with a at x 0 and width 100, and
// b at x 100, the test 100 < 100 fails.
bool overlaps(const Area& a, const Area& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A window's outline as it was before it was hidden.
struct SavedShape {
  xcb_window_t window = XCB_WINDOW_NONE;
  // When false, rectangles stays empty and restore() removes the outline instead of setting one.
  bool shaped = false;
  std::uint8_t ordering = XCB_CLIP_ORDERING_UNSORTED;
  std::vector<xcb_rectangle_t> rectangles;
};

// Gives the window an empty outline: it stays mapped (so neither the window
// manager nor its owner notice a change of state) but shows nothing.
std::optional<SavedShape> hide(xcb_connection_t* c, xcb_window_t window) {
  // Both queries come before the change, and a failed one returns with the window untouched. The
  // caller then has nothing to restore, and the window stays in the picture.
  auto extents = own(xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr));
  if (!extents) return std::nullopt;
  SavedShape saved;
  saved.window = window;
  saved.shaped = extents->bounding_shaped != 0;
  if (saved.shaped) {
    auto rects = own(xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr));
    if (!rects) return std::nullopt;
    saved.ordering = rects->ordering;
    const xcb_rectangle_t* first = xcb_shape_get_rectangles_rectangles(rects.get());
    saved.rectangles.assign(first, first + xcb_shape_get_rectangles_rectangles_length(rects.get()));
  }
  // Setting a list of zero rectangles makes the outline empty, whereas a mask of none, as in
  // restore(), would give the full rectangle back.
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                       0, nullptr);
  return saved;
}

void restore(xcb_connection_t* c, const SavedShape& saved) {
  if (saved.shaped) {
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, saved.ordering, saved.window, 0, 0,
                         static_cast<std::uint32_t>(saved.rectangles.size()), saved.rectangles.data());
  } else {
    // A window that had no shape gets none again, so its outline keeps following its size; a
    // rectangle of its present size would stay fixed when it is resized.
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, saved.window, 0, 0, XCB_PIXMAP_NONE);
  }
}

// How the server lays out the root window's pixels in an image.
struct PixelLayout {
  // The zeros stand for "not found": pixelLayoutOf() rejects a layout in which the size, the
  // padding or a colour mask is still zero.
  int bitsPerPixel = 0;
  int scanlinePad = 0;
  bool mostSignificantFirst = false;
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
};

std::optional<PixelLayout> pixelLayoutOf(xcb_connection_t* c, const xcb_screen_t* screen) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  PixelLayout layout;
  layout.mostSignificantFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
    if (f.data->depth == screen->root_depth) {
      layout.bitsPerPixel = f.data->bits_per_pixel;
      layout.scanlinePad = f.data->scanline_pad;
    }
  }
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen->root_visual) continue;
      // Only in these two classes does a pixel hold its channels in separate bit fields, which is
      // what the masks describe.
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
        return std::nullopt;
      }
      layout.red = v.data->red_mask;
      layout.green = v.data->green_mask;
      layout.blue = v.data->blue_mask;
    }
  }
  const int bpp = layout.bitsPerPixel;
  // decode() reads whole bytes and divides by the padding, so both must be whole bytes and the
  // padding must not be zero.
  if ((bpp != 16 && bpp != 24 && bpp != 32) || layout.scanlinePad <= 0 || layout.scanlinePad % 8 != 0) {
    return std::nullopt;
  }
  // Channel needs at least one bit in its mask: with zero, the shift would be 32 and top would be
  // 0, a divisor.
  if (layout.red == 0 || layout.green == 0 || layout.blue == 0) return std::nullopt;
  return layout;
}

// One colour channel of a pixel, widened or narrowed to 8 bits.
struct Channel {
  explicit Channel(std::uint32_t mask)
      : mask(mask), shift(std::countr_zero(mask)), bits(std::popcount(mask)), top((1u << std::min(bits, 31)) - 1) {}
  std::uint32_t operator()(std::uint32_t pixel) const {
    const std::uint32_t value = (pixel & mask) >> shift;
    // Wider channels lose their low bits: 1023 of 10 bits becomes 255.
    if (bits >= 8) return value >> (bits - 8);
    // Scales with rounding so that the largest value reaches 255: 16 of 31 gives (4080 + 15) / 31
    // = 132, and 31 gives 255.
    return (value * 255 + top / 2) / top;
  }
  std::uint32_t mask;
  int shift;
  // Must stay declared before top, whose initializer reads it; members are initialized in order of
  // declaration.
  int bits;
  std::uint32_t top;
};

std::expected<Bitmap, ScreenCaptureServiceError> decode(const std::uint8_t* data, std::size_t length, int width,
                                                        int height, const PixelLayout& layout) {
  const int bytesPerPixel = layout.bitsPerPixel / 8;
  // Rows are padded to a multiple of scanlinePad bits. Five pixels of 24 bits with a padding of 32
  // take 120 bits, rounded up to 128, so the stride is 16 bytes of which 15 hold pixels.
  const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(layout.bitsPerPixel) +
                              static_cast<std::size_t>(layout.scanlinePad) - 1) /
                             static_cast<std::size_t>(layout.scanlinePad) *
                             static_cast<std::size_t>(layout.scanlinePad) / 8;
  // Checked before any row is touched, since the loops below trust the stride and would read past
  // the end of a shorter reply.
  if (length < stride * static_cast<std::size_t>(height)) {
    return std::unexpected(ScreenCaptureServiceError::captureFailed);
  }
  Bitmap out(width, height);
  // Here a pixel in memory already equals the bitmap's 32-bit value apart from its top byte, so
  // whole rows can be copied.
  const bool commonLayout = layout.bitsPerPixel == 32 && layout.red == 0xff0000 && layout.green == 0xff00 &&
                            layout.blue == 0xff && !layout.mostSignificantFirst &&
                            std::endian::native == std::endian::little;
  if (commonLayout) {
    for (int y = 0; y < height; ++y) {
      const auto* row = data + static_cast<std::size_t>(y) * stride;
      auto* line = &out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
      std::memcpy(line, row, static_cast<std::size_t>(width) * 4);
      // No colour mask covers the top byte, so it is set to opaque whatever the server sent.
      for (int x = 0; x < width; ++x) line[x] |= 0xff000000u;
    }
    return out;
  }
  const Channel red(layout.red), green(layout.green), blue(layout.blue);
  for (int y = 0; y < height; ++y) {
    const auto* p = data + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += bytesPerPixel) {
      std::uint32_t pixel = 0;
      for (int k = 0; k < bytesPerPixel; ++k) {
        // Builds the pixel's value from its bytes independently of this machine's byte order:
        // 0x12, 0x34 becomes 0x1234 with the most significant first, else 0x3412.
        if (layout.mostSignificantFirst) {
          pixel = (pixel << 8) | p[k];
        } else {
          pixel |= static_cast<std::uint32_t>(p[k]) << (8 * k);
        }
      }
      out.setPixel(x, y, 0xff000000u | red(pixel) << 16 | green(pixel) << 8 | blue(pixel));
    }
  }
  return out;
}

}  // namespace

X11ScreenCaptureService::X11ScreenCaptureService(Layout layout, std::string displayName, Duration settle)
    : layout_(std::move(layout)),
      settle_(settle),
      display_(std::make_unique<x11::ReopeningConnection>(std::move(displayName))) {}

// Defined here because the header only declares ReopeningConnection, and unique_ptr needs the
// complete type to delete it.
X11ScreenCaptureService::~X11ScreenCaptureService() = default;

std::expected<ShareableContent, ScreenCaptureServiceError> X11ScreenCaptureService::shareableContent() {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = display_->get();
  if (!c) return std::unexpected(ScreenCaptureServiceError::unavailable);

  ShareableContent content;
  for (const Display& display : layout_()) content.displays.push_back(display.id);
  const xcb_window_t root = display_->screen()->root;
  for (const TopWindow& w : mappedTopWindows(c, root, display_->pidAtom())) {
    // An application with several windows is listed once, at its first window; windows without a
    // known owner add nothing.
    if (w.owner && std::ranges::find(content.applications, *w.owner) == content.applications.end()) {
      content.applications.push_back(*w.owner);
    }
  }
  dropEvents(c);
  // Failed replies on the way merely leave windows or owners out, so a connection lost midway
  // would look like a desktop with few applications. This check turns it into an error.
  if (xcb_connection_has_error(c)) return std::unexpected(ScreenCaptureServiceError::unavailable);
  return content;
}

std::expected<Bitmap, ScreenCaptureServiceError> X11ScreenCaptureService::capture(const CaptureRequest& request) {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = display_->get();
  if (!c) return std::unexpected(ScreenCaptureServiceError::unavailable);
  const xcb_screen_t* screen = display_->screen();

  const std::vector<Display> displays = layout_();
  // The iterator points into displays, which therefore has to live as long as it is used.
  const auto display = std::ranges::find(displays, request.display, &Display::id);
  if (display == displays.end()) return std::unexpected(ScreenCaptureServiceError::displayGone);
  if (request.pixelWidth <= 0 || request.pixelHeight <= 0) {
    return std::unexpected(ScreenCaptureServiceError::emptyArea);
  }

  // The source rectangle in root pixels. At the display's own density the
  // size asked for is the size on screen (give or take the rounding of the
  // caller); any other size is grabbed at the screen's size and stretched.
  const Rect src = request.sourceRect.standardized();
  const double scale = display->scale;
  const auto span = [&](double points, int asked) {
    const double exact = points * scale;
    // At scale 1.5, 101 points are 151.5 pixels: a request for 151 or 152 is taken as it is and
    // needs no stretching, while one for 101 grabs 152 pixels and is scaled down at the end.
    return std::abs(exact - asked) < 1 ? asked : static_cast<int>(std::lround(exact));
  };
  // Kept inside the display (and the root window): rounding may reach a pixel
  // past its edge, and the server refuses areas outside the root.
  const int left = std::max(display->x, 0);
  const int top = std::max(display->y, 0);
  const int right = std::min(display->x + display->width, static_cast<int>(screen->width_in_pixels));
  const int bottom = std::min(display->y + display->height, static_cast<int>(screen->height_in_pixels));
  Area area;
  // The size is limited before the position, which guarantees that the upper bounds of the clamps
  // below are not less than their lower ones.
  area.width = std::min(span(src.width, request.pixelWidth), right - left);
  area.height = std::min(span(src.height, request.pixelHeight), bottom - top);
  // Also catches a display that lies wholly outside the root window, where right - left is zero or
  // negative.
  if (area.width <= 0 || area.height <= 0) return std::unexpected(ScreenCaptureServiceError::emptyArea);
  // An area reaching past the edge is moved, not cut: on a display from 1920 to 3840, 200 pixels
  // starting at 3700 start at 3640 instead.
  area.x = std::clamp(display->x + static_cast<int>(std::lround(src.x * scale)), left, right - area.width);
  area.y = std::clamp(display->y + static_cast<int>(std::lround(src.y * scale)), top, bottom - area.height);

  std::vector<SavedShape> hidden;
  if (!request.excludedApplications.empty() && x11::hasExtension(c, &xcb_shape_id)) {
    for (const TopWindow& w : mappedTopWindows(c, screen->root, display_->pidAtom())) {
      if (!w.owner || !overlaps(w.outer, area)) continue;
      if (std::ranges::find(request.excludedApplications, *w.owner) == request.excludedApplications.end()) continue;
      // The outline emptied is that of the top-level window, so a window manager's frame
      // disappears together with the application's window inside it.
      if (auto saved = hide(c, w.window)) hidden.push_back(std::move(*saved));
    }
    // With nothing hidden there is nothing to redraw, and the capture goes on without the wait.
    if (!hidden.empty()) {
      sync(c);
      if (settle_ > Duration::zero()) std::this_thread::sleep_for(settle_);
    }
  }

  xcb_generic_error_t* error = nullptr;
  const auto image = own(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(area.x),
                    static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                    static_cast<std::uint16_t>(area.height), ~0u),
      &error));
  const x11::Error refused(error);  // says no more than the missing image does
  // Comes before every later return, so the windows reappear even when the image was refused or
  // its format is not supported.
  for (const SavedShape& saved : hidden) restore(c, saved);
  // The restoring requests may still sit in the local buffer; without the flush the windows could
  // stay invisible until the connection is used again.
  xcb_flush(c);
  dropEvents(c);
  if (!image) return std::unexpected(ScreenCaptureServiceError::captureFailed);

  const auto layout = pixelLayoutOf(c, screen);
  if (!layout) return std::unexpected(ScreenCaptureServiceError::unsupportedPixelFormat);
  auto bitmap = decode(xcb_get_image_data(image.get()),
                       static_cast<std::size_t>(xcb_get_image_data_length(image.get())), area.width,
                       area.height, *layout);
  if (!bitmap) return bitmap;
  return bitmap->scaledTo(request.pixelWidth, request.pixelHeight);
}

}  // namespace platform::linux_qt
