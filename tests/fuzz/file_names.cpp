// The rules that turn a listed name into a local file name.
// Properties: SafeLocalName gives one non-empty name of the same length with
// no separator or NUL and never "." or ".."; ShortenFileName stays within its
// bytes, keeps well-formed UTF-8 whole, keeps the start of the name (and its
// extension when it cuts before it), and leaves a name that fits alone;
// FreeFileName asks for each name once (the path itself may come again when
// a numbered name is cut to fit) and gives the first one not taken, in
// the same folder, the path itself when that is free, numbered "(n)" before
// the extension otherwise, within the bytes when the number and extension fit.
#include "FuzzCheck.h"

#include "net/ListingParser.h"
#include "platform/FileUtils.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <map>

namespace {

void CheckSafeLocalName(const std::string& name) {
  const std::string local = SafeLocalName(name);
  Require(local.size() == std::max<std::size_t>(name.size(), 1), "the same length");
  Require(local.find('/') == std::string::npos && local.find('\0') == std::string::npos,
          "no separator or NUL");
  Require(local != "." && local != "..", "never \".\" or \"..\"");
  if (name != "." && name != "..")
    for (std::size_t i = 0; i < name.size(); ++i)
      Require(local[i] == name[i] || local[i] == '_', "only separators and NUL change");
}

void CheckShortenFileName(const std::string& name, std::size_t maxBytes) {
  const std::string shortened = ShortenFileName(name, maxBytes);
  Require(shortened.size() <= maxBytes || shortened == name, "within the bytes");
  if (name.size() <= maxBytes) {
    Require(shortened == name, "a name that fits is left alone");
    return;
  }
  Require(shortened.size() <= maxBytes, "a cut name is within the bytes");
  if (IsUtf8(name)) {
    Require(IsUtf8(shortened), "never cut inside a character");
    Require(maxBytes < 4 || !shortened.empty(), "something of the name is left");
  }
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  const bool keepsExtension =
      !extension.empty() && shortened.size() > extension.size() &&
      shortened.compare(shortened.size() - extension.size(), extension.size(), extension) == 0 &&
      name.compare(0, shortened.size() - extension.size(), shortened, 0,
                   shortened.size() - extension.size()) == 0;
  const bool prefix = name.compare(0, shortened.size(), shortened) == 0;
  Require(keepsExtension || prefix, "the start of the name, with its extension or cut at the end");
}

// The first `takenCount` names asked for are taken; a name asked for again
// gets the same answer, as the disk would give.
void CheckFreeFileName(const std::string& path, int takenCount, std::size_t maxNameBytes) {
  std::map<std::string, bool> answers;
  int calls = 0;
  const std::string free = FreeFileName(
      path,
      [&](const std::string& candidate) {
        ++calls;
        auto [answer, fresh] = answers.try_emplace(candidate, false);
        if (fresh)
          answer->second = static_cast<int>(answers.size()) <= takenCount;
        // A numbered name cut to fit may come out as the path itself again,
        // which is still taken: only that one may be asked for twice.
        Require(fresh || candidate == path, "every name is asked for once");
        return answer->second;
      },
      maxNameBytes);
  Require(!answers.at(free) && static_cast<int>(answers.size()) == takenCount + 1,
          "the first name that is not taken");
  if (takenCount == 0) {
    Require(free == path, "a free path is kept");
    return;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  Require(free.compare(0, folder.size(), folder) == 0 &&
              free.find('/', folder.size()) == std::string::npos,
          "the same folder");
  const std::string name = path.substr(folder.size());
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  const std::string freeName = free.substr(folder.size());
  // The n-th name asked for is numbered n.
  const std::string tail = "(" + std::to_string(calls) + ")" + extension;
  Require(freeName.size() >= tail.size() &&
              freeName.compare(freeName.size() - tail.size(), tail.size(), tail) == 0,
          "the number and the extension end the name");
  if (tail.size() < maxNameBytes)
    Require(freeName.size() <= maxNameBytes, "a numbered name within the bytes");
  if (IsUtf8(name))
    Require(IsUtf8(freeName), "never cut inside a character");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t maxBytes = input.ConsumeIntegralInRange<std::size_t>(0, 300);
  const int takenCount = input.ConsumeIntegralInRange<int>(0, 120);
  const std::string path = input.ConsumeRemainingBytesAsString();
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  CheckSafeLocalName(name);
  CheckShortenFileName(name, maxBytes);
  CheckFreeFileName(path, takenCount, maxBytes == 0 ? std::string::npos : maxBytes);
  return 0;
}
