// Checks a tracker's list of N servers from the main window (offscreen) and
// times it from the end of the fetch to the last result shown, while a clock
// on the window's thread records how long the window went without handling
// its events and asks the view to repaint at every beat, counting the paints.
//
// The servers are one fake of this program on 127.0.0.1 listening on N ports:
// each greets 100 ms after the connection comes, lists AUTH TLS for FEAT and
// says goodbye to QUIT. It counts the connections open at once.
//
//   server_check_bench [SERVERS] [status]   (default: 1000; "status": the view
//                                            sorted by Status, re-sorted by the results)
//
// The target is SERVERS / 8 x 0.1 s plus 10 % (13.75 s for 1,000).
#include "BenchTracker.h"
#include "BenchWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto GreetingDelay = std::chrono::milliseconds(100);

// Many listening ports served by one thread.
class ManyPortServer {
public:
  explicit ManyPortServer(int ports) {
    FEpoll = epoll_create1(0);
    for (int i = 0; i < ports; ++i) {
      int port = 0;
      const int fd = ListenOnLoopback(16, port, SOCK_STREAM | SOCK_NONBLOCK);
      FPorts.push_back(port);
      FListeners.push_back(fd);
      Watch(fd);
    }
    FThread = std::thread([this] { Serve(); });
  }
  ~ManyPortServer() {
    FStop = true;
    FThread.join();
    for (auto& [fd, session] : FSessions)
      close(fd);
    for (int fd : FListeners)
      close(fd);
    close(FEpoll);
  }

  const std::vector<int>& Ports() const { return FPorts; }
  int MostOpen() const { return FMostOpen; }
  int Accepted() const { return FAccepted; }
  int FeatsAnswered() const { return FFeats; }

private:
  struct TSession {
    Clock::time_point GreetAt;
    bool Greeted = false;
    std::string Received;
  };

  void Watch(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &event);
  }

  static void Send(int fd, const std::string& text) {
    (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }

  void End(int fd) {
    epoll_ctl(FEpoll, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    FSessions.erase(fd);
  }

  void Accept(int listener) {
    for (;;) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
      if (fd < 0)
        return;
      ++FAccepted;
      FSessions[fd] = {Clock::now() + GreetingDelay, false, {}};
      FGreetings.push_back(fd);
      FMostOpen = std::max(FMostOpen.load(), static_cast<int>(FSessions.size()));
      Watch(fd);
    }
  }

  void Read(int fd) {
    auto found = FSessions.find(fd);
    if (found == FSessions.end())
      return;
    char buffer[4096];
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      End(fd);
      return;
    }
    std::string& received = found->second.Received;
    received.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = received.find("\r\n")) != std::string::npos;) {
      const std::string line = received.substr(0, end);
      received.erase(0, end + 2);
      if (line == "FEAT") {
        ++FFeats;
        Send(fd, "211-Features:\r\n AUTH TLS\r\n PBSZ\r\n211 End\r\n");
      } else if (line == "QUIT") {
        Send(fd, "221 Goodbye\r\n");
        End(fd);
        return;
      } else {
        Send(fd, "500 Unknown command\r\n");
      }
    }
  }

  // Greetings fall due in the order the connections came.
  void GreetDue() {
    const auto now = Clock::now();
    while (!FGreetings.empty()) {
      auto found = FSessions.find(FGreetings.front());
      if (found == FSessions.end()) {
        FGreetings.pop_front();
        continue;
      }
      if (found->second.GreetAt > now)
        return;
      Send(found->first, "220 Bench server ready\r\n");
      found->second.Greeted = true;
      FGreetings.pop_front();
    }
  }

  int WaitMs() {
    for (int fd : FGreetings) {
      auto found = FSessions.find(fd);
      if (found == FSessions.end())
        continue;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(found->second.GreetAt -
                                                                        Clock::now());
      return static_cast<int>(std::clamp<long>(left.count() + 1, 0, 50));
    }
    return 50;
  }

  void Serve() {
    std::vector<epoll_event> events(64);
    while (!FStop) {
      int ready = epoll_wait(FEpoll, events.data(), static_cast<int>(events.size()), WaitMs());
      for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (std::find(FListeners.begin(), FListeners.end(), fd) != FListeners.end())
          Accept(fd);
        else
          Read(fd);
      }
      GreetDue();
    }
  }

  int FEpoll = -1;
  std::vector<int> FListeners;
  std::vector<int> FPorts;
  std::map<int, TSession> FSessions;
  std::deque<int> FGreetings;
  std::atomic<bool> FStop{false};
  std::atomic<int> FMostOpen{0}, FAccepted{0}, FFeats{0};
  std::thread FThread;
};

