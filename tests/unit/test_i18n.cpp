/*
 * Checks two pieces of text handling: filling named placeholders in a translated pattern, and
 * building an Accept-Language value from locale names. Both are driven by tables of inputs and
 * exact results, and a last test generates long lists to reach the finer quality steps and the
 * limit on entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "i18n.h"

namespace ludaro {
namespace {

// Values are matched by name, not position, so a translation may reorder them. The pattern is read
// once and inserted text is not scanned again: with title set to "{error}", "{title}: {error}"
// becomes "{error}: Gone." Replacing one name after another over the whole string would break that
// row.
TEST(FormatMessage, FillsNamedPlaceholdersOnceAndKeepsEverythingElse) {
  const struct {
    const char* name;
    const char* pattern;
    // An initializer_list does not own its elements. The arrays behind these live as long as the
    // local table does, so a copy of a row must not outlive it.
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

// Names as g_get_language_names() gives them for a locale.
TEST(AcceptLanguage, FromTheLocalesLanguageNames) {
  // Underscores become hyphens, repeats collapse after that change ("de_DE" and "de-DE" are one),
  // and "C" and "POSIX" yield nothing. English is added at the end unless present. The first entry
  // has no quality and each later one drops a step: 0.1 for up to nine entries, 0.05 for ten,
  // whose last is 1 - 9 * 0.05 = 0.55.
  const struct {
    const char* name;
    std::vector<std::string> names;
    const char* expected;
  } cases[] = {
      {"LANG=de_DE.UTF-8",
       {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"},
       "de-DE, de;q=0.9, en;q=0.8"},
      {"the C locale", {"C"}, "en"},
      {"POSIX", {"POSIX", "C"}, "en"},
      {"no names at all", {}, "en"},
      {"English already there is not added again",
       {"en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C"},
       "en-GB, en;q=0.9"},
      {"English first stays first", {"en", "de", "C"}, "en, de;q=0.9"},
      {"LANGUAGE=fr:de",
       {"fr_FR", "fr", "de_DE", "de", "C"},
       "fr-FR, fr;q=0.9, de-DE;q=0.8, de;q=0.7, en;q=0.6"},
      {"a modifier", {"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, "sr-RS, sr;q=0.9, en;q=0.8"},
      {"repeats", {"de", "de_DE", "de", "de-DE", "C"}, "de, de-DE;q=0.9, en;q=0.8"},
      {"nine with English",
       {"af", "ar", "bg", "ca", "cs", "da", "de", "el"},
       "af, ar;q=0.9, bg;q=0.8, ca;q=0.7, cs;q=0.6, da;q=0.5, de;q=0.4, el;q=0.3, en;q=0.2"},
      {"ten with English",
       {"af", "ar", "bg", "ca", "cs", "da", "de", "el", "es"},
       "af, ar;q=0.95, bg;q=0.9, ca;q=0.85, cs;q=0.8, da;q=0.75, de;q=0.7, el;q=0.65, es;q=0.6, "
       "en;q=0.55"},
      // Nothing from the environment that could not be a language tag reaches a request's head.
      {"a line break or a blank", {"de\r\nX-Injected: 1", "pt BR", "", "fr"}, "fr, en;q=0.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accept_language(c.names), c.expected);
  }
}

TEST(AcceptLanguage, ManyLanguagesGetFinerSteps) {
  // Makes distinct three-letter tags: index 0 is "xaa", 18 is "xas", and 98 is "xdu", as 98 = 3 *
  // 26 + 20.
  auto names = [](std::size_t count) {
    std::vector<std::string> list;
    for (std::size_t i = 0; i < count; ++i) {
      list.push_back(std::string("x") + static_cast<char>('a' + i / 26) +
                     static_cast<char>('a' + i % 26));
    }
    return list;
  };
  // Twenty with English: by 0.01, so the last is 0.81.
  const std::string twenty = accept_language(names(19));
  // The first twenty characters stop just before the quality of "xac".
  EXPECT_EQ(twenty.substr(0, 20), "xaa, xab;q=0.99, xac") << twenty;
  EXPECT_TRUE(twenty.ends_with("xas;q=0.82, en;q=0.81")) << twenty;

  // No language is ever given a quality of zero, which would refuse it: past a hundred the
  // rest are left out, English still last.
  const std::string many = accept_language(names(150));
  // 99 commas separate 100 entries: 99 of the 150 names, then English at 1 - 99 * 0.01 = 0.01.
  EXPECT_EQ(std::count(many.begin(), many.end(), ','), 99) << many;
  EXPECT_TRUE(many.ends_with("xdu;q=0.02, en;q=0.01")) << many;
  EXPECT_EQ(many.find("q=0.0,"), std::string::npos);
}

}  // namespace
}  // namespace ludaro
