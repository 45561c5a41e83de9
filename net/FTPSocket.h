#pragma once

#include "net/BaseSocket.h"
#include "net/CertificateTrust.h"
#include "net/FtpLogin.h"
#include "net/ServerChecksum.h"
#include "net/ServerFeatures.h"
#include "net/ServerHints.h"
#include "net/TlsSettings.h"
#include "net/TransferRequest.h"
#include "platform/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDataPump;
class TFTPSocket;
class TLocalFile;
using TFTPOnListItem = std::function<void(TFTPSocket& Sender, const std::string& Item)>;
// Asks the user about a certificate that failed the check ("host:port" names the server).
using TFTPOnCertificate = std::function<TTrustAnswer(
    const TTlsCertificate& certificate, TTrustVerdict verdict, const std::string& key)>;

// One FTP control connection to one server, over IPv4 or IPv6. Every
// operation blocks and raises Exception with a user-visible message.
// Listing, download and upload each open one fresh data connection: in
// passive mode the client connects to a port the server names (EPSV, else
// PASV, else active mode); in active mode the client listens on the control
// connection's local address and announces it (port command, EPRT on IPv6).
class TFTPSocket : public TBaseSocket {
public:
  // Events fire per block of this size (the last block of a file may be shorter).
  static constexpr uint32_t BlockSize = 1024;
  // A data connection on which nothing moves for this many times
  // ResponseTimeout fails the listing or transfer.
  static constexpr uint32_t StallFactor = 2;
  // Bounds of one listing, far above any real directory; the rows read up to
  // the bound have been reported when the listing fails.
  static constexpr uint64_t MaxListingBytes = uint64_t{1} << 30;
  static constexpr uint64_t MaxListingRows = 5000000;

  TFTPSocket();
  // Frees Lock; sends nothing (call Close first to say goodbye).
  ~TFTPSocket() override;

  // Connects to Login.Host:Login.Port, secures the connection as
  // Login.Encryption says ("AUTH TLS", the certificate check, then "PBSZ 0" and
  // "PROT P" after the login) and logs in as Login.User/Login.Password (no
  // password after a 230 to the user command).
  void Open();
  // Sends "quit" (errors swallowed), then closes as TBaseSocket does. Takes no lock.
  void Close() override;
  // The server's working directory, always beginning with "/"; answered from
  // DirCache while it is known.
  std::string GetCurrentDir();
  void ChangeDir(const std::string& directory);
  // Changes to `directory`, an absolute path as the server itself reported it
  // (a pwd answer), unless DirCache shows the connection is there already;
  // DirCache then holds it.
  void EnterDir(const std::string& directory);
  // For a connection taken up again after idling: the reply to the next
  // command is awaited at most `seconds`, so a session the server has
  // silently stopped serving is given up quickly. AtProbedCommand is true
  // from that command until the next one is sent: after a failure, whether
  // the failure came at that command.
  void ProbeNextReply(uint32_t seconds);
  bool AtProbedCommand() const { return FProbe == TProbe::Sent; }
  // When the server has hung up (ended a session that sat idle): closes the
  // connection and raises the server's last reply, when one came before the
  // close. Does nothing on a connection that is still open.
  void CheckHangUp();

  // Announces the listener's local address and port: "port h1,h2,h3,h4,p1,p2"
  // for IPv4, "EPRT |2|address|port|" for IPv6.
  void SendPort(TBaseSocket& listener);
  // Lists the working directory, one OnListItem call per non-empty line.
  void List();
  // Downloads RemoteName into LocalName (created or replaced). A failed
  // download deletes the local file unless KeepPartial is set or it went on
  // from StartOffset; a failure after a stop returns normally. From a
  // StartOffset the local file keeps that many bytes and the rest follows
  // REST; a server refusing REST sends the whole file again (logged).
  // Fewer bytes in the whole file than the server announced in its reply to
  // RETR or, when it announced none, than ListedSize fail the download.
  void RetrieveFile(const TTransferRequest& request);
  // Uploads LocalName (a regular file, opened read-only, never changed) as
  // RemoteName. From a StartOffset (the size of the server's file) the rest
  // goes with REST and STOR, or APPE where the server lists no REST STREAM;
  // a server refusing REST takes the whole file again (logged).
  void StoreFile(const TTransferRequest& request);

