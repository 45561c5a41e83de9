#pragma once

#include "ui/Main.h"

// The settings file and Downloads beside the executable; when that folder
// cannot be written, the user's own folders take their place.
TAppPaths DefaultAppPaths();
