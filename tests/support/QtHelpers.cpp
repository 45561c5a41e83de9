#include "QtHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTimer>

void WhenModal(std::function<void(QWidget*)> action, int timeoutMs) {
  auto* timer = new QTimer;
  auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, action = std::move(action)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && !deadline->hasExpired())
      return;
    timer->stop();
    timer->deleteLater();
    if (modal)
      action(modal);
  });
  timer->start(10);
}

ModalWatch::ModalWatch(std::function<void(QWidget*)> action) : FTimer(new QTimer) {
  QObject::connect(FTimer, &QTimer::timeout, [this, action = std::move(action)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
      return;
    FTimer->stop();
    FSeen = true;
    action(modal);
  });
  FTimer->start(10);
}

ModalWatch::~ModalWatch() {
  delete FTimer;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

QString MessageBoxText(QWidget* box) {
  auto* messageBox = qobject_cast<QMessageBox*>(box);
  return messageBox ? messageBox->text() : QString();
}

void PressButton(QWidget* box, const QString& button) {
  for (QAbstractButton* candidate : box->findChildren<QAbstractButton*>()) {
    if (candidate->text().remove('&') == button) {
      candidate->click();
      return;
    }
  }
}
