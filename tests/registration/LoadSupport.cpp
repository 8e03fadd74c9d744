#include "LoadSupport.h"

#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace RegistrationTesting {

void* loadLibrary() { return loadLibrary(QURVEL_LIBRARY); }

void* loadLibrary(char const* file) {
  void* library = dlopen(file, RTLD_NOW | RTLD_GLOBAL);
  if (!library) ADD_FAILURE() << "cannot load " << file << ": " << dlerror();
  return library;
}

Zel::Ptr<BindingRecorder> BindingRecorder::install() {
  Zel::Ptr<BindingRecorder> recorder = new BindingRecorder();
  Zel::IntrospectionReactor::global()->handlerIs(recorder);
  return recorder;
}

void BindingRecorder::handleType(Zel::Ptr<Zel::ZelType const> const& type,
                                 Zel::Ptr<Zel::ZelType const> const& base) {
  if (type && !type->fullPath().empty()) boundWhenDeclared.push_back(type->fullPath().stdString());
  RecordingIntrospectionHandler::handleType(type, base);
}

namespace {
// `void <name>()` at namespace scope, by its mangled name.
RegistrationFunction globalFunction(void* library, std::string const& name) {
  std::string const symbol = "_Z" + std::to_string(name.size()) + name + "v";
  auto* function = reinterpret_cast<RegistrationFunction>(dlsym(library, symbol.c_str()));
  if (!function) ADD_FAILURE() << "the library has no " << name << "()";
  return function;
}
} // namespace

RegistrationFunction registrationFunction(void* library, std::string const& module) {
  return globalFunction(library, "zelInit" + module);
}

RegistrationFunction loadTimeSetUp(void* library, std::string const& module) {
  return globalFunction(library, "zelLoad" + module);
}

namespace {
// The mangled name of a function without arguments nested in namespaces or classes.
std::string nestedSymbol(std::string const& qualifiedName) {
  std::string symbol = "_ZN";
  for (std::size_t begin = 0; begin <= qualifiedName.size();) {
    std::size_t end = qualifiedName.find("::", begin);
    if (end == std::string::npos) end = qualifiedName.size();
    symbol += std::to_string(end - begin) + qualifiedName.substr(begin, end - begin);
    begin = end + 2;
  }
  return symbol + "Ev";
}
} // namespace

Accessor accessor(void* library, std::string const& qualifiedName) {
  auto* function = reinterpret_cast<Accessor>(dlsym(library, nestedSymbol(qualifiedName).c_str()));
  if (!function) ADD_FAILURE() << "the library has no " << qualifiedName << "()";
  return function;
}

std::vector<std::string> golden(std::string const& file) {
  std::ifstream stream(std::string(QURVEL_GOLDEN_DIR) + "/" + file);
  EXPECT_TRUE(stream) << "cannot read golden file " << file;
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> golden(std::vector<std::string> const& files) {
  std::vector<std::string> lines;
  for (std::string const& file : files) {
    std::vector<std::string> const more = golden(file);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return lines;
}

std::vector<std::string> goldenExpanded(std::string const& file, bool withNested) {
  std::vector<std::string> lines;
  std::string declaring;  // the type of the latest "type" line
  for (std::string const& line : golden(file)) {
    if (line.starts_with("type ")) declaring = line.substr(5, line.find(' ', 5) - 5);
    if (line.starts_with("copies ")) {
      std::string const base = line.substr(7);
      Zel::ZelType const* type = Zel::ZelType::typeNode(Zel::Name(base));
      EXPECT_NE(type, nullptr) << base << " is not bound";
      if (!type) continue;
      EXPECT_FALSE(type->attributeQ().empty()) << base << " lists no attributes to copy";
      for (auto at = type->attributeQIterator(); at; ++at) {
        lines.push_back("handleAttr " + declaring + " " + at->name().stdString() + " id " + std::to_string(at->id()));
        lines.push_back("attrContextExit");
      }
    } else if (line.starts_with("nested ")) {
      if (!withNested) continue;
      std::vector<std::string> const nested = golden(line.substr(7));
      lines.insert(lines.end(), nested.begin(), nested.end());
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

void inOwnProcess(std::function<void()> const& scenario) {
  EXPECT_EXIT(
      {
        scenario();
        // The child's failures reach the parent only through its exit code and its error output.
        ::testing::TestResult const* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int i = 0; i < result->total_part_count(); ++i) {
          ::testing::TestPartResult const& part = result->GetTestPartResult(i);
          if (part.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
          }
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

std::vector<std::string> const& typePaths() {
  static std::vector<std::string> const paths = [] {
    std::vector<std::string> all = recordPaths();
    all.insert(all.end(), {
        "Hardware::Qurvel::Bcm84328QuadId",
        "Hardware::Qurvel::Bcm84328LaneId",
        "Hardware::Qurvel::Bcm84328Config",
        "Hardware::Qurvel::Bcm84328Status",
        "Hardware::Qurvel::Bcm84328ConfigDir",
        "Hardware::Qurvel::Bcm84328ConfigPtrDir",
        "Hardware::Qurvel::Bcm84328StatusDir",
        "Hardware::Qurvel::Bcm84328StatusPtrDir",
        "Hardware::Qurvel::Bcm10GBaseTLaneId",
        "Hardware::Qurvel::Bcm10GBaseTConfig",
        "Hardware::Qurvel::Bcm10GBaseTStatus",
        "Hardware::Qurvel::Bcm10GBaseTConfigDir",
        "Hardware::Qurvel::Bcm10GBaseTConfigPtrDir",
        "Hardware::Qurvel::Bcm10GBaseTStatusDir",
        "Hardware::Qurvel::Bcm10GBaseTStatusPtrDir",
        "Hardware::Qurvel::Bcm84328Version",
        "Hardware::Qurvel::Bcm84848Version",
        "Hardware::Qurvel::PhyChipId",
        "Hardware::Qurvel::ManagedPhy",
        "Hardware::Qurvel::SerdesDriveParams",
        "Hardware::Qurvel::SerdesConfig",
        "QurvelAddress::Bcm84328Address::Bcm84328Address",
        "QurvelAddress::Bcm84328Address::Side",
        "QurvelAddress::Bcm88650Address::Bcm88650Address",
    });
    all.insert(all.end(), layoutPaths().begin(), layoutPaths().end());
    return all;
  }();
  return paths;
}

std::vector<std::string> const& recordPaths() {
  static std::vector<std::string> const paths = {
      "Hardware::Qurvel::QurvelConfig", "Hardware::Qurvel::QurvelStatus",    "Hardware::Qurvel::BcmConfigDir",
      "Hardware::Qurvel::BcmConfigPtrDir", "Hardware::Qurvel::BcmStatusDir", "Hardware::Qurvel::BcmStatusPtrDir"};
  return paths;
}

std::vector<std::string> const& layoutPaths() {
  static std::vector<std::string> const paths = {
      "HalQurvel::Bcm84328Hal::PmdControl",      "HalQurvel::Bcm84328Hal::A0MdioWorkaround",
      "HalQurvel::Bcm84328Hal::SinglePmdCtrl",   "HalQurvel::Bcm84328Hal::InterruptEnable",
      "HalQurvel::Bcm84328Hal::InterruptCtrl",   "HalQurvel::Bcm84328Hal::GlobalInterruptCtrl",
      "HalQurvel::Bcm84328Hal::MulticastCtrl",   "HalQurvel::Bcm84328Hal::MicroConfig",
      "HalQurvel::Bcm84328Hal::MicroStatus",     "HalQurvel::Bcm84328Hal::MicroReset",
  };
  return paths;
}

} // namespace RegistrationTesting
