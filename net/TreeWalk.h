#pragma once

#include "net/FileItem.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TFTPSocket;

// One entry found under the walked folder. Folders come before what they
// hold, so a download can create them as it goes (a delete takes them in
// reverse order).
struct TTreeEntry {
  TFileItem Item;
  // The server's path: the walked folder, "/" and the names below it.
  std::string RemotePath;
  // The names below the walked folder joined by "/", each made safe with
  // SafeLocalName: the path of a local copy inside the chosen folder.
  std::string LocalPath;
  // Folders between the walked folder and the entry (0: directly in it).
  int Depth = 0;
};

// An entry the walk did not take, with why.
struct TTreeSkip {
  std::string RemotePath;
  std::string Reason;
};

struct TTreeWalkResult {
  std::vector<TTreeEntry> Entries;
  std::vector<TTreeSkip> Skipped;
  uint64_t Files = 0;
};

// The entries of one server folder, given as an absolute path.
using TFolderLister = std::function<std::vector<TFileItem>(const std::string& remoteFolder)>;
// Before each folder is listed: the folder and the files found so far.
using TTreeWalkProgress = std::function<void(const std::string& remoteFolder, uint64_t files)>;
// Once a folder is listed, before anything below it: the entries the walk
// takes from it. A folder entry removed here is neither kept nor entered.
using TTreeWalkFolder =
    std::function<void(const std::string& remoteFolder, std::vector<TTreeEntry>& entries)>;

// Walks a server folder tree depth first. What the walk will not take is
// listed, never followed: links (they may lead anywhere, round in circles
// too), names the client does not send (a control character, a "/"), and
// folders deeper than MaxDepth, which stops a server whose tree loops.
// "." and ".." are left out without a word.
class TTreeWalk {
public:
  static constexpr int MaxDepth = 64;

  explicit TTreeWalk(TFolderLister lister) : FLister(std::move(lister)) {}

  TTreeWalkProgress OnProgress;
  TTreeWalkFolder OnFolder;

  // `root` is an absolute server path; it is not itself an entry.
  TTreeWalkResult Walk(const std::string& root) const;

private:
  void WalkFolder(const std::string& remote, const std::string& local, int depth,
                  TTreeWalkResult& result) const;
  void WalkBelow(const std::string& remote, const std::string& local, int depth,
                 TTreeWalkResult& result) const;

  TFolderLister FLister;
};

// The lister of a connection: enters the folder and lists it.
TFolderLister ConnectionLister(TFTPSocket& socket);

// "Listing 'pub/docs' (312 files so far)".
std::string WalkProgressText(const std::string& remoteFolder, uint64_t files);

// Why a listed name is not taken by a walk, empty when it is.
std::string WalkSkipReason(const TFileItem& item);
