/*
 * Tests a typed name against one rule after another and returns the text for the first one broken;
 * CheckTypedName turns that text into an exception, so both report the same words.
 */
#include "net/TypedName.h"

#include "net/TextTokens.h"
#include "platform/Exception.h"

std::string TypedNameProblem(const std::string& name) {
  if (name.empty())
    return "Please type a name";
  if (name == "." || name == "..")
    return "The name '" + name + "' stands for a folder that is already there";
  if (name.find('/') != std::string::npos)
    return "A name cannot hold \"/\": it would name a file in another folder";
  if (HasControlCharacter(name))
    return "A name cannot hold a control character (a tab, a line break or the like)";
  return "";
}

void CheckTypedName(const std::string& name) {
  if (std::string problem = TypedNameProblem(name); !problem.empty())
    throw Exception(problem);
}
