// Texts for people, looked up in the program's translation catalogue.
//
// _("…") for a text, N_("…") for one kept in a table and looked up with _()
// where it is shown, C_("context", "…") where a short word needs telling
// apart, g_dngettext(GETTEXT_PACKAGE, "one …", "{count} …", n) for a text
// with a count. A sentence with data in it is one pattern with named
// placeholders, filled in by format_message, so that a translation can put
// the parts in its own order.
#pragma once

#include <glib/gi18n-lib.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ludaro {

using MessageValue = std::pair<std::string_view, std::string_view>;

// The pattern with every "{name}" of `values` replaced by its value, in one
// pass (a value that itself holds "{name}" stays as it is). A placeholder
// without a value, or a brace without a name, stays literally: a translation
// that mistypes one shows the slip instead of losing the sentence.
std::string format_message(std::string_view pattern, std::initializer_list<MessageValue> values);

// An Accept-Language value for locale names in order of preference, as
// g_get_language_names() gives them: "C" and names with a charset or modifier
// ("de_DE.UTF-8", "sr_RS@latin") are left out, "de_DE" becomes "de-DE",
// repeats go, "en" comes last when absent, and quality values fall with each
// place (by 0.1, by 0.05 past 9 languages, by 0.01 past 19, so at most a
// hundred are named): "de-DE, de;q=0.9, en;q=0.8".
std::string accept_language(const std::vector<std::string>& language_names);

// accept_language() for the person's locale, worked out once per run.
const std::string& person_accept_language();

}  // namespace ludaro
