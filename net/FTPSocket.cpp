#include "net/FTPSocket.h"

#include "net/DataPump.h"
#include "net/LocalFile.h"
#include "net/MlsdParser.h"
#include "net/NetLog.h"
#include "net/PassiveReply.h"
#include "net/ReplyLines.h"
#include "net/ServerRefusal.h"
#include "net/TextTokens.h"
#include "net/TlsContext.h"
#include "net/TlsStream.h"
#include "net/TrustStore.h"
#include "platform/Exception.h"
#include "platform/TickCount.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

namespace {

// Bytes one system call may move on the data connection and the local file
// when the data is copied; the block events are cut from these chunks.
// Uploads go in smaller pieces: the server sets their pace, and against
// pyftpdlib 64 KiB sends did best (ahead of 128 KiB and 1 MiB); an abort also
// leaves less beyond the last reported block on the server.
constexpr std::size_t ChunkSize = 1 << 20;
constexpr std::size_t SendChunkSize = 64 << 10;
// After a failed or stopped listing or transfer, the server's final reply is
// waited for this long at most.
constexpr int PendingReplySeconds = 2;
// The waits of a file transfer look at the stop this often.
constexpr int StopPollMs = 250;

const char* const DataReset = "DTP socket reset: the data connection was broken off";
const char* const PortRefused = "Server would not accept DTP port setting";
const char* const PassiveRefused = "Server refused passive mode";
const char* const EveryModeRefused = "Server refused passive mode and the port command";
const char* const NoPassivePort = "Server named no usable port for passive mode";

// The code of a reply line ("421 Timeout"), 0 when it has none; the line
// keeps the text after it.
int SplitCode(std::string& line) {
  const bool coded =
      line.size() >= 3 &&
      std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }) &&
      (line.size() == 3 || line[3] == ' ');
  if (!coded)
    return 0;
  const int code = std::stoi(line.substr(0, 3));
  line = TrimControls(line.substr(3));
  return code;
}

// The codes of a server that does not know a command, to which the next form
// of the passive command is tried.
bool IsUnknownCommand(int code) {
  return code >= 500 && code <= 504;
}

std::string PassiveConnectFailure(int port) {
  return "Could not open the passive data connection to port " + std::to_string(port) +
         " of the server";
}

std::optional<int> UsablePort(std::optional<long> port) {
  if (!port)
    return std::nullopt;
  if (*port <= 0 || *port > 65535)
    throw Exception(NoPassivePort);
  return static_cast<int>(*port);
}

// A CR or LF would end the command early and let the rest pass as a second
// one; a NUL cuts it short on many servers, and no other control character
// belongs in a name either.
void RefuseControls(const std::string& argument) {
  if (HasLineBreak(argument))
    throw Exception("A name or password holds a line break (CR or LF) and was not sent");
  if (HasControlCharacter(argument))
    throw Exception(
        "A name or password holds a control character (below 32, or 127) and was not sent");
}

bool WaitReadableMs(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, milliseconds);
  return ready > 0 || (ready < 0 && errno != EINTR);
}

// The size a server announces in its reply to RETR, as in "150 Opening
// BINARY mode data connection for a.bin (3000 bytes)."; -1 when none.
int64_t AnnouncedSize(const std::string& reply) {
  const std::string unit = " bytes)";
  for (std::size_t end = reply.rfind(unit); end != std::string::npos && end > 0;
       end = reply.rfind(unit, end - 1)) {
    std::size_t open = reply.rfind('(', end);
    if (open == std::string::npos)
      return -1;
    std::string digits = reply.substr(open + 1, end - open - 1);
    if (!digits.empty() && digits.size() <= 18 &&
        digits.find_first_not_of("0123456789") == std::string::npos)
      return std::stoll(digits);
  }
  return -1;
}

uint32_t MsFromNow(int milliseconds) {
  return GetTickCount() + static_cast<uint32_t>(milliseconds);
}

int ClampSeconds(uint64_t seconds) {
  return static_cast<int>(std::min<uint64_t>(seconds, INT_MAX));
}

// Fails a listing or transfer once nothing has moved on its data connection
// for the stall limit.
class TStallWatch {
public:
  explicit TStallWatch(int seconds) : FSeconds(seconds) { Moved(); }
  void Moved() { FDeadline = GetTickCount() + static_cast<uint32_t>(FSeconds) * 1000u; }
  void Check() const {
    if (TicksPassed(GetTickCount(), FDeadline))
      throw TConnectionFailure("DTP socket stalled: nothing moved for " + std::to_string(FSeconds) +
                               " seconds");
  }

private:
  int FSeconds;
  uint32_t FDeadline = 0;
};

} // namespace

// Marks the run of a file transfer, whose waits look at the stop.
class TFTPSocket::TWatchStop {
public:
  TWatchStop(TFTPSocket& socket, const std::atomic<bool>* stop) : FSocket(socket) {
    FSocket.FWatchStop = true;
    FSocket.FStop = stop;
  }
  ~TWatchStop() {
    FSocket.FWatchStop = false;
    FSocket.FStop = nullptr;
  }
  TWatchStop(const TWatchStop&) = delete;
  TWatchStop& operator=(const TWatchStop&) = delete;

private:
  TFTPSocket& FSocket;
};

