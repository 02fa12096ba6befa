// The main window as a person sees it: size, minimum size, title, and a
// picture of what it shows.

#include <gtest/gtest.h>

#include "app_window.hpp"

namespace tw::test {
namespace {

TEST(AppWindowFrame, SizeMinimumAndTitle) {
  AppWindow w;
  GtkWindow* win = w.main().gtk_window();
  ASSERT_TRUE(AppWindow::spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(win)); }, 30s));
  EXPECT_STREQ(gtk_window_get_title(win), "Tarnwell - AI Code Review");
  EXPECT_TRUE(gtk_window_get_resizable(win));
  EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(win)), 1400);
  EXPECT_EQ(gtk_widget_get_height(GTK_WIDGET(win)), 900);

  int min_w = 0, nat_w = 0, min_h = 0, nat_h = 0;
  gtk_widget_measure(GTK_WIDGET(win), GTK_ORIENTATION_HORIZONTAL, -1, &min_w, &nat_w, nullptr, nullptr);
  gtk_widget_measure(GTK_WIDGET(win), GTK_ORIENTATION_VERTICAL, -1, &min_h, &nat_h, nullptr, nullptr);
  EXPECT_EQ(min_w, 1000);
  EXPECT_EQ(min_h, 600);

  // Asking for less than the minimum still leaves the window at the minimum.
  gtk_window_set_default_size(win, 640, 400);
  gtk_widget_queue_resize(GTK_WIDGET(win));
  AppWindow::spin_until([&] { return gtk_widget_get_width(GTK_WIDGET(win)) != 1400; }, 30s);
  EXPECT_GE(gtk_widget_get_width(GTK_WIDGET(win)), 1000);
  EXPECT_GE(gtk_widget_get_height(GTK_WIDGET(win)), 600);

  // The page sees the window's size.
  gtk_window_set_default_size(win, 1400, 900);
  ASSERT_TRUE(AppWindow::spin_until([&] { return gtk_widget_get_width(GTK_WIDGET(win)) == 1400; }, 30s));
  // The web process learns the new size a little later than the widget.
  Json inner = w.eval(R"JS(
    const end = Date.now() + 30000;
    while ((innerWidth !== 1400 || innerHeight !== 900) && Date.now() < end) await new Promise(r => setTimeout(r, 20));
    return [innerWidth, innerHeight];)JS", 60s);
  EXPECT_EQ(inner, Json::array({1400, 900}));
}

TEST(AppWindowFrame, ScreenshotShowsThePage) {
  AppWindow w;
  WebKitWebView* view = w.main().web_view();
  GdkTexture* texture = nullptr;
  GError* error = nullptr;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto** out = static_cast<GdkTexture**>(data);
        GError* e = nullptr;
        *out = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &e);
        if (!*out) {
          g_printerr("snapshot failed: %s\n", e ? e->message : "?");
          g_clear_error(&e);
        }
      },
      &texture);
  ASSERT_TRUE(AppWindow::spin_until([&] { return texture != nullptr; }, 30s));
  const int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
  EXPECT_EQ(width, 1400);
  EXPECT_EQ(height, 900);
  std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
  gdk_texture_save_to_png(texture, "window-screenshot.png");
  g_object_unref(texture);
  g_clear_error(&error);

  // Non-blank: the background and the accent-coloured product name show.
  std::size_t accent = 0, background = 0;
  const std::uint32_t first = *reinterpret_cast<const std::uint32_t*>(pixels.data());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // GDK_MEMORY_DEFAULT is B, G, R, A on little-endian machines.
    int b = pixels[i], g = pixels[i + 1], r = pixels[i + 2];
    if (std::abs(r - 0x2b) < 24 && std::abs(g - 0x6c) < 24 && std::abs(b - 0xb0) < 24) ++accent;
    if (r > 0xf0 && g > 0xf0 && b > 0xf0) ++background;
    if (*reinterpret_cast<const std::uint32_t*>(&pixels[i]) != first) ++differing;
  }
  EXPECT_GT(accent, 200u) << "the product name in the accent colour";
  EXPECT_GT(background, pixels.size() / 4 / 2) << "the light background";
  EXPECT_GT(differing, 200u);
}

}  // namespace
}  // namespace tw::test
