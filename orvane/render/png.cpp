/*
 * Renders an SVG text into PNG bytes held in a string, using librsvg to draw on a cairo image
 * surface in memory. Each step is checked and raises an error on failure, and the handle, surface
 * and context are freed by their owners on every way out.
 */
#include "orvane/render/png.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>

#include "orvane/store/errors.h"

namespace orvane {

namespace {

// The closure is the png string in SvgToPng; cairo calls this repeatedly, each time with the next
// piece.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Takes ownership of the error: the message is copied first, then the error is freed, since Raise
// does not return.
[[noreturn]] void Fail(const std::string& what, GError* error) {
  std::string why = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  Raise("cannot draw the picture: " + what + ": " + why);
}

}  // namespace

std::string SvgToPng(const std::string& svg, double scale) {
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, decltype(&g_object_unref)> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error), &g_object_unref);
  if (!handle) Fail("the SVG cannot be read", error);
  double width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || width <= 0 || height <= 0)
    Raise("cannot draw the picture: the SVG has no size");
  // Rounded up so that no edge is cut off: a width of 10.2 at scale 2 needs 20.4 and gets 21
  // pixels, while the viewport keeps 20.4.
  const int w = static_cast<int>(std::ceil(width * scale)), h = static_cast<int>(std::ceil(height * scale));
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), &cairo_surface_destroy);
  // Cairo reports failure through the surface's status, not through a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    Raise("cannot draw the picture: no memory for " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
  RsvgRectangle viewport{0, 0, width * scale, height * scale};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) Fail("the SVG cannot be drawn", error);
  std::string png;
  if (cairo_surface_write_to_png_stream(surface.get(), &Append, &png) != CAIRO_STATUS_SUCCESS)
    Raise("cannot draw the picture: the PNG cannot be written");
  return png;
}

}  // namespace orvane

// Fontconfig (under librsvg's text layout) keeps its font cache until the
// process ends, by design; the leak checker of sanitized builds is told so.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libpango\n"; }
extern "C" const char* __lsan_default_options();
// Keeps the leak checker from printing the suppressions it matched.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