TFTPSocket::TFTPSocket() = default;

TFTPSocket::~TFTPSocket() = default;

int TFTPSocket::Seconds(uint32_t factor) const {
  uint32_t base =
      FProbe == TProbe::Sent ? std::min(FProbeSeconds, ResponseTimeout) : ResponseTimeout;
  return ClampSeconds(static_cast<uint64_t>(base) * factor);
}

void TFTPSocket::ProbeNextReply(uint32_t seconds) {
  FProbe = TProbe::Armed;
  FProbeSeconds = seconds;
}

void TFTPSocket::RefuseArgument(const std::string& argument) {
  RefuseControls(argument);
}

void TFTPSocket::SendCommand(const std::string& command, const std::string& argument) {
  RefuseControls(argument);
  // A command after the probed one means the probed one was answered.
  FProbe = FProbe == TProbe::Armed ? TProbe::Sent : TProbe::None;
  // A server that has hung up is noticed here rather than by a failing send;
  // without parting words the command shows up as unanswered.
  CheckHangUp();
  FOwed = TOwed::Unknown;
  std::string lines = command + argument + "\r";
  if (!FAlong.empty()) {
    lines += FAlong + "\r";
    FAlong.clear();
    FAlongSent = true;
  }
  WriteLine(lines);
}

void TFTPSocket::CheckHangUp() {
  if (!Connected() || !PeerHungUp())
    return;
  std::string words = TrimControls(ReadLastWords());
  if (HasSocket()) {
    FConnected = false; // nothing more can be said on it, not even "quit"
    Close();
  }
  if (words.empty())
    return;
  // Parting words with a code ("421 Timeout") are the server's refusal to go on.
  std::string text = words;
  const int code = SplitCode(text);
  if (code >= 400)
    throw TServerRefusal(words, code, text);
  throw TConnectionFailure(words);
}

void TFTPSocket::ReadGreeting() {
  std::string line;
  try {
    // The greeting's code is not judged here: a refusal shows at the user
    // command, and the failure there carries the greeting.
    FGreetingCode = ReadFinalReply(line, Seconds());
    FGreetingText = TrimControls(line);
  } catch (const TNotResponding&) {
    Close();
    throw TConnectionFailure("FTP server not responding");
  }
}

int TFTPSocket::ReadFinal(std::string& line, int seconds) {
  FOwed = TOwed::Unknown;
  int left = AwaitReply(seconds);
  if (left == 0)
    throw TNotResponding();
  int code = ReadFinalReply(line, left);
  if (FAlongSent)
    ReadAlongReply();
  FOwed = TOwed::Nothing;
  return code;
}

void TFTPSocket::ReadAlongReply() {
  FAlongSent = false;
  // The command it went with was answered: the question gets the whole
  // response time, not a parked connection's short first limit.
  const int left = AwaitReply(ClampSeconds(ResponseTimeout));
  if (left == 0)
    throw TNotResponding();
  std::string line;
  FAnswerCode = ReadFinalReply(line, left);
  FAskedModTime = FAnswerCode == 213 ? ParseFactTime(TrimControls(line)) : std::nullopt;
}

int TFTPSocket::Expect(const std::string& errorText) {
  std::string line;
  int code = 0;
  try {
    code = ReadFinal(line, Seconds());
  } catch (const TClosedWithWords& closed) {
    throw TServerRefusal(errorText, closed.Code(), closed.Reply());
  }
  if (code >= 400)
    throw TServerRefusal(errorText, code, TrimControls(line));
  return code;
}

bool TFTPSocket::Stopping() {
  if (!FWatchStop)
    return false;
  if (!Aborted && FStop && *FStop)
    Aborted = true;
  return Aborted;
}

int TFTPSocket::AwaitReply(int seconds) {
  uint32_t deadline = MsFromNow(seconds * 1000);
  bool stopped = false;
  for (;;) {
    if (!stopped && Stopping()) {
      stopped = true;
      uint32_t soon = MsFromNow(PendingReplySeconds * 1000);
      if (TicksPassed(deadline, soon))
        deadline = soon;
    }
    // A closed connection is left to the read to report.
    if (!Connected() || HasBufferedLine() || WaitReadableMs(Handle(), StopPollMs)) {
      int32_t left = static_cast<int32_t>(deadline - GetTickCount());
      return std::max(1, (left + 999) / 1000);
    }
    if (TicksPassed(GetTickCount(), deadline))
      return 0;
  }
}

void TFTPSocket::InStep(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const TNotResponding&) {
    // A reply that did not come: what follows on the connection cannot be told.
    FOwed = TOwed::Unknown;
    SettleAfterFailure();
    throw;
  } catch (...) {
    SettleAfterFailure();
    throw;
  }
}

void TFTPSocket::SettleAfterFailure() {
  TOwed owed = FOwed;
  FOwed = TOwed::Nothing;
  if (owed == TOwed::FinalReply) {
    try {
      std::string line;
      ReadFinal(line, std::min(Seconds(), PendingReplySeconds));
      return; // dropped: the next command reads its own reply
    } catch (const Exception&) {
      // Not in time: what comes next on the connection cannot be told.
    }
  } else if (owed == TOwed::Nothing) {
    return;
  }
  FOwed = TOwed::Nothing;
  Close();
}

