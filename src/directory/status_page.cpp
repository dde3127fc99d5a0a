/*
 * Turns a list of server entries into one complete HTML document. RenderStatusPage builds a table
 * row for each entry and a one-line summary, passes names, addresses and the summary through
 * HtmlEscaped, and puts them with the style and script into a single format string. The script
 * later fetches the same page and replaces the elements with the ids `summary` and `servers`, so
 * those ids and the body's `data-refresh` attribute must stay the same in the script and the
 * markup. Nothing is kept between calls.
 */
#include "directory/status_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace directory {

namespace {

// RenderStatusPage sets `full` on a row, and the script sets `stale` on the body when a fetch
// fails. On narrow screens the table head is hidden and each row becomes a two-column grid with
// the player count at the right of its first line.
constexpr std::string_view kStyle = R"css(
:root { color-scheme: light dark; font-family: system-ui, sans-serif; }
body { margin: 0; padding: 1rem; max-width: 48rem; margin-inline: auto; }
h1 { font-size: 1.4rem; margin: 0 0 .25rem; }
#summary { margin: 0 0 1rem; opacity: .75; }
table { width: 100%; border-collapse: collapse; }
th, td { text-align: left; padding: .5rem .4rem; border-bottom: 1px solid #8884; vertical-align: top; }
td.num, th.num { text-align: right; white-space: nowrap; }
td.name { overflow-wrap: anywhere; font-weight: 600; }
td.addr { font-family: ui-monospace, monospace; overflow-wrap: anywhere; }
.full td.players { color: #c33; }
.stale #summary::after { content: " (not refreshed: the directory did not answer)"; color: #c33; }
@media (max-width: 30rem) {
  thead { display: none; }
  tr { display: grid; grid-template-columns: 1fr auto; padding: .4rem 0; border-bottom: 1px solid #8884; }
  td { border: 0; padding: .1rem .2rem; }
  td.addr, td.seen { grid-column: 1; text-align: left; font-size: .9rem; opacity: .8; }
  td.players { grid-column: 2; grid-row: 1; }
}
)css";

// Fetches the page again and swaps its list in, so the page neither flashes nor loses its scroll.
constexpr std::string_view kScript = R"js(
(function () {
  var every = Number(document.body.dataset.refresh) * 1000;
  function swap(doc) {
    ['summary', 'servers'].forEach(function (id) {
      var fresh = doc.getElementById(id);
      if (fresh) document.getElementById(id).replaceWith(fresh);
    });
  }
  function refresh() {
    fetch(location.pathname, { cache: 'no-store' })
      .then(function (r) { if (!r.ok) throw new Error(r.status); return r.text(); })
      .then(function (text) {
        swap(new DOMParser().parseFromString(text, 'text/html'));
        document.body.classList.remove('stale');
      })
      .catch(function () { document.body.classList.add('stale'); })
      .finally(function () { setTimeout(refresh, every); });
  }
  setTimeout(refresh, every);
})();
)js";

// Rounds to whole seconds, so 1.4 gives "1 s ago" and 1.6 gives "2 s ago". A negative age, from a
// `lastSeen` later than `now`, counts as 0.
std::string Ago(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    return s == 1 ? "1 s ago" : fmt::format("{} s ago", s);
}

}  // namespace

// Makes one pass over the input, so the ampersands of the entities it writes are not escaped
// again. Bytes outside the five special characters pass unchanged, which keeps UTF-8 names whole.
std::string HtmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string RenderStatusPage(const std::vector<Entry>& entries, double now, int refreshSeconds) {
    int players = 0;
    for (const auto& e : entries) players += e.currentPlayer;
    std::string rows;
    for (const auto& e : entries) {
        // Without the test for a positive maximum, an entry with 0 of 0 players would be marked
        // full.
        const bool full = e.maxPlayer > 0 && e.currentPlayer >= e.maxPlayer;
        // A colon in the address means IPv6, which needs brackets to keep the port apart: `::1`
        // with port 7000 becomes `[::1]:7000`.
        const std::string address = e.address.find(':') != std::string::npos
                                        ? fmt::format("[{}]:{}", e.address, e.port)
                                        : fmt::format("{}:{}", e.address, e.port);
        rows += fmt::format(
            "<tr data-id=\"{}\"{}><td class=\"name\">{}</td><td class=\"addr\">{}</td>"
            "<td class=\"num players\">{} / {}</td><td class=\"num seen\">{}</td></tr>\n",
            e.id, full ? " class=\"full\"" : "", HtmlEscaped(e.name), HtmlEscaped(address), e.currentPlayer,
            e.maxPlayer, Ago(now - e.lastSeen));
    }
    const std::string summary =
        entries.empty() ? std::string("No servers are listed right now.")
                        : fmt::format("{} server{}, {} player{}", entries.size(),
                                      entries.size() == 1 ? "" : "s", players, players == 1 ? "" : "s");
    // The style and script go in as arguments because their braces would be read as placeholders
    // inside the format string.
    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Velkor servers</title>\n<noscript><meta http-equiv=\"refresh\" content=\"{0}\"></noscript>\n"
        "<style>{1}</style>\n</head>\n<body data-refresh=\"{0}\">\n<h1>Velkor servers</h1>\n"
        "<p id=\"summary\">{2}</p>\n"
        "<table id=\"servers\">\n<thead><tr><th>Name</th><th>Address</th><th class=\"num\">Players</th>"
        "<th class=\"num\">Last heard</th></tr></thead>\n<tbody>\n{3}</tbody>\n</table>\n"
        "<script>{4}</script>\n</body>\n</html>\n",
        refreshSeconds, kStyle, HtmlEscaped(summary), rows, kScript);
}

}  // namespace directory
