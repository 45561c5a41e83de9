// The server's checksum of a file, for verified transfers.
#include "net/FTPSocket.h"

#include "net/NetLog.h"

#include <algorithm>

namespace {

// The server reads the whole file before it answers: a large file gets a second of
// waiting per 16 MiB beyond the usual time-out, up to an hour.
int HashingSeconds(int base, uint64_t size) {
  return base + static_cast<int>(std::min<uint64_t>(size >> 24, 3600));
}

} // namespace

bool TFTPSocket::SelectHash(const TServerChecksum& method) {
  // FEAT's star holds until this connection chooses another algorithm.
  if (FHashSelected == method.Name() || (FHashSelected.empty() && !method.NeedsSelect()))
    return true;
  SendCommand(method.SelectCommand());
  std::string line;
  if (ReadFinal(line, Seconds()) != 200)
    return false;
  FHashSelected = method.Name();
  return true;
}

std::optional<std::string> TFTPSocket::RemoteChecksum(const TServerChecksum& method,
                                                      const std::string& name, uint64_t size) {
  RefuseArgument(name);
  // The one-algorithm commands take a range after the name: a name with a space would be
  // read as a name and numbers.
  if (!method.ByHash() && name.find(' ') != std::string::npos) {
    NetLog(LogTag, TLogKind::Event,
           "No checksum asked for '" + name + "': " + method.Command() +
               "cannot take a name with a space");
    return std::nullopt;
  }
  TSemaphoreLock hold(Lock);
  std::optional<std::string> digest;
  std::string line;
  int code = 0;
  InStep([&] {
    if (!SelectHash(method)) {
      line = "the server did not take \"" + method.SelectCommand() + "\"";
      return;
    }
    SendCommand(method.Command(), name);
    code = ReadFinal(line, HashingSeconds(Seconds(), size));
    digest = method.Digest(code, line, size);
  });
  if (!digest)
    NetLog(LogTag, TLogKind::Event,
           "No " + method.Name() + " checksum of '" + name +
               "' from the server: " + (code ? std::to_string(code) + " " : "") + line);
  return digest;
}