void TFTPSocket::Open() {
  RefuseControls(Login.User);
  RefuseControls(Login.Password);
  DirCache.clear();
  FBinaryMode = false;
  FHashSelected.clear();
  FProbe = TProbe::None;
  if (Connected())
    Close();
  TSemaphoreLock hold(Lock);
  FPassiveCommand =
      Hints && Hints->EpsvUnusable(HintKey()) ? TPassiveCommand::Pasv : TPassiveCommand::Epsv;
  FTlsContext.reset();
  FServerFingerprint.clear();
  // A certificate file that cannot be read fails before anything is sent.
  // Without one the context waits for a server that takes AUTH TLS: loading
  // the system's authorities costs tens of milliseconds per connection.
  if (Login.Encryption != TEncryption::Off && !TlsSettings.CAFile.empty())
    MakeTlsContext();
  if (!Connect(Login.Host, static_cast<int>(Login.Port),
               ClampSeconds(static_cast<uint64_t>(ResponseTimeout) * 3 / 2)))
    throw TConnectionFailure("Could not connect to FTP server");
  ReadGreeting();
  try {
    InStep([&] {
      // FEAT before the log-in: under "auto" a server whose features list
      // no AUTH TLS is not asked for it, so FEAT costs no round trip there.
      // Under "require" it is asked inside TLS.
      const bool tlsFirst = Login.Encryption == TEncryption::Require;
      bool secured = tlsFirst && NegotiateTls();
      const bool known = LearnFeatures(false);
      if (!tlsFirst)
        secured = AsksForTls() && NegotiateTls();
      LogIn();
      if (secured)
        ProtectData();
      if (!known)
        LearnFeatures(true);
      if (FFeatures.Utf8())
        // Names go as UTF-8 either way; a refusal changes nothing.
        SetOption("UTF8 ON");
    });
  } catch (const Exception& error) {
    // A server that refused at its greeting (421: too many connections)
    // fails whatever comes next; the greeting says why.
    if (FGreetingCode >= 400)
      throw TServerRefusal(error.what(), FGreetingCode, FGreetingText);
    throw;
  }
}

void TFTPSocket::LogIn() {
  SendCommand("user ", Login.User);
  // Let in without a password (an anonymous login on many servers): a
  // password now would come out of turn, and some servers refuse it with 503.
  if (Expect("Could not login to FTP server") / 100 == 2)
    return;
  SendCommand("pass ", Login.Password);
  Expect("Could not login to FTP server");
}

bool TFTPSocket::LearnFeatures(bool loggedIn) {
  FFeatures = {};
  FMlstFactsChosen = false;
  FMlsdProven = false;
  FMlsdUnusable = Hints && Hints->MlsdUnusable(HintKey());
  if (auto known = Hints ? Hints->Features(HintKey()) : std::nullopt) {
    FFeatures = *known;
    return true;
  }
  SendCommand("FEAT");
  std::vector<std::string> lines;
  const int code = ReadReplyLines(lines);
  if (code == 211)
    FFeatures = TServerFeatures::FromReply(lines);
  // A server without FEAT (500, 502) simply has no features to tell; any
  // other refusal before the log-in (530) is asked again after it.
  else if (!loggedIn && code != 500 && code != 502)
    return false;
  if (Hints)
    Hints->NoteFeatures(HintKey(), FFeatures);
  return true;
}

void TFTPSocket::SetOption(const std::string& option) {
  SendCommand("OPTS ", option);
  std::string line;
  ReadFinal(line, Seconds());
}

void TFTPSocket::ChooseMlstFacts() {
  if (FMlstFactsChosen)
    return;
  FMlstFactsChosen = true;
  // A refusal leaves the server's own choice, which the parser takes as it comes.
  if (std::string facts = FFeatures.MlstFactsToAsk(); !facts.empty())
    SetOption("MLST " + facts);
}

int TFTPSocket::ReadReplyLines(std::vector<std::string>& lines) {
  FOwed = TOwed::Unknown;
  int left = AwaitReply(Seconds());
  if (left == 0)
    throw TNotResponding();
  const uint32_t deadline = MsFromNow(left * 1000);
  TReplyLines reply;
  std::size_t bytes = 0;
  bool first = true;
  for (;;) {
    std::string line;
    int length = ReadLine(line, left);
    if (length < 0 || (length == 0 && TicksPassed(GetTickCount(), deadline)))
      throw TNotResponding();
    bytes += line.size() + 2;
    if (bytes > MaxReplyBytes)
      throw Exception("The server's reply is longer than 1 MiB");
    std::string kept = line;
    int code = 0;
    switch (reply.Add(line, code)) {
    case TReplyLines::TStep::More:
      if (!first)
        lines.push_back(std::move(kept));
      first = false;
      continue;
    case TReplyLines::TStep::Done:
      if (code < 200) {
        first = true;
        lines.clear();
        continue;
      }
      FOwed = TOwed::Nothing;
      return code;
    case TReplyLines::TStep::Empty:
      continue;
    }
  }
}

TServerHints::TKey TFTPSocket::HintKey() const {
  return TServerHints::KeyOf(Login);
}

void TFTPSocket::MakeTlsContext() {
  FTlsContext = std::make_unique<TTlsContext>(TlsSettings.CAFile, TlsSettings.MaxVersion);
}

