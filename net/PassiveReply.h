#pragma once

#include <optional>
#include <string>

// The ports that the replies to the passive commands name. Both give the
// number as the server wrote it, capped at 65536, so the caller tells an
// unusable port (0, beyond 65535) from a reply that names none at all.

// "229 Entering Extended Passive Mode (|||6446|)": the text after the code,
// any delimiter character; nothing when the text holds no such group.
std::optional<long> ExtendedPassivePort(const std::string& text);

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the first six numbers
// joined by commas anywhere in the text, parentheses or not; the port is
// p1 * 256 + p2 (beyond the range when either is above 255). The address is
// not returned: the client never uses it.
std::optional<long> PassivePort(const std::string& text);
