// A settings file as it stands on disk, and one write into it.
// Properties: reading never fails; every key that a section lists reads as
// present; a value that can be written reads back the same, as does an
// integer; the section's keys stay as they were, in their order, the new
// key appended when it was not there.
#include "FuzzCheck.h"
#include "ScratchFile.h"

#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TScratchFile scratch;
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(40);
  const std::string key = input.ConsumeRandomLengthString(40);
  const std::string value = input.ConsumeRandomLengthString(200);
  const int number = input.ConsumeIntegral<int>();
  scratch.Write(input.ConsumeRemainingBytesAsString());

  TIniFile file(scratch.Path());
  const std::vector<std::string> before = file.ReadSection(section);
  for (const std::string& listed : before)
    Require(file.ValueExists(section, listed), "a listed key is present");
  Require(file.SectionExists(section) || before.empty(), "keys only in a section that exists");
  file.ReadInteger(section, key, 0);

  try {
    file.WriteString(section, key, value);
  } catch (const Exception&) {
    return 0; // a name or value the file cannot hold
  }
  Require(file.ReadString(section, key, value + "x") == value,
          "a value that can be written reads back the same");
  std::vector<std::string> after = file.ReadSection(section);
  std::vector<std::string> expected = before;
  if (std::none_of(before.begin(), before.end(),
                   [&](const std::string& listed) { return SameName(listed, Trim(key)); }))
    expected.push_back(Trim(key));
  Require(after == expected, "the section keeps its keys in order, a new one at its end");

  file.WriteInteger(section, key, number);
  Require(file.ReadInteger(section, key, number == 0 ? 1 : 0) == number,
          "an integer reads back the same");
  return 0;
}