void TFTPSocket::Abandon() {
  FConnected = false;
  Close();
}

bool TFTPSocket::AsksForTls() const {
  if (Login.Encryption == TEncryption::Auto && Hints && Hints->RefusesAuthTls(HintKey())) {
    NetLog(LogTag, TLogKind::Event, "AUTH TLS not sent: the server refused it earlier");
    return false;
  }
  // Any AUTH listed ("AUTH SSL" alone too) is asked: some servers take
  // AUTH TLS though they name only SSL.
  if (Login.Encryption == TEncryption::Auto && !FFeatures.Empty() && !FFeatures.Has("AUTH")) {
    NetLog(LogTag, TLogKind::Event, "AUTH TLS not sent: the server's features list no AUTH");
    return false;
  }
  return Login.Encryption != TEncryption::Off;
}

bool TFTPSocket::NegotiateTls() {
  SendCommand("AUTH TLS");
  std::string reply;
  int code = ReadFinal(reply, Seconds());
  if (code != 234) {
    // A 4xx may pass; a 5xx is the server's standing answer.
    if (Hints && code >= 500)
      Hints->NoteAuthTlsRefused(HintKey());
    if (Login.Encryption != TEncryption::Require)
      return false;
    Abandon();
    throw Exception("The server does not offer encryption (it refused AUTH TLS), and the "
                    "settings require it: nothing more was sent");
  }
  try {
    if (!FTlsContext)
      MakeTlsContext();
    StartTls(*FTlsContext, Login.Host, Seconds(), TTlsRole::Control, "with the server");
  } catch (const Exception&) {
    Abandon();
    throw;
  }
  CheckCertificate();
  return true;
}

void TFTPSocket::CheckCertificate() {
  TTlsCertificate certificate = Tls()->PeerCertificate();
  const std::string key = TTrustStore::Key(Login.Host, Login.Port);
  const std::string server = TTrustStore::ServerName(key);
  bool canAsk = OnCertificate && TlsSettings.Trust;
  TTrustVerdict verdict =
      DecideTrust(GatherTrustFacts(certificate, TlsSettings.Trust.get(), key, canAsk));
  if (verdict == TTrustVerdict::Refuse) {
    Abandon();
    bool changed = TlsSettings.Trust && !TlsSettings.Trust->Stored(key).empty();
    throw Exception(
        "The certificate of " + server + " is not trusted (" +
        (changed ? std::string("it has changed since it was trusted") : certificate.Problem) +
        "); connect to the server in the main window to decide about it");
  }
  if (verdict != TTrustVerdict::Accept &&
      !ApplyTrustAnswer(OnCertificate(certificate, verdict, key), *TlsSettings.Trust, key,
                        certificate.Fingerprint)) {
    Abandon();
    throw Exception("Connection closed: the certificate of " + server + " was not trusted");
  }
  FServerFingerprint = certificate.Fingerprint;
}

void TFTPSocket::ProtectData() {
  SendCommand("PBSZ 0");
  Expect("Server refused the protection buffer size (PBSZ 0)");
  SendCommand("PROT P");
  Expect("Server refused to protect the data connections (PROT P)");
}

std::string TFTPSocket::TlsVersion() const {
  return Tls() ? Tls()->Version() : std::string();
}

void TFTPSocket::SecureData(TBaseSocket& data) {
  FDataSessionResumed = false;
  if (!IsTls())
    return;
  data.StartTls(*FTlsContext, Login.Host, Seconds(), TTlsRole::Data, "on the DTP socket");
  FDataSessionResumed = data.Tls()->SessionReused();
  if (data.Tls()->PeerCertificate().Fingerprint != FServerFingerprint)
    throw Exception("The DTP socket presented another certificate than the control connection");
}

void TFTPSocket::Close() {
  if (!HasSocket())
    return;
  try {
    WriteLine("quit\r");
    WaitWritable(8);
  } catch (...) {
    // Saying goodbye to a server that is gone must not stop the close.
  }
  TBaseSocket::Close();
  // A new connection starts in the server's defaults. The probe outlives the
  // close: its caller asks afterwards whether the connection died at it.
  DirCache.clear();
  FBinaryMode = false;
  FHashSelected.clear();
  FOwed = TOwed::Nothing;
}

std::string TFTPSocket::GetCurrentDir() {
  if (!DirCache.empty())
    return DirCache;
  TSemaphoreLock hold(Lock);
  std::string reply;
  InStep([&] {
    SendCommand("pwd");
    const int code = ReadFinal(reply, Seconds());
    if (code >= 400)
      throw TServerRefusal("Could not retrieve current directory name", code, TrimControls(reply));
  });
  std::string directory;
  NextToken(reply, " ", directory);
  if (directory.empty() || directory[0] != '/')
    directory = "/" + directory;
  DirCache = directory;
  return directory;
}

void TFTPSocket::ChangeDir(const std::string& directory) {
  RefuseControls(directory);
  DirCache.clear();
  TSemaphoreLock hold(Lock);
  InStep([&] {
    SendCommand("cwd ", directory);
    Expect("Could not change directory");
  });
}

void TFTPSocket::EnterDir(const std::string& directory) {
  if (!DirCache.empty() && DirCache == directory)
    return;
  ChangeDir(directory);
  DirCache = directory;
}

