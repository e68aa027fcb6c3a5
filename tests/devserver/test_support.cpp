/*
 * Creates accounts, reads failure bodies and computes calendar dates for the tests. sign_up
 * registers, logs in and stores the token in the client, so the returned account can make calls at
 * once. The body helpers build on each other: refused_fields parses through body_of and names the
 * members through keys. Both date helpers start from the same month calculation, so a date and a
 * month name for the same offset agree.
 */
#include "test_support.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace ludaro::test {

std::string unique_name(std::string_view prefix) {
  // One counter serves every prefix, and it is atomic because the load test signs up from several
  // threads at once.
  static std::atomic<int> counter{0};
  return std::string(prefix) + std::to_string(++counter);
}

Account sign_up(const std::string& url, const std::string& name) {
  Account account{name, std::make_unique<APIClient>(url)};
  account->register_account(name, name + "@example.com", PASSWORD);
  const Json login = account->login(name, PASSWORD);
  account->set_token(login.at("token").get<std::string>());
  return account;
}

Json body_of(const RequestFailure& failure) {
  // Parsing without exceptions gives a discarded value for text that is not JSON; keys then
  // returns an empty list for it.
  return Json::parse(failure.body(), nullptr, false);
}

std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  if (object.is_object()) {
    for (const auto& [name, value] : object.items()) {
      names.push_back(name);
    }
  }
  return names;
}

std::vector<std::string> refused_fields(const RequestFailure& failure) {
  EXPECT_EQ(failure.kind(), FailureKind::status);
  EXPECT_EQ(failure.status(), 400) << failure.body();
  const Json body = body_of(failure);
  EXPECT_TRUE(body.is_object()) << failure.body();
  for (const auto& [name, value] : body.items()) {
    // A list of messages, or one message.
    const Json messages = value.is_array() ? value : Json::array({value});
    // An empty list would pass the loop below without a single check.
    EXPECT_FALSE(messages.empty()) << name;
    for (const Json& message : messages) {
      EXPECT_TRUE(message.is_string() && !message.get<std::string>().empty())
          << name << ": " << message.dump();
    }
  }
  return keys(body);
}

namespace {

std::tm month_start(int months_back) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Counts months since year 0, so going back crosses year ends by itself. Three months before
  // February 2024 is 2024 * 12 + 1 - 3 = 24286, which splits into year 2023 and month 10, counted
  // from zero: November.
  int index = (local.tm_year + 1900) * 12 + local.tm_mon - months_back;
  std::tm result{};
  result.tm_year = index / 12 - 1900;
  result.tm_mon = index % 12;
  result.tm_mday = 1;
  return result;
}

}  // namespace

std::string local_date(int months_back, int day) {
  const std::tm start = month_start(months_back);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", start.tm_year + 1900, start.tm_mon + 1,
                day);
  return buffer;
}

std::string month_name(int months_back) {
  static const char* const NAMES[] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};
  return NAMES[month_start(months_back).tm_mon];
}

}  // namespace ludaro::test
