// The program's keyboard shortcuts and its About dialog. One table sets the
// accelerators on the application and lists them in the Keyboard Shortcuts
// window, so the two cannot drift apart.
#pragma once

#include <span>

#include <adwaita.h>

namespace ludaro {

struct Shortcut {
  // A detailed action name, as a menu item names it.
  const char* action;
  // Null-terminated, as gtk_application_set_accels_for_action takes them.
  const char* accels[3];
  // Untranslated: shown through the catalogue.
  const char* title;
};

struct ShortcutGroup {
  const char* title;
  std::span<const Shortcut> shortcuts;
};

// Every shortcut of the program, in groups, in the order they are listed.
std::span<const ShortcutGroup> shortcut_groups();

// Sets every accelerator of the table on the application.
void set_shortcut_accels(GtkApplication* application);

// Gives the window its "win.close" action, which rests while a dialog is
// shown over the window (so that no window closes under a dialog).
void add_close_action(AdwApplicationWindow* window);

// A Keyboard Shortcuts window over `parent`, listing the table, in the
// parent's application (so the application's own shortcuts work in it).
GtkWindow* shortcuts_window_new(GtkWindow* parent);

// The About dialog: the program's name, icon, version, licence and credits.
AdwDialog* about_dialog_new();

}  // namespace ludaro
