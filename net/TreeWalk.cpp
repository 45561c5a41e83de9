/*
 * Collects the contents of a server folder tree into one flat result, one listing at a time.
 * WalkFolder reads a complete folder through FLister, splits its items into taken and skipped
 * ones, and hands the folders among them to WalkBelow, which calls WalkFolder again one level
 * down. Every level appends to the same result. ConnectionLister supplies a lister that borrows a
 * connection's list handler while it runs.
 */
#include "net/TreeWalk.h"

#include "net/FTPSocket.h"
#include "net/ListingParser.h"
#include "net/MlsdParser.h"
#include "net/ServerRefusal.h"
#include "net/TextTokens.h"

namespace {

std::string JoinRemote(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() != '/' ? folder + "/" + name : folder + name;
}

std::string JoinLocal(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

} // namespace

std::string WalkSkipReason(const TFileItem& item) {
  if (item.Link)
    return "a link, not followed";
  if (HasControlCharacter(item.Name))
    return "the name holds a control character";
  if (item.Name.find('/') != std::string::npos)
    return "the name holds a \"/\"";
  return "";
}

TTreeWalkResult TTreeWalk::Walk(const std::string& root) const {
  TTreeWalkResult result;
  // Called directly, not through WalkBelow, so a refusal for the root reaches the caller instead
  // of becoming a skipped entry.
  WalkFolder(root, "", 0, result);
  return result;
}

void TTreeWalk::WalkFolder(const std::string& remote, const std::string& local, int depth,
                           TTreeWalkResult& result) const {
  if (OnProgress)
    OnProgress(remote, result.Files);
  std::vector<TTreeEntry> found;
  for (TFileItem& item : FLister(remote)) {
    if (item.Name.empty() || item.Name == "." || item.Name == "..")
      continue;
    std::string remotePath = JoinRemote(remote, item.Name);
    if (std::string reason = WalkSkipReason(item); !reason.empty()) {
      result.Skipped.push_back({std::move(remotePath), std::move(reason)});
      continue;
    }
    // With MaxDepth 64, a folder at depth 63 is entered and its files are taken at depth 64, but
    // folders found there are skipped.
    if (item.Kind == TFileKind::Directory && depth + 1 > MaxDepth) {
      result.Skipped.push_back({std::move(remotePath), "more than " + std::to_string(MaxDepth) +
                                                           " folders deep, not entered"});
      continue;
    }
    // Both paths are built before the item is moved into the entry, since they read its name.
    std::string localPath = JoinLocal(local, SafeLocalName(item.Name));
    found.push_back({std::move(item), std::move(remotePath), std::move(localPath), depth});
  }
  if (OnFolder)
    OnFolder(remote, found);
  for (TTreeEntry& entry : found) {
    const bool folder = entry.Item.Kind == TFileKind::Directory;
    // Counted after OnFolder has run, so files it removed are not in the number OnProgress gets.
    if (!folder)
      ++result.Files;
    result.Entries.push_back(std::move(entry));
    if (folder) {
      const TTreeEntry& kept = result.Entries.back();
      // Copied: the entries may move as the walk below adds to them.
      WalkBelow(std::string(kept.RemotePath), std::string(kept.LocalPath), depth + 1, result);
    }
  }
}

void TTreeWalk::WalkBelow(const std::string& remote, const std::string& local, int depth,
                          TTreeWalkResult& result) const {
  // A folder the server will not enter or list is left out with its
  // reply; the rest of the tree goes on. A lost connection ends the walk.
  try {
    WalkFolder(remote, local, depth, result);
  } catch (const TClosedWithWords&) {
    // Passed on here so the handler below cannot turn a lost connection into one skipped folder.
    throw;
  } catch (const TServerRefusal& refusal) {
    result.Skipped.push_back(
        {remote, std::string("not listed: ") + refusal.what() + ": " + refusal.Reply()});
  }
}

TFolderLister ConnectionLister(TFTPSocket& socket) {
  return [&socket](const std::string& folder) {
    std::vector<TFileItem> items;
    // The handler set below refers to the local items, so the earlier one must be back before this
    // call ends, by return or by exception.
    auto previous = std::move(socket.OnListItem);
    socket.OnListItem = [&items](TFTPSocket& sender, const std::string& line) {
      TFileItem item;
      if (ParseListedLine(line, sender.ListedByMlsd(), item))
        items.push_back(std::move(item));
    };
    try {
      socket.EnterDir(folder);
      socket.List();
    } catch (...) {
      socket.OnListItem = std::move(previous);
      throw;
    }
    socket.OnListItem = std::move(previous);
    return items;
  };
}

std::string WalkProgressText(const std::string& remoteFolder, uint64_t files) {
  std::string shown = remoteFolder;
  // One slash is left for the root: "/" stays "/", while "/pub/docs" becomes "pub/docs".
  while (shown.size() > 1 && shown.front() == '/')
    shown.erase(0, 1);
  return "Listing '" + shown + "' (" + std::to_string(files) + " files so far)";
}
