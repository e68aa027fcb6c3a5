#include "shortcuts.h"

#include <string>

#include "app.h"
#include "i18n.h"
#include "version.h"

namespace ludaro {

namespace {

constexpr Shortcut GENERAL[] = {
    {"win.shortcuts", {"<Ctrl>question", nullptr, nullptr}, N_("Keyboard Shortcuts")},
    {"win.close", {"<Ctrl>w", nullptr, nullptr}, N_("Close Window")},
    {"app.quit", {"<Ctrl>q", nullptr, nullptr}, N_("Quit")},
};

constexpr Shortcut COLLECTION[] = {
    {"win.search", {"<Ctrl>f", nullptr, nullptr}, N_("Search the Collection")},
    {"win.refresh", {"<Ctrl>r", "F5", nullptr}, N_("Refresh")},
    {"win.add-games", {"<Ctrl>n", nullptr, nullptr}, N_("Add Games")},
};

// The densities of the "View" section of the main menu, in its order.
constexpr Shortcut VIEW[] = {
    // Translators: a row density of the collection list, as in the main menu's "View".
    {"win.view::large", {"<Ctrl>1", nullptr, nullptr}, N_("Large")},
    // Translators: a row density of the collection list, as in the main menu's "View".
    {"win.view::standard", {"<Ctrl>2", nullptr, nullptr}, N_("Standard")},
    // Translators: a row density of the collection list, as in the main menu's "View".
    {"win.view::compact", {"<Ctrl>3", nullptr, nullptr}, N_("Compact")},
};

constexpr ShortcutGroup GROUPS[] = {
    // Translators: a group of the Keyboard Shortcuts window.
    {N_("General"), GENERAL},
    // Translators: a group of the Keyboard Shortcuts window: the games one owns.
    {N_("Collection"), COLLECTION},
    // Translators: a group of the Keyboard Shortcuts window, as the main menu's "View".
    {N_("View"), VIEW},
};

}  // namespace

std::span<const ShortcutGroup> shortcut_groups() {
  return GROUPS;
}

void set_shortcut_accels(GtkApplication* application) {
  for (const ShortcutGroup& group : GROUPS) {
    for (const Shortcut& shortcut : group.shortcuts) {
      gtk_application_set_accels_for_action(application, shortcut.action, shortcut.accels);
    }
  }
}

void add_close_action(AdwApplicationWindow* window) {
  GSimpleAction* close = g_simple_action_new("close", nullptr);
  g_signal_connect_object(close, "activate", G_CALLBACK(gtk_window_close), window,
                          G_CONNECT_SWAPPED);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(close));
  g_signal_connect_object(
      window, "notify::visible-dialog",
      G_CALLBACK(+[](AdwApplicationWindow* shown, GParamSpec*, GSimpleAction* action) {
        g_simple_action_set_enabled(action,
                                    adw_application_window_get_visible_dialog(shown) == nullptr);
      }),
      close, G_CONNECT_DEFAULT);
  g_object_unref(close);
}

GtkWindow* shortcuts_window_new(GtkWindow* parent) {
  auto* window = GTK_SHORTCUTS_WINDOW(
      g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "modal", TRUE, "transient-for", parent, nullptr));
  auto* section = GTK_SHORTCUTS_SECTION(
      g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "section-name", "shortcuts", nullptr));
  for (const ShortcutGroup& group : GROUPS) {
    auto* box = GTK_SHORTCUTS_GROUP(
        g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "title", _(group.title), nullptr));
    for (const Shortcut& shortcut : group.shortcuts) {
      std::string accels;
      for (const char* const* accel = shortcut.accels; *accel != nullptr; ++accel) {
        accels += (accels.empty() ? "" : " ") + std::string(*accel);
      }
      auto* item = GTK_SHORTCUTS_SHORTCUT(
          g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "title", _(shortcut.title), "accelerator",
                       accels.c_str(), "action-name", shortcut.action, nullptr));
      gtk_shortcuts_group_add_shortcut(box, item);
    }
    gtk_shortcuts_section_add_group(section, box);
  }
  gtk_shortcuts_window_add_section(window, section);
  if (parent != nullptr) {
    gtk_window_set_application(GTK_WINDOW(window), gtk_window_get_application(parent));
  }
  return GTK_WINDOW(window);
}

AdwDialog* about_dialog_new() {
  AdwDialog* dialog = adw_about_dialog_new();
  auto* about = ADW_ABOUT_DIALOG(dialog);
  adw_about_dialog_set_application_icon(about, APP_ID);
  adw_about_dialog_set_application_name(about, "ludaro");
  adw_about_dialog_set_version(about, LUDARO_VERSION);
  adw_about_dialog_set_license_type(about, GTK_LICENSE_GPL_3_0);
  adw_about_dialog_set_developer_name(about, _("The ludaro developers"));
  // Translators: your names, one per line, as they should appear in the
  // credits of the About dialog; the untranslated word shows nothing.
  adw_about_dialog_set_translator_credits(about, _("translator-credits"));
  return dialog;
}

}  // namespace ludaro
