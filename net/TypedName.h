#pragma once

#include <string>

// A name the user types for a new or renamed file or folder on the server.
// The server may send any bytes in its listings; what the client sends is
// one plain name: not empty, not "." or "..", no "/" (which would reach
// another folder) and no control character (which could end the command).

// Why `name` cannot be sent, empty when it can.
std::string TypedNameProblem(const std::string& name);
// Raises Exception with the problem's text; nothing is sent then.
void CheckTypedName(const std::string& name);
