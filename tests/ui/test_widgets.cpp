// The shared ways by which a text from a server reaches a widget.
#include <functional>
#include <string>

#include "harness.h"
#include "main_window_fixture.h"
#include "text_util.h"
#include "widgets.h"

namespace ludaro::ui {
namespace {

// The text that markup shows.
std::string unmarked(const char* markup) {
  // Pango allocates the plain text and g_autofree releases it on each way out. Null or malformed
  // markup gives an empty string, so a title whose escaping was cut in half, such as one ending in
  // "&am", does not pass as shown text.
  g_autofree char* text = nullptr;
  if (markup == nullptr || !pango_parse_markup(markup, -1, 0, nullptr, &text, nullptr, nullptr)) {
    return "";
  }
  return text;
}

class ShownTextsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = GTK_WIDGET(adw_application_window_new(test_application()));
    overlay = adw_toast_overlay_new();
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The box sits under the overlay, so a toast raised from the box has an overlay among its
    // ancestors.
    adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(overlay), box);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(host), overlay);
    gtk_window_set_default_size(GTK_WINDOW(host), 600, 400);
    gtk_window_present(GTK_WINDOW(host));
    // A fatal failure here keeps the test body from running on a window that never got mapped.
    ASSERT_TRUE(wait_until([this] { return gtk_widget_get_mapped(host); }));
  }

  // `widget` in the window, so that it is laid out as shown.
  GtkWidget* placed(GtkWidget* widget) {
    // The box takes the new widget's floating reference, so the returned pointer is borrowed and
    // lives as long as the box keeps the child.
    gtk_box_append(GTK_BOX(box), widget);
    return widget;
  }

  GtkWidget* host = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* box = nullptr;
};

TEST_F(ShownTextsTest, EveryWayShowsTheStartOfAMegabyteCut) {
  // Markup characters too, so that escaping and cutting are both seen.
  const std::string text = megabytes_of("Tom & Jerry <Deluxe> ", 1'000'000);
  // Each lambda puts the same text into one kind of widget and gives back what a person would read
  // there, so one check serves them all.
  const struct {
    const char* name;
    std::function<std::string()> shown;
  } ways[] = {
      {"an error label",
       [&] {
         GtkWidget* label = placed(gtk_label_new(nullptr));
         show_error(GTK_LABEL(label), text);
         return std::string(gtk_label_get_text(GTK_LABEL(label)));
       }},
      {"a banner",
       [&] {
         GtkWidget* banner = placed(adw_banner_new(""));
         show_banner(ADW_BANNER(banner), text);
         // A banner's title is read back as markup, so it is parsed before it is compared;
         // otherwise "&amp;" would stand where "&" is shown.
         return unmarked(adw_banner_get_title(ADW_BANNER(banner)));
       }},
      {"a toast",
       [&] {
         show_toast(box, text);
         std::string shown;
         // The predicate stores the text it tests, so the value returned is the one that ended the
         // wait. It stays empty when no toast comes.
         EXPECT_TRUE(wait_until([&] { return !(shown = current_toast(host)).empty(); }));
         return shown;
       }},
      {"a row's title", [&] { return row_title(placed(message_row(text))); }},
      {"a row's subtitle", [&] { return row_subtitle(placed(message_row("Azul", text))); }},
      {"a group's title",
       [&] {
         GtkWidget* group = placed(preferences_group(text));
         // A group gives back the text its markup shows.
         return std::string(adw_preferences_group_get_title(ADW_PREFERENCES_GROUP(group)));
       }},
      {"a group's description",
       [&] {
         GtkWidget* group = placed(preferences_group("Azul", text));
         return std::string(adw_preferences_group_get_description(ADW_PREFERENCES_GROUP(group)));
       }},
      {"a status page's title",
       [&] {
         GtkWidget* page = placed(status_page(text, "", "dialog-error-symbolic"));
         return std::string(adw_status_page_get_title(ADW_STATUS_PAGE(page)));
       }},
      {"a status page's description",
       [&] {
         GtkWidget* page = placed(status_page("Azul", text, "dialog-error-symbolic"));
         return unmarked(adw_status_page_get_description(ADW_STATUS_PAGE(page)));
       }},
      {"an alert's heading and body",
       [&] {
         // The alert is never presented, so no parent takes its floating reference. Sinking it
         // gives the autoptr a reference of its own to drop, after the returned string has been
         // copied.
         g_autoptr(AdwDialog) alert = ADW_DIALOG(g_object_ref_sink(removal_alert(text, text)));
         // Heading and body get the same text and must come out the same, so the check of the body
         // below covers both.
         EXPECT_EQ(std::string(adw_alert_dialog_get_heading(ADW_ALERT_DIALOG(alert))),
                   adw_alert_dialog_get_body(ADW_ALERT_DIALOG(alert)));
         return std::string(adw_alert_dialog_get_body(ADW_ALERT_DIALOG(alert)));
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    expect_cut(way.shown(), text, LINE_BOUND);
  }
}

}  // namespace
}  // namespace ludaro::ui
