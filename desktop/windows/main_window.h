// The window in which a signed-in user works with their collection: the
// sidebar list, the cover grid, and one game with its play log (the game
// page), with the dialogs opened over it.
#pragma once

#include <functional>
#include <memory>

#include <adwaita.h>

#include "api_client.h"
#include "config.h"

#define LUDARO_TYPE_MAIN_WINDOW (ludaro_main_window_get_type())
G_DECLARE_FINAL_TYPE(LudaroMainWindow, ludaro_main_window, LUDARO, MAIN_WINDOW,
                     AdwApplicationWindow)

// `config` is the application's own map, shared, not a copy; without one the
// window loads the configuration itself. `on_logout` runs on the main loop when
// the user signs out, before the window closes. The collection starts loading.
LudaroMainWindow* ludaro_main_window_new(GtkApplication* application,
                                         std::shared_ptr<ludaro::APIClient> client,
                                         std::function<void()> on_logout,
                                         std::shared_ptr<ludaro::ConfigMap> config = nullptr);