  // Changing the server's files (FTPSocketCommands.cpp). Each name is one
  // argument as the server takes it (relative to the working directory, or
  // absolute); a refusal raises TServerRefusal with the server's reply.
  void MakeDir(const std::string& name);
  void RemoveDir(const std::string& name);
  void DeleteFile(const std::string& name);
  // "RNFR from", then "RNTO to" once the server has answered 350.
  void Rename(const std::string& from, const std::string& to);
  // "SITE CHMOD 755 name": `mode` holds the permission bits (0 to 0777).
  void ChangeMode(const std::string& name, unsigned mode);

  // What the server listed in its reply to FEAT, asked before each log-in
  // (after it where the server wants that) unless the hints already keep
  // the login's answer; empty when the server knows no FEAT.
  const TServerFeatures& Features() const { return FFeatures; }
  // Whether the last listing came from MLSD (lines of facts) rather than LIST.
  bool ListedByMlsd() const { return FListedByMlsd; }

  // "TLS 1.3" while the control connection is encrypted, else empty.
  std::string TlsVersion() const;
  // Whether the last data connection resumed the control connection's session.
  bool DataSessionResumed() const { return FDataSessionResumed; }

  // Where the running or last transfer started in the file: its request's
  // StartOffset, or 0 when the server refused REST.
  uint64_t StartedAt() const { return FStartedAt; }
  // The server's size of a file ("SIZE name"); none when it will not say.
  std::optional<uint64_t> RemoteFileSize(const std::string& name);
  // When the server's file was last changed ("MDTM name"), seconds since
  // 1970 UTC; none when it will not say.
  std::optional<int64_t> RemoteModTime(const std::string& name);
  // Sets it ("MFMT time name", where the features list MFMT); false when
  // the server refused.
  bool SetRemoteModTime(const std::string& name, int64_t seconds);
  // The code of the reply to the last SIZE, MDTM or MFMT; 0 before any.
  int AnswerCode() const { return FAnswerCode; }
  // The time a download asked along with its transfer (AskModTime); none
  // when the server would not say or it was not asked.
  std::optional<int64_t> AskedModTime() const { return FAskedModTime; }

  // The server's checksum of its file `name` (`size` bytes) asked as `method` says
  // (FTPSocketChecksum.cpp): the digest in lower-case hex; none when the server refuses,
  // its reply is not believable, or the name cannot be asked that way (logged each time).
  std::optional<std::string> RemoteChecksum(const TServerChecksum& method, const std::string& name,
                                            uint64_t size);

  // Bytes of file data moved by the running or the last RetrieveFile/StoreFile
  // (those reported through the block events).
  uint64_t BytesTransferred() const { return FBytesTransferred; }
  // Whether the last RetrieveFile/StoreFile moved its data by splice or
  // sendfile rather than through a buffer.
  bool ZeroCopyUsed() const { return FZeroCopyUsed; }

  // Published settings; read when the operations run.
  uint32_t ResponseTimeout = 16;
  // The server, the login and the data-connection mode (passive: the client
  // connects to the server, which works from behind a router).
  TFtpLogin Login;
  TFTPOnListItem OnListItem;
  // File data moves by the kernel alone (splice, sendfile) on a plain TCP
  // data connection; false keeps every transfer to the buffered copy.
  bool ZeroCopy = true;
  TTlsSettings TlsSettings;
  // None (the workers) refuses what neither verifies nor was trusted.
  TFTPOnCertificate OnCertificate;
  // What earlier connections of this login (its host, port and user)
  // learned: under "auto" a server that refused AUTH TLS is not
  // asked again, and where EPSV's port was out of reach PASV is sent at once.
  // This connection adds what it learns. None: every connection asks afresh.
  TServerHints* Hints = nullptr;

  // The working directory as last learned from the server; empty when unknown.
  std::string DirCache;
  // Stops a file transfer before its next block; cleared when one starts.
  std::atomic<bool> Aborted{false};
  // Held for the whole of each operation; not re-entrant, so event handlers
  // must not start another operation on the same object.
  TSemaphore Lock{"", 1};

private:
  class TWatchStop;
  enum class TProbe { None, Armed, Sent };

