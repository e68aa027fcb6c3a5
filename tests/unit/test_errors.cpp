/*
 * Checks how a failed request becomes the sentence a user reads, and how a sign-up form is checked
 * locally. Humanize words a failure from its kind, status or body, signup_error gives the same
 * wording except for a 429, and field_error pulls messages out of a JSON body. Several tests pass
 * a failure both directly and as an exception_ptr, since callers may hold either. Most tests are
 * tables looped over, so a new rule usually means a new row.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "api_client.h"
#include "errors.h"
#include "records.h"
#include "signup.h"

namespace ludaro {
namespace {

constexpr const char* REACH = "Can't reach the server. Check the address and your connection.";
constexpr const char* SLOW = "The server took too long to answer. Try again.";

TEST(Humanize, EveryRowOfTheTable) {
  struct Case {
    RequestFailure failure;
    const char* message;
  };
  // Three groups matter here. Without a status, the kind decides, and the caller's fallback
  // appears only for FailureKind::other. For 401, 403, 404, 429 and 5xx the text is fixed, so the
  // body's "Gone." is ignored. For 400, 409 and 422 the body's messages win, and a body that
  // yields none gives the status number instead.
  const Case cases[] = {
      {RequestFailure(FailureKind::connection, "refused"), REACH},
      {RequestFailure(FailureKind::timeout), SLOW},
      {RequestFailure(FailureKind::other, "not JSON"), "Could not load."},
      {RequestFailure(401, R"({"detail": "Invalid token."})"), "Incorrect username or password."},
      {RequestFailure(403, ""), "You don't have access to that."},
      {RequestFailure(404, R"({"detail": "Gone."})"), "Not found."},
      {RequestFailure(429, ""), "Too many attempts. Wait a minute and try again."},
      {RequestFailure(500, R"({"detail": "x"})"), "The server had a problem. Try again shortly."},
      {RequestFailure(503, "<html>"), "The server had a problem. Try again shortly."},
      {RequestFailure(400, R"({"username": ["One."], "password": ["Two.", "Three."]})"),
       "One. Two."},
      {RequestFailure(400, "<html>Bad</html>"), "Request failed (400)."},
      {RequestFailure(400, R"({"x": []})"), "Request failed (400)."},
      {RequestFailure(400, ""), "Request failed (400)."},
      {RequestFailure(409, R"({"detail": "Some text."})"), "Some text."},
      {RequestFailure(422, R"(["Not an object."])"), "Request failed (422)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(humanize(c.failure, "Could not load."), c.message) << c.failure.status();
    // The same row must read alike once wrapped, so the pointer overload has to recover the
    // RequestFailure with its status and body.
    EXPECT_EQ(humanize(std::make_exception_ptr(c.failure), "Could not load."), c.message);
  }
  // With no fallback passed, the default text applies.
  EXPECT_EQ(humanize(RequestFailure(FailureKind::other)), "Something went wrong.");
}

TEST(Humanize, FailuresThatAreNotRequestFailures) {
  EXPECT_EQ(humanize(std::runtime_error("boom"), "Could not save."), "Could not save.");
  EXPECT_EQ(humanize(std::make_exception_ptr(std::runtime_error("boom"))), "Something went wrong.");
  // A thrown int does not derive from std::exception, so catching only that type would let it
  // escape.
  EXPECT_EQ(humanize(std::make_exception_ptr(42), "Could not save."), "Could not save.");
  // Rethrowing a null exception_ptr is undefined, so null has to be handled before any rethrow.
  EXPECT_EQ(humanize(std::exception_ptr()), "Something went wrong.");
}

TEST(Unreachable, OnlyWhenNoAnswerCame) {
  EXPECT_TRUE(unreachable(RequestFailure(FailureKind::connection)));
  EXPECT_TRUE(unreachable(RequestFailure(FailureKind::timeout)));
  EXPECT_FALSE(unreachable(RequestFailure(FailureKind::other)));
  // A 502 is still an answer, even with an HTML body.
  EXPECT_FALSE(unreachable(RequestFailure(502, "<html>")));
  EXPECT_FALSE(unreachable(std::runtime_error("x")));
  EXPECT_TRUE(unreachable(std::make_exception_ptr(RequestFailure(FailureKind::timeout))));
  EXPECT_FALSE(unreachable(std::make_exception_ptr(7)));
  EXPECT_FALSE(unreachable(std::exception_ptr()));
}

TEST(SignupError, OnlyA429DiffersFromHumanize) {
  EXPECT_EQ(signup_error(RequestFailure(429, "")),
            "Too many sign-ups from this connection. Try again later.");
  EXPECT_EQ(signup_error(std::make_exception_ptr(RequestFailure(429, ""))),
            "Too many sign-ups from this connection. Try again later.");
  EXPECT_EQ(signup_error(RequestFailure(400, R"({"password": ["Too short."]})")), "Too short.");
  EXPECT_EQ(signup_error(RequestFailure(FailureKind::connection)), REACH);
  EXPECT_EQ(signup_error(RequestFailure(FailureKind::other)), "Something went wrong.");
  EXPECT_EQ(signup_error(std::make_exception_ptr(std::bad_alloc())), "Something went wrong.");
}

TEST(FieldError, Bodies) {
  struct Case {
    const char* body;
    std::optional<std::string> message;
  };
  // Values are taken in body order and joined with a blank: a text as it stands, a list by its
  // first element. So "a" gives "First.", "b" gives "Second.", while the empty list and the bare 3
  // give nothing. The next two rows swap their keys, so a parser that sorted them would fail the
  // first of the pair.
  const Case cases[] = {
      {R"({"a": ["First.", "Later."], "b": "Second.", "c": [], "d": 3})", "First. Second."},
      {R"({"name": ["Taken."], "detail": "Also."})", "Taken. Also."},
      {R"({"detail": "Also.", "name": ["Taken."]})", "Also. Taken."},
      {R"({"x": [], "y": "", "z": null, "w": true, "v": {"a": "b"}, "u": 0})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
      {R"("Just text.")", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      // First elements that are not texts are worded as their JSON text.
      {R"({"a": [3], "b": [2.0], "c": [true], "d": [null], "e": [{"k": "v"}], "f": [[1]]})",
       R"(3 2.0 true null {"k":"v"} [1])"},
      // An empty first element would leave a double blank.
      {R"({"a": [""], "b": ["B."]})", "B."},
      {R"({"a": "caf\u00e9 \u2013 ok"})", "caf\u00e9 \u2013 ok"},
      // Odd bytes read as U+FFFD; a number no double holds is no message.
      {"{\"a\": [\"Caf\xc3\xa9 \xff.\"], \"b\": [NaN], \"c\": \"\\ud800.\", \"d\": [1e400]}",
       "Caf\u00e9 \ufffd. \ufffd."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(field_error(RequestFailure(400, c.body)), c.message) << c.body;
  }
  // Only an answer carries a body.
  EXPECT_EQ(field_error(RequestFailure(FailureKind::other, R"({"a": "b"})")), std::nullopt);
  // JSON in an exception's own text is not a body either.
  EXPECT_EQ(field_error(std::runtime_error(R"({"a": "b"})")), std::nullopt);
  // Whatever the status.
  EXPECT_EQ(field_error(RequestFailure(404, R"({"detail": "Gone."})")), "Gone.");
}

// A first element nested past any real body is never walked: the body is not
// read as JSON at all. Just inside the bound it is still worded.
TEST(FieldError, BodyNestedPastTheBoundIsNotRead) {
  // Puts depth nested lists under "x"; nested(2) gives {"x": [[]], "y": "Y."}. The trailing "y"
  // shows whether the rest of the body was read.
  auto nested = [](std::size_t depth) {
    return R"({"x": )" + std::string(depth, '[') + std::string(depth, ']') + R"(, "y": "Y."})";
  };
  const RequestFailure deep(400, nested(1'000'000));
  EXPECT_EQ(field_error(deep), std::nullopt);
  EXPECT_EQ(humanize(deep), "Request failed (400).");
  EXPECT_EQ(signup_error(deep), "Request failed (400).");

  // The object is one level, so the element may hold the rest.
  const std::size_t inside = MAX_JSON_DEPTH - 1;
  // The expected text is one level shallower than "x", because only the list's first element is
  // worded. Were the bound 4, inside would be 3, "x" would hold [[[]]] and the message would be
  // "[[]] Y.". One more level makes five with the object, and even "y" is lost.
  const std::string element = std::string(inside - 1, '[') + std::string(inside - 1, ']');
  EXPECT_EQ(field_error(RequestFailure(400, nested(inside))), element + " Y.");
  EXPECT_EQ(field_error(RequestFailure(400, nested(inside + 1))), std::nullopt);
}

TEST(SignupProblem, LocalChecks) {
  struct Case {
    const char* username;
    const char* email;
    const char* password;
    const char* confirm;
    std::optional<std::string_view> problem;
  };
  // Missing fields are reported before a mismatch, as the first row has both. Passwords are
  // compared exactly, so case and a trailing blank count, and three blanks pass as a filled-in
  // password.
  const Case cases[] = {
      {"", "a@b", "pw", "other", MISSING_FIELDS},     {"ann", "", "pw", "pw", MISSING_FIELDS},
      {"ann", "a@b", "", "", MISSING_FIELDS},         {"ann", "a@b", "pw", "pW", PASSWORD_MISMATCH},
      {"ann", "a@b", "pw", "pw ", PASSWORD_MISMATCH}, {"ann", "a@b", "   ", "   ", std::nullopt},
      {"ann", "a@b", "pw", "pw", std::nullopt},
  };
  for (const Case& c : cases) {
    auto problem = signup_problem(c.username, c.email, c.password, c.confirm);
    EXPECT_EQ(problem, c.problem) << c.username << "|" << c.email << "|" << c.password;
  }
  // The bytes are the UTF-8 form of the curly apostrophe U+2019; a straight one would not match.
  EXPECT_EQ(PASSWORD_MISMATCH, "The two password fields didn\xE2\x80\x99t match.");
}

}  // namespace
}  // namespace ludaro