void TFTPSocket::SendPort(TBaseSocket& listener) {
  std::string address;
  int port = 0;
  listener.GetLocalName(address, port);
  std::string line;
  if (address.find(':') != std::string::npos) {
    // The zone of a link-local address means nothing to the server.
    line = "EPRT |2|" + address.substr(0, address.find('%')) + "|" + std::to_string(port) + "|";
  } else {
    line = "port ";
    for (int i = 0; i < 4; ++i) {
      std::string part;
      SplitOff(address, ".", part);
      line += part + ",";
    }
    line += std::to_string((port >> 8) & 255) + "," + std::to_string(port & 255);
  }
  SendCommand(line);
  // Reached from passive mode, the refusal leaves no way to move data.
  bool lastResort = Login.Passive && FPassiveCommand == TPassiveCommand::None;
  Expect(lastResort ? EveryModeRefused : PortRefused);
}

TFTPSocket::TDataLink TFTPSocket::PrepareDataLink() {
  TDataLink link;
  if (Login.Passive && FPassiveCommand != TPassiveCommand::None) {
    if (int port = EnterPassiveMode()) {
      // Still EPSV here means the port came from an EPSV reply.
      bool extended = FPassiveCommand == TPassiveCommand::Epsv;
      bool ipv4 = GetPeerAddress().find(':') == std::string::npos;
      link.Data = extended && ipv4 ? TryPassive(port) : ConnectPassive(port);
      if (!link.Data)
        link.Data = PassiveAfterEpsv(port);
      return link;
    }
  }
  link.Listener = OpenListener();
  return link;
}

// EPSV, then PASV when the server does not know EPSV or answers it with no
// port group; active mode when it knows neither. What works is remembered.
int TFTPSocket::EnterPassiveMode() {
  std::string reply;
  if (FPassiveCommand == TPassiveCommand::Epsv) {
    SendCommand("EPSV");
    int code = ReadFinal(reply, Seconds());
    if (code >= 400 && !IsUnknownCommand(code))
      throw Exception(PassiveRefused);
    if (code == 229)
      if (std::optional<int> port = UsablePort(ExtendedPassivePort(reply)))
        return *port;
    FPassiveCommand = TPassiveCommand::Pasv;
  }
  SendCommand("PASV");
  int code = ReadFinal(reply, Seconds());
  if (IsUnknownCommand(code)) {
    FPassiveCommand = TPassiveCommand::None;
    return 0;
  }
  if (code >= 400)
    throw Exception(PassiveRefused);
  std::optional<int> port = code == 227 ? UsablePort(PassivePort(reply)) : std::nullopt;
  if (!port)
    throw Exception(NoPassivePort);
  return *port;
}

// Always to the server's own address: the one a 227 reply names may be a
// private address behind a router, or a third host a hostile server picked.
std::unique_ptr<TBaseSocket> TFTPSocket::TryPassive(int port) {
  auto data = std::make_unique<TBaseSocket>();
  if (!data->Connect(GetPeerAddress(), port, Seconds()))
    return nullptr;
  return data;
}

std::unique_ptr<TBaseSocket> TFTPSocket::ConnectPassive(int port) {
  if (auto data = TryPassive(port))
    return data;
  throw TConnectionFailure(PassiveConnectFailure(port));
}

// Some IPv4 firewalls and routers pass PASV but drop the port an EPSV reply
// names. When PASV fails too, the fault was not EPSV's: it stays.
std::unique_ptr<TBaseSocket> TFTPSocket::PassiveAfterEpsv(int epsvPort) {
  FPassiveCommand = TPassiveCommand::Pasv;
  try {
    int port = EnterPassiveMode();
    if (port == 0)
      throw Exception(PassiveConnectFailure(epsvPort)); // no PASV: that failure stands
    auto data = ConnectPassive(port);
    NetLog(LogTag, TLogKind::Event,
           "EPSV's port " + std::to_string(epsvPort) +
               " could not be reached, PASV's could: PASV from now on");
    if (Hints)
      Hints->NoteEpsvUnusable(HintKey());
    return data;
  } catch (...) {
    FPassiveCommand = TPassiveCommand::Epsv;
    throw;
  }
}

std::unique_ptr<TBaseSocket> TFTPSocket::OpenListener() {
  // On the control connection's own local address, the one the server
  // reaches us on.
  auto listener = std::make_unique<TBaseSocket>();
  if (!listener->BindBeside(*this) || !listener->Listen(1))
    throw Exception("Error configuring DTP socket");
  SendPort(*listener);
  return listener;
}

std::unique_ptr<TBaseSocket> TFTPSocket::ObtainDataSocket(TDataLink& link,
                                                          const std::string& failure) {
  // Passive data connections are already connected; either way the TLS
  // handshake comes only now, after the server's 1xx reply.
  std::unique_ptr<TBaseSocket> data = std::move(link.Data);
  if (!data) {
    data = AcceptFromServer(*link.Listener, failure);
    // The server has connected: the listener has served its purpose, and
    // closing it now costs nothing while the server sends.
    link.Listener->Close();
    link.Listener.reset();
  }
  SecureData(*data);
  return data;
}

