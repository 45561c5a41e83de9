/*
 * Tells an anonymous login from a named one by its user name.
 */
#include "net/FtpLogin.h"

#include "platform/CompareText.h"

TLoginKind LoginKindOf(const std::string& user) {
  return CompareText(user, "anonymous") == 0 || CompareText(user, "ftp") == 0
             ? TLoginKind::Anonymous
             : TLoginKind::Named;
}
