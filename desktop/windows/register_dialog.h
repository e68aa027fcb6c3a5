// The account creation dialog, opened from the sign-in window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <adwaita.h>

#include "api_client.h"

#define LUDARO_TYPE_REGISTER_DIALOG (ludaro_register_dialog_get_type())
G_DECLARE_FINAL_TYPE(LudaroRegisterDialog, ludaro_register_dialog, LUDARO, REGISTER_DIALOG,
                     AdwDialog)

// Creates accounts on `server`, or without one on the client's server as it is
// at this moment; the client's own address is never changed.
LudaroRegisterDialog* ludaro_register_dialog_new(std::shared_ptr<ludaro::APIClient> client,
                                                 std::optional<std::string> server = std::nullopt);