int TFTPSocket::ReadFirstReply(std::string& line) {
  int code = 0;
  int left = AwaitReply(Seconds());
  if (left == 0 || !ReadWholeReply(code, line, left))
    throw TConnectionFailure("Error preparing DTP socket");
  FOwed = code < 400 ? TOwed::FinalReply : TOwed::Nothing;
  return code;
}

std::string TFTPSocket::ExpectFileReply() {
  std::string line;
  int code = ReadFirstReply(line);
  if (code < 400)
    return line;
  std::string words = TrimControls(line);
  // A reply of a bare code would otherwise raise an empty message.
  throw TServerRefusal(words.empty() ? std::to_string(code) : words, code, words);
}

std::unique_ptr<TBaseSocket> TFTPSocket::AcceptFromServer(TBaseSocket& listener,
                                                          const std::string& failure) {
  const std::string server = GetPeerAddress();
  const uint32_t deadline = MsFromNow(Seconds() * 1000);
  auto data = std::make_unique<TBaseSocket>();
  for (;;) {
    if (!WaitReadableMs(listener.Handle(), StopPollMs)) {
      // A stop ends the wait as its time-out would; Aborted then keeps the
      // failure from being reported.
      if (Stopping() || TicksPassed(GetTickCount(), deadline))
        throw TConnectionFailure(failure);
      continue;
    }
    if (!listener.Accept(data.get(), 0))
      throw TConnectionFailure(failure);
    if (data->GetPeerAddress() == server)
      return data;
    // Only the server may deliver or take our data; anyone else is dropped
    // and the wait for the server goes on.
    data->Close();
  }
}

void TFTPSocket::FinishTransfer(std::unique_ptr<TBaseSocket>& data, TDataLink& link) {
  data->Close();
  data.reset();
  Expect("Server failed to finish DTP socket request");
  if (link.Listener) {
    link.Listener->Close();
    link.Listener.reset();
  }
}

void TFTPSocket::ReportBlocks(const TFTPOnBlockXFer& event, uint64_t& reported, uint64_t available,
                              bool final) {
  while (!Aborted) {
    uint64_t left = available - reported;
    if (left == 0 || (left < BlockSize && !final))
      return;
    uint32_t block = static_cast<uint32_t>(std::min<uint64_t>(left, BlockSize));
    reported += block;
    FBytesTransferred = reported;
    if (event)
      event(*this, block);
  }
}

void TFTPSocket::List() {
  TSemaphoreLock hold(Lock);
  InStep([&] {
    if (!ListByMlsd())
      ListWith("LIST");
  });
}

void TFTPSocket::ListWith(const std::string& command) {
  FListedByMlsd = command == "MLSD";
  FListedRows = 0;
  TDataLink link = PrepareDataLink();
  SendCommand(command);
  std::string line;
  int code = ReadFirstReply(line);
  if (code >= 500 && FListedByMlsd)
    throw TServerRefusal("MLSD refused", code, TrimControls(line));
  if (code >= 400)
    throw Exception("Server failed to receive DTP socket request");
  auto data = ObtainDataSocket(link, "DTP socket failed to receive incoming list");
  ReadListing(*data);
  FinishTransfer(data, link);
}

bool TFTPSocket::ListByMlsd() {
  FListedByMlsd = false;
  if (!FFeatures.Mlsd() || FMlsdUnusable)
    return false;
  ChooseMlstFacts();
  FMlsdCheck = TMlsdCheck::First;
  try {
    ListWith("MLSD");
  } catch (const TClosedWithWords&) {
    FMlsdCheck = TMlsdCheck::Off;
    throw;
  } catch (const TServerRefusal&) {
    FMlsdCheck = TMlsdCheck::Off;
    NoteMlsdUnusable();
    return false;
  } catch (...) {
    FMlsdCheck = TMlsdCheck::Off;
    throw;
  }
  const TMlsdCheck check = FMlsdCheck;
  FMlsdCheck = TMlsdCheck::Off;
  if (check == TMlsdCheck::Trusted) {
    FMlsdProven = true;
    return true;
  }
  if (check == TMlsdCheck::Refused) {
    NoteMlsdUnusable();
    return false;
  }
  // Nothing came: an empty folder, or a server that offers MLSD and sends
  // nothing. LIST tells which, unless MLSD has listed rows in this session.
  if (FMlsdProven)
    return true;
  ListWith("LIST");
  if (FListedRows > 0)
    NoteMlsdUnusable();
  return true;
}

void TFTPSocket::NoteMlsdUnusable() {
  NetLog(LogTag, TLogKind::Event, "MLSD gave no usable listing: listings take LIST from now on");
  FMlsdUnusable = true;
  if (Hints)
    Hints->NoteMlsdUnusable(HintKey());
}

