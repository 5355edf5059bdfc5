#pragma once
// The one request that changes hardware state: setting a fan header's duty through the
// hardware monitor's web server, or handing the header back to the board's own control.
#include <functional>
#include <string>

#include "util/result.h"

namespace fans {

// Takes the scheme and host of the reader's sensor address as the address of the control
// requests; an address without a host leaves it as it was ("http://127.0.0.1:8085").
void setLHMBase(const std::string& dataUrl);
// Where control requests go now.
std::string lhmBase();

// Sends one Set request for the header `id`: `value` is a whole percentage, or empty to hand
// the header back to the board. The error is the monitor's refusal or the transport's failure.
util::Status lhmSetControl(const std::string& id, const std::string& value);

// The refusal text of a reply that did not say "ok": the first line of its message, else the
// HTTP status.
std::string refusalText(int status, const std::string& body);

// Form encoding of a query value (a slash becomes %2F, a blank a plus sign).
std::string formEscape(std::string_view s);

// Through this the control loop and the hand-back send their requests; `lhmSetControl` unless a
// test puts a recorder in its place.
using setFunc = std::function<util::Status(const std::string& id, const std::string& value)>;
setFunc& lhmSet();

}  // namespace fans
