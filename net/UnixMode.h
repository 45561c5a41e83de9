#pragma once

#include <optional>
#include <string>

// The nine permission bits (0 to 0777) of a Unix listing's mode text
// ("drwxr-s--T" gives 0754); none for a text that is no such mode. Set-id and
// sticky bits are not among them: SITE CHMOD with three digits clears them.
std::optional<unsigned> PermissionBits(const std::string& modeText);
// "755" for 0755.
std::string OctalText(unsigned bits);
// The bits of an octal text of one to three digits; none for anything else.
std::optional<unsigned> ParseOctal(const std::string& text);
