/*
 * Opens the login, server address, options and about dialogs through the functions the program
 * calls, plays the user inside them, and checks both what is shown and what comes back. Those
 * functions return only after the dialog has closed, so a ModalAnswer has to be set up before the
 * call; its callback does the checks and the input while the dialog is open, and the caller's
 * variables are checked afterwards. The OptionsRecord tests open no dialog: they write keys to a
 * settings file in a temporary directory, read them with ReadOptions and send changed values
 * through WriteOptions and back.
 */
#include "ui/GenAbout.h"
#include "ui/Login.h"
#include "ui/Options.h"
#include "ui/Server.h"

#include "QtHelpers.h"
#include "TempDir.h"
#include "platform/IniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Upper limit for the waits in PressAccessKey and PressArrow, whose effects may arrive only after
// the key event has been handled.
constexpr int TimeoutMs = 2000;

// Hands the dialog of type Form to `answer` once it is open. A dialog the
// answer leaves open is cancelled, so a failing check cannot hang the test.
template <class Form> class ModalAnswer {
public:
  // The handler keeps a copy of `answer` but only a pointer to this object, so the object must
  // stay where it was built and outlive the dialog call.
  explicit ModalAnswer(std::function<void(Form&)> answer)
      : FAnswers({[this, answer](QWidget* modal) {
          // The cast gives null for a widget of another type. That widget is closed so the blocked
          // call can return, and FAnswered stays false, so the test's Answered() check fails as
          // well.
          auto* form = qobject_cast<Form*>(modal);
          if (!form) {
            ADD_FAILURE() << "unexpected modal widget " << modal->metaObject()->className();
            modal->close();
            return;
          }
          // Set before the answer runs: Answered() says that the expected dialog opened, not that
          // the checks inside it passed.
          FAnswered = true;
          answer(*form);
          // Accepting, rejecting or closing hides the dialog, so a visible one was never ended.
          // This also catches a failed ASSERT in the answer, which returns from the lambda before
          // its closing step.
          if (form->isVisible()) {
            ADD_FAILURE() << "the answer left the dialog open";
            form->reject();
          }
        }}) {}
  bool Answered() const { return FAnswered; }

private:
  // Declared before FAnswers so that it is initialised before the handler that writes to it
  // exists, and is destroyed after it.
  bool FAnswered = false;
  ModalAnswers FAnswers;
};

// Sends the key where a real key press would go. Return or Escape that the focused field does not
// use travels up to the dialog, which turns it into the default button or a cancel. With no focus
// widget the dialog gets the key directly.
void Press(QWidget* form, Qt::Key key) {
  QWidget* target = form->focusWidget() ? form->focusWidget() : form;
  QTest::keyClick(target, key);
}

void ExpectFixedClientSize(const QWidget& form, int width, int height) {
  EXPECT_EQ(form.size(), QSize(width, height));
  // Equal minimum and maximum sizes are what stop the user from resizing the window.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
}

