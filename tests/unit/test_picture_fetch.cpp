// Picture transfers against hosts that misbehave: bodies without end, lengths
// past the limit, a trickle, memory that runs out; and the workers that take
// them in turn.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "memory_cap.h"
#include "picture_fetch.h"
#include "refused_allocations.h"
#include "scripted_server.h"

namespace ludaro {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::ScriptedServer;

using Outcome = std::variant<std::string, FetchFailure::Kind>;

Outcome fetch_with(PictureTransfer& transfer, const std::string& url,
                   TransferStop* stop = nullptr) {
  try {
    return transfer.fetch(url, stop);
  } catch (const FetchFailure& failure) {
    return failure.kind();
  }
}

const char* describe(const Outcome& outcome) {
  if (std::holds_alternative<std::string>(outcome)) {
    return "a body";
  }
  switch (std::get<FetchFailure::Kind>(outcome)) {
    case FetchFailure::Kind::too_large:
      return "too large";
    case FetchFailure::Kind::timed_out:
      return "timed out";
    case FetchFailure::Kind::stopped:
      return "stopped";
    case FetchFailure::Kind::failed:
      return "failed";
  }
  return "?";
}

// The total limit as a test sets it, back to its default afterwards.
class TotalLimit {
 public:
  explicit TotalLimit(std::chrono::milliseconds total) : before_(picture_total_limit()) {
    set_picture_total_limit(total);
  }
  ~TotalLimit() { set_picture_total_limit(before_); }

 private:
  std::chrono::milliseconds before_;
};

TEST(PictureFetch, ABodyPastTheLimitStopsThereAndFails) {
  if (!test::memory_cap_available()) {
    GTEST_SKIP() << "no memory cap in this build";
  }
  const std::string block(64 * 1024, 'x');
  // Enough to exhaust the capped child whose client reads without bounds.
  const std::size_t cap = 8 * PICTURE_BODY_LIMIT;
  struct Case {
    const char* name;
    Answer answer;
  };
  Case cases[] = {
      {"chunked, as fast as read", Answer::endless("image/png", "", block)},
      {"declared a terabyte long, and sent",
       Answer::endless("image/png", "", block).with_header("Content-Length", "1099511627776")},
  };
  for (auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    ScriptedServer server;
    answer.repeat_cap = cap;
    server.set_default("GET", "/endless.png", answer);
    const auto outcome = test::run_with_memory_cap([&] {
      PictureTransfer transfer;
      const Outcome got = fetch_with(transfer, server.base_url() + "/endless.png");
      const auto* kind = std::get_if<FetchFailure::Kind>(&got);
      return kind != nullptr && *kind == FetchFailure::Kind::too_large ? 0 : 1;
    });
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.describe();
    EXPECT_LE(server.body_bytes_sent(), PICTURE_BODY_LIMIT + test::loopback_in_flight());
  }
}

// Memory that runs out in the middle of a body: the transfer fails as any
// broken one does, and the exception never crosses curl's C frames.
TEST(PictureFetch, RunningOutOfMemoryWhileReadingFailsTheTransfer) {
  ScriptedServer server;
  Answer answer = Answer::endless("image/png", "", std::string(64 * 1024, 'x'));
  answer.repeat_cap = 2 * PICTURE_BODY_LIMIT;
  server.set_default("GET", "/endless.png", answer);
  PictureTransfer transfer;
  std::optional<Outcome> got;
  {
    test::RefusedAllocations refused(std::size_t{1} << 20);
    try {
      got = fetch_with(transfer, server.base_url() + "/endless.png");
    } catch (const std::bad_alloc&) {
    }
  }
  ASSERT_TRUE(got) << "out of memory came out of the transfer";
  EXPECT_STREQ(describe(*got), "failed");
  EXPECT_GT(server.body_bytes_sent(), std::size_t{512} << 10) << "it ended before the body";
}

TEST(PictureFetch, ADeclaredLengthPastTheLimitFailsBeforeTheBody) {
  struct Case {
    const char* name;
    std::size_t declared;
    std::string sent;
    const char* expected;
  };
  const Case cases[] = {
      // A few bytes of the body, then nothing: only the declaration can tell,
      // before the silence limit ends it as a time-out.
      {"one byte past the limit", PICTURE_BODY_LIMIT + 1, "abc", "too large"},
      {"the limit itself", PICTURE_BODY_LIMIT, std::string(PICTURE_BODY_LIMIT, 'p'), "a body"},
  };
  ScriptedServer server;
  PictureTransfer transfer;
  for (const auto& [name, declared, sent, expected] : cases) {
    SCOPED_TRACE(name);
    server.set_default(
        "GET", "/long.png",
        Answer::bytes("image/png", sent).with_header("Content-Length", std::to_string(declared)));
    const Outcome got = fetch_with(transfer, server.base_url() + "/long.png");
    EXPECT_STREQ(describe(got), expected);
  }
}

TEST(PictureFetch, ATrickleEndsAtTheTotalLimitAndWaitingForATurnDoesNotCount) {
  TotalLimit limit(2s);
  ScriptedServer trickling;
  Answer trickle = Answer::endless("image/png", "", "x");
  trickle.repeat_every = 100ms;
  trickle.repeat_cap = 600;  // a minute of it
  trickling.set_default("GET", "/trickle.png", trickle);
  ScriptedServer quick;
  quick.set_default("GET", "/quick.png", Answer::bytes("image/png", "picture"));

  std::optional<Outcome> first;
  std::optional<Outcome> second;
  {
    // One worker: the second waits for the first's whole total limit.
    PicturePool pool(1);
    pool.submit(
        [&](PictureTransfer& t) { first = fetch_with(t, trickling.base_url() + "/trickle.png"); },
        [] { ADD_FAILURE() << "no worker"; });
    pool.submit(
        [&](PictureTransfer& t) { second = fetch_with(t, quick.base_url() + "/quick.png"); },
        [] { ADD_FAILURE() << "no worker"; });
  }
  ASSERT_TRUE(first && second);
  EXPECT_STREQ(describe(*first), "timed out");
  EXPECT_LT(trickling.body_bytes_sent(), 300u) << "the trickle went on past the limit";
  EXPECT_STREQ(describe(*second), "a body") << "its time ran out while it waited";
}

// The host never answers, and the silence limit is far off: only the stop
// can end the transfer.
TEST(PictureFetch, AStopEndsATransferAtOnceAndKeepsALaterOneFromConnecting) {
  test::SilentListener silent;
  const std::string url = silent.base_url() + "/never.png";
  TransferStop stop;
  auto running = std::async(std::launch::async, [&] {
    PictureTransfer transfer;
    return fetch_with(transfer, url, &stop);
  });
  ASSERT_TRUE(silent.wait_for_connections(1));
  stop.stop();
  EXPECT_STREQ(describe(running.get()), "stopped");
  EXPECT_EQ(silent.connections_open(), 0) << "the stopped transfer kept its connection";

  PictureTransfer later;
  EXPECT_STREQ(describe(fetch_with(later, url, &stop)), "stopped");
  EXPECT_EQ(silent.connections_accepted(), 1);
}

TEST(PictureFetch, WithoutAnyWorkerAJobIsHandedBackAtOnce) {
  PicturePool pool(0);
  bool ran = false;
  bool handed_back = false;
  pool.submit([&](PictureTransfer&) { ran = true; }, [&] { handed_back = true; });
  EXPECT_TRUE(handed_back);
  EXPECT_FALSE(ran);
  EXPECT_EQ(pool.waiting(), 0u);
}

}  // namespace
}  // namespace ludaro
