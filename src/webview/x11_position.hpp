#pragma once
// Where a window is on the screen. GTK 4 has no call for it; on X11 the
// server knows. Kept apart: Xlib's macros (Status, None, Bool) clash with
// ordinary names.

#include <gtk/gtk.h>

namespace tw::shell {

// The top-left corner of `surface` in root-window pixels; false when the
// display is not X11.
bool x11_surface_origin(GdkSurface* surface, int* x, int* y);

}  // namespace tw::shell
