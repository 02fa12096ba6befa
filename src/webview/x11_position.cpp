/*
 * Asks the X server to translate a surface's own (0, 0) into root-window coordinates, and fails
 * early when there is no X11 surface.
 */
#include "webview/x11_position.hpp"

#include <gdk/x11/gdkx.h>

namespace tw::shell {

bool x11_surface_origin(GdkSurface* surface, int* x, int* y) {
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  ::Window child = 0;
  return XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, x, y,
                               &child) != 0;
}

}  // namespace tw::shell