// No text may be cut off by the panel's edge, whatever face stands in for the designed one.
void ExpectFieldsInsidePanel(const TInputDialog& form) {
  // The contents rectangle leaves out the panel's frame, so a field that overlaps the border fails
  // too.
  const QRect inside = form.Panel1->contentsRect();
  // Only direct children are taken because geometry() is relative to the parent. A nested widget,
  // such as the editor within a spin box, would be measured in other coordinates.
  for (const QWidget* field : form.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_TRUE(inside.contains(field->geometry()))
        << field->metaObject()->className() << " at " << field->x() << "," << field->y()
        << " width " << field->width() << " outside a panel of width " << form.Panel1->width();
    if (auto* label = qobject_cast<const QLabel*>(field)) {
      // A label can lie inside the panel and still clip its own text, so its width is also
      // compared with the width the text asks for.
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
  }
}

// Follows Qt's focus chain, which is a ring, to the next widget that accepts Tab. Labels and
// click-only widgets are passed over; if nothing else qualifies, the walk comes back to the start
// and returns `widget` itself. Enabled state is not looked at, so disabled fields still count as
// stops.
QWidget* NextTabStop(QWidget* widget) {
  QWidget* next = widget->nextInFocusChain();
  while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
    next = next->nextInFocusChain();
  return next;
}

// The enabled state of the two groups of the login dialog.
struct LoginChoice {
  bool UserFields;
  bool EMailFields;
};

// Reads one edit field per group for the result and expects the group's other widgets to agree, so
// a group that is only half switched fails here, whichever test asked.
LoginChoice ChoiceShown(const TLoginForm& form) {
  const bool user = form.NameEdit->isEnabled();
  EXPECT_EQ(form.PassEdit->isEnabled(), user);
  EXPECT_EQ(form.NameLabel->isEnabled(), user);
  EXPECT_EQ(form.PassLabel->isEnabled(), user);
  EXPECT_EQ(form.RememberCheck->isEnabled(), user);
  const bool email = form.EMailEdit->isEnabled();
  EXPECT_EQ(form.EMailLabel->isEnabled(), email);
  return {user, email};
}

// The defaults differ from everything the tests type, so a value that was wrongly written, or
// wrongly left alone, shows up after the call.
struct LoginValues {
  QString UserName = "old user";
  QString Password = "old pass";
  QString EMail = "me@example.org";
  bool Anonymous = false;
};

// Passes the fields one by one so that AskLogin can write into them. The result is true for OK and
// false for Escape, Cancel or the close box.
bool RunAskLogin(LoginValues& values) {
  return AskLogin(values.UserName, values.Password, values.EMail, values.Anonymous);
}

TEST(LoginDialog, OpensOnTheEMailAddressWithTheAnonymousChoice) {
  LoginValues values;
  ModalAnswer<TLoginForm> answer([](TLoginForm& form) {
    EXPECT_EQ(form.windowTitle(), "Login");
    // 249 high and a row below the password for "Remember password".
    ExpectFixedClientSize(form, 209, 276);
    ExpectFieldsInsidePanel(form);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);

    EXPECT_EQ(form.EMailEdit->text(), "me@example.org");
    EXPECT_EQ(form.focusWidget(), form.EMailEdit);
    // The incoming values do not steer this: Anonymous is false and a user name and password are
    // passed in, yet the dialog starts on the anonymous choice with both of those fields empty.
    // Only the e-mail address is taken over.
    EXPECT_TRUE(form.AnonCheck->isChecked());
    EXPECT_FALSE(form.UserCheck->isChecked());
    const LoginChoice shown = ChoiceShown(form);
    EXPECT_FALSE(shown.UserFields);
    EXPECT_TRUE(shown.EMailFields);
    EXPECT_TRUE(form.NameEdit->text().isEmpty());
    EXPECT_TRUE(form.PassEdit->text().isEmpty());
    EXPECT_EQ(form.PassEdit->echoMode(), QLineEdit::Password);

    EXPECT_EQ(form.AnonCheck->text(), "Login &Anonymously");
    EXPECT_EQ(form.UserCheck->text(), "Login As &User Name/Password");
    EXPECT_EQ(form.EMailLabel->text(), "Your EMail Address:");
    EXPECT_EQ(form.NameLabel->text(), "User Name:");
    EXPECT_EQ(form.PassLabel->text(), "Password:");
    EXPECT_EQ(form.Button1->text(), "OK");
    EXPECT_EQ(form.Button2->text(), "Cancel");
    EXPECT_TRUE(form.Button1->isDefault());
    EXPECT_GT(form.Button1->x(), form.Button2->x());

    EXPECT_EQ(form.RememberCheck->text(), "&Remember password");
    EXPECT_FALSE(form.RememberCheck->isEnabled());
    // NameEdit stands at both ends so that the loop also checks the wrap from the last button to
    // the first field: nine entries give eight steps. The user fields are disabled at this point,
    // which NextTabStop ignores.
    const std::vector<QWidget*> order = {form.NameEdit,  form.PassEdit,  form.RememberCheck,
                                         form.EMailEdit, form.AnonCheck, form.UserCheck,
                                         form.Button1,   form.Button2,   form.NameEdit};
    for (size_t i = 0; i + 1 < order.size(); ++i)
      EXPECT_EQ(NextTabStop(order[i]), order[i + 1]) << "after tab stop " << i;

    // Typed, then thrown away.
    form.EMailEdit->setText("typed@example.org");
    // Escape must discard the address typed just above, so the checks after the call still expect
    // the old one.
    Press(&form, Qt::Key_Escape);
  });
  EXPECT_FALSE(RunAskLogin(values));
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(values.UserName, "old user");
  EXPECT_EQ(values.Password, "old pass");
  EXPECT_EQ(values.EMail, "me@example.org");
  EXPECT_FALSE(values.Anonymous);
}

TEST(LoginDialog, CancelButtonAndCloseBoxChangeNothing) {
  for (bool closeBox : {false, true}) {
    LoginValues values;
    // The opposite of the user-name choice clicked below, so a choice that leaked out of a
    // cancelled dialog would flip it to false.
    values.Anonymous = true;
    ModalAnswer<TLoginForm> answer([closeBox](TLoginForm& form) {
      QTest::mouseClick(form.UserCheck, Qt::LeftButton);
      form.NameEdit->setText("bob");
      form.PassEdit->setText("secret");
      if (closeBox)
        form.close();
      else
        QTest::mouseClick(form.Button2, Qt::LeftButton);
    });
    EXPECT_FALSE(RunAskLogin(values)) << closeBox;
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(values.UserName, "old user");
    EXPECT_EQ(values.Password, "old pass");
    EXPECT_EQ(values.EMail, "me@example.org");
    EXPECT_TRUE(values.Anonymous);
  }
}

// Each way a user picks a choice: mouse, Space on the focused button, access key.
using ChooseByUser = std::function<void(TLoginForm&, QRadioButton*)>;

void ClickWithMouse(TLoginForm&, QRadioButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

// The focus has to be on the button first, as it would be for a real user: a click that arrives
// while the focus is elsewhere leaves the fields alone, as ChangesMadeByCodeLeaveTheFieldsAlone
// checks.
void PressSpace(TLoginForm&, QRadioButton* button) {
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Space);
}

