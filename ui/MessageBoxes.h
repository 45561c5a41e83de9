#pragma once

#include <QString>

class QWidget;

// Message boxes of the four standard kinds. Texts may hold CR as the line
// break, as the program's own messages do.
// The program's texts break lines with CR; a box shows them as line breaks.
QString DisplayText(QString text);

void ShowInformation(QWidget* parent, const QString& text);
void ShowWarning(QWidget* parent, const QString& text);
// An error a handler reports itself: captioned "Error", the text as it stands.
void ShowError(QWidget* parent, const QString& text);
// A question captioned "Confirm" with Yes and No; true only for Yes.
bool AskConfirmYesNo(QWidget* parent, const QString& text);
// A warning with Yes and No; true only for Yes.
bool AskWarningYesNo(QWidget* parent, const QString& text);
// The error convention: captioned "Quillfen Client", a full stop added to
// the message unless it already ends in a character not above it; the
// detail (what the error concerned, the server's reply) on a line below.
void ShowErrorBox(QWidget* parent, const QString& message, const QString& detail = QString());
QString WithFullStop(const QString& message);