void TFTPSocket::ReadListing(TBaseSocket& data) {
  TStallWatch stall(Seconds(StallFactor));
  std::string line;
  uint64_t bytes = 0;
  uint64_t rows = 0;
  // Lines taken from the buffer since the stall watch last heard of data: it
  // hears of them before the next wait, so a line costs no clock reading.
  bool unnoted = false;
  for (;;) {
    const bool buffered = data.HasReceivedLine();
    if (!buffered && unnoted) {
      stall.Moved();
      unnoted = false;
    }
    std::size_t pendingBefore = data.PendingText().size();
    uint32_t started = buffered ? 0 : GetTickCount();
    int length = data.ReadLine(line, Seconds());
    if (length < 0) {
      if (data.ReceiveFailed())
        throw TConnectionFailure(DataReset);
      return;
    }
    if (buffered) {
      unnoted = true;
    } else if (length > 0) {
      stall.Moved();
    }
    if (length > 0) {
      bytes += static_cast<uint64_t>(length) + 1; // with its CR
      if (bytes > MaxListingBytes)
        throw Exception("The listing is longer than 1 GiB; it was cut off");
      if (++rows > MaxListingRows)
        throw Exception("The listing is longer than 5,000,000 lines; it was cut off");
      if (FMlsdCheck == TMlsdCheck::First)
        FMlsdCheck = IsMlsdLine(line) ? TMlsdCheck::Trusted : TMlsdCheck::Refused;
      ++FListedRows;
      if (OnListItem && FMlsdCheck != TMlsdCheck::Refused)
        OnListItem(*this, line);
      continue;
    }
    if (buffered)
      continue; // an empty line
    // 0 is an empty line or a time-out; a time-out may still have brought
    // part of a line.
    bool timedOut = TicksPassed(GetTickCount(), started + static_cast<uint32_t>(Seconds()) * 1000u);
    if (!timedOut || data.PendingText().size() != pendingBefore)
      stall.Moved();
    else
      stall.Check();
  }
}

std::unique_ptr<TBaseSocket> TFTPSocket::StartFileTransfer(TDataLink& link,
                                                           const std::string& command,
                                                           const std::string& remoteName,
                                                           const std::string& acceptFailure,
                                                           std::string& announced) {
  // The type holds for the whole session; a server that forgot it would
  // have to have dropped the session, and its next reply shows that.
  if (!FBinaryMode) {
    SendCommand("TYPE I");
    Expect("Server does not support the IMAGE transfer type");
    FBinaryMode = true;
  }
  if (FStartedAt > 0 && command != "APPE ")
    Restart();
  SendCommand(command, remoteName);
  announced = ExpectFileReply();
  return ObtainDataSocket(link, acceptFailure);
}

std::optional<std::string> TFTPSocket::AskFor(const std::string& command,
                                              const std::string& argument, int expected) {
  RefuseControls(argument);
  TSemaphoreLock hold(Lock);
  std::optional<std::string> reply;
  InStep([&] {
    // Sizes in the ASCII type may count line ends that a download would not.
    if (!FBinaryMode) {
      SendCommand("TYPE I");
      Expect("Server does not support the IMAGE transfer type");
      FBinaryMode = true;
    }
    FAnswerCode = 0;
    SendCommand(command, argument);
    std::string line;
    FAnswerCode = ReadFinal(line, Seconds());
    if (FAnswerCode == expected)
      reply = TrimControls(line);
  });
  return reply;
}

