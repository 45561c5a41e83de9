#pragma once

#include <QString>

// The application title: the program's name in error-box captions, recomposed
// by the document manager with its title. It is kept apart from
// QCoreApplication::applicationName, which names the window class and must
// not follow the document.
const QString& ApplicationTitle();
void SetApplicationTitle(const QString& title);
