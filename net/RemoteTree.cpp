#include "net/RemoteTree.h"

#include "net/ErrorReport.h"
#include "net/FTPSocket.h"
#include "platform/Exception.h"

namespace {

// A delete removes a link itself, so the walk takes it as a file: the
// row's name up to " -> ", the link never followed.
TFolderLister LinksAsFiles(TFolderLister lister) {
  return [lister = std::move(lister)](const std::string& folder) {
    std::vector<TFileItem> items = lister(folder);
    for (TFileItem& item : items) {
      if (!item.Link)
        continue;
      item.Link = false;
      item.Kind = TFileKind::File;
      if (const std::size_t arrow = item.Name.find(" -> "); arrow != std::string::npos)
        item.Name.erase(arrow);
    }
    return items;
  };
}

} // namespace

std::string RemoteChild(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

TRemoteTree WalkRemoteTree(TFTPSocket& ftp, const std::string& folder,
                           const TTreeWalkProgress& progress) {
  const std::string start = ftp.GetCurrentDir();
  TTreeWalk walk(LinksAsFiles(ConnectionLister(ftp)));
  walk.OnProgress = progress;
  TTreeWalkResult found;
  try {
    found = walk.Walk(folder);
  } catch (...) {
    if (ftp.Connected())
      ftp.EnterDir(start);
    throw;
  }
  ftp.EnterDir(start);
  // Anything left out would keep its folder from being removed.
  if (!found.Skipped.empty())
    throw Exception("'" + found.Skipped.front().RemotePath + "' cannot be deleted (" +
                    found.Skipped.front().Reason + "); nothing was deleted");
  TRemoteTree tree;
  for (const TTreeEntry& entry : found.Entries)
    if (entry.Item.Kind != TFileKind::Directory)
      tree.Files.push_back(entry.RemotePath);
  // Each folder comes before what it holds; backwards, after it.
  for (auto entry = found.Entries.rbegin(); entry != found.Entries.rend(); ++entry)
    if (entry->Item.Kind == TFileKind::Directory)
      tree.Folders.push_back(entry->RemotePath);
  tree.Folders.push_back(folder);
  return tree;
}

void DeleteRemoteTree(TFTPSocket& ftp, const TRemoteTree& tree,
                      const std::function<void(const std::string&)>& progress) {
  for (const std::string& file : tree.Files) {
    if (progress)
      progress(file);
    RunNaming(QuotedName(file), [&] { ftp.DeleteFile(file); });
  }
  for (const std::string& folder : tree.Folders) {
    if (progress)
      progress(folder);
    RunNaming(QuotedName(folder), [&] { ftp.RemoveDir(folder); });
  }
}
