// The library's type-list section (.zel.type), read back from the built shared library.
#include "LoadSupport.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The bytes of the named section of an ELF64 file; empty when it has none.
std::vector<char> sectionOf(std::string const& file, std::string const& name) {
  std::ifstream stream(file, std::ios::binary);
  std::vector<char> const image((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  if (image.size() < sizeof header) return {};
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return {};
  auto const sectionHeader = [&](std::size_t index) {
    Elf64_Shdr section{};
    std::size_t const at = header.e_shoff + index * header.e_shentsize;
    if (at + sizeof section <= image.size()) std::memcpy(&section, image.data() + at, sizeof section);
    return section;
  };
  Elf64_Shdr const names = sectionHeader(header.e_shstrndx);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr const section = sectionHeader(i);
    std::size_t const nameAt = names.sh_offset + section.sh_name;
    if (nameAt >= image.size()) continue;
    if (name != std::string(image.data() + nameAt, strnlen(image.data() + nameAt, image.size() - nameAt))) continue;
    if (section.sh_offset + section.sh_size > image.size()) return {};
    return {image.begin() + static_cast<long>(section.sh_offset),
            image.begin() + static_cast<long>(section.sh_offset + section.sh_size)};
  }
  return {};
}

} // namespace

TEST(TypeListSection, HoldsTheFullPathsModuleByModuleLastDeclaredFirst) {
  std::vector<char> const section = sectionOf(QURVEL_LIBRARY, ".zel.type");
  ASSERT_FALSE(section.empty()) << QURVEL_LIBRARY << " has no .zel.type section";
  // Every entry ends with its terminator, so the section ends with a zero byte.
  EXPECT_EQ(section.back(), '\0');
  // A reader skips the zero bytes between entries; every entry starts on a 32-byte boundary.
  std::vector<std::string> entries;
  for (std::size_t at = 0; at < section.size();) {
    if (section[at] == '\0') {
      ++at;
      continue;
    }
    EXPECT_EQ(at % 32, 0u) << std::string(section.data() + at);
    std::size_t const length = strnlen(section.data() + at, section.size() - at);
    entries.emplace_back(section.data() + at, length);
    at += length;
  }
  EXPECT_EQ(entries, RegistrationTesting::golden("TypeList.txt"));
}