  // What the server still owes on the control connection when an operation
  // fails: nothing, the final reply of a listing or transfer, or something
  // unknown (a command went out and its reply did not come back).
  enum class TOwed { Nothing, FinalReply, Unknown };
  // The data connection of one operation while it is set up: connected to the
  // server (passive mode) or a listener waiting for it (active mode).
  struct TDataLink {
    std::unique_ptr<TBaseSocket> Data;
    std::unique_ptr<TBaseSocket> Listener;
  };
  // The passive command that works on this connection, learned at its first
  // data connection; None when the server knows neither (active mode then).
  enum class TPassiveCommand { Epsv, Pasv, None };

  char* TransferBuffer();

  // One command and its final reply under the lock; a refusal raises
  // `errorText` with the reply. The reply's code.
  int RunCommand(const std::string& command, const std::string& argument,
                 const std::string& errorText);
  // Refuses an argument holding a control character, before anything is sent.
  static void RefuseArgument(const std::string& argument);
  // Sends one command line; refuses an argument holding a control character.
  void SendCommand(const std::string& command, const std::string& argument = "");
  void ReadGreeting();
  // "user", then "pass" unless the user reply already let us in.
  void LogIn();
  TServerHints::TKey HintKey() const;
  // FEAT, unless the hints know the answer. Before the log-in (not
  // `loggedIn`) false when the server wants the log-in first.
  bool LearnFeatures(bool loggedIn);
  // "OPTS option"; the reply is read and a refusal changes nothing.
  void SetOption(const std::string& option);
  // Before the session's first MLSD: "OPTS MLST" where a fact the listings
  // need is off by default (pyftpdlib's UNIX.mode). Connections that never
  // list by MLSD (the transfers) do not spend the round trip.
  void ChooseMlstFacts();
  // The lines of a reply between its first and last; its code.
  int ReadReplyLines(std::vector<std::string>& lines);
  // MLSD where offered and not found unusable; false when the listing is
  // to be made with LIST after all (MLSD refused, or its first line is not
  // one of facts).
  bool ListByMlsd();
  void ListWith(const std::string& command);
  void NoteMlsdUnusable();
  // Closes without a word to the server (not even "quit").
  void Abandon();

  // --- TLS ---
  // Whether to send AUTH TLS: always under "require", under "auto" unless
  // the hints know the server refuses it or its features list no AUTH.
  bool AsksForTls() const;
  // "AUTH TLS" and the handshake; false when the server refused and the
  // setting allows going on in the clear.
  bool NegotiateTls();
  // The TLS settings made into a context, the certificate file read.
  void MakeTlsContext();
  void CheckCertificate();
  void ProtectData();
  // The data connection becomes a TLS client resuming the control session;
  // call once the server has answered the transfer command.
  void SecureData(TBaseSocket& data);
  int Seconds(uint32_t factor = 1) const;

  // Reply reading that keeps track of what is owed; the reply of a question
  // sent along is read after the command's own.
  int ReadFinal(std::string& line, int seconds);
  void ReadAlongReply();
  // The reply's code; a refusal (4xx, 5xx) raises errorText with the reply.
  int Expect(const std::string& errorText);
  // Waits until the control connection has something to read; during a file
  // transfer it looks at the stop, after which the reply gets a short limit.
  // The seconds left for reading the reply, 0 when nothing came in time.
  int AwaitReply(int seconds);
  // True once the running file transfer is to stop (Aborted, or its
  // request's stop); sets Aborted.
  bool Stopping();

  // Runs one operation; a failure first puts the connection back in step.
  void InStep(const std::function<void()>& operation);
  // Reads and drops a pending final reply within a short limit, so the next
  // command reads its own; a connection in an unknown state is closed.
  void SettleAfterFailure();