std::string TrackerReply(const std::vector<int>& ports) {
  std::string reply = "201 servers\r\n";
  for (std::size_t i = 0; i < ports.size(); ++i)
    reply += "\"Server " + std::to_string(i) + "\" 127.0.0.1:" + std::to_string(ports[i]) +
             " anon 64 \"Checked\"\r\n";
  return reply + "201\r\n";
}

// Records when the view repaints.
class PaintCounter : public QObject {
public:
  explicit PaintCounter(QWidget* viewport) { viewport->installEventFilter(this); }
  std::vector<qint64> Times;
  QElapsedTimer Clock;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      Times.push_back(Clock.elapsed());
    return false;
  }
};

int CheckedRows(const QTreeWidget& view) {
  int checked = 0;
  for (int i = 0; i < view.topLevelItemCount(); ++i)
    if (!view.topLevelItem(i)->text(5).isEmpty())
      ++checked;
  return checked;
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  const int servers = argc > 1 ? std::atoi(argv[1]) : 1000;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  QApplication application(argc, argv);

  ManyPortServer fake(servers);
  TBenchWindow window(true, 1, true);
  TMainForm& form = window.Form();
  OneShotTracker tracker(TrackerReply(fake.Ports()));
  try {
    form.FetchServerList("127.0.0.1", tracker.Port());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }

  if (argc > 2 && std::string(argv[2]) == "status")
    form.TrackerViewColumnClick(5);
  PaintCounter paints(form.TrackerView->viewport());
  QElapsedTimer clock;
  clock.start();
  paints.Clock = clock;
  // The window's thread is free when this clock's beats come on time.
  qint64 lastBeat = 0, longestGap = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longestGap = std::max(longestGap, now - lastBeat);
    lastBeat = now;
    // Asks for a repaint at every beat: the paints show how soon it comes.
    form.TrackerView->viewport()->update();
  });
  beat.start(10);
  const int expected = std::min(servers, 1000);
  while (CheckedRows(*form.TrackerView) < expected && clock.elapsed() < 60000)
    application.processEvents(QEventLoop::AllEvents, 20);
  const double seconds = static_cast<double>(clock.elapsed()) / 1000;
  beat.stop();

  qint64 longestPaintGap = 0;
  for (std::size_t i = 1; i < paints.Times.size(); ++i)
    longestPaintGap = std::max(longestPaintGap, paints.Times[i] - paints.Times[i - 1]);
  const int online = [&] {
    int count = 0;
    for (int i = 0; i < form.TrackerView->topLevelItemCount(); ++i)
      count += form.TrackerView->topLevelItem(i)->text(5).startsWith("online ") &&
               form.TrackerView->topLevelItem(i)->text(6) == "yes";
    return count;
  }();
  const double target = expected / 8.0 * 0.1 * 1.1;
  std::printf("%d servers checked in %.2f s (target %.2f s): %d online with TLS, at most %d "
              "connections at once, %d accepted, %d FEAT answered\n",
              CheckedRows(*form.TrackerView), seconds, target, online, fake.MostOpen(),
              fake.Accepted(), fake.FeatsAnswered());
  std::printf("window: longest gap between 10 ms clock beats %lld ms; %zu repaints of the view, "
              "longest gap between them %lld ms\n",
              static_cast<long long>(longestGap), paints.Times.size(),
              static_cast<long long>(longestPaintGap));
  return CheckedRows(*form.TrackerView) == expected && seconds <= target ? 0 : 1;
}
