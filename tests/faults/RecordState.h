// A record's whole state as its reflection handle answers it: every attribute of its type object's
// attribute queue (every level's), read by identifier, as text; an owned child's attributes under
// the child's name, an entity reference as the referenced entity's name. Two records hold the same
// state when their snapshots are equal, whatever process or connection made them.
#pragma once

#include <Zel/Exception.h>
#include <Zel/GenericIf.h>
#include <Zel/Type.h>

#include <map>
#include <ostream>
#include <string>

namespace faults {

using RecordState = std::map<std::string, std::string>;

// An attribute whose value is an entity that the record is the parent of is an owned child.
inline bool ownedBy(Zel::GenericIfEntity const& value, Zel::GenericIf const& owner) {
  auto const* ownerHandle = dynamic_cast<Zel::GenericIfEntity const*>(&owner);
  Zel::Entity const* entity = value.entityRaw();
  return ownerHandle && entity && entity->parentRaw() == ownerHandle->entityRaw();
}

inline void stateInto(RecordState& state, std::string const& prefix, Zel::GenericIf& handle) {
  Zel::ZelType const* type = handle.type();
  if (!type) return;
  for (auto at = type->attributeQIterator(); at; ++at) {
    std::string const key = prefix + at->name().stdString();
    try {
      Zel::Ptr<Zel::GenericIf> const value =
          handle.attributeOp(Zel::GenericIf::AttributeOp(at->id(), Zel::GenericIf::AttributeOp::get), nullptr, nullptr);
      if (!value) {
        state[key] = "(none)";
        continue;
      }
      auto* entity = dynamic_cast<Zel::GenericIfEntity*>(value.ptr());
      if (entity && !entity->obj()) {
        state[key] = "(none)";
      } else if (entity && ownedBy(*entity, handle)) {
        state[key] = "child";
        stateInto(state, key + ".", *value);
      } else {
        state[key] = value->strRep().stdString();
      }
    } catch (Zel::Exception const& e) {
      state[key] = std::string("raises ") + e.what();
    }
  }
}

inline RecordState stateOf(Zel::Ptr<Zel::Entity> const& record) {
  RecordState state;
  Zel::Ptr<Zel::GenericIf> const handle = Zel::ZelType::genericIf(record.ptr(), true);
  if (handle) stateInto(state, "", *handle);
  return state;
}

// The attributes where two states differ, for a failure message.
inline std::string stateDifference(RecordState const& expected, RecordState const& actual) {
  std::string text;
  for (auto const& [key, value] : expected) {
    auto const found = actual.find(key);
    if (found == actual.end()) {
      text += "  " + key + ": " + value + " / missing\n";
    } else if (found->second != value) {
      text += "  " + key + ": " + value + " / " + found->second + "\n";
    }
  }
  for (auto const& [key, value] : actual) {
    if (expected.find(key) == expected.end()) text += "  " + key + ": missing / " + value + "\n";
  }
  return text;
}

} // namespace faults
