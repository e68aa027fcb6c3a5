// A window to present the players and statistics dialogs over, the scripted
// server they talk to, and probes for what they show.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <adwaita.h>

#include "api_client.h"
#include "harness.h"
#include "records.h"
#include "scripted_server.h"

namespace ludaro::ui {

class PlayersDialogsTest : public UiTest {
 protected:
  void SetUp() override;

  // Presents a dialog over the window and waits until it shows.
  GtkWidget* present(gpointer dialog);
  // Closes it as the user would and waits until it is finalized.
  bool close_and_finalize(GtkWidget* dialog);
  // Closes it while its answer is still on the way, which keeps it alive
  // until the answer has arrived; then it must go.
  void close_before_the_answer(GtkWidget* dialog);

  // Every "player-selected" a dialog emits, in order.
  void record_selections(GtkWidget* dialog);
  std::vector<std::int64_t> selections;

  // The answer to a GET of `path`, given after `delay` when there is one.
  void answer_get(const std::string& path, const Json& body, int status = 200,
                  std::chrono::milliseconds delay = {});
  std::size_t requests_for(const std::string& method, const std::string& path) const;

  test::ScriptedServer server;
  std::shared_ptr<APIClient> client;
  GtkWidget* host = nullptr;
};

// The action rows of a preferences group, top to bottom.
std::vector<GtkWidget*> group_rows(GtkWidget* group);
// The preferences group of `dialog` with this title; untitled groups by "".
GtkWidget* group_titled(GtkWidget* dialog, const char* title);
// A group's description as shown.
std::string group_description(GtkWidget* group);
// The page the dialog's toolbar view shows.
GtkWidget* content_of(GtkWidget* dialog);
// The labels a row holds besides its title and subtitle, in order.
std::vector<GtkWidget*> row_labels(GtkWidget* row);
std::vector<std::string> row_label_texts(GtkWidget* row);
// The tiles under `root` as "value/caption", in order.
std::vector<std::string> tile_texts(GtkWidget* root);

// A roster player as the server sends it; `extra` adds or replaces members.
Json player_json(std::int64_t id, const std::string& name, const Json& extra = Json::object());

}  // namespace ludaro::ui
