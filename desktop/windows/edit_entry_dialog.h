// The dialog that changes what belongs to the person about one collection
// entry: its status, their rating and their notes.
#pragma once

#include <memory>

#include <adwaita.h>

#include "api_client.h"
#include "records.h"

#define LUDARO_TYPE_EDIT_ENTRY_DIALOG (ludaro_edit_entry_dialog_get_type())
G_DECLARE_FINAL_TYPE(LudaroEditEntryDialog, ludaro_edit_entry_dialog, LUDARO, EDIT_ENTRY_DIALOG,
                     AdwDialog)

// Opens on the entry as given. "entry-updated" (LudaroEntry) carries the entry
// as the server saved it, also when the dialog was closed while saving; then
// the dialog closes.
LudaroEditEntryDialog* ludaro_edit_entry_dialog_new(std::shared_ptr<ludaro::APIClient> client,
                                                    ludaro::CollectionEntryPtr entry);