  // Before the command: the passive connection, or the announced listener.
  TDataLink PrepareDataLink();
  // The server's passive port; 0 when it knows no passive command.
  int EnterPassiveMode();
  std::unique_ptr<TBaseSocket> ConnectPassive(int port);
  // The data connection to `port`; null when it cannot be opened.
  std::unique_ptr<TBaseSocket> TryPassive(int port);
  // EPSV named `epsvPort` and it could not be reached: over IPv4 PASV is
  // tried once, and when its port answers PASV serves this login from then on.
  std::unique_ptr<TBaseSocket> PassiveAfterEpsv(int epsvPort);
  std::unique_ptr<TBaseSocket> OpenListener();
  // After the command's first reply: the data connection of either mode.
  // Every data connection comes from here.
  std::unique_ptr<TBaseSocket> ObtainDataSocket(TDataLink& link, const std::string& failure);
  int ReadFirstReply(std::string& line);
  // The first reply to RETR or STOR; its text after the code when it is below 400.
  std::string ExpectFileReply();
  std::unique_ptr<TBaseSocket> AcceptFromServer(TBaseSocket& listener, const std::string& failure);
  // "TYPE I" (once per session), the command and its first reply, then the
  // data connection.
  // `announced`: the text of the command's first reply.
  std::unique_ptr<TBaseSocket> StartFileTransfer(TDataLink& link, const std::string& command,
                                                 const std::string& remoteName,
                                                 const std::string& acceptFailure,
                                                 std::string& announced);
  void FinishTransfer(std::unique_ptr<TBaseSocket>& data, TDataLink& link);
  // The command's reply when it is `expected`, else none; for questions
  // whose refusal only means the server will not tell.
  std::optional<std::string> AskFor(const std::string& command, const std::string& argument,
                                    int expected);
  // "OPTS HASH" for the method's algorithm unless already chosen; false when refused.
  bool SelectHash(const TServerChecksum& method);
  // "REST FStartedAt"; a refusal sets FStartedAt to 0.
  void Restart();
  void ReportBlocks(const TFTPOnBlockXFer& event, uint64_t& reported, uint64_t available,
                    bool final);
  void ReadListing(TBaseSocket& data);
  bool UsesZeroCopy(const TBaseSocket& data) const;
  // Runs `pump` to the end of the data or a stop, with the block events and
  // the stall limit; the bytes moved.
  uint64_t MoveData(TDataPump& pump, const TFTPOnBlockXFer& event, uint64_t& reported);
  void ReceiveFile(TBaseSocket& data, TLocalFile& file, const TFTPOnBlockXFer& event);
  void SendFile(TBaseSocket& data, TLocalFile& file, const TFTPOnBlockXFer& event);

  // HASH's algorithm as "OPTS HASH" last chose it on this connection; empty: FEAT's starred one.
  std::string FHashSelected;
  TPassiveCommand FPassiveCommand = TPassiveCommand::Epsv;
  TServerFeatures FFeatures;
  uint64_t FStartedAt = 0;
  int FAnswerCode = 0;
  // A question to go out behind the next command, in the same write; its
  // reply is read after that command's.
  std::string FAlong;
  bool FAlongSent = false;
  std::optional<int64_t> FAskedModTime;
  bool FMlsdUnusable = false;
  bool FMlstFactsChosen = false;
  // MLSD has sent lines of facts in this session: an empty one is an empty folder.
  bool FMlsdProven = false;
  bool FListedByMlsd = false;
  uint64_t FListedRows = 0;
  // During an MLSD listing: the first line has been judged.
  enum class TMlsdCheck { Off, First, Trusted, Refused } FMlsdCheck = TMlsdCheck::Off;
  std::unique_ptr<TTlsContext> FTlsContext;
  std::string FServerFingerprint;
  bool FDataSessionResumed = false;
  std::atomic<uint64_t> FBytesTransferred{0};
  std::unique_ptr<char[]> FTransferBuffer;
  TOwed FOwed = TOwed::Nothing;
  // A file transfer runs: its waits look at the stop.
  bool FWatchStop = false;
  // The running transfer's stop from its owner, if any.
  const std::atomic<bool>* FStop = nullptr;
  bool FZeroCopyUsed = false;
  // "TYPE I" has been accepted on this connection.
  bool FBinaryMode = false;
  TProbe FProbe = TProbe::None;
  // The code and text of the last greeting.
  int FGreetingCode = 0;
  std::string FGreetingText;
  uint32_t FProbeSeconds = 0;
};