std::optional<uint64_t> TFTPSocket::RemoteFileSize(const std::string& name) {
  auto digits = AskFor("SIZE ", name, 213);
  if (!digits || digits->empty() || digits->size() > 19 ||
      digits->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(*digits);
}

std::optional<int64_t> TFTPSocket::RemoteModTime(const std::string& name) {
  auto time = AskFor("MDTM ", name, 213);
  return time ? ParseFactTime(*time) : std::nullopt;
}

bool TFTPSocket::SetRemoteModTime(const std::string& name, int64_t seconds) {
  return AskFor("MFMT " + FormatFactTime(seconds) + " ", name, 213).has_value();
}

void TFTPSocket::Restart() {
  SendCommand("REST ", std::to_string(FStartedAt));
  std::string line;
  const int code = ReadFinal(line, Seconds());
  if (code == 350)
    return;
  NetLog(LogTag, TLogKind::Event,
         "The server refused REST " + std::to_string(FStartedAt) + " (" + std::to_string(code) +
             " " + TrimControls(line) + "): the transfer starts over from the beginning");
  FStartedAt = 0;
}

namespace {

// The file's position set to `offset`; raises the system's message.
void SeekTo(TLocalFile& file, uint64_t offset) {
  if (::lseek(file.Fd(), static_cast<off_t>(offset), SEEK_SET) < 0)
    throw Exception(TLocalFile::ErrorMessage(errno));
}

uint64_t SizeOf(TLocalFile& file) {
  struct stat st {};
  if (::fstat(file.Fd(), &st) != 0)
    throw Exception(TLocalFile::ErrorMessage(errno));
  return static_cast<uint64_t>(st.st_size);
}

// A download that brought fewer bytes than expected was cut short.
void CheckComplete(uint64_t received, int64_t announced, uint64_t listed) {
  uint64_t expected = announced >= 0 ? static_cast<uint64_t>(announced) : listed;
  if (received < expected)
    throw TConnectionFailure("Download incomplete: received " + std::to_string(received) + " of " +
                             std::to_string(expected) + " bytes");
}

// Refuses what no transfer can do: a control character in the name.
void CheckRequest(const TTransferRequest& request) {
  RefuseControls(request.RemoteName);
}

} // namespace

void TFTPSocket::RetrieveFile(const TTransferRequest& request) {
  TSemaphoreLock hold(Lock);
  Aborted = false;
  FBytesTransferred = 0;
  CheckRequest(request);
  const bool resuming = request.StartOffset > 0;
  TLocalFile file(request.LocalName, O_WRONLY | O_CREAT | (resuming ? 0 : O_TRUNC));
  FStartedAt = request.StartOffset;
  if (resuming) {
    if (SizeOf(file) < FStartedAt)
      throw Exception("The local file is shorter than where the download is to go on");
    // What lies beyond is not known to be the server's: it is fetched again.
    file.Truncate(FStartedAt);
  }
  TWatchStop watch(*this, request.Stop);
  FAskedModTime.reset();
  try {
    InStep([&] {
      // In the same write as the data connection's command: the two replies
      // come back together, in the order of the commands.
      if (request.AskModTime)
        FAlong = "MDTM " + request.RemoteName;
      TDataLink link = PrepareDataLink();
      FAlong.clear();
      std::string firstReply;
      auto data = StartFileTransfer(link, "RETR ", request.RemoteName,
                                    "DTP socket failed to receive incoming file", firstReply);
      if (FStartedAt == 0)
        file.Truncate(0);
      SeekTo(file, FStartedAt);
      ReceiveFile(*data, file, request.OnBlock);
      FinishTransfer(data, link);
      if (!Aborted)
        CheckComplete(FStartedAt + BytesTransferred(), AnnouncedSize(firstReply),
                      request.ListedSize);
    });
    file.Close();
  } catch (...) {
    FAlong.clear();
    FAlongSent = false;
    if (!request.KeepPartial && !resuming)
      file.Remove();
    if (!Aborted)
      throw;
  }
}

char* TFTPSocket::TransferBuffer() {
  // Kept for the life of the connection and never cleared: a fresh 1 MiB
  // buffer per file costs a page fault per 4 KiB, which dominates small files.
  if (!FTransferBuffer)
    FTransferBuffer.reset(new char[ChunkSize]);
  return FTransferBuffer.get();
}

bool TFTPSocket::UsesZeroCopy(const TBaseSocket& data) const {
  // Only a plain TCP connection carries the file's bytes as they are (not
  // TLS records), and only when none of them wait in its buffer.
  return ZeroCopy && typeid(data) == typeid(TBaseSocket) && !data.IsTls() &&
         !data.HasBufferedInput();
}

uint64_t TFTPSocket::MoveData(TDataPump& pump, const TFTPOnBlockXFer& event, uint64_t& reported) {
  TStallWatch stall(Seconds(StallFactor));
  uint64_t moved = 0;
  // The owner's stop is looked at every step: a server that trickles may
  // take long for a whole block.
  while (!Stopping() && !Aborted) {
    std::size_t count = 0;
    TDataPump::TStep step = pump.Step(count);
    if (step == TDataPump::TStep::Ended)
      break;
    if (step == TDataPump::TStep::Broken)
      throw TConnectionFailure(DataReset);
    if (step == TDataPump::TStep::Waiting) {
      if (Stopping())
        break;
      stall.Check();
      continue;
    }
    stall.Moved();
    moved += count;
    ReportBlocks(event, reported, moved, false);
  }
  ReportBlocks(event, reported, moved, true);
  FZeroCopyUsed = pump.ZeroCopy();
  return moved;
}

void TFTPSocket::ReceiveFile(TBaseSocket& data, TLocalFile& file, const TFTPOnBlockXFer& event) {
  auto pump =
      TDataPump::Receiving(data, file, TransferBuffer(), ChunkSize, UsesZeroCopy(data), StopPollMs);
  uint64_t reported = 0;
  uint64_t written = MoveData(*pump, event, reported);
  // After an abort the file keeps exactly the blocks that were reported.
  if (written != reported)
    file.Truncate(FStartedAt + reported);
}

void TFTPSocket::StoreFile(const TTransferRequest& request) {
  TSemaphoreLock hold(Lock);
  Aborted = false;
  FBytesTransferred = 0;
  CheckRequest(request);
  auto file = TLocalFile::OpenRegularForReading(request.LocalName);
  FStartedAt = request.StartOffset;
  if (FStartedAt > SizeOf(*file))
    throw Exception("The server's file is longer than the local file: it cannot be its beginning");
  // Where REST STREAM is not listed, APPE adds to the server's file.
  const bool append = FStartedAt > 0 && !FFeatures.RestStream();
  TWatchStop watch(*this, request.Stop);
  try {
    InStep([&] {
      TDataLink link = PrepareDataLink();
      std::string firstReply;
      auto data = StartFileTransfer(link, append ? "APPE " : "STOR ", request.RemoteName,
                                    "DTP socket failed to send file", firstReply);
      SeekTo(*file, FStartedAt);
      SendFile(*data, *file, request.OnBlock);
      // close_notify, then the close, tell the server the file has ended.
      if (!Stopping() && !data->EndTls(Seconds()))
        throw TConnectionFailure("Error sending file buffer");
      FinishTransfer(data, link);
    });
    file->Close();
  } catch (...) {
    if (!Aborted)
      throw;
  }
}

void TFTPSocket::SendFile(TBaseSocket& data, TLocalFile& file, const TFTPOnBlockXFer& event) {
  auto pump = TDataPump::Sending(data, file, TransferBuffer(), SendChunkSize, UsesZeroCopy(data),
                                 StopPollMs);
  uint64_t reported = 0;
  MoveData(*pump, event, reported);
}