void PressAccessKey(TLoginForm& form, QRadioButton* button) {
  // The letters come from the ampersands in the button texts: "Login As &User Name/Password" and
  // "Login &Anonymously".
  const Qt::Key key = button == form.UserCheck ? Qt::Key_U : Qt::Key_A;
  QTest::keyClick(form.focusWidget(), key, Qt::AltModifier);
  // An access key clicks after a short animation.
  WaitFor([&] { return button->isChecked() && form.focusWidget() != button; }, TimeoutMs);
}

// Tab onto the checked button, then Down or Up moves the choice to the other one.
void PressArrow(TLoginForm& form, QRadioButton* button) {
  // Works only while the other button is the checked one, since the arrow key has to start there.
  // To reach UserCheck it starts on AnonCheck and presses Down; the way back presses Up.
  QRadioButton* checked = button == form.UserCheck ? form.AnonCheck : form.UserCheck;
  checked->setFocus(Qt::TabFocusReason);
  QTest::keyClick(checked, button == form.UserCheck ? Qt::Key_Down : Qt::Key_Up);
  // Waits only for the focus to leave the newly chosen button. Had the key done nothing, this
  // would be true at once, so it is the caller's isChecked checks that prove the choice moved.
  WaitFor([&] { return form.focusWidget() != button; }, TimeoutMs);
}

TEST(LoginDialog, UserChoiceSwitchesTheFieldsAndTheFocus) {
  const std::vector<std::pair<const char*, ChooseByUser>> ways = {{"mouse", ClickWithMouse},
                                                                  {"space", PressSpace},
                                                                  {"access key", PressAccessKey},
                                                                  {"arrow key", PressArrow}};
  for (const auto& [way, choose] : ways) {
    SCOPED_TRACE(way);
    LoginValues values;
    ModalAnswer<TLoginForm> answer([choose = choose](TLoginForm& form) {
      // The order of the two choices matters: the dialog opens on the anonymous choice, so the
      // user choice must come first for either step to change something, and the arrow key can
      // return only from a checked UserCheck.
      choose(form, form.UserCheck);
      EXPECT_TRUE(form.UserCheck->isChecked());
      EXPECT_FALSE(form.AnonCheck->isChecked());
      LoginChoice shown = ChoiceShown(form);
      EXPECT_TRUE(shown.UserFields);
      EXPECT_FALSE(shown.EMailFields);
      EXPECT_EQ(form.focusWidget(), form.NameEdit);

      choose(form, form.AnonCheck);
      EXPECT_TRUE(form.AnonCheck->isChecked());
      EXPECT_FALSE(form.UserCheck->isChecked());
      shown = ChoiceShown(form);
      EXPECT_FALSE(shown.UserFields);
      EXPECT_TRUE(shown.EMailFields);
      EXPECT_EQ(form.focusWidget(), form.EMailEdit);
      form.reject();
    });
    RunAskLogin(values);
    EXPECT_TRUE(answer.Answered());
  }
}

TEST(LoginDialog, ChangesMadeByCodeLeaveTheFieldsAlone) {
  LoginValues values;
  ModalAnswer<TLoginForm> answer([](TLoginForm& form) {
    // setChecked moves the radio button without sending clicked(), so the button and the enabled
    // fields now disagree on purpose: UserCheck is checked while the e-mail group stays enabled.
    form.UserCheck->setChecked(true);
    EXPECT_FALSE(form.AnonCheck->isChecked());
    LoginChoice shown = ChoiceShown(form);
    EXPECT_FALSE(shown.UserFields);
    EXPECT_TRUE(shown.EMailFields);

    // A click from code while the focus is elsewhere is not the user's click.
    form.AnonCheck->setChecked(true);
    // The choice was put back to anonymous first so that this click really changes it. click()
    // does send clicked(), but unlike the mouse it does not move the focus, which is still on the
    // e-mail field.
    form.UserCheck->click();
    EXPECT_TRUE(form.UserCheck->isChecked());
    shown = ChoiceShown(form);
    EXPECT_FALSE(shown.UserFields);
    EXPECT_TRUE(shown.EMailFields);
    EXPECT_EQ(form.focusWidget(), form.EMailEdit);
    form.reject();
  });
  RunAskLogin(values);
  EXPECT_TRUE(answer.Answered());
}

