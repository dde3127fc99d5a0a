#pragma once
// The directory's status page: the servers it lists, as plain HTML that reads on a phone and refreshes
// itself in place (a small script fetches the page again and swaps the table), with a meta refresh for
// browsers without scripts.
#include <string>
#include <string_view>
#include <vector>

#include "directory/server_table.h"

namespace directory {

// `now` is on the clock of the entries' `lastSeen`; `refreshSeconds` is how often the page refreshes.
std::string RenderStatusPage(const std::vector<Entry>& entries, double now, int refreshSeconds = 5);

// Text made safe for HTML element content and quoted attribute values.
std::string HtmlEscaped(std::string_view text);

}  // namespace directory
