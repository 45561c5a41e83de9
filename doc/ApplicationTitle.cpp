/*
 * Keeps one process-wide string, empty until set; references already handed out see later changes.
 */
#include "doc/ApplicationTitle.h"

namespace {

QString& Title() {
  static QString title;
  return title;
}

} // namespace

const QString& ApplicationTitle() {
  return Title();
}

void SetApplicationTitle(const QString& title) {
  Title() = title;
}
