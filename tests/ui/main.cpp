// Window tests need a display; without one they are skipped, not failed.
#include <cstdio>

#include <adwaita.h>
#include <gtest/gtest.h>

#include "harness.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ludaro::ui::watch_log();
  // The test command sets these; a direct run gets the same quiet setup.
  g_setenv("GTK_A11Y", "test", false);
  g_setenv("GSETTINGS_BACKEND", "memory", false);
  g_setenv("GDK_DEBUG", "no-portals", false);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: the window tests need one (Xvfb)\n");
    return 77;
  }
  adw_init();
  return RUN_ALL_TESTS();
}
