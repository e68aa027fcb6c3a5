// visible_entries runs at every keystroke, for the list and the grid alike.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>

#include "collection_list.h"
#include "records.h"

namespace {

using namespace ludaro;

// A collection of `count` entries with varied titles and members, some of them
// missing, ratings partly sent as text, the same for every run.
const CollectionEntries& collection(int count) {
  // Each size is built once and kept for the life of the process. A std::map never moves its
  // nodes, so a reference handed out earlier stays valid when another size is added.
  static std::map<int, CollectionEntries> made;
  auto found = made.find(count);
  if (found != made.end()) {
    return found->second;
  }
  static const char* const words[] = {
      "Catan",        "Azul", "\u00C9cole", "Stra\u00DFe", "Root",  "Wingspan",
      "Terraforming", "Mars", "Spirit",     "Island",      "Gloom", "haven",
      "Brass",        "Ark",  "Nova",       "Codenames",   "Dune",  "Cascadia",
  };
  static const char* const statuses[] = {"own", "want", "wish", "played", "solo"};
  // The standard fixes the sequence mt19937 gives for a seed. An added or removed pick call shifts
  // every later draw, so timings from before and after such a change cover different data.
  std::mt19937 random(42);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Like an answer: the whole array parsed first, the records built from it.
  Json answer = Json::array();
  for (int i = 0; i < count; ++i) {
    Json game = Json::object();
    game["id"] = i;
    game["title"] = std::string(words[pick(18)]) + " " + words[pick(18)] + " " + std::to_string(i);
    // About one game in ten has no year; the others fall in 1980 to 2024.
    if (pick(10) != 0) {
      game["year_published"] = 1980 + pick(45);
    }
    if (pick(8) != 0) {
      int low = 1 + pick(4);
      game["min_players"] = low;
      game["max_players"] = low + pick(5);
    }
    double rating = 5.0 + pick(500) / 100.0;
    // About a third of the ratings are text with six decimals, 7.25 becoming "7.250000". Of the
    // rest one in six is left out, so roughly 5/9 are numbers and 1/9 are missing.
    if (pick(3) == 0) {
      game["bgg_rating"] = std::to_string(rating);
    } else if (pick(6) != 0) {
      game["bgg_rating"] = rating;
    }
    game["bgg_weight"] = 1.0 + pick(400) / 100.0;
    Json entry = Json::object();
    entry["id"] = i;
    entry["game"] = std::move(game);
    entry["status"] = statuses[pick(5)];
    if (pick(2) == 0) {
      entry["personal_rating"] = 1 + pick(10);
    }
    // Months run from 10 to 12 and days from 10 to 27, so both have two digits without padding and
    // every date exists.
    entry["date_added"] =
        "2024-" + std::to_string(10 + pick(3)) + "-" + std::to_string(10 + pick(18)) + "T12:00:00Z";
    entry["play_count"] = pick(30);
    answer.push_back(std::move(entry));
  }
  return made.emplace(count, parse_collection(std::move(answer)).value().entries).first->second;
}

void BM_Sort(benchmark::State& state, std::string_view sort) {
  // The entries are built before the timed loop, so making them does not count.
  const auto& entries = collection(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto shown = visible_entries(entries, "", std::nullopt, sort, std::nullopt);
    benchmark::DoNotOptimize(shown.data());
  }
  // Items are the entries passed in, so the rate compares across the two sizes.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_QueryByTitle(benchmark::State& state, std::string_view query) {
  const auto& entries = collection(static_cast<int>(state.range(0)));
  std::size_t kept = 0;
  for (auto _ : state) {
    auto shown = visible_entries(entries, query, std::nullopt, "name", std::nullopt);
    kept = shown.size();
    benchmark::DoNotOptimize(shown.data());
  }
  // Reported beside the time, since the cost of a query depends on how many entries survive it.
  state.counters["kept"] = static_cast<double>(kept);
}

void BM_AllFilters(benchmark::State& state) {
  const auto& entries = collection(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto shown = visible_entries(entries, " a ", "own", "rating", 3);
    benchmark::DoNotOptimize(shown.data());
  }
}

void register_all() {
  for (std::string_view sort : SORT_KEYS) {
    benchmark::RegisterBenchmark(("Sort/" + std::string(sort)).c_str(), BM_Sort, sort)
        ->Arg(3000)
        ->Arg(10000)
        ->Unit(benchmark::kMicrosecond);
  }
  // A query that keeps most titles, and one that keeps few.
  for (std::string_view query : {"a", "island"}) {
    // The views refer to string literals, so they are still valid when the benchmark runs, long
    // after this loop has ended.
    benchmark::RegisterBenchmark(("QueryByTitle/" + std::string(query)).c_str(), BM_QueryByTitle,
                                 query)
        ->Arg(3000)
        ->Arg(10000)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("AllFilters", BM_AllFilters)
      ->Arg(3000)
      ->Arg(10000)
      ->Unit(benchmark::kMicrosecond);
}

// The comma expression runs the registration while statics are initialised, before main starts the
// benchmarks.
const int registered = (register_all(), 0);

}  // namespace
