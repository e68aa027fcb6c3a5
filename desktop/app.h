// The application object: the configuration, the one server client, and the
// switch between the signed-out and the signed-in state.
#pragma once

#include <memory>
#include <string>

#include <adwaita.h>

#include "api_client.h"
#include "config.h"

namespace ludaro {

inline constexpr const char* APP_ID = "app.ludaro.Ludaro";

// The folder that holds the program's hicolor icons, found from the
// program's own location: "icons" beside the binary (the build tree), else
// "../share/icons" from the binary's folder (an installed prefix), else the
// configured install location. Empty when none holds the application icon.
std::string program_icons_dir();

// The folder of the program's compiled translations, found the same way:
// "../share/locale" from the binary's folder (an installed prefix), else
// "../po" (the build tree), else the configured install location.
std::string program_locale_dir();

// Takes the locale from the environment and looks the program's texts up in
// program_locale_dir(). Called once, before any text is shown.
void bind_translations();

}  // namespace ludaro

#define LUDARO_TYPE_APP (ludaro_app_get_type())
G_DECLARE_FINAL_TYPE(LudaroApp, ludaro_app, LUDARO, APP, AdwApplication)

// The application with the id app.ludaro.Ludaro and the default flags. The
// configuration is loaded and the client made here; no window exists yet.
LudaroApp* ludaro_app_new();

// The run's configuration map and client, lent to every window.
std::shared_ptr<ludaro::ConfigMap> ludaro_app_get_config(LudaroApp* self);
std::shared_ptr<ludaro::APIClient> ludaro_app_get_client(LudaroApp* self);

void ludaro_app_open_login(LudaroApp* self);
void ludaro_app_open_main(LudaroApp* self);

// The two switches; both run on the main loop and open the next window before
// the caller closes its own.
void ludaro_app_on_login_ok(LudaroApp* self, const std::string& token, const std::string& username,
                            const std::string& api_url);
void ludaro_app_on_logout(LudaroApp* self);
