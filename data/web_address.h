// How the program reads a text as a web address: the one rule behind the
// display window (a term's Link, a typed search text), the browsers' own
// navigation and `verdalune-dict check`'s warning of Links that show no page.
//
// A text reaches a page in two steps, each answering its own question:
//
//   1. NamesAnAddress: is the text an address at all, or words to search the
//      web for? The display window searches for words.
//   2. WebPageAddress: which web page (http, https) does the address open?
//      None for an address of another kind (javascript:, file:, ...) or one
//      without a host: the browsers refuse those.
//
// TermPageAddress puts the two together for a term's Link.
//
// Texts are UTF-8. As browsers read an address, blanks and control
// characters around it, and tabs and line ends within it, do not count.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verdalune {

// Whether `text` is taken for an address rather than for words: it starts
// with a scheme ("http:", "about:", not "Rose: Damask", where a blank follows
// the colon), or the part before its first "/", "?" or "#" holds a dot and no
// blank ("en.wikipedia.org/wiki/Tea tree", not "St. John's Wort").
bool NamesAnAddress(std::string_view text);

// The web page `address` opens, written out in full: an http or https
// address with a host (and a port up to 65535, if any). An address without a
// scheme is an http one ("en.wikipedia.org/wiki/Lavender" opens
// "http://en.wikipedia.org/wiki/Lavender"), as is a host and a port
// ("localhost:8080/x"). Nothing for any other scheme, a missing or malformed
// host, or more than one "@" before it.
std::optional<std::string> WebPageAddress(std::string_view address);

// The web page the display window shows for a term whose Link is `link`:
// nothing when it shows none, because the Link is no address (the window
// searches the web for its words) or no web page's address (refused).
std::optional<std::string> TermPageAddress(std::string_view link);

}  // namespace verdalune
