// Helpers shared by the development server's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api_client.h"
#include "records.h"

namespace ludaro::test {

inline constexpr const char* PASSWORD = "correct horse battery";

// A user name no other test of the run uses.
std::string unique_name(std::string_view prefix);

// A signed-up, signed-in account with its own client.
struct Account {
  std::string name;
  std::unique_ptr<APIClient> api;
  APIClient* operator->() const { return api.get(); }
};

Account sign_up(const std::string& url, const std::string& name = unique_name("player"));

// The failure a call ends with; a success is a test failure.
template <typename Call>
RequestFailure failure_of(Call&& call) {
  try {
    call();
  } catch (const RequestFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "the call succeeded where it should have failed";
  return RequestFailure(FailureKind::other, "no failure");
}

Json body_of(const RequestFailure& failure);

std::vector<std::string> keys(const Json& object);

// The members of a 400 ErrorBody, each checked to hold message texts.
std::vector<std::string> refused_fields(const RequestFailure& failure);

// A date in the server's local calendar: day `day` of the month
// `months_back` months before the current one.
std::string local_date(int months_back, int day);

// The English name of that month.
std::string month_name(int months_back);

}  // namespace ludaro::test
