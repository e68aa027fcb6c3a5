#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "i18n.h"

namespace ludaro {
namespace {

TEST(FormatMessage, FillsNamedPlaceholdersOnceAndKeepsEverythingElse) {
  const struct {
    const char* name;
    const char* pattern;
    std::initializer_list<MessageValue> values;
    const char* expected;
  } cases[] = {
      {"no placeholder", "Not found.", {{"error", "x"}}, "Not found."},
      {"one placeholder", "Search failed: {error}", {{"error", "Not found."}},
       "Search failed: Not found."},
      {"several, in the pattern's order", "Adding {done} of {total}: {title}",
       {{"title", "Catan"}, {"total", "12"}, {"done", "3"}}, "Adding 3 of 12: Catan"},
      {"a translation that puts them the other way round", "{title} \u2014 {total}/{done}",
       {{"done", "3"}, {"total", "12"}, {"title", "Catan"}}, "Catan \u2014 12/3"},
      {"the same placeholder twice", "{name} and {name}", {{"name", "Ann"}}, "Ann and Ann"},
      {"an empty value", "[{name}]", {{"name", ""}}, "[]"},
      {"a value holding a placeholder stays as it is", "{title}: {error}",
       {{"title", "{error}"}, {"error", "Gone."}}, "{error}: Gone."},
      {"a value holding its own placeholder", "Remove {name}?", {{"name", "{name}"}},
       "Remove {name}?"},
      {"an unknown placeholder stays", "Hello {who}, {name}", {{"name", "Ann"}},
       "Hello {who}, Ann"},
      {"no values at all", "Request failed ({status}).", {}, "Request failed ({status})."},
      {"a lone opening brace", "a { b {name}", {{"name", "Ann"}}, "a { b Ann"},
      {"a lone closing brace", "a } b {name} }", {{"name", "Ann"}}, "a } b Ann }"},
      {"an opening brace that never closes", "{name} {", {{"name", "Ann"}}, "Ann {"},
      {"an empty pair of braces", "{} {name}", {{"name", "Ann"}}, "{} Ann"},
      {"doubled braces keep the outer ones", "{{name}}", {{"name", "Ann"}}, "{Ann}"},
      {"text after the last placeholder", "{count} games match", {{"count", "7"}},
       "7 games match"},
      {"an empty pattern", "", {{"name", "Ann"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_message(c.pattern, c.values), c.expected);
  }
}

}  // namespace
}  // namespace ludaro
