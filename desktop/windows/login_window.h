// The sign-in window, shown while nobody is signed in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <adwaita.h>

#include "api_client.h"

namespace ludaro {

// Called on the main loop once a sign-in succeeded, before the window closes.
using LoginCallback = std::function<void(const std::string& token, const std::string& username,
                                         const std::string& api_url)>;

}  // namespace ludaro

#define LUDARO_TYPE_LOGIN_WINDOW (ludaro_login_window_get_type())
G_DECLARE_FINAL_TYPE(LudaroLoginWindow, ludaro_login_window, LUDARO, LOGIN_WINDOW,
                     AdwApplicationWindow)

LudaroLoginWindow* ludaro_login_window_new(GtkApplication* application,
                                           std::shared_ptr<ludaro::APIClient> client,
                                           ludaro::LoginCallback on_login_ok);