TEST(LoginDialog, OkCopiesTheFields) {
  struct Case {
    const char* Name;
    bool ChooseUser;
    LoginValues Expected;
  };
  // OK writes all four values whichever choice is made. In the anonymous case the old name and
  // password are replaced by the empty fields; in the user case the e-mail address is still copied
  // from its disabled field.
  const std::vector<Case> cases = {
      {"anonymous", false, {"", "", "new@example.org", true}},
      // The e-mail field was changed before the user-name choice disabled it.
      {"user name", true, {"bob", "s3cret", "new@example.org", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LoginValues values;
    ModalAnswer<TLoginForm> answer([&c](TLoginForm& form) {
      form.EMailEdit->setText("new@example.org");
      if (c.ChooseUser) {
        QTest::mouseClick(form.UserCheck, Qt::LeftButton);
        QTest::keyClicks(form.NameEdit, "bob");
        // Choosing the user login put the focus on NameEdit. It is moved along by hand here so
        // that the Return below is pressed in the password field.
        form.PassEdit->setFocus();
        QTest::keyClicks(form.PassEdit, "s3cret");
      }
      Press(&form, Qt::Key_Return);
    });
    EXPECT_TRUE(RunAskLogin(values));
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(values.UserName, c.Expected.UserName);
    EXPECT_EQ(values.Password, c.Expected.Password);
    EXPECT_EQ(values.EMail, c.Expected.EMail);
    EXPECT_EQ(values.Anonymous, c.Expected.Anonymous);
  }
}

// OK demands no input. With nothing typed, the old user name and password are still overwritten
// with empty strings, and Anonymous becomes true because that is the opening choice.
TEST(LoginDialog, EmptyFieldsAreAccepted) {
  LoginValues values;
  values.EMail = "";
  ModalAnswer<TLoginForm> answer([](TLoginForm& form) { form.Button1->click(); });
  EXPECT_TRUE(RunAskLogin(values));
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(values.UserName, "");
  EXPECT_EQ(values.Password, "");
  EXPECT_EQ(values.EMail, "");
  EXPECT_TRUE(values.Anonymous);
}

TEST(ConnectDialog, OpensEmptyAndOkCopiesTheAddress) {
  QString address = "old.example.org:21";
  ModalAnswer<TConnectForm> answer([](TConnectForm& form) {
    EXPECT_EQ(form.windowTitle(), "Connect");
    ExpectFixedClientSize(form, 209, 121);
    ExpectFieldsInsidePanel(form);
    EXPECT_EQ(form.Label1->text(), "Server Address:");
    EXPECT_EQ(form.Label2->text(), "(use the form address.com:port)");
    // The address passed in is not offered for editing; it is only replaced when the dialog is
    // confirmed.
    EXPECT_TRUE(form.ServerEdit->text().isEmpty());
    // The combo box, not ServerEdit, holds the focus, so Press sends its Return there although the
    // text is typed into the edit.
    EXPECT_EQ(form.focusWidget(), form.ServerCombo);
    EXPECT_EQ(form.ServerCombo->count(), 0);
    // The hint ends where the field ends.
    EXPECT_EQ(form.Label2->geometry().right(), form.ServerCombo->geometry().right());
    QTest::keyClicks(form.ServerEdit, "127.0.0.1:2121");
    Press(&form, Qt::Key_Return);
  });
  EXPECT_TRUE(AskServerAddress(address));
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(address, "127.0.0.1:2121");
}

TEST(ConnectDialog, TheRecentServersAreTheFieldsList) {
  QString address;
  ModalAnswer<TConnectForm> answer([](TConnectForm& form) {
    EXPECT_TRUE(form.ServerEdit->text().isEmpty());
    // ASSERT leaves the lambda at once if the list has the wrong length, which keeps the index 1
    // below valid; ModalAnswer then cancels the open dialog.
    ASSERT_EQ(form.ServerCombo->count(), 2);
    EXPECT_EQ(form.ServerCombo->itemText(0), "[::1]:2121");
    // Picking an entry is enough to make it the answer: index 1 is the second server handed over,
    // and Return confirms it without typing.
    form.ServerCombo->setCurrentIndex(1);
    Press(&form, Qt::Key_Return);
  });
  EXPECT_TRUE(AskServerAddress(address, nullptr, {"[::1]:2121", "ftp.example.org:21"}));
  EXPECT_EQ(address, "ftp.example.org:21");
}

// An empty field is a valid answer, so after OK the caller gets true and an empty address, not the
// old one. Only the return value tells that apart from a cancel.
TEST(ConnectDialog, CancelKeepsTheAddressAndEmptyOkClearsIt) {
  for (bool confirm : {false, true}) {
    QString address = "old.example.org:21";
    ModalAnswer<TConnectForm> answer([confirm](TConnectForm& form) {
      if (confirm) {
        form.Button1->click();
      } else {
        QTest::keyClicks(form.ServerEdit, "typed:1");
        Press(&form, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(AskServerAddress(address), confirm);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(address, confirm ? "" : "old.example.org:21");
  }
}

TEST(OptionsDialog, ShowsAllValuesAndOkCopiesThemBack) {
  // CheckServers is left out, so the expectation further down that its box is checked rests on the
  // default of TOptions.
  TOptions options{.TrackerAddress = "tracker.example.org:6000",
                   .EMail = "me@example.org",
                   .Passive = true,
                   .Encryption = TEncryption::Require,
                   .Transfers = 7,
                   .Policy = {.DownloadExists = TExistsAnswer::Resume,
                              .UploadExists = TExistsAnswer::OverwriteIfNewer,
                              .KeepTimes = false,
                              .Verify = true}};
  ModalAnswer<TOptionsForm> answer([](TOptionsForm& form) {
    EXPECT_EQ(form.windowTitle(), "Options");
    // Grown from 209 x 184 to take the check box and the encryption choice below the fields.
    EXPECT_GE(form.width(), 209);
    EXPECT_GT(form.height(), 184);
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    ExpectFieldsInsidePanel(form);
    EXPECT_EQ(form.Label1->text(), "Tracker Address:");
    EXPECT_EQ(form.Label2->text(), "(use the form address.com:port)");
    EXPECT_EQ(form.Label3->text(), "Your Email Address:");
    EXPECT_EQ(form.Label4->text(), "(used only for anonymous logins)");
    EXPECT_EQ(form.PassiveCheck->text(), "Use passive mode (behind a router or firewall)");
    EXPECT_GE(form.PassiveCheck->width(), form.PassiveCheck->sizeHint().width());
    EXPECT_GE(form.PassiveCheck->y(), form.Label4->y() + form.Label4->height());
    EXPECT_LE(form.Panel1->geometry().bottom(), form.Button1->y());
    // QRect::right() is left + width - 1, one less than the x + width used for the button. For a
    // panel at left 8 with width 100 it is 107, so the button must reach at least 106: flush with
    // the panel's edge, give or take a pixel.
    EXPECT_GE(form.Button1->x() + form.Button1->width(), form.Panel1->geometry().right() - 1);
    EXPECT_EQ(form.TrackerEdit->text(), "tracker.example.org:6000");
    EXPECT_EQ(form.EmailEdit->text(), "me@example.org");
    EXPECT_TRUE(form.PassiveCheck->isChecked());
    EXPECT_EQ(form.Label5->text(), "Encryption:");
    EXPECT_GE(form.Label5->y(), form.PassiveCheck->y() + form.PassiveCheck->height());
    EXPECT_GE(form.EncryptionBox->y(), form.Label5->y() + form.Label5->height());
    // Keeps a gap at the bottom of the panel: in one 300 high, the box may reach down to 292 at
    // most.
    EXPECT_LE(form.EncryptionBox->geometry().bottom(), form.Panel1->height() - 8);
    ASSERT_EQ(form.EncryptionBox->count(), 3);
    EXPECT_EQ(form.EncryptionBox->itemText(0), "Use TLS when offered");
    EXPECT_EQ(form.EncryptionBox->itemText(1), "Require TLS");
    EXPECT_EQ(form.EncryptionBox->itemText(2), "Off");
    // The list position stands for the value: Auto is 0, Require is 1 and Off is 2. The index set
    // to 2 below therefore has to come back as Off.
    EXPECT_EQ(form.EncryptionBox->currentIndex(), 1);
    EXPECT_EQ(form.Label6->text(), "Transfers at once:");
    EXPECT_GE(form.Label6->y(), form.EncryptionBox->y() + form.EncryptionBox->height());
    EXPECT_GE(form.TransfersSpin->y(), form.Label6->y() + form.Label6->height());
    EXPECT_LE(form.TransfersSpin->geometry().bottom(), form.Panel1->height() - 8);
    EXPECT_EQ(form.TransfersSpin->minimum(), 1);
    EXPECT_EQ(form.TransfersSpin->maximum(), 10);
    EXPECT_EQ(form.TransfersSpin->value(), 7);
    EXPECT_EQ(NextTabStop(form.TrackerEdit), form.EmailEdit);
    EXPECT_EQ(NextTabStop(form.EmailEdit), form.PassiveCheck);
    EXPECT_EQ(NextTabStop(form.PassiveCheck), form.EncryptionBox);
    EXPECT_EQ(NextTabStop(form.EncryptionBox), form.TransfersSpin);
    // The spin box's own editor comes next in the chain, then the check box.
    QWidget* afterSpin = NextTabStop(form.TransfersSpin);
    if (form.TransfersSpin->isAncestorOf(afterSpin))
      afterSpin = NextTabStop(afterSpin);
    EXPECT_EQ(afterSpin, form.CheckServersCheck);
    EXPECT_EQ(NextTabStop(form.CheckServersCheck), form.DownloadExistsBox);
    EXPECT_EQ(NextTabStop(form.DownloadExistsBox), form.UploadExistsBox);
    EXPECT_EQ(NextTabStop(form.UploadExistsBox), form.KeepTimesCheck);
    EXPECT_EQ(NextTabStop(form.KeepTimesCheck), form.VerifyCheck);
    EXPECT_EQ(NextTabStop(form.VerifyCheck), form.Button1);
    EXPECT_EQ(form.CheckServersCheck->text(), "Check which listed servers answer");
    EXPECT_TRUE(form.CheckServersCheck->isChecked());
    EXPECT_GE(form.CheckServersCheck->y(), form.TransfersSpin->y() + form.TransfersSpin->height());
    EXPECT_EQ(form.Label7->text(), "When a downloaded file exists:");
    EXPECT_EQ(form.Label8->text(), "When an uploaded file exists:");
    const QStringList answers = {"Ask",    "Overwrite", "Overwrite if newer",
                                 "Resume", "Rename",    "Skip"};
    // Both boxes must offer the same answers in the same order. The count is asserted first so
    // that the loop cannot index past the end of `answers`.
    for (QComboBox* box : {form.DownloadExistsBox, form.UploadExistsBox}) {
      ASSERT_EQ(box->count(), answers.size());
      for (int i = 0; i < box->count(); ++i)
        EXPECT_EQ(box->itemText(i), answers[i]);
    }
    EXPECT_EQ(form.DownloadExistsBox->currentText(), "Resume");
    EXPECT_EQ(form.UploadExistsBox->currentText(), "Overwrite if newer");
    EXPECT_EQ(form.KeepTimesCheck->text(), "Keep the files' modification times");
    EXPECT_EQ(form.VerifyCheck->text(), "Verify files by the server's checksum");
    EXPECT_FALSE(form.KeepTimesCheck->isChecked());
    EXPECT_TRUE(form.VerifyCheck->isChecked());
    // Each below the one before, all inside the panel.
    const QWidget* column[] = {
        form.CheckServersCheck, form.Label7,         form.DownloadExistsBox, form.Label8,
        form.UploadExistsBox,   form.KeepTimesCheck, form.VerifyCheck};
    // Each widget must start at or below the bottom of the previous one. The labels are part of
    // the column, so a box that overlaps its own caption fails too.
    for (std::size_t i = 1; i < std::size(column); ++i)
      EXPECT_GE(column[i]->y(), column[i - 1]->y() + column[i - 1]->height());
    EXPECT_LE(form.VerifyCheck->geometry().bottom(), form.Panel1->height() - 8);
    // From here every setting is changed from the value shown, so a field that OK forgets to copy
    // back keeps its old value and fails after the call.
    form.CheckServersCheck->setChecked(false);
    form.DownloadExistsBox->setCurrentText("Skip");
    form.UploadExistsBox->setCurrentText("Ask");
    form.KeepTimesCheck->setChecked(true);
    form.VerifyCheck->setChecked(false);
    form.TrackerEdit->setText("127.0.0.1:7000");
    form.EmailEdit->setText("");
    form.PassiveCheck->setChecked(false);
    form.EncryptionBox->setCurrentIndex(2);
    // Typed beyond the bounds: the box keeps to 1..10.
    form.TransfersSpin->setValue(12);
    Press(&form, Qt::Key_Return);
  });
  EditOptions(options);
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(options.TrackerAddress, "127.0.0.1:7000");
  EXPECT_EQ(options.EMail, "");
  EXPECT_FALSE(options.Passive);
  EXPECT_EQ(options.Encryption, TEncryption::Off);
  EXPECT_EQ(options.Transfers, 10);
  EXPECT_FALSE(options.CheckServers);
  EXPECT_EQ(options.Policy.DownloadExists, TExistsAnswer::Skip);
  EXPECT_EQ(options.Policy.UploadExists, TExistsAnswer::Ask);
  EXPECT_TRUE(options.Policy.KeepTimes);
  EXPECT_FALSE(options.Policy.Verify);
}

// "CheckServers" is on unless it reads "0".
TEST(OptionsRecord, CheckServersOnUnlessTurnedOff) {
  // A null entry means the key is not written at all, which is a different case from an empty
  // value.
  const std::pair<const char*, bool> cases[] = {{nullptr, true}, {"1", true}, {"0", false}};
  for (const auto& [stored, read] : cases) {
    // A fresh directory for each case keeps a key written by one case from being read by the next.
    TempDir dir;
    TIniFile settings(dir.File("settings.ini"));
    if (stored)
      settings.WriteString("Options", "CheckServers", stored);
    TOptions options = ReadOptions(settings);
    EXPECT_EQ(options.CheckServers, read) << (stored ? stored : "(missing)");
    // Writing the opposite of what was read tests both directions: the missing key and "1" go from
    // on to off, and "0" goes from off to on.
    options.CheckServers = !read;
    WriteOptions(settings, options);
    EXPECT_EQ(ReadOptions(settings).CheckServers, !read);
  }
}

// The transfer policy's keys: missing or unknown words read as the defaults
// (downloads renamed, uploads asked, times kept, verified), and what is
// written reads back.
TEST(OptionsRecord, TransferPolicyReadWithDefaultsAndWrittenBack) {
  struct Case {
    const char* Key;
    const char* Stored;
    TTransferPolicy Read;
  };
  const TTransferPolicy defaults;
  // Builds an expected policy that differs from the defaults in one field. As the loop compares
  // all four fields, it also notices a key that disturbs a setting it does not belong to.
  auto with = [&](auto change) {
    TTransferPolicy policy = defaults;
    change(policy);
    return policy;
  };
  // The words are matched exactly: "Skip" is understood, while "skip" and an empty value fall back
  // to the default. "0" turns the two switches off, but "yes" is unknown and leaves Verify at its
  // default.
  const Case cases[] = {
      {"DownloadExists", nullptr, defaults},
      {"DownloadExists", "Skip", with([](auto& p) { p.DownloadExists = TExistsAnswer::Skip; })},
      {"DownloadExists", "skip", defaults},
      {"UploadExists", "OverwriteIfNewer",
       with([](auto& p) { p.UploadExists = TExistsAnswer::OverwriteIfNewer; })},
      {"UploadExists", "", defaults},
      {"KeepTimes", "0", with([](auto& p) { p.KeepTimes = false; })},
      {"Verify", "0", with([](auto& p) { p.Verify = false; })},
      {"Verify", "yes", defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Key) + "=" + (c.Stored ? c.Stored : "(missing)"));
    TempDir dir;
    TIniFile settings(dir.File("settings.ini"));
    if (c.Stored)
      settings.WriteString("Options", c.Key, c.Stored);
    const TTransferPolicy read = ReadOptions(settings).Policy;
    EXPECT_EQ(read.DownloadExists, c.Read.DownloadExists);
    EXPECT_EQ(read.UploadExists, c.Read.UploadExists);
    EXPECT_EQ(read.KeepTimes, c.Read.KeepTimes);
    EXPECT_EQ(read.Verify, c.Read.Verify);
  }
  TempDir dir;
  TIniFile settings(dir.File("settings.ini"));
  TOptions options;
  // All four values differ from the defaults listed above, so a key that was not written would
  // read back as its default and be noticed.
  options.Policy = {.DownloadExists = TExistsAnswer::Resume,
                    .UploadExists = TExistsAnswer::Overwrite,
                    .KeepTimes = false,
                    .Verify = false};
  WriteOptions(settings, options);
  const TTransferPolicy back = ReadOptions(settings).Policy;
  EXPECT_EQ(back.DownloadExists, TExistsAnswer::Resume);
  EXPECT_EQ(back.UploadExists, TExistsAnswer::Overwrite);
  EXPECT_FALSE(back.KeepTimes);
  EXPECT_FALSE(back.Verify);
}

// "Transfers" is kept within 1..10; what is not a number reads as the default.
TEST(OptionsRecord, TransfersReadWithinTheirBoundsAndWrittenBack) {
  struct Case {
    const char* Stored;
    int Read;
  };
  // Numbers outside the range move to the nearest bound: "0" and "-3" become 1, and "11" becomes
  // 10. "many" is no number and gives 2, the same as a missing key.
  const Case cases[] = {{nullptr, 2}, {"1", 1},   {"10", 10},  {"0", 1},
                        {"-3", 1},    {"11", 10}, {"many", 2}, {"4", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored ? c.Stored : "(missing)");
    TempDir dir;
    TIniFile settings(dir.File("settings.ini"));
    if (c.Stored)
      settings.WriteString("Options", "Transfers", c.Stored);
    TOptions options = ReadOptions(settings);
    EXPECT_EQ(options.Transfers, c.Read);
    // No case reads as 5, so the value found afterwards can only come from this write.
    options.Transfers = 5;
    WriteOptions(settings, options);
    // Looks at the stored text itself, past the bounds check in ReadOptions. The fallback "?"
    // would show that the key was never written.
    EXPECT_EQ(settings.ReadString("Options", "Transfers", "?"), "5");
    EXPECT_EQ(ReadOptions(settings).Transfers, 5);
  }
}

TEST(OptionsDialog, CancelChangesNothing) {
  for (bool closeBox : {false, true}) {
    // The settings not named here keep their defaults, which is why Auto and 2 transfers are
    // expected at the end.
    TOptions options{.TrackerAddress = "", .EMail = "me@example.org", .Passive = false};
    ModalAnswer<TOptionsForm> answer([closeBox](TOptionsForm& form) {
      EXPECT_TRUE(form.TrackerEdit->text().isEmpty());
      EXPECT_FALSE(form.PassiveCheck->isChecked());
      EXPECT_EQ(form.EncryptionBox->currentIndex(), 0);
      form.TrackerEdit->setText("typed:1");
      form.EmailEdit->setText("typed@example.org");
      form.PassiveCheck->setChecked(true);
      form.EncryptionBox->setCurrentIndex(1);
      form.TransfersSpin->setValue(5);
      if (closeBox)
        form.close();
      else
        QTest::mouseClick(form.Button2, Qt::LeftButton);
    });
    EditOptions(options);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(options.TrackerAddress, "");
    EXPECT_EQ(options.EMail, "me@example.org");
    EXPECT_FALSE(options.Passive);
    EXPECT_EQ(options.Encryption, TEncryption::Auto);
    EXPECT_EQ(options.Transfers, 2);
  }
}

// Measurements copied out of the open about box so that two boxes can be compared after both have
// closed. The two flags start as the opposite of what the test expects, so a box that never opened
// cannot pass.
struct AboutLayout {
  QString Caption;
  int ClientWidth = 0;
  QRect Title, Version, SubTitle, Company, Close, Image;
  bool ImageShown = false;
  bool HasCloseBox = true;
};

// Varies only the title; version, subtitle and company stay fixed, so a difference between two
// results comes from the title. The height is expected to be 144 whatever its length.
AboutLayout ShowAbout(const QString& title) {
  AboutLayout seen;
  ModalAnswer<TGenAboutForm> answer([&seen](TGenAboutForm& form) {
    seen.Caption = form.windowTitle();
    seen.ClientWidth = form.width();
    EXPECT_EQ(form.height(), 144);
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    seen.Title = form.TitleLabel->geometry();
    seen.Version = form.VersionLabel->geometry();
    seen.SubTitle = form.SubTitleLabel->geometry();
    seen.Company = form.CompanyLabel->geometry();
    seen.Close = form.CloseBtn->geometry();
    seen.Image = form.Image->geometry();
    seen.ImageShown = !form.Image->pixmap().isNull();
    seen.HasCloseBox = form.windowFlags() & Qt::WindowCloseButtonHint;
    EXPECT_EQ(form.CloseBtn->text(), "Close");
    EXPECT_EQ(form.VersionLabel->text(), "(version 1.0)");
    EXPECT_EQ(form.SubTitleLabel->text(), "For Quillfen Servers");
    EXPECT_TRUE(form.CompanyLabel->text().contains("Quillfen Software"));
    EXPECT_TRUE(form.CloseBtn->isDefault());
    // Escape has to close the box even though it has no close box in its title bar.
    Press(&form, Qt::Key_Escape);
  });
  ShowAboutBox(title, "(version 1.0)", "For Quillfen Servers", "Quillfen Software");
  EXPECT_TRUE(answer.Answered());
  return seen;
}

// Centred within a pixel: the halves are truncated.
void ExpectCentred(int left, int width, int centre) {
  // Doubled to stay clear of half pixels, so the allowed 2 means one pixel. A button 73 wide
  // centred in 482 gets left 204 after truncation: 2 * 204 + 73 - 2 * 241 = -1, which passes.
  EXPECT_LE(std::abs(2 * left + width - 2 * centre), 2)
      << "left " << left << " width " << width << " centre " << centre;
}

TEST(AboutBox, GrowsWithTheTitleAndKeepsCloseCentred) {
  QPixmap icon(32, 32);
  icon.fill(Qt::red);
  // The window icon belongs to the whole application. It has to be set before the first box opens,
  // and is put back once both have been measured so that later tests do not see the red square.
  const QIcon oldIcon = QApplication::windowIcon();
  QApplication::setWindowIcon(QIcon(icon));

  const AboutLayout brief = ShowAbout("Quillfen Client");
  const AboutLayout wide = ShowAbout("Quillfen Client with a much, much longer title");
  QApplication::setWindowIcon(oldIcon);

  EXPECT_EQ(brief.Caption, "About Quillfen Client");
  EXPECT_EQ(wide.Caption, "About Quillfen Client with a much, much longer title");
  EXPECT_GT(wide.ClientWidth, brief.ClientWidth + 100);
  for (const AboutLayout* box : {&brief, &wide}) {
    SCOPED_TRACE(box->Caption.toStdString());
    EXPECT_FALSE(box->HasCloseBox);
    EXPECT_TRUE(box->ImageShown);
    EXPECT_EQ(box->Image, QRect(8, 8, 32, 32));
    // The title, then its margin of 8 plus the image's 8 each side.
    EXPECT_GE(box->ClientWidth, box->Title.left() + box->Title.width() + 8 + 8 + 16);
    EXPECT_GE(box->ClientWidth, box->Company.width());
    ExpectCentred(box->Close.left(), box->Close.width(), box->ClientWidth / 2);
    EXPECT_EQ(box->Close.size(), QSize(73, 25));
    // With the button 25 high this leaves 7 pixels below it in the 144 high box.
    EXPECT_EQ(box->Close.top(), 112);
    EXPECT_EQ(box->Company.left(), 0);
    EXPECT_EQ(box->Company.width(), box->ClientWidth);
    // Version and subtitle are centred on the title, not on the box as the Close button is. The
    // halving may lose half a pixel, which the tolerance in ExpectCentred covers.
    const int titleCentre = box->Title.left() + box->Title.width() / 2;
    ExpectCentred(box->Version.left(), box->Version.width(), titleCentre);
    ExpectCentred(box->SubTitle.left(), box->SubTitle.width(), titleCentre);
  }
  // Short texts make the box narrower than its designed 482 pixels.
  EXPECT_LT(brief.ClientWidth, 482);
}

TEST(AboutBox, WidthFollowsTheLongestLine) {
  // A subtitle longer than the title decides the width: its own width plus
  // its left edge, the image's margin and 16.
  AboutLayout seen;
  const QString subTitle = "A subtitle that runs on far longer than the title itself";
  ModalAnswer<TGenAboutForm> answer([&seen](TGenAboutForm& form) {
    seen.ClientWidth = form.width();
    seen.SubTitle = form.SubTitleLabel->geometry();
    seen.Title = form.TitleLabel->geometry();
    // Ends the box with its own button; ShowAbout covers the Escape key.
    QTest::mouseClick(form.CloseBtn, Qt::LeftButton);
  });
  // Called directly because ShowAbout fixes the subtitle, and here the subtitle has to be the
  // longest line.
  ShowAboutBox("Short", "(version 1.0)", subTitle, "Quillfen Software");
  EXPECT_TRUE(answer.Answered());
  // An exact match, unlike the lower bound in the test above, because the subtitle alone sets the
  // width here. A subtitle 300 wide starting at 48 gives 48 + 300 + 8 + 16 = 372.
  EXPECT_EQ(seen.ClientWidth, 48 + seen.SubTitle.width() + 8 + 16);
}

} // namespace
