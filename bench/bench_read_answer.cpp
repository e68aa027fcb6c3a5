// Reading a collection answer: as strict JSON, as an answer that needs no
// mending, and as one with an odd byte in its first title, which copies the
// text once.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "records.h"

namespace {

using namespace ludaro;

// Builds the text for a given count once and keeps it in a static map, so later variants and
// repeated calls reuse it. Map nodes do not move, so a returned reference stays valid when another
// size is added.
const std::string& answer_text(int count) {
  static std::map<int, std::string> made;
  auto found = made.find(count);
  if (found != made.end()) {
    return found->second;
  }
  Json answer = Json::array();
  for (int i = 0; i < count; ++i) {
    answer.push_back({{"id", i},
                      {"game",
                       {{"id", 1000 + i},
                        {"title", "Stra\u00dfe der Sterne " + std::to_string(i)},
                        {"year_published", 2019},
                        {"min_players", 1},
                        {"max_players", 4},
                        {"bgg_rating", 7.25},
                        {"description", std::string(400, 'x')},
                        {"thumbnail_url", "https://cf.example/pic" + std::to_string(i) + ".jpg"}}},
                      {"status", "own"},
                      {"status_display", "Own"},
                      {"personal_rating", nullptr},
                      {"notes", ""},
                      {"date_added", "2024-03-05T18:22:10Z"},
                      {"play_count", 3}});
  }
  return made.emplace(count, answer.dump()).first->second;
}

// Times one parser on a text prepared outside the loop, so neither building nor copying it is
// measured.
void BM_Read(benchmark::State& state, bool as_answer, bool odd) {
  std::string text = answer_text(static_cast<int>(state.range(0)));
  if (odd) {
    // Works on the local copy, leaving the cached text intact for other variants. Four bytes
    // replace four, so the size is unchanged, and 0xFF can never occur in valid UTF-8. Needs a
    // count of at least 1, since with no title find returns npos and replace throws.
    text.replace(text.find("Stra"), 4, "Str\xff");
  }
  for (auto _ : state) {
    std::optional<Json> read = as_answer ? parse_answer(text) : parse_json(text);
    if (!read) {
      state.SkipWithError("not read");
      // The library requires leaving the loop after SkipWithError.
      break;
    }
    benchmark::DoNotOptimize(read->size());
  }
  // Total bytes over all iterations, from which the library derives throughput; at 10 iterations
  // of a 2 MB text it is 20 MB.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void register_all() {
  const struct {
    const char* name;
    bool as_answer;
    bool odd;
  } variants[] = {
      {"ReadAnswer/strict", false, false},
      {"ReadAnswer/clean", true, false},
      {"ReadAnswer/one_odd_byte", true, true},
  };
  for (const auto& v : variants) {
    // The two flags are stored by value with the benchmark, so they outlive this local array.
    benchmark::RegisterBenchmark(v.name, BM_Read, v.as_answer, v.odd)
        ->Arg(3000)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond);
  }
}

// The initializer runs register_all during static initialization, ahead of the benchmark run; the
// comma operator discards its void result and yields 0.
const int registered = (register_all(), 0);

}  // namespace
