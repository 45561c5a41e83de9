// The message log pane: what it shows of the connections, its limit, copying,
// and its shown state in the settings file.
#include "BrowseFixture.h"

#include "ui/MessageLog.h"

#include <QClipboard>
#include <QRegularExpression>
#include <QTextBlock>

#include <thread>

namespace {

using MessageLogTest = BrowseFixture;

// Flush moves the lines appended so far into the pane, so the text read next does not depend on
// when the pane would show them itself. Empty parts are skipped, so an empty pane gives an empty
// list and not one empty line.
QStringList LogLines(TMainForm& form) {
  form.MessageLog->Flush();
  return form.MessageLog->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// The lines without their time stamps, which must all be there.
QStringList Untimed(const QStringList& lines) {
  static const QRegularExpression stamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
  QStringList texts;
  // A line without a stamp fails the check but still goes into the result unchanged, so the
  // positions match the input. "12:34:56.789 [browse] > pwd" becomes "[browse] > pwd".
  for (const QString& line : lines) {
    EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
    texts << QString(line).remove(stamp);
  }
  return texts;
}

bool HasLineStarting(const QStringList& lines, const QString& start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const QString& line) { return line.startsWith(start); });
}

TEST_F(MessageLogTest, ShowsTheBrowsingConversationWithThePasswordMasked) {
  ConnectAnonymously("secret@example.org");
  const QStringList lines = Untimed(LogLines(*form));
  // Whole lines are compared here, but not their order; the server's replies below are matched by
  // their code alone, as their wording is the server's own.
  for (const QString& expected :
       {QString("[browse] * Connected to 127.0.0.1:%1").arg(Port),
        QString("[browse] > user anonymous"), QString("[browse] > pass ****"),
        QString("[browse] > FEAT"), QString("[browse] > OPTS UTF8 ON"),
        QString("[browse] > OPTS MLST type;size;modify;UNIX.mode;"), QString("[browse] > MLSD"),
        QString("[browse] > pwd")})
    EXPECT_TRUE(lines.contains(expected)) << expected.toStdString();
  EXPECT_TRUE(HasLineStarting(lines, "[browse] < 220")) << "the greeting";
  EXPECT_TRUE(HasLineStarting(lines, "[browse] < 230")) << "the login";
  EXPECT_FALSE(form->MessageLog->toPlainText().contains("secret@example.org"));

  form->Disconnect();
  EXPECT_EQ(Untimed(LogLines(*form)).last(), "[browse] * Connection closed");
}

TEST_F(MessageLogTest, ErrorsShownToTheUserAreLoggedToo) {
  QString box;
  // The answer must be ready before the connection attempt, because the error box opens inside the
  // handler and would otherwise wait for a click.
  ModalAnswers answers({RecordBox(box)});
  const int port = UnusedPort();
  form->RunHandler([&] { form->ConnectToServer("127.0.0.1", port, "anonymous", ""); });
  const QStringList lines = Untimed(LogLines(*form));
  // The box's two lines make one line of the log.
  EXPECT_TRUE(lines.contains(
      QString("[client] ! Could not connect to FTP server (127.0.0.1:%1)").arg(port)))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(HasLineStarting(lines, "[browse] ! Could not connect to 127.0.0.1:"));
}

TEST_F(MessageLogTest, LinesFromAnotherThreadShowOnTheirOwn) {
  // The thread has ended before the wait begins, so the wait covers only the pane's own update.
  // The text is read without LogLines, whose Flush would hide a pane that does not update by
  // itself.
  std::thread worker([] { NetLog("worker", TLogKind::Sent, "pass secret"); });
  worker.join();
  EXPECT_TRUE(WaitFor(
      [&] { return form->MessageLog->toPlainText().endsWith("[worker] > pass ****"); }, 3000))
      << form->MessageLog->toPlainText().toStdString();
}

TEST_F(MessageLogTest, KeepsTheLast10000Lines) {
  for (int i = 0; i < TMessageLog::MaxLines + 50; ++i)
    form->MessageLog->Append("test", TLogKind::Received, "line " + std::to_string(i));
  const QStringList lines = LogLines(*form);
  ASSERT_EQ(lines.size(), TMessageLog::MaxLines);
  EXPECT_TRUE(lines.first().endsWith("[test] < line 50"));
  EXPECT_TRUE(lines.last().endsWith("[test] < line 10049"));
}

TEST_F(MessageLogTest, CtrlCInTheLogCopiesItsSelection) {
  form->MessageLog->Append("test", TLogKind::Event, "something happened");
  // Called for its Flush: the line must be in the pane before selectAll.
  LogLines(*form);
  // The pane starts hidden, and a hidden widget cannot take the keyboard focus that Ctrl+C needs.
  form->TriggerShortcut(form->MenuAction("Show &Message Log"));
  form->MessageLog->setFocus();
  form->MessageLog->selectAll();
  QApplication::clipboard()->clear();
  QTest::keyClick(form->MessageLog, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith("[test] * something happened"))
      << QApplication::clipboard()->text().toStdString();
}

TEST_F(MessageLogTest, CtrlLShowsAndHidesThePaneAndTheSettingsFileKeepsIt) {
  QAction* item = form->MenuAction("Show &Message Log");
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(form->MessageLog->isVisible());
  QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(form->MessageLog->isVisible());
  EXPECT_TRUE(item->isChecked());
  // The default is the opposite of the expected value, here and at the end of the test, so a key
  // missing from the settings fails the check.
  EXPECT_EQ(settings.ReadInteger("Options", "ShowMessageLog", 0), 1);

  StartWindow();
  EXPECT_TRUE(form->MessageLog->isVisible()) << "shown again at the next start";
  form->TriggerShortcut(form->MenuAction("Show &Message Log"));
  EXPECT_FALSE(form->MessageLog->isVisible());
  EXPECT_EQ(settings.ReadInteger("Options", "ShowMessageLog", 1), 0);
}

} // namespace
