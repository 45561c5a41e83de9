// The commands that change the server's files: folders made and removed,
// files deleted and renamed, permissions set.
#include "net/FTPSocket.h"

#include "net/ServerRefusal.h"
#include "net/UnixMode.h"
#include "platform/Exception.h"

int TFTPSocket::RunCommand(const std::string& command, const std::string& argument,
                           const std::string& errorText) {
  TSemaphoreLock hold(Lock);
  int code = 0;
  // InStep wraps the exchange so that a reply still owed after a failure is settled before the
  // exception leaves; otherwise the next command could read this one's answer.
  InStep([&] {
    SendCommand(command, argument);
    code = Expect(errorText);
  });
  return code;
}

void TFTPSocket::MakeDir(const std::string& name) {
  RunCommand("MKD ", name, "Could not create folder");
}

void TFTPSocket::RemoveDir(const std::string& name) {
  RunCommand("RMD ", name, "Could not remove folder");
}

void TFTPSocket::DeleteFile(const std::string& name) {
  RunCommand("DELE ", name, "Could not delete file");
}

void TFTPSocket::Rename(const std::string& from, const std::string& to) {
  // Both names are checked before anything is sent.
  if (to.empty())
    throw Exception("Could not rename: no new name");
  // SendCommand would refuse a bad `to` only after RNFR had gone out, with the server left waiting
  // for RNTO.
  RefuseArgument(from);
  RefuseArgument(to);
  // One hold spans both commands, so no other operation can slip between RNFR and RNTO.
  TSemaphoreLock hold(Lock);
  InStep([&] {
    SendCommand("RNFR ", from);
    // Expect raises only for 4xx and 5xx, so a 250 here would otherwise pass as consent.
    if (Expect("Could not rename") != 350)
      throw Exception("Could not rename: the server did not ask for the new name");
    SendCommand("RNTO ", to);
    Expect("Could not rename");
  });
}

void TFTPSocket::ChangeMode(const std::string& name, unsigned mode) {
  // The limit is octal: 01777, with the sticky bit, is refused.
  if (mode > 0777)
    throw Exception("Permissions are three octal digits, 000 to 777");
  RunCommand("SITE CHMOD " + OctalText(mode) + " ", name, "Could not change permissions");
}
