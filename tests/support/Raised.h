// Zel::Testing::raised for a test that reads more of the exception than its message.
#pragma once

#include <Zel/Exception.h>
#include <Zel/Testing/Values.h>

#include <string>
#include <type_traits>

namespace qurveltest {

// What Zel::Testing::raised<E> gives for `run` (Zel::Testing::messageOf for the base kind, which
// takes every kind); `read` first gets the exception of kind E, to check what it carries beside its
// message (an operand, its own kind).
template <class E, class Run, class Read>
std::string raised(Run&& run, Read&& read) {
  auto const reading = [&] {
    try {
      run();
    } catch (E const& error) {
      read(error);
      throw;
    }
  };
  if constexpr (std::is_same_v<E, Zel::Exception>) {
    return Zel::Testing::messageOf<E>(reading);
  } else {
    return Zel::Testing::raised<E>(reading);
  }
}

} // namespace qurveltest
