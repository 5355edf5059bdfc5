#pragma once
// Keeping other web pages away from the panel. Every page the user opens can send requests to
// a loopback server, and a page on a name that it points at 127.0.0.1 ("DNS rebinding") could
// even read the replies. So the panel answers only requests addressed to itself by name (the
// Host header), and refuses requests that change something unless its own page sent them
// (Origin, and Sec-Fetch-Site "same-origin" or "none"; another page on loopback is
// "same-site" and refused too). Plain clients, which send neither header, pass.
#include <string>
#include <string_view>
#include <vector>

#include "panel/http.h"

namespace panel {

// The Host values under which the panel answers, in lower case: the bound address with its
// port, and "localhost" and the loopback address with the same port.
std::vector<std::string> ownHosts(const std::string& boundAddress);

// Routes that act when merely fetched with GET (open a browser, start programs, show a
// notification); every method other than GET and HEAD counts as acting on any route.
bool actsOnGet(std::string_view path);

// Why the request must be refused with 403, or empty text when it may pass.
std::string refusal(const Request& req, const std::vector<std::string>& own);

}  // namespace panel
