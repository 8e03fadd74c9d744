// Loading the library in a test. Registration runs once per process, when the library is loaded, so
// every scenario sets up its introspection handler first and then loads the library (dlopen) in a
// child process of its own.
#pragma once

#include <Zel/Testing/RecordingDeclarations.h>

#include <functional>
#include <string>
#include <vector>

namespace RegistrationTesting {

// A recorder that also notes, for every declared type, whether its full path was bound when it was
// declared.
class BindingRecorder : public Zel::Testing::RecordingIntrospectionHandler {
public:
  static Zel::Ptr<BindingRecorder> install();
  void handleType(Zel::Ptr<Zel::ZelType const> const& type, Zel::Ptr<Zel::ZelType const> const& base) override;
  std::vector<std::string> boundWhenDeclared;
};

// Loads the built library, or another shared library; fails the test (and returns null) when it cannot.
void* loadLibrary();
void* loadLibrary(char const* file);

// The registration function zelInit<module>() or the load-time set-up zelLoad<module>() of the
// loaded library.
using RegistrationFunction = void (*)();
RegistrationFunction registrationFunction(void* library, std::string const& module);
RegistrationFunction loadTimeSetUp(void* library, std::string const& module);

// A type accessor of the loaded library, by its qualified name ("Hardware::Qurvel::PhyChipId::_fwkType",
// "Hardware::Qurvel::_fwkType_ManagedPhy").
using Accessor = Zel::ZelType* (*)();
Accessor accessor(void* library, std::string const& qualifiedName);

// The lines of a golden file under tests/registration/golden, without comments and blank lines.
std::vector<std::string> golden(std::string const& file);
// Several golden files one after the other.
std::vector<std::string> golden(std::vector<std::string> const& files);

// A golden file with its directives expanded (see golden/HwQurvel.txt): "copies BASE" from the bound
// type object of BASE, for the type of the "type" line before it; "nested FILE" with FILE's lines,
// or with nothing when withNested is false (the nested module registered already).
std::vector<std::string> goldenExpanded(std::string const& file, bool withNested = true);

// Runs the scenario in a forked child; its failures fail the test.
void inOwnProcess(std::function<void()> const& scenario);

// The full paths of the library's types, module by module in load order, each module's in
// declaration order.
std::vector<std::string> const& typePaths();
// The full paths of module HwQurvel's types in declaration order.
std::vector<std::string> const& recordPaths();
// The ten register layouts' full paths in declaration order.
std::vector<std::string> const& layoutPaths();

} // namespace RegistrationTesting
