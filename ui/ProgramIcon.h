#pragma once

#include <QIcon>

// The program's icon, drawn from the same picture that is installed under the
// hicolor theme; every usual size is rendered up front, so it needs no image
// plug-in at run time.
QIcon ProgramIcon();
