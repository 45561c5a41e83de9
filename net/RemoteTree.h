#pragma once

#include "net/TreeWalk.h"

#include <functional>
#include <string>
#include <vector>

class TFTPSocket;

// A folder tree on the server, as a delete of it needs it: every path is
// absolute. Entries the listing shows as links are files here (the link
// itself, never what it points to).
struct TRemoteTree {
  std::vector<std::string> Files;
  // Each folder after every folder inside it; the tree's own folder last.
  std::vector<std::string> Folders;
};

// "/pub" and "old" make "/pub/old".
std::string RemoteChild(const std::string& folder, const std::string& name);

// Walks `folder` (absolute) as TTreeWalk does, on `ftp`; the working
// directory is the old one again afterwards. Anything the walk leaves out (a
// name the client does not send, a folder too deep or not listed) fails it
// before anything is changed, since its folder could not be removed.
TRemoteTree WalkRemoteTree(TFTPSocket& ftp, const std::string& folder,
                           const TTreeWalkProgress& progress = {});

// Removes what a walk found: the files, then the folders from the deepest
// up. `progress` hears of each path before its command is sent; a failure
// names the path it came at.
void DeleteRemoteTree(TFTPSocket& ftp, const TRemoteTree& tree,
                      const std::function<void(const std::string&)>& progress = {});
